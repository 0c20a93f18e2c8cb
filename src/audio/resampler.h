// The rate-change resampler: the body of the host's ModifySamples. Rewrites a
// block of 16-bit PCM in place, played faster or slower by `step`, and returns
// how many frames the host is to play. Varispeed: pitch and tempo together.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

// Normal speed: one source frame per output frame, Q14 fixed point.
constexpr std::int32_t kUnityStep = 16384;

// Source frames per output frame, Q14. Written only by the pitch state's Tick
// [panel thread]; read afresh for every output frame [playback thread].
extern std::atomic<std::int32_t> step;

// [playback thread] The host's sample callback. `samples` holds `numsamples`
// frames of `nch` channels at `bps` bits, in a buffer with room for twice
// that; returns the frame count to play. `module` and `srate` are unused.
std::int32_t ModifySamples(void* module, std::int16_t* samples,
                           std::int32_t numsamples, std::int32_t bps,
                           std::int32_t nch, std::int32_t srate);

// [host interface thread, no block in progress] Start and stop of a run.
void ResetForInit();
void ReleaseForQuit();

}  // namespace audio
