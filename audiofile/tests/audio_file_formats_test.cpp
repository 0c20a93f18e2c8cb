// The formats beyond WAV, MP3 and Vorbis: lossless ones decode to the
// source sample for sample, and bad input of each is refused with a reason
// that names its format, natively and through Media Foundation alike.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "audiofile/audio_file.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

class FormatFiles : public ::testing::Test {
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
