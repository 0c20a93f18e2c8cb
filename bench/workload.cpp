/*
 * Builds a repeatable block of 16-bit audio and plays it over and over, through the resampler or
 * through plain copies that stand for its memory cost. A Player sets the resampler's process-wide
 * state when built and resets it when destroyed, so two alive at once would disturb each other.
 * Each call then refills the host buffer, processes it in place and returns the frames written.
 */
#include "workload.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "audio/gate.h"
#include "audio/resample_pass.h"
#include "audio/resampler.h"

namespace bench {

const char* PathName(Path path) {
  switch (path) {
    case Path::Vector: return "vector";
    case Path::Scalar: return "scalar";
    case Path::Floor: return "floor";
    case Path::Sse2: return "sse2";
  }
  return "?";
}

std::vector<std::int16_t> MakeInput(std::int32_t nch, std::int32_t frames) {
  std::vector<std::int16_t> block(static_cast<std::size_t>(frames * nch));
  std::uint32_t noise = 12345;
  for (std::int32_t f = 0; f < frames; ++f)
    for (std::int32_t c = 0; c < nch; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double t = f / 44100.0;
      const double tone = 9000.0 * std::sin(2 * 3.14159265358979 * 440.0 * t + c) +
                          6000.0 * std::sin(2 * 3.14159265358979 * 554.4 * t);
      // The top ten bits give -512 to 511, so the sum stays within about ±15512 and the cast
      // cannot overflow.
      const double hiss = static_cast<double>(noise >> 22) - 512.0;
      block[static_cast<std::size_t>(f * nch + c)] =
          static_cast<std::int16_t>(std::lround(tone + hiss));
    }
  return block;
}

// floorFrames_ rounds up: at twice kUnityStep, 5 frames give 3. host_ holds twice the input, so a
// step below half of kUnityStep would overrun it on the floor path.
Player::Player(Path path, std::int32_t nch, std::int32_t step, std::int32_t frames)
    : path_(path),
      nch_(nch),
      frames_(frames),
      floorFrames_(static_cast<std::int32_t>(
          (std::int64_t{frames} * audio::kUnityStep + step - 1) / step)),
      input_(MakeInput(nch, frames)),
      host_(input_.size() * 2),
      work_(input_.size() + 16) {
  audio::ReleaseForQuit();
  audio::ResetForInit();
  audio::pass::SelectLoops(path == Path::Scalar ? audio::pass::LoopChoice::Scalar
                           : path == Path::Sse2 ? audio::pass::LoopChoice::Sse2
                                                : audio::pass::LoopChoice::Best);
  audio::SetOnsetHandler(nullptr);
  audio::gateState.store(audio::GateOpen);
  audio::step.store(step);
  // The fade-in is over after 512 stereo frames.
  for (std::int32_t played = 0; played < 1024; played += frames) PlayBlock();
}

Player::~Player() {
  audio::ReleaseForQuit();
  audio::pass::SelectLoops(audio::pass::LoopChoice::Best);
}

std::int32_t Player::PlayBlock() {
  // The previous call left its output here, so the input must be restored first.
  std::copy(input_.begin(), input_.end(), host_.begin());
  if (path_ != Path::Floor)
    return audio::ModifySamples(nullptr, host_.data(), frames_, 16, nch_, 44100);
  std::memcpy(work_.data() + 2 * nch_, host_.data(), input_.size() * sizeof(std::int16_t));
  const std::size_t out = static_cast<std::size_t>(floorFrames_ * nch_);
  // The output is as long as the resampler's; written from the copy, as
  // far as the copy reaches, then once more from its start.
  const std::size_t first = std::min(out, work_.size());
  std::memcpy(host_.data(), work_.data(), first * sizeof(std::int16_t));
  // At half of kUnityStep, 576 stereo frames need 2304 samples; work_ holds 1168, leaving 1136 for
  // this copy.
  std::memcpy(host_.data() + first, work_.data(), (out - first) * sizeof(std::int16_t));
  return floorFrames_;
}

}  // namespace bench
