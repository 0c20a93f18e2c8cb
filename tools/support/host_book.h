// A host model's transport and the requests it served, behind one lock:
// a host's window serves its messages on one thread while its test asks
// about it on another. The unit tests' fake host (on the virtual clock) and
// the Win32 test host (on the tick counter) each keep one, passing their
// own clock's time.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "transport.h"

namespace support {

// One request as the host answered it, and when it came.
struct Served {
  std::uint32_t time;
  Answer answer;
};

class HostBook {
 public:
  // Afresh: stopped, full volume, no playlist, no requests; the clock at `now`.
  void Reset(std::uint32_t now);
  // One message to the host's window at `now`, served as Serve does and
  // logged; `adjust`, when given, may change the answer first (a test that
  // pins what the host reports).
  Answer Serve(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t now,
               const std::function<void(Answer&)>& adjust = nullptr);
  // The host's own doing, as Enter does.
  void Enter(std::int32_t state, std::int32_t positionMs, std::uint32_t now);
  void SetPlaylist(std::vector<std::string> files, std::int32_t position);

  std::int32_t State() const;
  std::int32_t Position(std::uint32_t now) const;
  std::int32_t Volume() const;
  std::vector<Served> Log() const;
  void ClearLog();

 private:
  mutable std::mutex lock_;
  Transport transport_;
  std::vector<Served> log_;
};

}  // namespace support
