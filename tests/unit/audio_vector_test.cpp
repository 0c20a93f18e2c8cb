// The vector read loops against the scalar one, on random passes: block
// lengths 0..4096, contents to both ends of the 16-bit range, steps across
// the served range, the gate open, arming or armed with an onset inside the
// block (whose handler may move the step or arm again), the fade-in in
// progress, and every carried read position. Everything the loop leaves
// must agree: each output sample (and nothing written past the count), the
// count, the read position, the fade-in, the last step, the peak, the gate
// and the onset handler's calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "audio/resample_pass.h"
#include "audio_engine_fixture.h"

namespace audio_test {
namespace {

using audio::pass::Pass;
using Loop = void (*)(Pass&);

constexpr std::int16_t kMarker = 0x5A5A;

// What the onset handler does: count, and possibly move the step or arm
// the gate again, as the cueing subsystem's handler may.
std::int32_t onsetStep = 0;  // 0: leave the step
bool onsetArms = false;
int onsetCalls = 0;
std::int32_t peakAtOnset = -1;
void Onset() {
  ++onsetCalls;
  peakAtOnset = audio::Peak();
  if (onsetStep != 0) audio::step.store(onsetStep);
  if (onsetArms) audio::Arm();
}

struct Trial {
  int nch;
  std::int32_t numsamples;
  std::vector<std::int16_t> work;
  std::int32_t carryPos, fade, step, peak, gate;
};

struct Outcome {
  std::vector<std::int16_t> out;
  Pass pass;
  std::int32_t peak, gate, step;
  int onsets;
  std::int32_t peakAtOnset;
};

Outcome RunLoop(const Trial& t, Loop loop) {
  audio::step.store(t.step);
  audio::peak.store(t.peak);
  audio::gateState.store(t.gate);
  onsetCalls = 0;
  peakAtOnset = -1;
  Outcome o;
  o.out.assign(static_cast<std::size_t>((2 * t.numsamples + 16) * t.nch), kMarker);
  o.pass = Pass{t.work.data(), o.out.data(), t.numsamples, t.carryPos >> 14,
                t.carryPos & 16383, t.fade, 0, 0};
  loop(o.pass);
  o.peak = audio::Peak();
  o.gate = audio::gateState.load();
  o.step = audio::step.load();
  o.onsets = onsetCalls;
  o.peakAtOnset = peakAtOnset;
  return o;
}

std::int32_t Pick(std::mt19937& rng, std::int32_t lo, std::int32_t hi) {
  return lo + static_cast<std::int32_t>(rng() % static_cast<std::uint32_t>(hi - lo + 1));
}

Trial RandomTrial(std::mt19937& rng, int nch) {
  Trial t;
  t.nch = nch;
  const std::uint32_t size = rng() % 10;
  t.numsamples = size < 3 ? Pick(rng, 0, 40) : size < 5 ? 576 : Pick(rng, 0, 4096);
  const std::size_t samples = static_cast<std::size_t>((t.numsamples + 2) * nch);
  t.work.resize(samples);
  const std::uint32_t kind = rng() % 6;
  for (std::size_t s = 0; s < samples; ++s) {
    switch (kind) {
      case 0: t.work[s] = static_cast<std::int16_t>(Pick(rng, -32768, 32767)); break;
      case 1: t.work[s] = rng() % 2 ? 32767 : -32768; break;
      case 2: t.work[s] = static_cast<std::int16_t>(Pick(rng, -3, 3)); break;
      case 3: t.work[s] = static_cast<std::int16_t>(rng() % 3 == 0 ? -32768 : rng() % 2 ? 32767 : -32767); break;
      default: t.work[s] = static_cast<std::int16_t>(Pick(rng, -900, 900)); break;
    }
  }
  // An onset somewhere in the block: quiet before it, loud from it on.
  if (rng() % 3 == 0 && samples > 0) {
    const std::size_t onset = rng() % samples;
    for (std::size_t s = 0; s < samples; ++s)
      t.work[s] = s < onset ? static_cast<std::int16_t>(Pick(rng, -1000, 1000))
                            : static_cast<std::int16_t>(Pick(rng, -32768, 32767));
  }
  switch (rng() % 6) {
    case 0: t.step = 8192; break;
    case 1: t.step = 16384; break;
    case 2: t.step = 32768; break;
    case 3: t.step = 18022; break;
    case 4: t.step = Pick(rng, -100, 70000); break;  // served as the range's ends
    default: t.step = Pick(rng, 8192, 32768); break;
  }
  t.carryPos = rng() % 4 == 0 ? 0 : Pick(rng, 0, 32767);
  t.fade = rng() % 2 ? 512 : Pick(rng, 0, 512);
  t.peak = Pick(rng, 0, 1500);
  const std::uint32_t gate = rng() % 8;
  t.gate = gate < 5 ? audio::GateOpen : gate < 7 ? audio::GateArmed : audio::GateArming;
  return t;
}

struct Variant {
  const char* name;
  Loop stereo, mono;
  bool available;
};

const Variant variants[] = {
    {"SSE2", &audio::pass::StereoSse2, &audio::pass::MonoSse2, true},
    {"AVX2", &audio::pass::StereoAvx2, &audio::pass::MonoAvx2, audio::pass::Avx2Available()},
};

class AudioVector : public AudioEngine, public ::testing::WithParamInterface<int> {};

TEST_P(AudioVector, AgreesWithTheScalarLoopBitForBit) {
  std::mt19937 rng(static_cast<std::uint32_t>(GetParam()));
  audio::SetOnsetHandler(&Onset);
  for (const Variant& v : variants) {
    if (!v.available) {
      std::printf("%s: not on this CPU, not tested\n", v.name);
      continue;
    }
    for (int trial = 0; trial < 600; ++trial) {
      const int nch = rng() % 2 ? 2 : 1;
      const Trial t = RandomTrial(rng, nch);
      onsetStep = rng() % 2 ? Pick(rng, 8192, 32768) : 0;
      onsetArms = rng() % 5 == 0;
      SCOPED_TRACE(::testing::Message()
                   << v.name << ", seed " << GetParam() << ", trial " << trial << ": " << nch
                   << " channels, " << t.numsamples << " frames, step " << t.step << ", carry "
                   << t.carryPos << ", fade " << t.fade << ", gate " << t.gate);
      const Outcome want = RunLoop(t, nch == 2 ? &audio::pass::StereoScalar : &audio::pass::MonoScalar);
      const Outcome got = RunLoop(t, nch == 2 ? v.stereo : v.mono);
      ASSERT_EQ(got.pass.count, want.pass.count);
      ASSERT_EQ(got.out, want.out);
      ASSERT_EQ(got.pass.index, want.pass.index);
      ASSERT_EQ(got.pass.frac, want.pass.frac);
      ASSERT_EQ(got.pass.fade, want.pass.fade);
      ASSERT_EQ(got.pass.lastStep, want.pass.lastStep);
      ASSERT_EQ(got.peak, want.peak);
      ASSERT_EQ(got.gate, want.gate);
      ASSERT_EQ(got.step, want.step);
      ASSERT_EQ(got.onsets, want.onsets);
      ASSERT_EQ(got.peakAtOnset, want.peakAtOnset);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, AudioVector, ::testing::Range(1, 6));

// Every step of the served range on one block from a carried fraction, and
// every block length up to 1200 frames at steps across the range, with the
// gate open and the fade-in over: the vector loops' groups, their seams
// and the scalar frames around them at each position they can take.
using AudioVectorSweep = AudioEngine;

TEST_F(AudioVectorSweep, AgreesAtEveryStepAndBlockLength) {
  std::mt19937 rng(7);
  auto check = [&](const Variant& v, Trial& t) {
    const Outcome want = RunLoop(t, t.nch == 2 ? &audio::pass::StereoScalar : &audio::pass::MonoScalar);
    const Outcome got = RunLoop(t, t.nch == 2 ? v.stereo : v.mono);
    return got.out == want.out && got.pass.count == want.pass.count &&
           got.pass.index == want.pass.index && got.pass.frac == want.pass.frac &&
           got.pass.lastStep == want.pass.lastStep && got.peak == want.peak;
  };
  for (const Variant& v : variants) {
    if (!v.available) continue;
    for (const int nch : {1, 2}) {
      Trial t;
      t.nch = nch;
      t.fade = 512;
      t.peak = 0;
      t.gate = audio::GateOpen;
      auto fill = [&](std::int32_t frames) {
        t.numsamples = frames;
        t.work.resize(static_cast<std::size_t>((frames + 2) * nch));
        for (auto& x : t.work) x = static_cast<std::int16_t>(Pick(rng, -32768, 32767));
      };
      fill(100);
      for (std::int32_t s = audio::kMinStep; s <= audio::kMaxStep; ++s) {
        t.step = s;
        t.carryPos = Pick(rng, 0, s - 1);
        ASSERT_TRUE(check(v, t)) << v.name << ", " << nch << " channels, step " << s << ", carry "
                                 << t.carryPos;
      }
      for (std::int32_t frames = 0; frames <= 1200; ++frames) {
        fill(frames);
        for (const std::int32_t s : {8192, 11111, 16384, 18022, 24575, 32768}) {
          t.step = s;
          t.carryPos = s == 16384 ? 0 : Pick(rng, 0, s - 1);
          ASSERT_TRUE(check(v, t)) << v.name << ", " << nch << " channels, " << frames
                                   << " frames, step " << s << ", carry " << t.carryPos;
        }
      }
    }
  }
}

}  // namespace
}  // namespace audio_test
