/*
 * Plays the host with two message-only windows. Requests sent to the host window go to the book,
 * which answers them by the current tick count, unless a pinned output time replaces the answer;
 * the notify window counts auto-cue reports. Both procedures run on the thread that called Create,
 * which has to pump messages, while tests may read from other threads, so a mutex guards the
 * model. Destroy belongs on that same thread.
 */
#include "test_host.h"

#include <mutex>

#include "host/host_player.h"
#include "host_book.h"
#include "link/messages.h"

namespace testhost {

namespace {

// The windows, the pinned output time and the notify reports; the
// transport and the requests are the book's.
struct Model {
  HWND host = nullptr;
  HWND notify = nullptr;
  bool pinned = false;
  std::int32_t pinnedMs = 0;
  int reports = 0;
  bool reportsWellFormed = true;
};

std::mutex lock;
Model model;
support::HostBook book;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage || message == HostPlayer::kCommandMessage) {
    // Pinned at 1234, an output-time request returns 1234 wherever the transport stands. The
    // callback takes the lock itself, so Serve must not be called with it held.
    return book.Serve(message, wParam, lParam, GetTickCount(), [](Request& r) {
      std::lock_guard<std::mutex> g(lock);
      if (r.op == Op::OutputTime && model.pinned) r.result = model.pinnedMs;
    }).result;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == veloriant::link::MSG_LINK_AUTOCUE_DONE) {
    std::lock_guard<std::mutex> g(lock);
    ++model.reports;
    // One report with a nonzero parameter keeps this false until the next Create.
    if (wParam != 0 || lParam != 0) model.reportsWellFormed = false;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

HWND MakeWindow(const char* className, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = className;
  // On a second Create in the same process this fails because the class exists, and the window
  // uses the earlier registration.
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

}  // namespace

HWND Create() {
  HWND host = MakeWindow("VeloriantTestHost", &HostProc);
  HWND notify = MakeWindow("VeloriantTestNotify", &NotifyProc);
  book.Reset(GetTickCount());
  std::lock_guard<std::mutex> g(lock);
  // Clears the pin and the report count left by an earlier test.
  model = Model{};
  model.host = host;
  model.notify = notify;
  return host;
}

HWND NotifyWindow() {
  std::lock_guard<std::mutex> g(lock);
  return model.notify;
}

void Destroy() {
  HWND host, notify;
  {
    // Copies the handles so that the lock is free while DestroyWindow sends its messages to the
    // procedures above.
    std::lock_guard<std::mutex> g(lock);
    host = model.host;
    notify = model.notify;
  }
  DestroyWindow(host);
  DestroyWindow(notify);
}

void Set(std::int32_t state, std::int32_t positionMs) { book.Enter(state, positionMs, GetTickCount()); }

void PinOutputTime(std::int32_t ms) {
  std::lock_guard<std::mutex> g(lock);
  model.pinned = true;
  model.pinnedMs = ms;
}

std::int32_t State() { return book.State(); }
std::int32_t Position() { return book.Position(GetTickCount()); }
std::int32_t Volume() { return book.Volume(); }

std::vector<Request> Log() {
  std::vector<Request> out;
  for (const support::Served& s : book.Log()) out.push_back(s.answer);
  return out;
}

int Count(Op op) {
  int n = 0;
  for (const support::Served& s : book.Log()) n += s.answer.op == op;
  return n;
}

int NotifyReports() {
  std::lock_guard<std::mutex> g(lock);
  return model.reports;
}

bool NotifyReportsWellFormed() {
  std::lock_guard<std::mutex> g(lock);
  return model.reportsWellFormed;
}

}  // namespace testhost
