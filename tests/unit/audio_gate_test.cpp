// The level meter and the onset gate as the resampler drives them: the
// threshold, the arming block, the peak's decay, the frames around an onset,
// and the blocks that do not count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_engine_fixture.h"

namespace audio_test {
namespace {

// What the onset handler saw.
int onsets = 0;
std::int32_t stateAtOnset = -1;
void CountOnset() {
  ++onsets;
  stateAtOnset = audio::gateState.load();
}
void ArmAgainOnOnset() {
  ++onsets;
  audio::Arm();
}

class AudioGate : public AudioEngine {
 protected:
  void SetUp() override {
    AudioEngine::SetUp();
    onsets = 0;
    stateAtOnset = -1;
    audio::SetOnsetHandler(&CountOnset);
  }
  // Arm, and let one silent block turn arming into armed.
  void ArmAndSettle(int nch) {
    audio::Arm();
    HostBlock silence(nch, Constant(576 * nch, 0));
    ASSERT_EQ(Process(silence), 1);
    ASSERT_EQ(audio::gateState.load(), audio::GateArmed);
  }
};

class AudioGateChannels : public AudioGate,
                          public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, AudioGateChannels,
                         ::testing::Values(1, 2));

bool AllZero(const HostBlock& block, std::int32_t frames) {
  for (std::int32_t s = 0; s < frames * block.nch; ++s)
    if (block.buffer[static_cast<std::size_t>(s)] != 0) return false;
  return true;
}

TEST_F(AudioGate, OpensOnlyAboveTheThreshold) {
  struct Case {
    std::int16_t loudest;
    int channel;
    bool opens;
  };
  const Case cases[] = {{1000, 0, false}, {-1000, 1, false},
                        {1001, 1, true},  {-1001, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "loudest " << c.loudest);
    SetUp();
    ArmAndSettle(2);
    std::vector<std::int16_t> input = Constant(576 * 2, 3);
    input[100 * 2 + c.channel] = c.loudest;
    HostBlock block(2, input);
    const std::int32_t count = Process(block);
    if (c.opens) {
      EXPECT_EQ(count, 576);
      EXPECT_EQ(onsets, 1);
      EXPECT_EQ(stateAtOnset, audio::GateOpen);
    } else {
      EXPECT_EQ(count, 1);
      EXPECT_TRUE(AllZero(block, 576));
      EXPECT_EQ(onsets, 0);
      EXPECT_EQ(audio::gateState.load(), audio::GateArmed);
    }
  }
}

// Arm from any state: the block in progress or next never triggers, however
// loud, and ends armed with the level forgotten.
TEST_F(AudioGate, TheFirstBlockAfterArmNeverTriggers) {
  for (const std::int32_t before :
       {audio::GateOpen, audio::GateArmed, audio::GateArming}) {
    SCOPED_TRACE(::testing::Message() << "gate state " << before);
    SetUp();
    audio::gateState.store(before);
    audio::peak.store(5000);
    audio::Arm();
    HostBlock loud(2, Constant(576 * 2, 20000));
    EXPECT_EQ(Process(loud), 1);
    EXPECT_TRUE(AllZero(loud, 576));
    EXPECT_EQ(audio::gateState.load(), audio::GateArmed);
    EXPECT_EQ(audio::Peak(), 0);
    EXPECT_EQ(onsets, 0);
  }
}

TEST_F(AudioGate, ThePeakDecaysOncePerProcessedBlock) {
  struct Case {
    std::int32_t before, after;
  };
  // Truncated double products; excess precision would give 96 and 969.
  const Case cases[] = {{100, 97}, {1, 0}, {1000, 970}, {32768, 31784}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "peak " << c.before);
    audio::peak.store(c.before);
    HostBlock silence(2, Constant(576 * 2, 0));
    Process(silence);
    EXPECT_EQ(audio::Peak(), c.after);
  }
}

// At normal speed a block meters its two carried frames and all but its own
// last two, which the next block meters first.
TEST_F(AudioGate, TheLastTwoFramesAreMeteredByTheNextBlock) {
  std::vector<std::int16_t> input = Constant(576 * 2, 0);
  input[575 * 2 + 1] = -32768;
  input[574 * 2] = 20000;
  HostBlock block(2, input);
  Process(block);
  EXPECT_EQ(audio::Peak(), 0);
  HostBlock next(2, Constant(576 * 2, 0));
  Process(next);
  EXPECT_EQ(audio::Peak(), 32768);
}

// Output frame 10 meters input frame 8 at normal speed.
std::vector<std::int16_t> OnsetAtFrameTen(int nch) {
  std::vector<std::int16_t> input = Ramp(576 * nch, 1500);
  for (int s = 0; s < 8 * nch; ++s) input[static_cast<std::size_t>(s)] = 7;
  return input;
}

TEST_P(AudioGateChannels, AnOnsetSilencesUpToItsFrameAndPlaysOnFromThere) {
  const int nch = GetParam();
  FinishFadeIn();
  ArmAndSettle(nch);
  const std::vector<std::int16_t> input = OnsetAtFrameTen(nch);
  HostBlock block(nch, input);
  ASSERT_EQ(Process(block), 576);
  EXPECT_EQ(onsets, 1);
  EXPECT_EQ(audio::gateState.load(), audio::GateOpen);

  EXPECT_TRUE(AllZero(block, 11));
  for (std::int32_t f = 11; f < 576; ++f)
    for (int c = 0; c < nch; ++c) {
      const double in = input[static_cast<std::size_t>((f - 2) * nch + c)];
      // Stereo fades in again from 0/512 (the silent frames reset it);
      // mono plays at full level.
      const double scale = nch == 2 && f - 11 < 512 ? (f - 11) / 512.0 : 1.0;
      ASSERT_EQ(block.at(f, c), static_cast<std::int16_t>(std::floor(in * scale)))
          << "frame " << f << " channel " << c;
    }
  if (nch == 2) {
    EXPECT_EQ(block.at(11, 0), 0);
    EXPECT_EQ(block.at(12, 0), input[10 * 2] >> 9);
  }
}

TEST_F(AudioGate, WithoutAHandlerAnOnsetOnlyOpensTheGate) {
  audio::SetOnsetHandler(nullptr);
  ArmAndSettle(2);
  HostBlock block(2, OnsetAtFrameTen(2));
  EXPECT_EQ(Process(block), 576);
  EXPECT_EQ(audio::gateState.load(), audio::GateOpen);
}

// An Arm while a block is in progress (here from inside the handler, which
// runs in the block) silences the rest of it; the block ends armed, answers
// one frame, and its later loud frames do not trigger.
TEST_F(AudioGate, ArmDuringABlockSilencesTheRestOfIt) {
  audio::SetOnsetHandler(&ArmAgainOnOnset);
  ArmAndSettle(2);
  HostBlock block(2, OnsetAtFrameTen(2));
  EXPECT_EQ(Process(block), 1);
  EXPECT_EQ(onsets, 1);
  EXPECT_TRUE(AllZero(block, 576));
  EXPECT_EQ(audio::gateState.load(), audio::GateArmed);
  EXPECT_EQ(audio::Peak(), 0);
}

// Formats the resampler passes through are neither metered nor gated, and
// their end does not turn arming into armed.
TEST_F(AudioGate, PassThroughBlocksLeaveTheGateAsItIs) {
  struct Case {
    std::int32_t bps, nch;
  };
  const Case cases[] = {{8, 2}, {8, 1}, {16, 6}, {24, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bps << " bits, " << c.nch
                                      << " channels");
    SetUp();
    audio::Arm();
    audio::peak.store(700);  // a level that must neither decay nor clear
    std::vector<std::int16_t> loud = Constant(576 * c.nch * c.bps / 8, 0x7070);
    const std::vector<std::int16_t> before = loud;
    EXPECT_EQ(audio::ModifySamples(nullptr, loud.data(), 576, c.bps, c.nch, kRate),
              576);
    EXPECT_EQ(loud, before);
    EXPECT_EQ(audio::gateState.load(), audio::GateArming);
    EXPECT_EQ(audio::Peak(), 700);

    // The next 16-bit block is the one that ends the arming.
    HostBlock block(2, Constant(576 * 2, 30000));
    EXPECT_EQ(Process(block), 1);
    EXPECT_EQ(audio::gateState.load(), audio::GateArmed);
    EXPECT_EQ(onsets, 0);
  }
}

}  // namespace
}  // namespace audio_test
