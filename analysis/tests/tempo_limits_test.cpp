// The analyser's limits: what it takes of a long track (a window from the
// start, an envelope of bounded size), the rates it refuses, and a file's
// report of both.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "analysis/tempo_analysis.h"
#include "analysis/tempo_envelope.h"
#include "analysis/tests/tempo_synth.h"

namespace {

using tempo_test::kRate;

const tempo_test::Groove kFourToTheFloor{4, {{'K', "x...x...x...x..."}, {'H', "..x...x...x...x."}}};

std::vector<float> Beats(double bpm, double seconds) {
  tempo_test::Track t;
  t.bpm = bpm;
  t.seconds = seconds;
  t.groove = kFourToTheFloor;
  return tempo_test::Render(t);
}

// A mono 16-bit WAV of `samples` at `rate`, in the test's working folder.
std::string WriteWav(const char* name, int rate, const std::vector<float>& samples) {
  const std::string path = std::string(::testing::TempDir()) + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  EXPECT_NE(f, nullptr);
  if (f == nullptr) return path;
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
  };
  const std::uint32_t data = static_cast<std::uint32_t>(samples.size() * 2);
  std::fputs("RIFF", f);
  le(36 + data, 4);
  std::fputs("WAVEfmt ", f);
  le(16, 4); le(1, 2); le(1, 2); le(static_cast<std::uint32_t>(rate), 4);
  le(static_cast<std::uint32_t>(rate) * 2, 4); le(2, 2); le(16, 2);
  std::fputs("data", f);
  le(data, 4);
  for (float v : samples) le(static_cast<std::uint32_t>(static_cast<std::int16_t>(v * 32000.0f)) & 0xFFFF, 2);
  std::fclose(f);
  return path;
}

// However long the track, the envelope holds the window's frames and no
// more: its size is the same for a track three times as long.
TEST(TempoLimits, TheEnvelopeKeepsOnlyTheWindow) {
  const std::vector<float> audio = Beats(120.0, 30.0);
  std::int64_t sizes[2] = {};
  for (int copies = 1; copies <= 3; copies += 2) {
    analysis::OnsetEnvelope env(kRate, static_cast<std::int64_t>(10.0 * kRate));
    for (int c = 0; c < copies; ++c) env.Feed(audio.data(), static_cast<std::int64_t>(audio.size()));
    EXPECT_TRUE(env.full());
    EXPECT_EQ(env.inputFrames(), static_cast<std::int64_t>(10.0 * kRate));
    EXPECT_NEAR(static_cast<double>(env.size()), 10.0 * env.framesPerSecond(), 2.0);
    sizes[copies / 2] = env.size();
  }
  EXPECT_EQ(sizes[0], sizes[1]);
}

// A file longer than the window is analysed on its start, said so in the
// result, and read no further.
TEST(TempoLimits, ALongFileIsAnalysedOnItsFirstWindow) {
  std::vector<float> audio = Beats(126.0, 20.0);
  const std::vector<float> rest = Beats(90.0, 40.0);  // another tempo after the window
  audio.insert(audio.end(), rest.begin(), rest.end());
  const std::string path = WriteWav("tempo-limits-long.wav", kRate, audio);
  analysis::TempoOptions o;
  o.maxSeconds = 20.0;
  const analysis::FileTempo f = analysis::AnalyseFile(path, o);
  ASSERT_TRUE(f.ok) << f.error;
  ASSERT_TRUE(f.tempo.hasBeat);
  EXPECT_NEAR(f.tempo.bpm, 126.0, 0.05) << "the window's tempo, not what follows it";
  EXPECT_NEAR(f.seconds, 60.0, 0.01);
  EXPECT_NEAR(f.analysedSeconds, 20.0, 0.01);
  EXPECT_LT(f.damagedAtSeconds, 0.0);
  std::remove(path.c_str());
}

// Too low a rate is refused by name, from a file and from frames fed; the
// lowest rate taken still analyses.
TEST(TempoLimits, RatesBelowTheAnalysersNeedAreRefused) {
  struct Case {
    int rate;
    const char* error;
  } cases[] = {{1, "sample rate 1 Hz: too low to analyse"},
               {150, "sample rate 150 Hz: too low to analyse"},
               {analysis::kMinSampleRate - 1, "sample rate 3999 Hz: too low to analyse"}};
  for (const Case& c : cases) {
    const std::vector<float> samples(static_cast<std::size_t>(c.rate) * 60, 0.5f);
    const std::string path = WriteWav("tempo-limits-rate.wav", c.rate, samples);
    const analysis::FileTempo f = analysis::AnalyseFile(path);
    EXPECT_FALSE(f.ok) << c.rate;
    EXPECT_EQ(f.error, c.error);
    analysis::TempoAnalyser a(c.rate);
    a.Feed(samples.data(), static_cast<std::int64_t>(samples.size()));
    EXPECT_TRUE(a.full()) << "nothing is taken at " << c.rate << " Hz";
    const analysis::TempoResult r = a.Finish();
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
    std::remove(path.c_str());
  }
  const std::vector<float> beats = Beats(120.0, 20.0);
  std::vector<float> low;  // the same beats near the lowest rate taken, every tenth sample
  for (std::size_t i = 0; i < beats.size(); i += 10) low.push_back(beats[i]);
  ASSERT_GE(kRate / 10, analysis::kMinSampleRate);
  analysis::TempoAnalyser a(kRate / 10);
  a.Feed(low.data(), static_cast<std::int64_t>(low.size()));
  const analysis::TempoResult r = a.Finish();
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_NEAR(r.bpm, 120.0, 0.5);
}

}  // namespace
