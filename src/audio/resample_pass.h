// One block's read loop, apart from the copy and the carried frames around
// it: the resampler (resampler.cpp) sets a pass up over the work buffer and
// runs it through one of the loops here. The scalar loops are the reference;
// the vector loops produce bit for bit what they produce, and hand every
// frame they cannot do as a vector (gate not open, fade-in in progress, the
// block's last frames) to the scalar frame code.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/gate.h"
#include "audio/resampler.h"

namespace audio {
namespace pass {

// Q14: the fraction of a source frame in the read position.
constexpr int kFracBits = 14;
constexpr std::int32_t kFracMask = (1 << kFracBits) - 1;

// Stereo fades in over 512 frames after Init and after each silent stretch
// of the gate, as (sample × count) >> 9, so playback never starts with a
// click.
constexpr std::int32_t kFadeFrames = 512;
constexpr int kFadeShift = 9;

// The state of one block's loop. The read position is kept as the whole
// work frame `index` and its Q14 fraction `frac`: the same values one Q14
// word would take, without that word's limit on the block's length. The
// loop makes the output frames whose position lies before work frame
// `numsamples` (the next block's older carried frame), so it reads work
// frames 0..numsamples and writes at most 2 × numsamples frames.
struct Pass {
  const std::int16_t* work;  // numsamples + 2 frames: two carried, then the block
  std::int16_t* out;         // the next output frame
  std::int32_t numsamples;
  std::int32_t index;
  std::int32_t frac;
  std::int32_t fade;      // stereo fade-in progress, 0..kFadeFrames
  std::int32_t lastStep;  // the step read for the last frame made
  std::int32_t count;     // frames made so far
};

// The step for the next output frame, read afresh each time so that a
// change from the panel takes effect in the middle of a block. The range
// test is one unsigned compare on the path the pitch state always takes.
inline std::int32_t ReadStep() {
  const std::int32_t s = step.load(std::memory_order_relaxed);
  if (static_cast<std::uint32_t>(s) - static_cast<std::uint32_t>(kMinStep) <=
      static_cast<std::uint32_t>(kMaxStep - kMinStep))
    return s;
  return s < kMinStep ? kMinStep : kMaxStep;
}

// Each product is shifted before the sum (so a constant +1 at half a frame
// gives 0, and -1 gives -2); the low 16 bits are the sample.
inline std::int16_t Interpolate(std::int32_t frac, std::int32_t cur,
                                std::int32_t next) {
  return static_cast<std::int16_t>(((frac * next) >> kFracBits) +
                                   (((kUnityStep - frac) * cur) >> kFracBits));
}

// Moves the read position by the step read now; returns the fraction it
// had, the weight of the frame being made.
inline std::int32_t Advance(Pass& p) {
  const std::int32_t weight = p.frac;
  const std::int32_t s = ReadStep();
  p.lastStep = s;
  p.frac += s;
  p.index += p.frac >> kFracBits;
  p.frac &= kFracMask;
  return weight;
}

// One output frame of a stereo pass, the reference for every loop: meter
// the work frame at the read position, move the position by the step read
// now, then a silent frame and the trigger test while the gate is not open,
// or the interpolation of that frame and the next, faded in while the
// fade-in runs.
inline void StereoFrame(Pass& p) {
  const std::int16_t* const cur = p.work + 2 * static_cast<std::ptrdiff_t>(p.index);
  const std::int32_t curLeft = cur[0];
  const std::int32_t curRight = cur[1];
  MeterFrame(curLeft, curRight);
  const std::int32_t weight = Advance(p);
  if (!IsOpen()) {
    p.out[0] = 0;
    p.out[1] = 0;
    p.fade = 0;
    TriggerTest();
  } else {
    std::int16_t left = Interpolate(weight, curLeft, cur[2]);
    std::int16_t right = Interpolate(weight, curRight, cur[3]);
    if (p.fade < kFadeFrames) {
      left = static_cast<std::int16_t>((left * p.fade) >> kFadeShift);
      right = static_cast<std::int16_t>((right * p.fade) >> kFadeShift);
      ++p.fade;
    }
    p.out[0] = left;
    p.out[1] = right;
  }
  p.out += 2;
  ++p.count;
}

// The same for mono: one channel, and no fade-in (mono neither advances nor
// resets it).
inline void MonoFrame(Pass& p) {
  const std::int16_t* const cur = p.work + p.index;
  const std::int32_t curSample = cur[0];
  Meter(curSample);
  const std::int32_t weight = Advance(p);
  if (!IsOpen()) {
    *p.out = 0;
    TriggerTest();
  } else {
    *p.out = Interpolate(weight, curSample, cur[1]);
  }
  ++p.out;
  ++p.count;
}

// [playback thread] Run a pass to its end: meter every visited work frame,
// read the step afresh for every output frame, and silence and run the
// trigger test while the gate is not open. The scalar loops are the
// reference; the vector loops (SSE2, which both builds require, and AVX2)
// give bit for bit what they give.
using Loop = void (*)(Pass&);
void StereoScalar(Pass& p);
void MonoScalar(Pass& p);
void StereoSse2(Pass& p);
void MonoSse2(Pass& p);
void StereoAvx2(Pass& p);  // only where Avx2Available()
void MonoAvx2(Pass& p);
// [any thread] Whether this CPU (and its system) runs AVX2.
bool Avx2Available();

// [panel thread, no block in progress] Which loops ModifySamples
// runs: from load on the best this CPU has (AVX2, else SSE2); tests and the
// benchmark choose others. False, changing nothing, for AVX2 on a CPU
// without it.
enum class LoopChoice { Best, Scalar, Sse2, Avx2 };
bool SelectLoops(LoopChoice choice);

}  // namespace pass
}  // namespace audio
