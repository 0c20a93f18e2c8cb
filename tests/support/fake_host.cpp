/*
 * Stands in for the host player as one fake window whose requests are answered by a shared
 * transport book on the virtual clock. A message sent to that window arrives in Handle, which has
 * the book serve it, charges virtual time for a poll and then runs the hook. Install has to come
 * first, since it registers the window and attaches HostPlayer to it. The other functions script
 * the book, read it back or turn its log into text.
 */
#include "fake_host.h"

#include <mutex>

#include "host/host_player.h"
#include "host_book.h"

namespace fake {
namespace host {

namespace {

// The window and the hook; the transport and the requests are the book's.
struct Model {
  Window window = 0;
  Hook hook;
};

// Guards model only; calls into book are made without it. It is not recursive, so a hook run while
// it is held would deadlock on calling SetHook or HostWindow.
std::mutex lock;
Model model;
support::HostBook book;

std::intptr_t Handle(std::uint32_t message, std::uintptr_t wParam,
                     std::intptr_t lParam) {
  const std::uint32_t now = fake::Now();
  const support::Answer a = book.Serve(message, wParam, lParam, now);
  const Request r{now, a.op, a.arg, a.result};
  Hook hook;
  {
    std::lock_guard<std::mutex> g(lock);
    hook = model.hook;
  }
  // The request keeps the time read before this charge: a poll arriving at 805 is recorded as 805,
  // while the hook already sees the clock at 806.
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
  }
  book.Reset(fake::Now());
  HostPlayer::Attach(window);
  return window;
}

Window HostWindow() {
  std::lock_guard<std::mutex> g(lock);
  return model.window;
}

void Set(std::int32_t state, std::int32_t positionMs) { book.Enter(state, positionMs, fake::Now()); }

void SetPlaylist(std::vector<std::string> files, std::int32_t position) {
  book.SetPlaylist(std::move(files), position);
}

std::int32_t State() { return book.State(); }
std::int32_t Position() { return book.Position(fake::Now()); }
std::int32_t Volume() { return book.Volume(); }

std::vector<Request> Log() {
  std::vector<Request> out;
  for (const support::Served& s : book.Log()) out.push_back({s.time, s.answer.op, s.answer.arg, s.answer.result});
  return out;
}

void ClearLog() { book.ClearLog(); }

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
      // The result is a pointer carried in an integer, so the string must still exist when the
      // request is described.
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
