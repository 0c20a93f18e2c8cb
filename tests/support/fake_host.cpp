#include "fake_host.h"

#include <mutex>

#include "host/host_player.h"

namespace fake {
namespace host {

namespace {

struct Model {
  Window window = 0;
  std::int32_t state = HostPlayer::kStopped;
  std::int32_t base = 0;     // the position when the state last changed
  std::uint32_t since = 0;   // virtual time of that change
  std::int32_t volume = HostPlayer::kFullVolume;
  std::vector<std::string> playlist;
  std::int32_t listPosition = 0;
  std::vector<Request> log;
  Hook hook;
};

std::mutex lock;
Model model;

std::int32_t PositionNow() {
  if (model.state == HostPlayer::kPlaying)
    return model.base + static_cast<std::int32_t>(fake::Now() - model.since);
  if (model.state == HostPlayer::kPaused) return model.base;
  return 0;
}

void Enter(std::int32_t state, std::int32_t position) {
  model.state = state;
  model.base = state == HostPlayer::kStopped ? 0 : position;
  model.since = fake::Now();
}

Request Serve(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  Request r{fake::Now(), Op::Other, 0, 0};
  const auto arg = static_cast<std::int32_t>(static_cast<std::intptr_t>(wParam));
  if (message == HostPlayer::kUserMessage) {
    switch (lParam) {
      case HostPlayer::IPC_ISPLAYING:
        r.op = Op::PlayState;
        r.result = model.state;
        break;
      case HostPlayer::IPC_GETOUTPUTTIME:
        r.op = Op::OutputTime;
        r.result = PositionNow();
        break;
      case HostPlayer::IPC_JUMPTOTIME:
        r.op = Op::JumpTo;
        r.arg = arg;
        if (model.state != HostPlayer::kStopped) Enter(model.state, arg);
        break;
      case HostPlayer::IPC_SETVOLUME:
        r.op = Op::SetVolume;
        r.arg = arg;
        model.volume = arg;
        break;
      case HostPlayer::IPC_GETLISTPOS:
        r.op = Op::PlaylistPosition;
        r.result = model.listPosition;
        break;
      case HostPlayer::IPC_GETPLAYLISTFILE:
        r.op = Op::PlaylistFile;
        r.arg = arg;
        if (arg >= 0 && static_cast<std::size_t>(arg) < model.playlist.size())
          r.result = reinterpret_cast<std::intptr_t>(model.playlist[arg].c_str());
        break;
      default:
        break;
    }
  } else if (message == HostPlayer::kCommandMessage && lParam == 0) {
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

std::intptr_t Handle(std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) {
  Request r;
  Hook hook;
  {
    std::lock_guard<std::mutex> g(lock);
    r = Serve(message, wParam, lParam);
    model.log.push_back(r);
    hook = model.hook;
  }
  if (r.op == Op::OutputTime) fake::Advance(kPollCostMs);
  if (hook) hook(r);
  return r.result;
}

}  // namespace

Window Install() {
  const Window window = fake::AddWindow("Winamp v1.x", &Handle);
  {
    std::lock_guard<std::mutex> g(lock);
    model = Model{};
    model.window = window;
    model.since = fake::Now();
  }
  HostPlayer::Attach(window);
  return window;
}

Window HostWindow() {
  std::lock_guard<std::mutex> g(lock);
  return model.window;
}

void Set(std::int32_t state, std::int32_t positionMs) {
  std::lock_guard<std::mutex> g(lock);
  Enter(state, positionMs);
}

void SetPlaylist(std::vector<std::string> files, std::int32_t position) {
  std::lock_guard<std::mutex> g(lock);
  model.playlist = std::move(files);
  model.listPosition = position;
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

void ClearLog() {
  std::lock_guard<std::mutex> g(lock);
  model.log.clear();
}

void SetHook(Hook hook) {
  std::lock_guard<std::mutex> g(lock);
  model.hook = std::move(hook);
}

std::string Describe(const Request& r) {
  std::string s = std::to_string(r.time) + " ";
  const std::string arg = "(" + std::to_string(r.arg) + ")";
  const std::string result = "=" + std::to_string(r.result);
  switch (r.op) {
    case Op::PlayState: return s + "PlayState" + result;
    case Op::OutputTime: return s + "OutputTime" + result;
    case Op::JumpTo: return s + "JumpTo" + arg;
    case Op::SetVolume: return s + "SetVolume" + arg;
    case Op::PlaylistPosition: return s + "PlaylistPosition" + result;
    case Op::PlaylistFile:
      return s + "PlaylistFile" + arg + "=" +
             (r.result == 0 ? std::string("null")
                            : std::string(reinterpret_cast<const char*>(r.result)));
    case Op::Play: return s + "Play";
    case Op::PauseToggle: return s + "PauseToggle";
    case Op::Stop: return s + "Stop";
    case Op::Other: return s + "Other";
  }
  return s;
}

std::vector<std::string> Describe(const std::vector<Request>& requests) {
  std::vector<std::string> out;
  for (const Request& r : requests) out.push_back(Describe(r));
  return out;
}

}  // namespace host
}  // namespace fake
