// One known-tempo source (123.40 BPM, first kick at exactly 1000 ms) through
// every encoder we read, analysed as the companion analyses a deck's track:
// each format must give the source's tempo within 0.01 BPM, its first beat
// within 2 ms (WMA's decoders disagree by tens of ms, so only measured) and
// its length within 50 ms. One test per format; a format this system has
// no decoder for is skipped with the decoder's reason, never passed.
// Each test prints its row of the table: tempo, first beat and its offset
// from the source's, length, seconds to read and analyse.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "analysis/tempo_analysis.h"
#include "audiofile/audio_file.h"

namespace {

constexpr double kSourceBpm = 123.40;    // 44100 * 60 / 21442, to 0.01
constexpr double kSourceFirstMs = 1000.0;
// Inclusive: tempos are given to 0.01, so one step either side passes.
constexpr double kTempoTolerance = 0.01 + 1e-9;
constexpr double kStartToleranceMs = 2.0;
constexpr double kLengthToleranceS = 0.05;
// The analyser places a beat to its envelope's resolution (a few ms): the
// source itself must land this near its true first kick.
constexpr double kSourceStartToleranceMs = 5.0;

struct Row {
  const char* name;
  const char* file;
  audiofile::Format format;
  const char* codec;      // Info::codec starts with this
  bool exactStart;        // false: the first beat is measured, not checked
  bool mayLackDecoder;    // this build reads it through a decoder the system may not have
};

#ifdef _WIN32
constexpr bool kWin = true;
#else
constexpr bool kWin = false;
#endif

const Row kRows[] = {
    {"flac", "flac.flac", audiofile::Format::kFlac, "FLAC", true, kWin},
    {"mp3_cbr", "mp3_cbr.mp3", audiofile::Format::kMp3, "MP3", true, false},
    {"mp3_vbr", "mp3_vbr.mp3", audiofile::Format::kMp3, "MP3", true, false},
    {"vorbis", "vorbis.ogg", audiofile::Format::kOgg, "Vorbis", true, false},
    {"opus", "opus.opus", audiofile::Format::kOpus, "Opus", true, kWin},
    {"aac_m4a", "aac.m4a", audiofile::Format::kMp4, "AAC", true, true},
    {"alac_m4a", "alac.m4a", audiofile::Format::kMp4, "ALAC", true, true},
    {"wma", "wma.wma", audiofile::Format::kWma, "WMA", false, true},
};

struct Measured {
  analysis::FileTempo tempo;
  double seconds = 0.0;  // to read and analyse
};

Measured Analyse(const std::string& path) {
  const auto t0 = std::chrono::steady_clock::now();
  Measured m;
  m.tempo = analysis::AnalyseFile(path);
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return m;
}

class FormatTable : public ::testing::TestWithParam<Row> {
 protected:
  void SetUp() override {
#ifndef FORMAT_FIXTURES
    GTEST_SKIP() << "built without sox, flac, lame, vorbis-tools and opus-tools: no fixtures";
#else
    dir_ = FORMAT_FIXTURES;
#endif
  }
  std::string dir_;
};

// The source, analysed once for every row.
const Measured& Source(const std::string& dir) {
  static const Measured m = Analyse(dir + "/source.wav");
  return m;
}

TEST_P(FormatTable, GivesTheSourcesTempoFirstBeatAndLength) {
  const Row& row = GetParam();
  const std::string path = dir_ + "/" + row.file;
  const Measured& src = Source(dir_);
  ASSERT_TRUE(src.tempo.ok) << src.tempo.error;
  ASSERT_TRUE(src.tempo.tempo.hasBeat);
  EXPECT_NEAR(src.tempo.tempo.bpm, kSourceBpm, kTempoTolerance);
  EXPECT_NEAR(src.tempo.tempo.firstBeatMs, kSourceFirstMs, kSourceStartToleranceMs);

  audiofile::Reader r;
  std::string err;
  if (!r.Open(path, &err)) {
    if (row.mayLackDecoder && err.find("no decoder on this system") != std::string::npos) {
      GTEST_SKIP() << row.name << ": " << err;
    }
    FAIL() << row.file << ": " << err;
  }
  EXPECT_EQ(r.info().format, row.format);
  EXPECT_EQ(r.info().codec.rfind(row.codec, 0), 0u) << r.info().codec;

  const Measured m = Analyse(path);
  ASSERT_TRUE(m.tempo.ok) << m.tempo.error;
  ASSERT_TRUE(m.tempo.tempo.hasBeat);
  const double offset = m.tempo.tempo.firstBeatMs - src.tempo.tempo.firstBeatMs;
  std::printf("[ table    ] %-8s %s  tempo %.2f  first beat %.2f ms (%+.2f)  length %.3f s (%+.3f)"
              "  analysed in %.2f s\n",
              row.name, kWin ? "win32" : "native", m.tempo.tempo.bpm, m.tempo.tempo.firstBeatMs,
              offset, m.tempo.seconds, m.tempo.seconds - src.tempo.seconds, m.seconds);
  EXPECT_NEAR(m.tempo.tempo.bpm, src.tempo.tempo.bpm, kTempoTolerance);
  if (row.exactStart) {
    EXPECT_NEAR(offset, 0.0, kStartToleranceMs);
  }
  EXPECT_NEAR(m.tempo.seconds, src.tempo.seconds, kLengthToleranceS);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTable, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& i) { return i.param.name; });

}  // namespace
