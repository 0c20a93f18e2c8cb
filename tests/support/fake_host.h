// A scripted host player on the fake platform: one fake window that answers
// the player's messages (HostPlayer's numbers) from a small model of its
// transport, and a decoded log of every request with the virtual time it was
// made at, so that request sequences are exact assertions.
//
// The transport is the tools' and tests' shared model (tools/support/
// transport.h) on the virtual clock. Each output-time request costs
// kPollCostMs of virtual time, charged after it is answered (the round trip
// of a real message), so that a loop that polls without pause advances the
// clock by one millisecond per poll and always ends.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "transport.h"

namespace fake {
namespace host {

constexpr std::uint32_t kPollCostMs = 1;

// A fresh host on the fake platform (call after fake::Reset): stopped at 0,
// volume 255, empty playlist, empty log, no hook. Attaches HostPlayer to it
// and returns its window.
Window Install();
Window HostWindow();

// Script: the host's own doing (the user's buttons, the end of a track);
// not logged as requests.
void Set(std::int32_t state, std::int32_t positionMs);
void SetPlaylist(std::vector<std::string> files, std::int32_t position);

std::int32_t State();
std::int32_t Position();
std::int32_t Volume();

using Op = support::Op;

struct Request {
  std::uint32_t time;   // virtual ms when it arrived
  Op op;
  std::int32_t arg;     // JumpTo / SetVolume / PlaylistFile argument, else 0
  std::intptr_t result; // the answer
};

std::vector<Request> Log();
void ClearLog();

// Called after each request has been answered and logged, outside the
// host's books, so it may act (send requests, change the script).
using Hook = std::function<void(const Request&)>;
void SetHook(Hook hook);

// "805 OutputTime=5005", "0 SetVolume(0)", "100 PauseToggle": one line per
// request, the form the tests compare.
std::string Describe(const Request& request);
std::vector<std::string> Describe(const std::vector<Request>& requests);

}  // namespace host
}  // namespace fake
