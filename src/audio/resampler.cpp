// The rate-change resampler. Each block is copied into the work buffer behind
// the last two frames of the block before, and read back from there by a Q14
// position that advances by `step` per output frame and carries on into the
// next block; every output frame is the linear interpolation of the two
// source frames around the position. The read loops themselves are in
// resample_pass (scalar, the reference) and resample_vector.
#include "audio/resampler.h"

#include <cstddef>
#include <cstring>

#include "audio/gate.h"
#include "audio/resample_pass.h"
#include "platform/platform.h"

namespace audio {

std::atomic<std::int32_t> step{kUnityStep};

namespace {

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
// The read position carried into the next block, Q14, counted from that
// block's older carried frame: 0 <= carryPos < 32768 (less than one step).
// Carrying it makes the deck play at exactly step / 16384 and joins the
// blocks without a seam.
std::int32_t carryPos = 0;

// The read loops, chosen once at load for this CPU.
struct Loops {
  pass::Loop stereo, mono;
};
Loops LoopsFor(pass::LoopChoice choice) {
  switch (choice) {
    case pass::LoopChoice::Scalar: return {&pass::StereoScalar, &pass::MonoScalar};
    case pass::LoopChoice::Sse2: return {&pass::StereoSse2, &pass::MonoSse2};
    case pass::LoopChoice::Avx2: return {&pass::StereoAvx2, &pass::MonoAvx2};
    case pass::LoopChoice::Best: break;
  }
  return pass::Avx2Available() ? LoopsFor(pass::LoopChoice::Avx2)
                               : LoopsFor(pass::LoopChoice::Sse2);
}
Loops loops = LoopsFor(pass::LoopChoice::Best);
// Blocks shorter than this hold at most one group of the vector loops,
// which gains nothing over the scalar loops that make them instead.
constexpr std::int32_t kVectorMinFrames = 16;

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

// Runs the block's read loop from the carried position, then carries the
// position on. Back at normal speed the carried fraction is dropped (less
// than a frame, once) so that the deck plays the exact copy again instead of
// a fixed fractional delay, which would dull the highs for as long as it
// plays at normal speed.
std::int32_t RunPass(std::int16_t* samples, std::int32_t numsamples,
                     pass::Loop loop) {
  BeginBlock();
  pass::Pass p{workBuffer, samples, numsamples, carryPos >> pass::kFracBits,
               carryPos & pass::kFracMask, fadeCount, kUnityStep, 0};
  loop(p);
  fadeCount = p.fade;  // the mono loops leave it as it was
  carryPos = p.lastStep == kUnityStep
                 ? 0
                 : ((p.index - numsamples) << pass::kFracBits) + p.frac;
  EndBlock();
  return BlockResult(p.count);
}

// Stereo: the work buffer holds the two carried frames, then the block.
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
  return RunPass(samples, numsamples,
                 numsamples < kVectorMinFrames ? &pass::StereoScalar : loops.stereo);
}

// Mono: one channel through the left carried slots.
std::int32_t ResampleMono(std::int16_t* samples, std::int32_t numsamples) {
  std::int16_t* const work = workBuffer;
  std::memcpy(work + 2, samples, static_cast<std::size_t>(numsamples) * 2);
  work[0] = carryOlderLeft;
  work[1] = carryNewerLeft;
  carryOlderLeft = samples[numsamples - 2];
  carryNewerLeft = samples[numsamples - 1];
  return RunPass(samples, numsamples,
                 numsamples < kVectorMinFrames ? &pass::MonoScalar : loops.mono);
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
  carryPos = 0;
}

namespace pass {
bool SelectLoops(LoopChoice choice) {
  if (choice == LoopChoice::Avx2 && !Avx2Available()) return false;
  loops = LoopsFor(choice);
  return true;
}
}  // namespace pass

void ReleaseForQuit() {
  platform::FreeFixed(workBuffer);
  workBuffer = nullptr;
  workCapacity = 0;
}

}  // namespace audio
