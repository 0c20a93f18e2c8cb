// The measurements the demo and the end-to-end tests rest on: a WAV as
// users' files come, the demo track's first sound and uniqueness, and the
// tone and speed estimates on a recording made the way the plug-in plays a
// speed (blocks that each restart at a carried frame), whose seams are what
// the end-to-end tolerances must absorb.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "align.h"
#include "measure.h"
#include "oracle.h"
#include "recording.h"

namespace {

using measure::Wav;

constexpr int kRate = 44100;

std::string TempPath(const char* name) { return testing::TempDir() + name; }

// Plays `in` as the plug-in does at a constant step: 576-frame blocks, each
// read from the older of the two frames carried from the block before, one
// output frame per `step` (Q14) of source, linearly interpolated with each
// product shifted on its own.
Wav Varispeed(const Wav& in, int step) {
  Wav out;
  out.rate = in.rate;
  out.channels = 1;
  std::int16_t older = 0, newer = 0;
  std::int32_t carry = 0;
  for (std::int64_t start = 0; start + measure::kBlockFrames <= in.Frames(); start += measure::kBlockFrames) {
    std::vector<std::int32_t> work = {older, newer};
    for (int k = 0; k < measure::kBlockFrames; ++k) work.push_back(in.At(start + k, 0));
    std::int32_t pos = carry;
    do {
      const std::int32_t i = pos >> 14;
      const std::int32_t frac = pos - (i << 14);
      out.samples.push_back(static_cast<std::int16_t>(((frac * work[i + 1]) >> 14) +
                                                      (((16384 - frac) * work[i]) >> 14)));
      pos += step;
    } while ((pos >> 14) < measure::kBlockFrames);
    carry = step == 16384 ? 0 : pos - measure::kBlockFrames * 16384;
    older = work[measure::kBlockFrames];
    newer = work[measure::kBlockFrames + 1];
  }
  return out;
}

Wav Tone(double hz, double seconds) {
  Wav w;
  w.channels = 1;
  measure::AppendTone(&w, static_cast<std::int64_t>(seconds * kRate), hz, 12000);
  return w;
}

TEST(MeasureWav, ReadsAnExtensibleHeaderAndSkipsOtherChunks) {
  // fmt in the extensible form, a LIST chunk of odd length (padded), data.
  std::string b = "RIFF";
  auto put = [&](std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<char>(v >> (8 * i)));
  };
  put(0, 4);
  b += "WAVEfmt ";
  put(40, 4);
  put(0xFFFE, 2), put(2, 2), put(48000, 4), put(48000 * 4, 4), put(4, 2), put(16, 2);
  put(22, 2), put(16, 2), put(3, 4), put(1, 2);  // cbSize, valid bits, mask, subformat PCM
  b.append(14, '\0');
  b += "LIST";
  put(3, 4);
  b += "abc";
  b.push_back('\0');
  b += "data";
  put(8, 4);
  put(1, 2), put(0xFFFF, 2), put(0x7FFF, 2), put(0x8000, 2);
  std::string path = TempPath("extensible.wav");
  std::ofstream(path, std::ios::binary).write(b.data(), static_cast<std::streamsize>(b.size()));

  Wav w;
  std::string error;
  ASSERT_TRUE(measure::ReadWav(path, &w, &error)) << error;
  EXPECT_EQ(w.rate, 48000);
  EXPECT_EQ(w.channels, 2);
  EXPECT_EQ(w.samples, (std::vector<std::int16_t>{1, -1, 32767, -32768}));

  ASSERT_TRUE(measure::WriteWav(path, w));
  Wav back;
  ASSERT_TRUE(measure::ReadWav(path, &back, &error)) << error;
  EXPECT_EQ(back.samples, w.samples);
  EXPECT_EQ(back.rate, 48000);
}

TEST(MeasureDemoTrack, FirstSoundAtTwoAndAHalfSecondsAndEveryStretchUnique) {
  Wav w = measure::DemoTrack(kRate);
  EXPECT_EQ(w.Frames(), 16 * kRate);
  EXPECT_EQ(measure::FirstAbove(w, 1000), 110250);
  EXPECT_GT(measure::PeakIn(w, 0, 110250), 0);  // the lead-in is not digital zero
  // The tone and the kicks repeat every beat; 64 frames of the hiss over
  // them do not, even a whole beat later.
  for (std::int64_t at : {110250LL, 110250LL + 22050, 300000LL, 600000LL})
    EXPECT_EQ(measure::Locate(w, at, 64, w, 0, w.Frames()), at);
}

TEST(MeasureTone, ExactOnSteadyTones) {
  for (double hz : {440.0, 997.0, 1234.5}) {
    Wav w = Tone(hz, 1.2);
    EXPECT_NEAR(measure::ToneFrequency(w, 0, 2000, kRate, hz * 0.9, hz * 1.1) / hz, 1.0, 1e-6) << hz;
  }
}

// Blocks that carry the read position play at exactly step / 16384: the
// tone and the fit both come out there.
TEST(MeasureTone, VarispeedBlocksPlayAtTheStepsSpeed) {
  struct Case {
    int pitch;
  } cases[] = {{1}, {300}, {-1110}, {1080}, {-5000}, {9999}};
  Wav in = Tone(997.0, 4.0);
  for (const Case& c : cases) {
    int step = measure::StepForPitch(c.pitch);
    double speed = step / 16384.0;
    Wav out = Varispeed(in, step);
    double hz = measure::ToneFrequency(out, 0, 5000, kRate, 997 * speed * 0.95, 997 * speed * 1.05);
    EXPECT_NEAR(hz / (997 * speed), 1.0, 1e-6) << c.pitch;
    // The fit starts where block 3 starts in both: source frame 3 * 576
    // minus the two carried frames is output frame FramesOut(3 * 576), at
    // the fraction the carry says.
    std::int32_t carry = 0;
    std::int64_t n = measure::FramesOut(3 * measure::kBlockFrames, step, 0, &carry);
    measure::SpeedFit fit = measure::FitSpeed(out, n, kRate, in, 3 * 576 - 2 + carry / 16384.0, 0.45, 2.05);
    ASSERT_TRUE(fit.ok) << c.pitch << " residual " << fit.residual;
    EXPECT_NEAR(fit.speed / speed, 1.0, 1e-5) << c.pitch;
  }
}

// The oracle against the figures the pitch and the resampler are known by.
TEST(MeasureOracle, StepsAndBlockLengths) {
  EXPECT_EQ(measure::StepForPitch(-5000), 8192);
  EXPECT_EQ(measure::StepForPitch(-1110), 14565);
  EXPECT_EQ(measure::StepForPitch(0), 16384);
  EXPECT_EQ(measure::StepForPitch(1080), 18153);
  EXPECT_EQ(measure::StepForPitch(9999), 32768);
  EXPECT_EQ(measure::FramesOut(576, 8192), 1152);
  EXPECT_EQ(measure::FramesOut(576, 16384), 576);
  EXPECT_EQ(measure::FramesOut(576, 32768), 288);
  std::int32_t carry = -1;
  EXPECT_EQ(measure::FramesOut(577, 32768, 0, &carry), 289);
  EXPECT_EQ(carry, 16384);
  EXPECT_EQ(measure::FramesOut(577, 32768, 32767, &carry), 288);
  EXPECT_EQ(carry, 32767 + 288 * 32768 - 577 * 16384);
  EXPECT_EQ(measure::FramesOut(576, 16384, 9000, &carry), 576);
  EXPECT_EQ(carry, 0);
  EXPECT_EQ(measure::PitchForKnob(48), 300);
  EXPECT_EQ(measure::PitchForKnob(22), 1080);
}

// A deck's recording as the tests and the demo meet it: the track played
// at one speed, a muted gap (a restart), then from elsewhere in the track
// at that speed and, without a break, at another, through the plug-in's
// blocks. The runs at one speed either side of the gap are one run (only
// the place was lost); the last run is what played after the change, at
// its speed within 2e-6, whether the track is kicks over hiss (one shape
// repeating every beat) or the demo's tone, kicks and hiss.
TEST(MeasureAlign, TheLastSteadyRunPlaysAtTheSpeedAfterTheLastChange) {
  struct Case {
    const char* what;
    Wav track;
    int before, after;  // steps, Q14
  };
  Wav demo = measure::DemoTrack(kRate);
  Wav kicks = measure::KickTrack(126, 30, 2000, 3);
  const Case cases[] = {
      {"kicks, normal speed then 120/126", kicks, 16384, static_cast<int>(std::lround(16384 * 120.0 / 126))},
      {"kicks, +3 % then -18 %", kicks, 16876, 13435},
      {"demo track, normal speed then +3 %", demo, 16384, 16876},
  };
  for (const Case& c : cases) {
    auto part = [&](double fromS, double seconds, int step) {
      Wav in;
      in.rate = kRate;
      in.channels = 1;
      const std::int64_t from = static_cast<std::int64_t>(fromS * kRate);
      for (std::int64_t i = from; i < from + static_cast<std::int64_t>(seconds * kRate); ++i)
        in.samples.push_back(c.track.At(i, 0));
      return Varispeed(in, step);
    };
    Wav rec = part(0, 6, c.before);
    measure::AppendSilence(&rec, kRate / 3);
    const double changeMs = rec.Ms(rec.Frames()) + 3000 * 16384.0 / c.before;
    for (const Wav& w : {part(4.5, 3, c.before), part(7.5, 7, c.after)})
      rec.samples.insert(rec.samples.end(), w.samples.begin(), w.samples.end());
    const std::vector<measure::SteadyRun> runs = measure::SteadyRuns(measure::PlaceInTrack(rec, c.track), kRate);
    ASSERT_GE(runs.size(), 2u) << c.what;
    const measure::SteadyRun& after = runs.back();
    const measure::SteadyRun& before = runs[runs.size() - 2];
    EXPECT_NEAR(before.speed, c.before / 16384.0, 2e-6) << c.what;
    EXPECT_GT(before.toMs, 6333 + 1000) << c.what << ": the run goes on after the gap";
    EXPECT_GT(after.fromMs, changeMs) << c.what << ": the last run starts after the change";
    EXPECT_LT(after.fromMs, changeMs + 1000) << c.what;
    EXPECT_NEAR(after.speed, c.after / 16384.0, 2e-6) << c.what;
    EXPECT_GE(after.anchors, 20) << c.what;
    std::printf("%s: speeds %.7f .. %.7f, then %.7f (last: %d points from %.0f ms, the change at %.0f ms, spread %.3f "
                "frames)\n", c.what, runs[0].speed, before.speed, after.speed, after.anchors, after.fromMs, changeMs,
                after.spreadFrames);
  }
}

// A recording of another track, or of silence, places nowhere.
TEST(MeasureAlign, AnotherTrackHasNoSteadyRun) {
  Wav a = measure::KickTrack(120, 12, 0, 1);
  Wav other;
  other.channels = 2;
  measure::AppendNoise(&other, 12 * kRate, 8000, 9);
  EXPECT_TRUE(measure::SteadyRuns(measure::PlaceInTrack(other, a), kRate).empty());
  Wav quiet;
  quiet.channels = 2;
  measure::AppendSilence(&quiet, 12 * kRate);
  EXPECT_TRUE(measure::SteadyRuns(measure::PlaceInTrack(quiet, a), kRate).empty());
}

}  // namespace
