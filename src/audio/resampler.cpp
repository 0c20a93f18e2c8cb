// The rate-change resampler. Each block is copied into the work buffer behind
// the last two frames of the block before, and read back from there by a Q14
// position that advances by `step` per output frame; every output frame is
// the linear interpolation of the two source frames around the position.
#include "audio/resampler.h"

#include <cstddef>
#include <cstring>

#include "audio/gate.h"
#include "platform/platform.h"

namespace audio {

std::atomic<std::int32_t> step{kUnityStep};

namespace {

// Q14: the fraction of a source frame in the read position.
constexpr int kFracBits = 14;
constexpr std::int32_t kFracMask = kUnityStep - 1;

// Stereo fades in over 512 frames after Init and after each silent stretch
// of the gate, as (sample × count) >> 9, so playback never starts with a
// click.
constexpr std::int32_t kFadeFrames = 512;
constexpr int kFadeShift = 9;

// The work buffer is allocated this much larger than the block: room for the
// header of carried frames (4 samples in stereo, 2 in mono) and to spare.
constexpr std::int32_t kWorkSlackBytes = 24;
// The largest block the work buffer may hold: its allocation must fit a
// signed 32-bit size. A longer block cannot be copied and passes untouched.
constexpr std::int64_t kMaxBlockBytes = INT32_MAX - kWorkSlackBytes;
// Per-channel lengths beyond this are clamped before the channel product;
// they exceed kMaxBlockBytes whatever the channel count, so nothing is lost.
constexpr std::int64_t kLengthClamp = std::int64_t{1} << 31;

// The carried frames and the fade count are written by the playback thread
// and, with no block in progress, by Init and Quit.
std::int16_t* workBuffer = nullptr;
std::int32_t workCapacity = 0;  // bytes; never more than workBuffer holds
std::int16_t carryOlderLeft = 0;
std::int16_t carryOlderRight = 0;
std::int16_t carryNewerLeft = 0;
std::int16_t carryNewerRight = 0;
std::int32_t fadeCount = 0;

// The block's length in bytes as the host's arguments give it,
// ((numsamples × bps) / 8) × nch with the division truncating toward zero,
// taken in 64 bits so that no product wraps, whatever the host passes.
std::int64_t BlockBytes(std::int32_t numsamples, std::int32_t bps,
                        std::int32_t nch) {
  std::int64_t perChannel = std::int64_t{numsamples} * bps / 8;
  if (perChannel > kLengthClamp) perChannel = kLengthClamp;
  if (perChannel < -kLengthClamp) perChannel = -kLengthClamp;
  return perChannel * nch;
}

// Makes the work buffer hold `bytes` of block; false when it cannot, in
// which case the block is to pass untouched and the next block tries again.
bool GrowWorkBuffer(std::int64_t bytes) {
  if (bytes > kMaxBlockBytes) return false;
  platform::FreeFixed(workBuffer);
  workBuffer = static_cast<std::int16_t*>(
      platform::AllocFixed(static_cast<std::size_t>(bytes) + kWorkSlackBytes));
  if (workBuffer == nullptr) {
    workCapacity = 0;
    return false;
  }
  workCapacity = static_cast<std::int32_t>(bytes);
  return true;
}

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

// The read position is kept as the whole source frame and its Q14 fraction:
// the same values as one Q14 word would take, but without that word's limit
// of 131071 frames per block.
//
// Both loops visit work frames 0..numsamples + 1 at most (the step is at most
// two frames) and write at most 2 × numsamples − 1 frames (it is at least half
// a frame), which the host's buffer holds.

std::int32_t ResampleStereo(std::int16_t* samples, std::int32_t numsamples) {
  std::int16_t* const work = workBuffer;
  std::memcpy(work + 4, samples, static_cast<std::size_t>(numsamples) * 4);
  work[0] = carryOlderLeft;
  work[1] = carryOlderRight;
  work[2] = carryNewerLeft;
  work[3] = carryNewerRight;
  const std::int16_t* const lastTwo =
      samples + 2 * (static_cast<std::ptrdiff_t>(numsamples) - 2);
  carryOlderLeft = lastTwo[0];
  carryOlderRight = lastTwo[1];
  carryNewerLeft = lastTwo[2];
  carryNewerRight = lastTwo[3];

  BeginBlock();
  const std::int32_t lastIndex = numsamples - 1;
  std::int32_t index = 0;
  std::int32_t frac = 0;
  std::int32_t fade = fadeCount;
  std::int16_t* out = samples;
  std::int32_t at;
  do {
    at = index;
    const std::int16_t* const cur = work + 2 * static_cast<std::ptrdiff_t>(at);
    const std::int32_t curLeft = cur[0];
    const std::int32_t curRight = cur[1];
    MeterFrame(curLeft, curRight);
    const std::int32_t weight = frac;
    frac += ReadStep();
    index += frac >> kFracBits;
    frac &= kFracMask;
    if (!IsOpen()) {
      out[0] = 0;
      out[1] = 0;
      fade = 0;
      TriggerTest();
    } else {
      std::int16_t left = Interpolate(weight, curLeft, cur[2]);
      std::int16_t right = Interpolate(weight, curRight, cur[3]);
      if (fade < kFadeFrames) {
        left = static_cast<std::int16_t>((left * fade) >> kFadeShift);
        right = static_cast<std::int16_t>((right * fade) >> kFadeShift);
        ++fade;
      }
      out[0] = left;
      out[1] = right;
    }
    out += 2;
  } while (at < lastIndex);
  fadeCount = fade;

  EndBlock();
  return BlockResult(static_cast<std::int32_t>((out - samples) / 2));
}

// Mono: one channel, the left carried slots, and no fade-in (mono neither
// advances nor resets it).
std::int32_t ResampleMono(std::int16_t* samples, std::int32_t numsamples) {
  std::int16_t* const work = workBuffer;
  std::memcpy(work + 2, samples, static_cast<std::size_t>(numsamples) * 2);
  work[0] = carryOlderLeft;
  work[1] = carryNewerLeft;
  carryOlderLeft = samples[numsamples - 2];
  carryNewerLeft = samples[numsamples - 1];

  BeginBlock();
  const std::int32_t lastIndex = numsamples - 1;
  std::int32_t index = 0;
  std::int32_t frac = 0;
  std::int16_t* out = samples;
  std::int32_t at;
  do {
    at = index;
    const std::int16_t* const cur = work + at;
    const std::int32_t curSample = cur[0];
    Meter(curSample);
    const std::int32_t weight = frac;
    frac += ReadStep();
    index += frac >> kFracBits;
    frac &= kFracMask;
    if (!IsOpen()) {
      *out = 0;
      TriggerTest();
    } else {
      *out = Interpolate(weight, curSample, cur[1]);
    }
    ++out;
  } while (at < lastIndex);

  EndBlock();
  return BlockResult(static_cast<std::int32_t>(out - samples));
}

}  // namespace

std::int32_t ModifySamples(void* /*module*/, std::int16_t* samples,
                           std::int32_t numsamples, std::int32_t bps,
                           std::int32_t nch, std::int32_t /*srate*/) {
  platform::CheckThread(platform::Thread::Playback);
  // A negative count names no block: nothing is sized, read or written.
  if (numsamples < 0) return numsamples;
  // The buffer grows for every format, before the format is looked at.
  const std::int64_t len = BlockBytes(numsamples, bps, nch);
  if (len > workCapacity && !GrowWorkBuffer(len)) return numsamples;
  if (bps != 16 || (nch != 1 && nch != 2)) return numsamples;
  // The carry is the last two frames: a shorter block has none to give, and
  // is left as it came, with carry, fade-in and gate untouched.
  if (numsamples < 2) return numsamples;
  return nch == 2 ? ResampleStereo(samples, numsamples)
                  : ResampleMono(samples, numsamples);
}

void ResetForInit() {
  carryNewerLeft = 0;
  carryNewerRight = 0;
  // Init follows Quit (or nothing): no buffer is held here to release.
  workBuffer = nullptr;
  workCapacity = 0;
  fadeCount = 0;
}

void ReleaseForQuit() {
  platform::FreeFixed(workBuffer);
  workBuffer = nullptr;
  workCapacity = 0;
}

}  // namespace audio
