// The resampler and gate against a plain model of their rules, written here
// for clarity rather than speed: 64-bit arithmetic, floor division instead of
// shifts, every buffer access bounds-checked, the step asked for per output
// frame, the read position carried from block to block. Random sequences of
// blocks, formats, steps, arming, Quit/Init, failed allocations and onset
// handlers that change the step or arm again in the middle of a block must
// agree bit for bit; so must blocks longer than a 32-bit Q14 position can
// address.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "audio_engine_fixture.h"

namespace audio_test {
namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

std::int64_t Low16(std::int64_t v) {
  const std::int64_t u = ((v % 65536) + 65536) % 65536;
  return u >= 32768 ? u - 65536 : u;
}

// The first sample where two host buffers differ, or -1.
std::int64_t FirstDifference(const std::vector<std::int16_t>& a,
                             const std::vector<std::int16_t>& b) {
  for (std::size_t s = 0; s < std::min(a.size(), b.size()); ++s)
    if (a[s] != b[s]) return static_cast<std::int64_t>(s);
  return a.size() == b.size() ? -1 : static_cast<std::int64_t>(std::min(a.size(), b.size()));
}

enum { kOpen = 0, kArmed = 1, kArming = 2 };

struct Model {
  // Carried frames: [0] the older, [1] the newer; each {left, right}.
  std::array<std::array<std::int64_t, 2>, 2> carry{};
  std::int64_t fadeCount = 0;
  std::int64_t carryPos = 0;  // Q14, from the next block's older carried frame
  std::int64_t peak = 0;
  int gate = kOpen;
  std::int64_t step = 16384;
  // The work buffer's books, as the fake platform should see them.
  std::int64_t capacity = 0;
  bool held = false;
  int live = 0;
  std::int64_t lastAllocation = 0;
  int failNext = 0;
  std::function<void(Model&)> onOnset = [](Model&) {};

  std::int64_t StepForFrame() const {
    return std::min<std::int64_t>(32768, std::max<std::int64_t>(8192, step));
  }

  std::int64_t Process(std::vector<std::int16_t>& host, std::int64_t numsamples,
                       std::int64_t bps, std::int64_t nch) {
    if (numsamples < 0) return numsamples;
    const std::int64_t len = ((numsamples * bps) / 8) * nch;
    if (capacity < len) {
      if (len + 24 > INT32_MAX) return numsamples;
      if (held) --live;
      held = false;
      capacity = 0;
      if (failNext > 0) {
        --failNext;
        return numsamples;
      }
      held = true;
      ++live;
      capacity = len;
      lastAllocation = len + 24;
    }
    if (bps != 16 || (nch != 1 && nch != 2)) return numsamples;
    if (numsamples < 2) return numsamples;

    std::vector<std::array<std::int64_t, 2>> work;
    work.push_back(carry[0]);
    work.push_back(carry[1]);
    for (std::int64_t f = 0; f < numsamples; ++f) {
      std::array<std::int64_t, 2> frame{};
      for (std::int64_t c = 0; c < nch; ++c)
        frame[c] = host.at(static_cast<std::size_t>(f * nch + c));
      work.push_back(frame);
    }
    // Mono carries through the left slots only.
    for (std::int64_t c = 0; c < nch; ++c) {
      carry[0][c] = work.at(static_cast<std::size_t>(numsamples))[c];
      carry[1][c] = work.at(static_cast<std::size_t>(numsamples + 1))[c];
    }

    peak = static_cast<std::int64_t>(std::trunc(static_cast<double>(peak) * 0.97));
    std::int64_t pos = carryPos;
    std::int64_t n = 0;
    std::int64_t lastStep = 0;
    for (;;) {
      const std::int64_t i = FloorDiv(pos, 16384);
      const std::int64_t frac = pos - i * 16384;
      // Never past work frame numsamples, the next block's older frame.
      EXPECT_LE(i + 1, numsamples);
      const auto& cur = work.at(static_cast<std::size_t>(i));
      const auto& next = work.at(static_cast<std::size_t>(i + 1));
      for (std::int64_t c = 0; c < nch; ++c)
        peak = std::max(peak, std::max(cur[c], -cur[c]));
      lastStep = StepForFrame();
      pos += lastStep;
      EXPECT_LT(n, 2 * numsamples);
      if (gate != kOpen) {
        for (std::int64_t c = 0; c < nch; ++c)
          host.at(static_cast<std::size_t>(n * nch + c)) = 0;
        if (nch == 2) fadeCount = 0;
        if (peak > 1000 && gate == kArmed) {
          gate = kOpen;
          onOnset(*this);
        }
      } else {
        const bool fading = nch == 2 && fadeCount < 512;
        for (std::int64_t c = 0; c < nch; ++c) {
          std::int64_t v = Low16(FloorDiv(frac * next[c], 16384) +
                                 FloorDiv((16384 - frac) * cur[c], 16384));
          if (fading) v = FloorDiv(v * fadeCount, 512);
          host.at(static_cast<std::size_t>(n * nch + c)) = static_cast<std::int16_t>(v);
        }
        if (fading) ++fadeCount;
      }
      ++n;
      if (FloorDiv(pos, 16384) >= numsamples) break;
    }
    carryPos = lastStep == 16384 ? 0 : pos - numsamples * 16384;
    EXPECT_GE(carryPos, 0);
    EXPECT_LT(carryPos, 32768);
    if (gate == kArming) {
      peak = 0;
      gate = kArmed;
    }
    return gate == kArmed ? 1 : n;
  }

  void Arm() {
    peak = 0;
    gate = kArming;
  }
  void Quit() {
    if (held) --live;
    held = false;
    capacity = 0;
  }
  void Init() {
    carry[1] = {0, 0};
    held = false;
    capacity = 0;
    fadeCount = 0;
    carryPos = 0;
  }
};

// What the onset handler does at its k-th call: possibly a new step, and
// possibly a fresh Arm. The engine's handler and the model's read the same
// list.
struct OnsetAction {
  std::int32_t newStep;  // 0: leave the step
  bool armAgain;
};
std::vector<OnsetAction> actions;
std::size_t engineOnsets = 0;

void EngineOnset() {
  const OnsetAction& a = actions.at(engineOnsets++ % actions.size());
  if (a.newStep != 0) audio::step.store(a.newStep);
  if (a.armAgain) audio::Arm();
}

class AudioModel : public AudioEngine,
                   public ::testing::WithParamInterface<std::uint32_t> {
 protected:
  void SetUp() override {
    AudioEngine::SetUp();
    engineOnsets = 0;
    audio::SetOnsetHandler(&EngineOnset);
  }
};

std::int32_t Pick(std::mt19937& rng, std::int32_t lo, std::int32_t hi) {
  return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

std::int32_t RandomStep(std::mt19937& rng) {
  switch (rng() % 8) {
    case 0: return 8192;
    case 1: return 16384;
    case 2: return 32768;
    case 3: return 18022;
    case 4: return Pick(rng, -40000, 70000);  // outside the range, at times
    default: return Pick(rng, 8192, 32768);
  }
}

std::int16_t RandomSample(std::mt19937& rng, int kind, std::int32_t k) {
  switch (kind) {
    case 0: return 0;
    case 1: return static_cast<std::int16_t>(Pick(rng, -1000, 1000));  // below the threshold
    case 2: return static_cast<std::int16_t>(Pick(rng, -32768, 32767));
    case 3: return rng() % 2 ? 32767 : -32768;
    case 4: return static_cast<std::int16_t>(k * 37 - 12000);
    default: return static_cast<std::int16_t>(Pick(rng, -3, 3));
  }
}

TEST_P(AudioModel, RandomSequencesAgreeBitForBit) {
  std::mt19937 rng(GetParam());
  actions.clear();
  for (int k = 0; k < 64; ++k)
    actions.push_back({rng() % 2 ? RandomStep(rng) : 0, rng() % 6 == 0});
  Model model;
  std::size_t modelOnsets = 0;
  model.onOnset = [&modelOnsets](Model& m) {
    const OnsetAction& a = actions.at(modelOnsets++ % actions.size());
    if (a.newStep != 0) m.step = a.newStep;
    if (a.armAgain) m.Arm();
  };

  for (int op = 0; op < 400; ++op) {
    SCOPED_TRACE(::testing::Message() << "seed " << GetParam() << ", op " << op);
    const std::uint32_t what = rng() % 100;
    if (what < 8) {
      audio::Arm();
      model.Arm();
      continue;
    }
    if (what < 11) {
      audio::ReleaseForQuit();
      audio::ResetForInit();
      model.Quit();
      model.Init();
      continue;
    }
    if (what < 13) {
      fake::FailAllocations(1);
      model.failNext = 1;
    }
    if (rng() % 4 == 0) {
      const std::int32_t s = RandomStep(rng);
      audio::step.store(s);
      model.step = s;
    }

    std::int32_t bps = 16, nch = rng() % 9 < 5 ? 2 : 1;
    std::int32_t frames = rng() % 5 == 0 ? 576 : Pick(rng, 2, 1400);
    const std::uint32_t shape = rng() % 40;
    if (shape == 0) frames = Pick(rng, -3, 1);
    if (shape == 1) frames = Pick(rng, 3000, 5000);
    if (shape == 2) bps = rng() % 2 ? 8 : 24;
    if (shape == 3) nch = Pick(rng, 3, 6);

    // The host's buffer: the block, then as much room again.
    const std::int64_t blockBytes = std::int64_t{frames} * bps / 8 * nch;
    const std::size_t hostSamples =
        blockBytes > 0 ? static_cast<std::size_t>((blockBytes + 1) / 2 * 2) : 4;
    std::vector<std::int16_t> engineHost(hostSamples, kRoomMarker);
    const int kind = static_cast<int>(rng() % 6);
    for (std::size_t s = 0; s < hostSamples / 2; ++s)
      engineHost[s] = RandomSample(rng, kind, static_cast<std::int32_t>(s));
    std::vector<std::int16_t> modelHost = engineHost;

    const std::int32_t got =
        audio::ModifySamples(nullptr, engineHost.data(), frames, bps, nch, kRate);
    const std::int64_t want = model.Process(modelHost, frames, bps, nch);
    ASSERT_EQ(got, want) << frames << " frames, " << bps << " bits, " << nch
                         << " channels";
    ASSERT_EQ(FirstDifference(engineHost, modelHost), -1)
        << frames << " frames, " << bps << " bits, " << nch << " channels";
    ASSERT_EQ(audio::Peak(), model.peak);
    ASSERT_EQ(audio::gateState.load(), model.gate);
    ASSERT_EQ(audio::step.load(), model.step);
    ASSERT_EQ(engineOnsets, modelOnsets);
    ASSERT_EQ(fake::LiveAllocations(), model.live);
    ASSERT_EQ(static_cast<std::int64_t>(fake::LastAllocationSize()),
              model.lastAllocation);
  }
  fake::FailAllocations(0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, AudioModel, ::testing::Range(1u, 21u));

// Past 131071 frames a 32-bit Q14 position would overflow; the engine goes on
// as the 64-bit model does, and below that length nothing changes.
TEST_F(AudioEngine, LongBlocksAgreeWithTheModel) {
  struct Case {
    std::int32_t nch, frames, step;
  };
  const Case cases[] = {{2, 131071, 32768}, {2, 131072, 32768},
                        {2, 200000, 8192},  {1, 300000, 18022},
                        {2, 262147, 32768}, {1, 140000, 16384}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.frames << " frames at step " << c.step);
    SetUp();
    Model model;
    audio::step.store(c.step);
    model.step = c.step;
    std::mt19937 rng(static_cast<std::uint32_t>(c.frames));
    HostBlock engine(c.nch, std::vector<std::int16_t>(
                                static_cast<std::size_t>(c.frames * c.nch)));
    for (std::int32_t s = 0; s < c.frames * c.nch; ++s)
      engine.buffer[static_cast<std::size_t>(s)] = RandomSample(rng, 2, s);
    std::vector<std::int16_t> modelHost = engine.buffer;
    const std::int32_t got = Process(engine);
    ASSERT_EQ(got, model.Process(modelHost, c.frames, 16, c.nch));
    ASSERT_EQ(FirstDifference(engine.buffer, modelHost), -1);
  }
}

}  // namespace
}  // namespace audio_test
