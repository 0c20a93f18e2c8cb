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
// arming (peak first, then the state); read by both. An Arm that lands in
// the middle of a block may see its peak = 0 overwritten by that block's
// meter; the block's end clears it again, and nothing triggers meanwhile.
extern std::atomic<std::int32_t> gateState;
extern std::atomic<std::int32_t> peak;

// [playback thread] The per-block and per-frame steps, called by the
// resampler in this order: BeginBlock; per output frame Meter on each channel
// and, while the gate is not open, TriggerTest after the silent frame;
// EndBlock; the count is BlockResult(n).
// BeginBlock decays the peak: peak = trunc(peak × 0.97).
void BeginBlock();
// Meter runs for every channel of every visited source frame: peak takes the
// largest of itself, sample and -sample. MeterFrame is Meter on both
// channels of a stereo frame at once. Inline: they are on the per-frame path.
inline void Meter(std::int32_t sample);
inline void MeterFrame(std::int32_t left, std::int32_t right);
inline bool IsOpen();
// TriggerTest: an armed gate whose peak exceeds kOnsetThreshold opens and
// calls the onset handler. EndBlock turns arming into armed with peak 0.
// BlockResult is 1 (one silent frame) while armed, else n.
void TriggerTest();
void EndBlock();
std::int32_t BlockResult(std::int32_t n);

// [panel thread] Starts an auto-cue's gate: peak = 0, then arming.
void Arm();
// [any thread] The current peak, 0..32768.
std::int32_t Peak();

// The operation called (on the playback thread) when an armed gate opens,
// in the middle of the block, before the frame after the opening one is made.
// Until one is installed (or after SetOnsetHandler(nullptr)), an opening does
// nothing more. [any thread, before playback starts]
using OnsetHandlerFn = void (*)();
void SetOnsetHandler(OnsetHandlerFn handler);

namespace detail {
// Stores unconditionally: a compare and a conditional move cost less per
// frame than a branch on the rising edges of the music.
inline void MeterMagnitude(std::int32_t magnitude) {
  const std::int32_t level = peak.load(std::memory_order_relaxed);
  peak.store(magnitude > level ? magnitude : level, std::memory_order_relaxed);
}
// -(-32768) still fits: the peak ranges over 0..32768.
inline std::int32_t Magnitude(std::int32_t sample) {
  return sample < 0 ? -sample : sample;
}
}  // namespace detail

inline void Meter(std::int32_t sample) {
  detail::MeterMagnitude(detail::Magnitude(sample));
}

inline void MeterFrame(std::int32_t left, std::int32_t right) {
  const std::int32_t l = detail::Magnitude(left);
  const std::int32_t r = detail::Magnitude(right);
  detail::MeterMagnitude(l > r ? l : r);
}

inline bool IsOpen() {
  return gateState.load(std::memory_order_relaxed) == GateOpen;
}

}  // namespace audio
