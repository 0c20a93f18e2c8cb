#include "fake_host.h"

#include <mutex>

#include "host/host_player.h"
#include "transport.h"

namespace fake {
namespace host {

namespace {

struct Model {
  Window window = 0;
  support::Transport transport;
  std::vector<Request> log;
  Hook hook;
};

std::mutex lock;
Model model;

std::intptr_t Handle(std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) {
  Request r;
  Hook hook;
  {
    std::lock_guard<std::mutex> g(lock);
    const std::uint32_t now = fake::Now();
    const support::Answer a = support::Serve(model.transport, message, wParam, lParam, now);
    r = Request{now, a.op, a.arg, a.result};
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
    model.transport.since = fake::Now();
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
  support::Enter(model.transport, state, positionMs, fake::Now());
}

void SetPlaylist(std::vector<std::string> files, std::int32_t position) {
  std::lock_guard<std::mutex> g(lock);
  model.transport.playlist = std::move(files);
  model.transport.listPosition = position;
}

std::int32_t State() {
  std::lock_guard<std::mutex> g(lock);
  return model.transport.state;
}

std::int32_t Position() {
  std::lock_guard<std::mutex> g(lock);
  return support::Position(model.transport, fake::Now());
}

std::int32_t Volume() {
  std::lock_guard<std::mutex> g(lock);
  return model.transport.volume;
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
