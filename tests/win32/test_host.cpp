#include "test_host.h"

#include <mutex>

#include "host/host_player.h"
#include "link/messages.h"

namespace testhost {

namespace {

struct Model {
  HWND host = nullptr;
  HWND notify = nullptr;
  support::Transport transport;
  bool pinned = false;
  std::int32_t pinnedMs = 0;
  std::vector<Request> log;
  int reports = 0;
  bool reportsWellFormed = true;
};

std::mutex lock;
Model model;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage || message == HostPlayer::kCommandMessage) {
    std::lock_guard<std::mutex> g(lock);
    Request r = support::Serve(model.transport, message, wParam, lParam, GetTickCount());
    if (r.op == Op::OutputTime && model.pinned) r.result = model.pinnedMs;
    model.log.push_back(r);
    return r.result;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK NotifyProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == veloriant::link::MSG_LINK_AUTOCUE_DONE) {
    std::lock_guard<std::mutex> g(lock);
    ++model.reports;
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
  RegisterClassA(&wc);
  return CreateWindowExA(0, className, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                         wc.hInstance, nullptr);
}

}  // namespace

HWND Create() {
  HWND host = MakeWindow("VeloriantTestHost", &HostProc);
  HWND notify = MakeWindow("VeloriantTestNotify", &NotifyProc);
  std::lock_guard<std::mutex> g(lock);
  model = Model{};
  model.host = host;
  model.notify = notify;
  model.transport.since = GetTickCount();
  return host;
}

HWND NotifyWindow() {
  std::lock_guard<std::mutex> g(lock);
  return model.notify;
}

void Destroy() {
  HWND host, notify;
  {
    std::lock_guard<std::mutex> g(lock);
    host = model.host;
    notify = model.notify;
  }
  DestroyWindow(host);
  DestroyWindow(notify);
}

void Set(std::int32_t state, std::int32_t positionMs) {
  std::lock_guard<std::mutex> g(lock);
  support::Enter(model.transport, state, positionMs, GetTickCount());
}

void PinOutputTime(std::int32_t ms) {
  std::lock_guard<std::mutex> g(lock);
  model.pinned = true;
  model.pinnedMs = ms;
}

std::int32_t State() {
  std::lock_guard<std::mutex> g(lock);
  return model.transport.state;
}

std::int32_t Position() {
  std::lock_guard<std::mutex> g(lock);
  return support::Position(model.transport, GetTickCount());
}

std::int32_t Volume() {
  std::lock_guard<std::mutex> g(lock);
  return model.transport.volume;
}

std::vector<Request> Log() {
  std::lock_guard<std::mutex> g(lock);
  return model.log;
}

int Count(Op op) {
  std::lock_guard<std::mutex> g(lock);
  int n = 0;
  for (const Request& r : model.log) n += r.op == op;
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
