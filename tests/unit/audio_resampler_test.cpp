// The resampler's behaviour on the blocks a host hands it: the carried
// frames, the counts, the carried read position (exact speed, no seams), the
// fade-in, the arithmetic of the interpolation, pass-through, buffer growth,
// and the blocks a host should not send but might.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "audio_engine_fixture.h"

namespace audio_test {
namespace {

using AudioResampler = AudioEngine;

class AudioResamplerChannels : public AudioEngine,
                               public ::testing::WithParamInterface<int> {};

INSTANTIATE_TEST_SUITE_P(MonoAndStereo, AudioResamplerChannels,
                         ::testing::Values(1, 2));

// Nothing past the frames written, and nothing past the input, is changed:
// the host's spare room still holds its marker.
void ExpectRoomUntouched(const HostBlock& block, std::int32_t count) {
  const std::int32_t firstFree = std::max(count, block.frames);
  for (std::int32_t f = firstFree; f < 2 * block.frames; ++f)
    for (std::int32_t c = 0; c < block.nch; ++c)
      ASSERT_EQ(block.at(f, c), kRoomMarker) << "frame " << f;
}

TEST_P(AudioResamplerChannels, NormalSpeedDelaysByTwoFramesAcrossBlocks) {
  const int nch = GetParam();
  FinishFadeIn();
  const std::vector<std::int16_t> first = Ramp(576 * nch, 100);
  const std::vector<std::int16_t> second = Ramp(576 * nch, -9000);
  HostBlock a(nch, first);
  ASSERT_EQ(Process(a), 576);
  HostBlock b(nch, second);
  const std::int32_t count = Process(b);

  ASSERT_EQ(count, 576);
  for (std::int32_t f = 0; f < 576; ++f)
    for (int c = 0; c < nch; ++c) {
      const std::int16_t expected =
          f < 2 ? first[(574 + f) * nch + c] : second[(f - 2) * nch + c];
      ASSERT_EQ(b.at(f, c), expected) << "frame " << f << " channel " << c;
    }
  ExpectRoomUntouched(b, count);
}

// The count of a block made at one step from carried position `carry`:
// every output frame whose source position lies before work frame
// numsamples.
std::int32_t FramesAt(std::int32_t step, std::int32_t numsamples,
                      std::int64_t carry = 0) {
  std::int64_t k = 0;
  while (carry + k * step < std::int64_t{numsamples} * 16384) ++k;
  return static_cast<std::int32_t>(k);
}

TEST_P(AudioResamplerChannels, FirstBlockAfterInitCountsFollowTheStep) {
  const int nch = GetParam();
  struct Case {
    std::int32_t step, frames, expected;
  };
  const Case cases[] = {
      {8192, 576, 1152},  {16384, 576, 576}, {32768, 576, 288},
      {32768, 577, 289},  {8192, 2, 4},      {16384, 2, 2},
      {32768, 2, 1},      {18022, 576, FramesAt(18022, 576)},
      {12000, 1000, FramesAt(12000, 1000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.step << ", "
                                      << c.frames << " frames");
    SetUp();
    audio::step.store(c.step);
    HostBlock block(nch, Ramp(c.frames * nch, 7));
    const std::int32_t count = Process(block);
    EXPECT_EQ(count, c.expected);
    ExpectRoomUntouched(block, count);
  }
}

// Blocks of any lengths at one step give exactly what one long block of the
// same audio gives, from whatever position the block before left (the
// priming block at the same step sets it): no seam, and over all of them
// the deck plays at step / 16384 to within one frame. Each count lies
// between 1 and twice the block.
TEST_P(AudioResamplerChannels, BlocksJoinAsOneLongBlockAtTheExactSpeed) {
  const int nch = GetParam();
  const std::int32_t steps[] = {8192, 8193, 12000, 16383, 16385, 16400,
                                18022, 24575, 32767, 32768};
  const std::vector<std::int32_t> splits[] = {
      {576, 576, 576, 576},
      {2, 3, 2, 577, 2, 1000},
      {577, 33, 2, 2, 2, 4096},
      {1023, 1, 7, 575},  // the 1 passes untouched and is left out below
  };
  const std::int32_t primes[] = {576, 577, 1001};  // different carries
  for (const std::int32_t stepValue : steps)
    for (const auto& split : splits)
      for (const std::int32_t prime : primes) {
        SCOPED_TRACE(::testing::Message() << "step " << stepValue << ", prime "
                                          << prime << ", first block " << split[0]);
        std::vector<std::int32_t> lengths;
        for (const std::int32_t l : split)
          if (l >= 2) lengths.push_back(l);
        std::int32_t total = 0;
        for (const std::int32_t l : lengths) total += l;
        std::vector<std::int16_t> audio(static_cast<std::size_t>(total * nch));
        for (std::size_t s = 0; s < audio.size(); ++s)
          audio[s] = static_cast<std::int16_t>((s * 7919u) % 65536u);

        auto primed = [&] {
          SetUp();
          FinishFadeIn();
          audio::step.store(stepValue);
          HostBlock block(nch, Ramp(prime * nch, -5000));
          Process(block);
        };
        primed();
        HostBlock whole(nch, audio);
        const std::int32_t wholeCount = Process(whole);

        primed();
        std::vector<std::int16_t> joined;
        std::int32_t at = 0;
        for (const std::int32_t l : split) {
          if (l < 2) {
            std::vector<std::int16_t> tiny(static_cast<std::size_t>(2 * nch), 99);
            ASSERT_EQ(audio::ModifySamples(nullptr, tiny.data(), l, 16, nch, kRate), l);
            continue;
          }
          HostBlock block(nch, std::vector<std::int16_t>(
                                   audio.begin() + at * nch, audio.begin() + (at + l) * nch));
          at += l;
          const std::int32_t count = Process(block);
          ASSERT_GE(count, 1);
          ASSERT_LE(count, 2 * l);
          ExpectRoomUntouched(block, count);
          joined.insert(joined.end(), block.buffer.begin(),
                        block.buffer.begin() + count * nch);
        }
        ASSERT_EQ(static_cast<std::int32_t>(joined.size()), wholeCount * nch);
        ASSERT_TRUE(std::equal(joined.begin(), joined.end(), whole.buffer.begin()));
        const double exact = static_cast<double>(total) * 16384 / stepValue;
        EXPECT_LE(std::fabs(wholeCount - exact), 1.0);
      }
}

// The frames are the ones the carried position says: at double speed from
// an odd position the next block starts one frame on, never repeating the
// frame the block before ended on.
TEST_F(AudioResampler, DoubleSpeedCarriesTheOddFrameIntoTheNextBlock) {
  FinishFadeIn();
  audio::step.store(32768);
  const std::vector<std::int16_t> first = Ramp(577 * 2, 1);
  HostBlock a(2, first);
  ASSERT_EQ(Process(a), 289);  // work frames 0, 2, .., 576
  EXPECT_EQ(a.at(288, 0), first[574 * 2]);
  const std::vector<std::int16_t> second = Ramp(576 * 2, 20000);
  HostBlock b(2, second);
  ASSERT_EQ(Process(b), 288);  // from work frame 1 (input 575 of the first)
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(b.at(0, c), first[576 * 2 + c]);
    EXPECT_EQ(b.at(1, c), second[1 * 2 + c]);
  }
}

// The block's last input frame is the next block's newer carried frame: no
// interpolation reads it, at any step from any carried position.
TEST_P(AudioResamplerChannels, TheLastInputFrameIsNotReadYet) {
  const int nch = GetParam();
  for (const std::int32_t stepValue : {8192, 9000, 16383, 16385, 20000, 32767, 32768})
    for (const std::int32_t prime : {2, 3, 576, 577}) {
      SCOPED_TRACE(::testing::Message() << "step " << stepValue << ", prime " << prime);
      SetUp();
      FinishFadeIn();
      audio::step.store(stepValue);
      HostBlock primer(nch, Constant(prime * nch, 0));
      Process(primer);
      std::vector<std::int16_t> input = Constant(576 * nch, 0);
      for (int c = 0; c < nch; ++c) input[575 * nch + c] = 32767;
      HostBlock block(nch, input);
      const std::int32_t count = Process(block);
      for (std::int32_t s = 0; s < count * nch; ++s)
        ASSERT_EQ(block.buffer[static_cast<std::size_t>(s)], 0) << "sample " << s;
    }
}

// Back at normal speed the carried fraction is dropped: after a bend the
// first block at 16384 may still start off the frame grid, the next one is
// the exact copy again, and so is the first block after Init.
TEST_P(AudioResamplerChannels, NormalSpeedAfterABendIsTheExactCopyAgain) {
  const int nch = GetParam();
  FinishFadeIn();
  audio::step.store(18022);
  HostBlock bend(nch, Ramp(577 * nch, 300));
  Process(bend);
  audio::step.store(16384);
  HostBlock settle(nch, Ramp(576 * nch, 5000));
  Process(settle);
  const std::vector<std::int16_t> last = Ramp(576 * nch, -7000);
  HostBlock exact(nch, last);
  ASSERT_EQ(Process(exact), 576);
  for (std::int32_t f = 2; f < 576; ++f)
    for (int c = 0; c < nch; ++c)
      ASSERT_EQ(exact.at(f, c), last[(f - 2) * nch + c]) << "frame " << f;

  audio::step.store(20000);
  HostBlock again(nch, Ramp(576 * nch, 11));
  Process(again);
  audio::ReleaseForQuit();
  audio::ResetForInit();
  audio::step.store(16384);
  HostBlock first(nch, last);
  ASSERT_EQ(Process(first), 576);
  for (std::int32_t f = 2; f < 576; ++f)
    for (int c = 0; c < nch; ++c) {
      const std::int32_t x = last[(f - 2) * nch + c];
      // Stereo is still fading in after Init.
      const std::int32_t want = nch == 2 && f < 512 ? (x * f) >> 9 : x;
      ASSERT_EQ(first.at(f, c), want) << "frame " << f;
    }
}

// After Init every stereo sample k < 512 of the output is scaled by k/512
// with the shift rounding toward minus infinity.
TEST_F(AudioResampler, StereoFadesInOverTheFirst512FramesAfterInit) {
  const std::int16_t values[] = {-1, 1, 1000, -32768, 32767};
  for (const std::int16_t x : values) {
    SCOPED_TRACE(::testing::Message() << "sample " << x);
    SetUp();
    std::vector<std::int16_t> input(600 * 2);
    for (std::size_t s = 0; s < input.size(); s += 2) {
      input[s] = x;
      input[s + 1] = static_cast<std::int16_t>(-(x + 1));  // another value
    }
    HostBlock block(2, input);
    ASSERT_EQ(Process(block), 600);
    for (std::int32_t f = 0; f < 600; ++f)
      for (int c = 0; c < 2; ++c) {
        // Frames 0 and 1 are the carried frames, 0 after the fixture.
        const double in = f < 2 ? 0.0 : input[c];
        const double scale = f < 512 ? f / 512.0 : 1.0;
        ASSERT_EQ(block.at(f, c),
                  static_cast<std::int16_t>(std::floor(in * scale)))
            << "frame " << f << " channel " << c;
      }
    if (x == -1) {
      EXPECT_EQ(block.at(2, 0), -1);  // at 2/512 already: the shift floors
    }
    if (x == 1) {
      EXPECT_EQ(block.at(511, 0), 0);
      EXPECT_EQ(block.at(512, 0), 1);
    }
  }
}

TEST_F(AudioResampler, MonoIsNotFadedAndLeavesTheFadeInPending) {
  HostBlock mono(1, Constant(600, 1000));
  ASSERT_EQ(Process(mono), 600);
  for (std::int32_t f = 2; f < 600; ++f) ASSERT_EQ(mono.at(f), 1000);

  HostBlock stereo(2, Constant(600 * 2, 1000));
  ASSERT_EQ(Process(stereo), 600);
  EXPECT_EQ(stereo.at(0, 0), 0);   // 0/512 of the carried 1000
  EXPECT_EQ(stereo.at(2, 0), 3);   // 2000 >> 9
  EXPECT_EQ(stereo.at(511, 1), 998);
  EXPECT_EQ(stereo.at(512, 1), 1000);
}

// Each product is shifted before the sum: half-way between two equal
// samples c the output is 2 × floor(c / 2).
TEST_F(AudioResampler, HalfSpeedOfAConstantAlternatesByTheShiftedProducts) {
  struct Case {
    std::int16_t value, even, odd;
  };
  const Case cases[] = {{1, 1, 0}, {-1, -1, -2}, {7, 7, 6}, {-32768, -32768, -32768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "constant " << c.value);
    SetUp();
    FinishFadeIn();
    HostBlock prime(2, Constant(576 * 2, c.value));
    Process(prime);
    audio::step.store(8192);
    HostBlock block(2, Constant(576 * 2, c.value));
    const std::int32_t count = Process(block);
    ASSERT_EQ(count, 1152);
    for (std::int32_t f = 0; f < count; ++f)
      for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ(block.at(f, ch), f % 2 == 0 ? c.even : c.odd) << "frame " << f;
    ExpectRoomUntouched(block, count);
  }
}

TEST_F(AudioResampler, OtherFormatsPassUntouchedButGrowTheBuffer) {
  struct Case {
    std::int32_t bps, nch;
  };
  const Case cases[] = {{8, 2}, {24, 2}, {16, 6}, {8, 1}, {32, 2}, {16, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bps << " bits, " << c.nch
                                      << " channels");
    SetUp();
    const std::int32_t frames = 576;
    const std::size_t bytes = static_cast<std::size_t>(frames * c.bps / 8 * c.nch);
    // The host's buffer, twice the block, all of it recognisable.
    std::vector<std::int16_t> buffer = Ramp(static_cast<std::int32_t>(bytes), 3);
    const std::vector<std::int16_t> before = buffer;
    EXPECT_EQ(audio::ModifySamples(nullptr, buffer.data(), frames, c.bps, c.nch,
                                   kRate),
              frames);
    EXPECT_EQ(buffer, before);
    EXPECT_EQ(fake::LiveAllocations(), 1);
    EXPECT_EQ(fake::LastAllocationSize(), bytes + 24);
  }
}

TEST_F(AudioResampler, GrowsOnlyForALargerBlockAndRetriesAfterAFailedAllocation) {
  std::vector<std::int16_t> wide(576 * 3 * 2 * 2);
  ASSERT_EQ(audio::ModifySamples(nullptr, wide.data(), 576, 24, 2, kRate), 576);
  ASSERT_EQ(fake::LastAllocationSize(), 576u * 6 + 24);

  // A smaller 16-bit block needs no allocation: the pending failure waits.
  fake::FailAllocations(1);
  const std::vector<std::int16_t> carried = Ramp(576 * 2, 500);
  HostBlock fits(2, carried);
  EXPECT_EQ(Process(fits), 576);
  EXPECT_EQ(fits.at(2, 0), (carried[0] * 2) >> 9);  // processed, fading in

  // A larger one does, and fails: the block is untouched, nothing is held.
  const std::vector<std::int16_t> large = Ramp(1152 * 2, -3000);
  HostBlock refused(2, large);
  EXPECT_EQ(Process(refused), 1152);
  EXPECT_TRUE(std::equal(large.begin(), large.end(), refused.buffer.begin()));
  EXPECT_EQ(fake::LiveAllocations(), 0);

  // The next block allocates for its own size, and its carried frames are
  // still those of the last block processed (whose 576 frames ended the
  // fade-in).
  HostBlock next(2, Ramp(576 * 2, 9));
  EXPECT_EQ(Process(next), 576);
  EXPECT_EQ(fake::LastAllocationSize(), 576u * 4 + 24);
  EXPECT_EQ(fake::LiveAllocations(), 1);
  EXPECT_EQ(next.at(0, 0), carried[574 * 2]);
  EXPECT_EQ(next.at(1, 1), carried[575 * 2 + 1]);
}

TEST_P(AudioResamplerChannels, QuitAndInitKeepOnlyTheOlderCarriedFrame) {
  const int lastNch = GetParam();  // the format before Quit
  FinishFadeIn();
  const std::vector<std::int16_t> last = Ramp(576 * lastNch, 1200);
  HostBlock before(lastNch, last);
  Process(before);
  audio::ReleaseForQuit();
  EXPECT_EQ(fake::LiveAllocations(), 0);
  audio::ResetForInit();

  HostBlock first(1, Ramp(576, -400));
  ASSERT_EQ(Process(first), 576);
  EXPECT_EQ(first.at(0), last[574 * lastNch]);
  EXPECT_EQ(first.at(1), 0);
  EXPECT_EQ(fake::LiveAllocations(), 1);
}

TEST_P(AudioResamplerChannels, BlocksOfFewerThanTwoFramesComeBackAsTheyCame) {
  const int nch = GetParam();
  FinishFadeIn();
  const std::vector<std::int16_t> previous = Ramp(576 * nch, 2000);
  HostBlock carry(nch, previous);
  Process(carry);
  for (const std::int32_t frames : {0, 1}) {
    SCOPED_TRACE(::testing::Message() << frames << " frames");
    audio::Arm();
    audio::peak.store(700);
    std::vector<std::int16_t> tiny(4, 12345);
    EXPECT_EQ(audio::ModifySamples(nullptr, tiny.data(), frames, 16, nch, kRate),
              frames);
    EXPECT_EQ(tiny, std::vector<std::int16_t>(4, 12345));
    EXPECT_EQ(audio::gateState.load(), audio::GateArming);
    EXPECT_EQ(audio::Peak(), 700);
  }
  // The carry and the finished fade-in are those of the last real block.
  audio::gateState.store(audio::GateOpen);
  HostBlock next(nch, Ramp(576 * nch, 0));
  ASSERT_EQ(Process(next), 576);
  for (int c = 0; c < nch; ++c) {
    EXPECT_EQ(next.at(0, c), previous[574 * nch + c]);
    EXPECT_EQ(next.at(1, c), previous[575 * nch + c]);
  }
}

// Counts and formats no honest host sends: nothing may be allocated, read or
// written for them (the null block would fault on any access).
TEST_F(AudioResampler, AbsurdCountsAndFormatsTouchNothing) {
  struct Case {
    std::int32_t numsamples, bps, nch;
  };
  const Case cases[] = {
      {-1, 16, 2},
      {-576, -16, -2},  // a positive length from negative factors
      {INT_MIN, 16, 1},
      {(1 << 29) + 4, 16, 2},  // 16 bytes in wrapping 32-bit arithmetic
      {INT_MAX, 16, 2},
      {INT_MAX, INT_MAX, INT_MAX},
      {576, 16, INT_MAX},
      {576, INT_MAX, -INT_MAX},
      {INT_MAX, -INT_MAX, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.numsamples << " frames, " << c.bps
                                      << " bits, " << c.nch << " channels");
    EXPECT_EQ(audio::ModifySamples(nullptr, nullptr, c.numsamples, c.bps, c.nch,
                                   kRate),
              c.numsamples);
    EXPECT_EQ(fake::LiveAllocations(), 0);
    EXPECT_EQ(fake::LastAllocationSize(), 0u);
  }

  // A buffer already held is kept through such a call.
  HostBlock block(2, Ramp(576 * 2, 0));
  Process(block);
  EXPECT_EQ(audio::ModifySamples(nullptr, nullptr, INT_MAX, 16, 2, kRate), INT_MAX);
  EXPECT_EQ(fake::LiveAllocations(), 1);
}

// A step outside the served range (the pitch state never writes one) is
// served as the nearer end, so the block stays inside the host's buffer.
TEST_F(AudioResampler, StepsOutsideTheRangeAreServedAsItsEnds) {
  struct Case {
    std::int32_t written, served;
  };
  const Case cases[] = {{0, 8192},       {-5, 8192},     {INT_MIN, 8192},
                        {8191, 8192},    {32769, 32768}, {INT_MAX, 32768}};
  const std::vector<std::int16_t> input = Ramp(576 * 2, -100);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "step " << c.written);
    SetUp();
    audio::step.store(c.served);
    HostBlock expected(2, input);
    const std::int32_t expectedCount = Process(expected);
    SetUp();
    audio::step.store(c.written);
    HostBlock block(2, input);
    const std::int32_t count = Process(block);
    EXPECT_EQ(count, expectedCount);
    EXPECT_EQ(block.buffer, expected.buffer);
  }
}

// The step is read for every output frame: one written while a block is in
// progress (here by the onset handler, which runs inside the block) sets
// the distance from the next frame on.
std::int32_t handlerStep = 0;
void SetStepOnOnset() { audio::step.store(handlerStep); }

TEST_F(AudioResampler, AStepWrittenDuringABlockTakesEffectFromTheNextFrame) {
  audio::Arm();
  HostBlock silence(1, Constant(576, 0));
  ASSERT_EQ(Process(silence), 1);
  handlerStep = 32768;
  audio::SetOnsetHandler(&SetStepOnOnset);

  // At normal speed output frame 10 meters input 8, which opens the gate.
  std::vector<std::int16_t> input = Ramp(576, 3000);
  for (int s = 0; s < 8; ++s) input[s] = 0;
  HostBlock block(1, input);
  const std::int32_t count = Process(block);

  // Frame 10 still read the old step, so frame 11 reads work frame 11
  // (input 9); from there on every frame is two source frames on, up to the
  // first that reads work frame 575.
  const std::int32_t last = 11 + (575 - 11) / 2;
  ASSERT_EQ(count, last + 1);
  for (std::int32_t f = 0; f <= 10; ++f) ASSERT_EQ(block.at(f), 0);
  for (std::int32_t f = 11; f <= last; ++f)
    ASSERT_EQ(block.at(f), input[9 + 2 * (f - 11)]) << "frame " << f;
  ExpectRoomUntouched(block, count);
}

}  // namespace
}  // namespace audio_test
