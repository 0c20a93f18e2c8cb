/*
 * Guards one Transport and its request log with a mutex, leaving the transport rules to the free
 * functions of transport.h. Each method holds the lock for its whole body, so a request's effect
 * and its log entry appear together.
 */
#include "host_book.h"

#include <utility>

namespace support {

void HostBook::Reset(std::uint32_t now) {
  std::lock_guard<std::mutex> g(lock_);
  transport_ = Transport{};
  transport_.since = now;
  log_.clear();
}

Answer HostBook::Serve(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t now,
                       const std::function<void(Answer&)>& adjust) {
  std::lock_guard<std::mutex> g(lock_);
  Answer a = support::Serve(transport_, message, wParam, lParam, now);
  // Runs after the transport has acted, so it alters what is answered and logged, not the state.
  // The lock is held: calling back into this HostBook would deadlock.
  if (adjust) adjust(a);
  log_.push_back(Served{now, a});
  return a;
}

void HostBook::Enter(std::int32_t state, std::int32_t positionMs, std::uint32_t now) {
  std::lock_guard<std::mutex> g(lock_);
  support::Enter(transport_, state, positionMs, now);
}

void HostBook::SetPlaylist(std::vector<std::string> files, std::int32_t position) {
  std::lock_guard<std::mutex> g(lock_);
  // Addresses given out by earlier PlaylistFile answers point into the old list and must not be
  // used after this.
  transport_.playlist = std::move(files);
  transport_.listPosition = position;
}

std::int32_t HostBook::State() const {
  std::lock_guard<std::mutex> g(lock_);
  return transport_.state;
}

std::int32_t HostBook::Position(std::uint32_t now) const {
  std::lock_guard<std::mutex> g(lock_);
  return support::Position(transport_, now);
}

std::int32_t HostBook::Volume() const {
  std::lock_guard<std::mutex> g(lock_);
  return transport_.volume;
}

std::vector<Served> HostBook::Log() const {
  std::lock_guard<std::mutex> g(lock_);
  return log_;
}

void HostBook::ClearLog() {
  std::lock_guard<std::mutex> g(lock_);
  log_.clear();
}

}  // namespace support
