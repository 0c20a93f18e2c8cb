// The rate-change resampler: the body of the host's ModifySamples. Rewrites a
// block of 16-bit PCM in place, played faster or slower by `step`, and returns
// how many frames the host is to play. Varispeed: pitch and tempo together.
#pragma once

#include <atomic>
#include <cstdint>

namespace audio {

// Normal speed: one source frame per output frame, Q14 fixed point.
constexpr std::int32_t kUnityStep = 16384;
// The steps the resampler serves: half speed (twice the frames out, which is
// all the host's buffer holds) to double speed (the farthest the read may go
// without passing the copied block). A step outside is served as the nearer
// end of this range.
constexpr std::int32_t kMinStep = 8192;
constexpr std::int32_t kMaxStep = 32768;

// Source frames per output frame, Q14. Written only by the pitch state's Tick
// [panel thread]; read afresh for every output frame [playback thread].
extern std::atomic<std::int32_t> step;

// [playback thread] The host's sample callback. `samples` holds `numsamples`
// frames of `nch` channels at `bps` bits, in a buffer with room for twice
// that; returns the frame count to play. `module` and `srate` are unused.
// Only 16-bit mono and stereo blocks of two frames or more are resampled,
// metered and gated; any other block (other formats, fewer than two frames,
// a negative count, a block too large to copy, or one that arrives when the
// work buffer cannot be had) comes back untouched with `numsamples`, and
// leaves the read position where it was. The read position carries from
// block to block, so the deck plays at exactly step / 16384 and a block
// yields from half its frames (rounded down) to twice them.
std::int32_t ModifySamples(void* module, std::int16_t* samples,
                           std::int32_t numsamples, std::int32_t bps,
                           std::int32_t nch, std::int32_t srate);

// [panel thread, no block in progress] Start and stop of a run.
// ResetForInit zeroes the newer carried frame, the carried read position
// and the fade-in (the next stereo frames fade in from silence) and forgets the work buffer without
// releasing it; the older carried frame stays. ReleaseForQuit releases the
// work buffer.
void ResetForInit();
void ReleaseForQuit();

}  // namespace audio
