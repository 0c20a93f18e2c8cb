#include "test_host.h"

#include <mutex>

#include "host/host_player.h"
#include "link/messages.h"

namespace testhost {

namespace {

struct Model {
  HWND host = nullptr;
  HWND notify = nullptr;
  std::int32_t state = HostPlayer::kStopped;
  std::int32_t base = 0;
  DWORD since = 0;
  std::int32_t volume = HostPlayer::kFullVolume;
  bool pinned = false;
  std::int32_t pinnedMs = 0;
  std::vector<Request> log;
  int reports = 0;
  bool reportsWellFormed = true;
};

std::mutex lock;
Model model;

std::int32_t PositionNow() {
  if (model.state == HostPlayer::kPlaying)
    return model.base + static_cast<std::int32_t>(GetTickCount() - model.since);
  return model.state == HostPlayer::kPaused ? model.base : 0;
}

void Enter(std::int32_t state, std::int32_t position) {
  model.state = state;
  model.base = state == HostPlayer::kStopped ? 0 : position;
  model.since = GetTickCount();
}

Request Serve(UINT message, WPARAM wParam, LPARAM lParam) {
  Request r{Op::Other, 0, 0};
  const auto arg = static_cast<std::int32_t>(wParam);
  if (message == HostPlayer::kUserMessage) {
    switch (lParam) {
      case HostPlayer::IPC_ISPLAYING:
        r = {Op::PlayState, 0, model.state};
        break;
      case HostPlayer::IPC_GETOUTPUTTIME:
        r = {Op::OutputTime, 0, model.pinned ? model.pinnedMs : PositionNow()};
        break;
      case HostPlayer::IPC_JUMPTOTIME:
        r = {Op::JumpTo, arg, 0};
        if (model.state != HostPlayer::kStopped) Enter(model.state, arg);
        break;
      case HostPlayer::IPC_SETVOLUME:
        r = {Op::SetVolume, arg, 0};
        model.volume = arg;
        break;
      default:
        break;
    }
  } else if (message == HostPlayer::kCommandMessage) {
    switch (wParam) {
      case HostPlayer::WINAMP_BUTTON2:
        r.op = Op::Play;
        Enter(HostPlayer::kPlaying, 0);
        break;
      case HostPlayer::WINAMP_BUTTON3:
        r.op = Op::PauseToggle;
        if (model.state == HostPlayer::kPlaying)
          Enter(HostPlayer::kPaused, PositionNow());
        else if (model.state == HostPlayer::kPaused)
          Enter(HostPlayer::kPlaying, model.base);
        break;
      case HostPlayer::WINAMP_BUTTON4:
        r.op = Op::Stop;
        Enter(HostPlayer::kStopped, 0);
        break;
      default:
        break;
    }
  }
  return r;
}

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage || message == HostPlayer::kCommandMessage) {
    std::lock_guard<std::mutex> g(lock);
    const Request r = Serve(message, wParam, lParam);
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
  model.since = GetTickCount();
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
  Enter(state, positionMs);
}

void PinOutputTime(std::int32_t ms) {
  std::lock_guard<std::mutex> g(lock);
  model.pinned = true;
  model.pinnedMs = ms;
}

std::int32_t State() {
  std::lock_guard<std::mutex> g(lock);
  return model.state;
}

std::int32_t Position() {
  std::lock_guard<std::mutex> g(lock);
  return PositionNow();
}

std::int32_t Volume() {
  std::lock_guard<std::mutex> g(lock);
  return model.volume;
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
