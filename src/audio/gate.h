// Level meter and onset gate. The meter keeps a decaying peak of the audio
// the resampler visits; the gate, once armed, silences the output (each block
// answers one frame, so the host races through a track's leading silence) and
// opens at the first frame whose peak exceeds the threshold, calling the
// onset handler on the playback thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

enum GateState : std::int32_t {
  GateOpen = 0,    // audio passes
  GateArmed = 1,   // silenced; every output frame runs the trigger test
  GateArming = 2,  // silenced, cannot trigger; armed at the next block end
};

// Peak above which an armed gate opens (about -30 dB of full scale).
constexpr std::int32_t kOnsetThreshold = 1000;

// Shared words: written by the playback thread, and by the panel thread when
// arming (peak first, then the state); read by both.
extern std::atomic<std::int32_t> gateState;
extern std::atomic<std::int32_t> peak;

// [playback thread] The per-block and per-frame steps, called by the
// resampler in this order: BeginBlock; per output frame Meter on each channel
// and, while the gate is not open, TriggerTest after the silent frame;
// EndBlock; the count is BlockResult(n).
void BeginBlock();
void Meter(std::int32_t sample);
bool IsOpen();
void TriggerTest();
void EndBlock();
std::int32_t BlockResult(std::int32_t n);

// [panel thread] Starts an auto-cue's gate: peak = 0, then arming.
void Arm();
// [any thread] The current peak, 0..32768.
std::int32_t Peak();

// The operation called (on the playback thread) when an armed gate opens.
// Until one is installed, an opening does nothing more.
using OnsetHandlerFn = void (*)();
void SetOnsetHandler(OnsetHandlerFn handler);

}  // namespace audio
