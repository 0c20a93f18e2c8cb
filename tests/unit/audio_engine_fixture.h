// A known starting point for the audio engine's tests: no work buffer, all
// carried frames 0, fade-in pending, gate open with peak 0, normal speed, no
// onset handler, and a fresh fake platform. Plus the host's side of a block.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "fake_platform.h"

namespace audio_test {

constexpr std::int32_t kRate = 44100;

// A host buffer: `frames` frames of input followed by as many again of room,
// as the host provides. The room is filled with a marker so that a stray
// write shows.
constexpr std::int16_t kRoomMarker = 0x5A5A;

struct HostBlock {
  std::int32_t nch;
  std::int32_t frames;
  std::vector<std::int16_t> buffer;

  HostBlock(std::int32_t channels, const std::vector<std::int16_t>& input)
      : nch(channels),
        frames(static_cast<std::int32_t>(input.size()) / channels),
        buffer(input.size() * 2, kRoomMarker) {
    std::copy(input.begin(), input.end(), buffer.begin());
  }
  std::int16_t at(std::int32_t frame, std::int32_t channel = 0) const {
    return buffer[static_cast<std::size_t>(frame * nch + channel)];
  }
};

// Runs one 16-bit block through ModifySamples; returns the count.
inline std::int32_t Process(HostBlock& block) {
  return audio::ModifySamples(nullptr, block.buffer.data(), block.frames, 16,
                              block.nch, kRate);
}

inline std::vector<std::int16_t> Constant(std::int32_t samples,
                                          std::int16_t value) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(samples), value);
}

// Distinct, recognisable samples: sample k is base + k (wrapping at 16 bits).
inline std::vector<std::int16_t> Ramp(std::int32_t samples, std::int32_t base) {
  std::vector<std::int16_t> v(static_cast<std::size_t>(samples));
  for (std::int32_t k = 0; k < samples; ++k)
    v[static_cast<std::size_t>(k)] = static_cast<std::int16_t>(base + k);
  return v;
}

// Stereo frames until the fade-in is over (the carry is left at 0).
inline void FinishFadeIn() {
  HostBlock silence(2, Constant(2 * 600, 0));
  Process(silence);
}

class AudioEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    audio::ReleaseForQuit();
    fake::Reset();
    audio::SetOnsetHandler(nullptr);
    audio::step.store(audio::kUnityStep);
    audio::gateState.store(audio::GateOpen);
    // The older carried frame survives Init: a block of silence clears it.
    HostBlock silence(2, Constant(4, 0));
    Process(silence);
    audio::ReleaseForQuit();
    audio::ResetForInit();
    audio::peak.store(0);
    fake::Reset();
  }
  void TearDown() override {
    audio::ReleaseForQuit();
    audio::SetOnsetHandler(nullptr);
    audio::step.store(audio::kUnityStep);
    audio::gateState.store(audio::GateOpen);
    audio::peak.store(0);
  }
};

}  // namespace audio_test
