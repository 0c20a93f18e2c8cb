// The validator's playback thread: blocks of every size and format the host
// could hand over (and some it should not), with random and extreme content,
// fed to the plug-in's ModifySamples one after another; each is checked on
// return. The host's buffer ends at an inaccessible page, so a write past
// twice the frames faults at once.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>

struct DspModule;

namespace blocks {

// [panel thread] Starts the playback thread on `module`.
bool Start(DspModule* module, std::uint32_t seed);
// [panel thread] Parks the playback thread between two blocks (serving
// messages meanwhile: the plug-in's requests from inside a block are served
// here) and lets it go on again; Init and Quit run only while it is parked.
void Park();
void Unpark();
// [panel thread] Serves messages until `count` more blocks are done.
void AwaitBlocks(long count, DWORD boundMs);
// [panel thread] Ends the thread (parked or not).
void Stop();

struct Figures {
  long long blocks = 0;
  long long frames = 0;         // frames handed in
  long long framesOut = 0;      // frames the plug-in returned
  long long resampled = 0;      // 16-bit mono and stereo blocks of two frames or more
  long long silentAnswers = 0;  // of those, answered with one frame (gate armed)
  long long passedThrough = 0;  // other formats
  long long short_ = 0;         // 16-bit mono and stereo blocks of fewer than two frames
  long long largest = 0;
  int formats = 0;              // distinct (bps, nch) pairs
  std::string bpsSeen;          // the sample widths, in order
  int nchMax = 0;
};
Figures Get();

// [any thread] For the watchdog: moves with every block; true while parked.
extern std::atomic<long> beat;
extern std::atomic<bool> parked;
// What the thread is doing, for a crash or hang report.
const char* Doing();

// [any thread] True when `address` lies in the guard page past the host
// buffer.
bool InGuard(std::uintptr_t address);

}  // namespace blocks
