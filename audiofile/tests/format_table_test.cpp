// One known-tempo source (123.40 BPM, first kick at exactly 1000 ms) through
// every encoder we read, analysed as the companion analyses a deck's track:
// each format must give the source's tempo within 0.01 BPM, its first beat
// within 2 ms and its length within 50 ms. Where nothing in the file says
// how much the encoder put before the music (AAC in ADTS, or in an MP4
// without an edit list: 1024 samples, 23.22 ms) or the decoders disagree
// (WMA, by tens of ms) the first beat is only measured. One test per format; a format this system has
// no decoder for is skipped with the decoder's reason, never passed.
// Each test prints its row of the table: tempo, first beat and its offset
// from the source's, length, seconds to read and analyse. Then the lossless
// formats' samples and each new format's bad input.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "analysis/tempo_analysis.h"
#include "audiofile/audio_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr double kSourceBpm = 123.40;    // 44100 * 60 / 21442, to 0.01
constexpr double kSourceFirstMs = 1000.0;
constexpr std::size_t kSourceFrames = 44100 + 80 * 21442;  // the silence and 80 beats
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
    {"aac_adts", "aac.aac", audiofile::Format::kAac, "AAC", false, true},
    {"aac_m4a_noedit", "aac_noedit.m4a", audiofile::Format::kMp4, "AAC", false, true},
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

// The fixtures' folder, made at build time by make_format_fixtures.sh.
template <typename Base>
class WithFixtures : public Base {
 protected:
  void SetUp() override {
#ifndef FORMAT_FIXTURES
    GTEST_SKIP() << "built without sox, flac, lame, vorbis-tools and opus-tools: no fixtures";
#else
    dir_ = FORMAT_FIXTURES;
#endif
  }
  Bytes Load(const char* name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  std::string dir_;
};

class FormatTable : public WithFixtures<::testing::TestWithParam<Row>> {};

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

// ---- the formats beyond WAV, MP3 and Vorbis: lossless ones decode to the
// source sample for sample, and bad input of each is refused with a reason
// that names its format, natively and through Media Foundation alike.

class FormatFiles : public WithFixtures<::testing::Test> {};

std::vector<std::int16_t> Decode(audiofile::Reader* r, std::string* err) {
  std::vector<std::int16_t> all, block(4096 * 2);
  std::int64_t n;
  while ((n = r->ReadInt16(block.data(), 4096)) > 0) {
    all.insert(all.end(), block.begin(), block.begin() + n * r->info().channels);
  }
  if (n < 0) *err = r->error();
  return all;
}

// FLAC (and ALAC where the system decodes it) give back the source's very
// samples: nothing added at the front, nothing lost at the end.
TEST_F(FormatFiles, LosslessFormatsDecodeToTheSourceExactly) {
  audiofile::Reader src;
  std::string err;
  ASSERT_TRUE(src.Open(dir_ + "/source.wav", &err)) << err;
  const std::vector<std::int16_t> want = Decode(&src, &err);
  ASSERT_FALSE(want.empty());
  for (const char* file : {"flac.flac", "alac.m4a"}) {
    SCOPED_TRACE(file);
    audiofile::Reader r;
    if (!r.Open(dir_ + "/" + file, &err)) {
      // Natively ALAC has no decoder; FLAC always has one.
      ASSERT_NE(std::string(file), "flac.flac") << err;
      EXPECT_EQ(err, "ALAC: no decoder on this system");
      continue;
    }
    // Media Foundation announces the length from a duration in 100 ns
    // units (Wine's ALAC 42 frames long); libFLAC from the stream info.
    EXPECT_NEAR(static_cast<double>(r.info().frames), want.size() / 2.0, 0.05 * 44100);
    err.clear();
    const std::vector<std::int16_t> got = Decode(&r, &err);
    EXPECT_EQ(err, "");
    ASSERT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
  }
}

// An ID3v2 tag in front of a FLAC stream (some taggers write one) does not
// make it an MP3.
TEST_F(FormatFiles, FlacBehindAnId3TagIsReadAsFlac) {
  Bytes file = {'I', 'D', '3', 4, 0, 0, 0, 0, 0, 20};
  file.resize(30, 0);
  const Bytes flac = Load("flac.flac");
  file.insert(file.end(), flac.begin(), flac.end());
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
  EXPECT_EQ(r.info().format, audiofile::Format::kFlac);
  err.clear();
  EXPECT_EQ(Decode(&r, &err).size(), 2 * kSourceFrames);
  EXPECT_EQ(err, "");
}

// Damage in the middle of a FLAC stream stops the read there with where it
// is; a stream cut short ends early and says so, or is refused.
TEST_F(FormatFiles, DamagedFlacIsRefusedWithWhere) {
  Bytes file = Load("flac.flac");
  ASSERT_GT(file.size(), 100000u);
  Bytes damaged = file;
  for (std::size_t i = damaged.size() / 2; i < damaged.size() / 2 + 4000; ++i) damaged[i] ^= 0x5A;
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(damaged.data(), damaged.size(), &err)) << err;
  Decode(&r, &err);
  EXPECT_EQ(err.rfind("FLAC: damaged", 0), 0u) << err;
  // About half-way through the 39.9 s track.
  EXPECT_NE(err.find("damaged frame at 19."), std::string::npos) << err;

  const Bytes cut(file.begin(), file.begin() + static_cast<long>(file.size() / 3));
  audiofile::Reader c;
  err.clear();
  ASSERT_TRUE(c.OpenMemory(cut.data(), cut.size(), &err)) << err;
  const std::vector<std::int16_t> part = Decode(&c, &err);
  EXPECT_LT(part.size() / 2, static_cast<std::size_t>(c.info().frames) / 2);
  if (err.empty()) {
    EXPECT_TRUE(c.truncated());
  } else {
    EXPECT_EQ(err.rfind("FLAC: ", 0), 0u) << err;
  }
}

// Each format's magic followed by junk: refused at open (or at the first
// read) with an error naming the format, never a crash, never audio.
TEST(FormatErrors, JunkBehindEachFormatsMagicNamesTheFormat) {
  auto withJunk = [](Bytes head) {
    for (int i = 0; i < 4000; ++i) head.push_back(static_cast<std::uint8_t>(i * 37 + 11));
    return head;
  };
  Bytes opus = {'O', 'g', 'g', 'S', 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                0, 0, 0, 0, 1, 19, 'O', 'p', 'u', 's', 'H', 'e', 'a', 'd'};
  const struct {
    const char* name;
    Bytes file;
    const char* prefix;
  } cases[] = {
      {"FLAC", withJunk({'f', 'L', 'a', 'C'}), "FLAC: "},
      {"Opus", withJunk(opus), "Opus: "},
      {"MP4", withJunk({0, 0, 0, 24, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), "MP4: "},
      {"ADTS AAC", withJunk({0xFF, 0xF1, 0x50, 0x80}), "AAC: "},
      {"WMA", withJunk({0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11}), "WMA: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audiofile::Reader r;
    std::string err;
    if (!r.OpenMemory(c.file.data(), c.file.size(), &err)) {
      EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
      continue;
    }
    // A decoder that takes the junk in must stop at it with the format's
    // name, or at least not make a track of it.
    std::vector<float> out(4096 * 8);
    std::int64_t n, total = 0;
    while ((n = r.Read(out.data(), 4096)) > 0) total += n;
    if (n < 0) {
      EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
    } else {
      EXPECT_LT(total, 4096) << "frames from junk";
    }
  }
}

}  // namespace
