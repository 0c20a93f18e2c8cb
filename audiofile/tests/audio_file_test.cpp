// The reader against known PCM: every WAV sample format and layout built
// here byte by byte, and the bad input, each with its error text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include "audiofile/audio_file.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes* b, std::uint32_t v) {
  b->push_back(v & 0xFF);
  b->push_back((v >> 8) & 0xFF);
}
void Put32(Bytes* b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
void PutId(Bytes* b, const char* id) { b->insert(b->end(), id, id + 4); }
void PutChunk(Bytes* b, const char* id, const Bytes& body, std::uint32_t claimed = 0) {
  PutId(b, id);
  Put32(b, claimed ? claimed : static_cast<std::uint32_t>(body.size()));
  b->insert(b->end(), body.begin(), body.end());
  if (body.size() & 1) b->push_back(0);
}

struct Fmt {
  std::uint32_t tag = 1;
  std::uint32_t channels = 1;
  std::uint32_t rate = 44100;
  std::uint32_t bits = 16;
  std::uint32_t container = 0;  // bytes per sample; 0: bits / 8
  std::uint32_t subTag = 0;     // for 0xFFFE
};

Bytes FmtBody(const Fmt& f) {
  const std::uint32_t bytes = f.container ? f.container : f.bits / 8;
  Bytes b;
  Put16(&b, f.tag);
  Put16(&b, f.channels);
  Put32(&b, f.rate);
  Put32(&b, f.rate * bytes * f.channels);
  Put16(&b, bytes * f.channels);
  Put16(&b, f.tag == 0xFFFE ? bytes * 8 : f.bits);
  if (f.tag == 0xFFFE) {
    Put16(&b, 22);
    Put16(&b, f.bits);  // valid bits
    Put32(&b, 0);       // channel mask
    Put16(&b, f.subTag);
    const std::uint8_t tail[14] = {0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
    b.insert(b.end(), tail, tail + 14);
  }
  return b;
}

Bytes Riff(const Bytes& chunks) {
  Bytes b;
  PutId(&b, "RIFF");
  Put32(&b, static_cast<std::uint32_t>(chunks.size() + 4));
  PutId(&b, "WAVE");
  b.insert(b.end(), chunks.begin(), chunks.end());
  return b;
}

Bytes Wav(const Fmt& f, const Bytes& data) {
  Bytes c;
  PutChunk(&c, "fmt ", FmtBody(f));
  PutChunk(&c, "data", data);
  return Riff(c);
}

// Samples that every format holds exactly: 0, ±1/2, -1 and one step below full scale.
const double kValues[] = {0.0, 0.5, -0.5, -1.0, 0.25, -0.125};

Bytes Encode(const Fmt& f, bool isFloat) {
  const std::uint32_t bytes = f.container ? f.container : f.bits / 8;
  Bytes b;
  for (double v : kValues) {
    if (isFloat && bytes == 4) {
      float x = static_cast<float>(v);
      std::uint32_t u;
      std::memcpy(&u, &x, 4);
      Put32(&b, u);
    } else if (isFloat) {
      std::uint64_t u;
      std::memcpy(&u, &v, 8);
      Put32(&b, u & 0xFFFFFFFF);
      Put32(&b, u >> 32);
    } else if (bytes == 1) {
      b.push_back(static_cast<std::uint8_t>(128 + std::lround(v * 128)));
    } else {
      const std::int64_t full = std::int64_t{1} << (8 * bytes - 1);
      const std::uint64_t s = static_cast<std::uint64_t>(std::llround(v * full));
      for (std::uint32_t i = 0; i < bytes; ++i) b.push_back((s >> (8 * i)) & 0xFF);
    }
  }
  return b;
}

std::vector<float> ReadAll(audiofile::Reader* r, std::int64_t block = 1000) {
  std::vector<float> all, buf(static_cast<std::size_t>(block * r->info().channels));
  for (;;) {
    const std::int64_t n = r->Read(buf.data(), block);
    EXPECT_GE(n, 0) << r->error();
    if (n <= 0) break;
    all.insert(all.end(), buf.begin(), buf.begin() + n * r->info().channels);
  }
  return all;
}

struct FormatCase {
  const char* name;
  Fmt fmt;
  bool isFloat;
  const char* codec;
};

TEST(WavReader, EverySampleFormatDecodesToKnownValues) {
  const FormatCase cases[] = {
      {"pcm8", {1, 1, 8000, 8}, false, "PCM 8-bit"},
      {"pcm16", {1, 1, 44100, 16}, false, "PCM 16-bit"},
      {"pcm24", {1, 1, 48000, 24}, false, "PCM 24-bit"},
      {"pcm32", {1, 1, 96000, 32}, false, "PCM 32-bit"},
      {"float32", {3, 1, 44100, 32}, true, "IEEE float 32-bit"},
      {"float64", {3, 1, 22050, 64}, true, "IEEE float 64-bit"},
      {"ext pcm24", {0xFFFE, 1, 44100, 24, 3, 1}, false, "PCM 24-bit"},
      {"ext 20 bits in 24", {0xFFFE, 1, 44100, 20, 3, 1}, false, "PCM 24-bit"},
      {"ext float32", {0xFFFE, 1, 11025, 32, 4, 3}, true, "IEEE float 32-bit"},
      {"pcm 12 bits in 16", {1, 1, 44100, 12, 2}, false, "PCM 16-bit"},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes file = Wav(c.fmt, Encode(c.fmt, c.isFloat));
    audiofile::Reader r;
    std::string err;
    ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
    EXPECT_EQ(r.info().format, audiofile::Format::kWav);
    EXPECT_EQ(r.info().codec, c.codec);
    EXPECT_EQ(r.info().sampleRate, static_cast<int>(c.fmt.rate));
    EXPECT_EQ(r.info().channels, 1);
    EXPECT_EQ(r.info().frames, 6);
    const std::vector<float> got = ReadAll(&r);
    ASSERT_EQ(got.size(), 6u);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], kValues[i]) << i;
    EXPECT_FALSE(r.truncated());
  }
}

// Each channel holds its own ramp; mono is their mean, 16-bit is exact.
TEST(WavReader, ChannelsRatesAndTheThreeReads) {
  for (int ch = 1; ch <= 8; ++ch) {
    for (std::uint32_t rate : {8000u, 44100u, 192000u}) {
      SCOPED_TRACE(std::to_string(ch) + " ch at " + std::to_string(rate));
      const int frames = 5000;  // more than one internal block
      Bytes data;
      for (int f = 0; f < frames; ++f)
        for (int c = 0; c < ch; ++c) Put16(&data, static_cast<std::uint16_t>((f % 200) * 8 * (c + 1) - 6000));
      const Bytes file = Wav({1, static_cast<std::uint32_t>(ch), rate, 16}, data);
      audiofile::Reader a, b, m;
      std::string err;
      ASSERT_TRUE(a.OpenMemory(file.data(), file.size(), &err)) << err;
      ASSERT_TRUE(b.OpenMemory(file.data(), file.size(), &err));
      ASSERT_TRUE(m.OpenMemory(file.data(), file.size(), &err));
      EXPECT_EQ(a.info().channels, ch);
      EXPECT_EQ(a.info().sampleRate, static_cast<int>(rate));
      EXPECT_EQ(a.info().frames, frames);

      std::vector<std::int16_t> pcm(static_cast<std::size_t>(frames * ch) + 8);
      EXPECT_EQ(b.ReadInt16(pcm.data(), frames + 1), frames);
      EXPECT_EQ(std::memcmp(pcm.data(), data.data(), data.size()), 0);
      EXPECT_EQ(b.ReadInt16(pcm.data(), 10), 0);

      const std::vector<float> all = ReadAll(&a, 777);
      std::vector<float> mono(frames);
      EXPECT_EQ(m.ReadMono(mono.data(), frames), frames);
      for (int f = 0; f < frames; f += 97) {
        float sum = 0;
        for (int c = 0; c < ch; ++c) sum += all[static_cast<std::size_t>(f * ch + c)];
        EXPECT_NEAR(mono[f], sum / ch, 1e-6) << f;
      }
    }
  }
}

TEST(WavReader, SkipsUnknownAndOddSizedChunksInAnyOrder) {
  const Fmt f{1, 2, 44100, 16};
  Bytes data;
  for (int i = 0; i < 8; ++i) Put16(&data, static_cast<std::uint16_t>(i * 1000));
  Bytes c;
  PutChunk(&c, "junk", Bytes(3, 0xEE));  // odd: one pad byte follows
  PutChunk(&c, "data", data);            // data before fmt
  PutChunk(&c, "LIST", Bytes(5, 0x41));
  PutChunk(&c, "fmt ", FmtBody(f));
  const Bytes file = Riff(c);
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
  EXPECT_EQ(r.info().frames, 4);
  std::vector<std::int16_t> pcm(8);
  ASSERT_EQ(r.ReadInt16(pcm.data(), 4), 4);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(pcm[i], i * 1000);
}

TEST(WavReader, DataPastTheEndIsReadAsFarAsItGoes) {
  const Fmt f{1, 2, 44100, 24};
  Bytes data(6 * 10 + 4, 0x11);  // ten whole frames and a part of one
  Bytes c;
  PutChunk(&c, "fmt ", FmtBody(f));
  PutChunk(&c, "data", data, 6 * 1000);
  Bytes file = Riff(c);
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
  EXPECT_EQ(r.info().frames, 10);
  EXPECT_EQ(ReadAll(&r, 3).size(), 20u);
  EXPECT_TRUE(r.truncated());

  // A data size of 0 left by a writer that never finished its header.
  Bytes unfinished;
  PutChunk(&unfinished, "fmt ", FmtBody(f));
  PutChunk(&unfinished, "data", {});
  file = Riff(unfinished);
  file.insert(file.end(), data.begin(), data.end());
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
  EXPECT_EQ(r.info().frames, 10);
  EXPECT_EQ(ReadAll(&r, 4).size(), 20u);
  EXPECT_FALSE(r.truncated());
}

TEST(WavReader, FloatOversAndNanAreBoundedToFullScale) {
  const Fmt f{3, 1, 44100, 32};
  Bytes data;
  for (float v : {2.5f, -7.0f, NAN, 0.75f}) {
    std::uint32_t u;
    std::memcpy(&u, &v, 4);
    Put32(&data, u);
  }
  const Bytes file = Wav(f, data);
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
  EXPECT_EQ(ReadAll(&r), (std::vector<float>{1.0f, -1.0f, 0.0f, 0.75f}));
}

TEST(WavReader, BadInputGetsItsReason) {
  const Bytes good = Wav({1, 1, 44100, 16}, Bytes(4, 0));
  auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
    Bytes b = good;
    std::copy(bytes.begin(), bytes.end(), b.begin() + static_cast<long>(at));
    return b;
  };
  // In `good`: fmt's size at 16, its tag at 20, channels 22, rate 24, block align 32, bits 34.
  Bytes noFmt;
  PutChunk(&noFmt, "data", Bytes(4, 0));
  Bytes noData;
  PutChunk(&noData, "fmt ", FmtBody({1, 1, 44100, 16}));
  const Bytes extensibleAdpcm = Wav({0xFFFE, 1, 44100, 16, 2, 2}, Bytes(4, 0));
  const struct {
    const char* name;
    Bytes file;
    const char* error;
  } cases[] = {
      {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, "not a WAV, MP3, Ogg Vorbis, Opus, FLAC, AAC/M4A or WMA file"},
      {"one byte", Bytes{'R'}, "not a WAV, MP3, Ogg Vorbis, Opus, FLAC, AAC/M4A or WMA file"},
      {"RIFF but AVI", patched(8, {'A', 'V', 'I', ' '}), "a RIFF file but not WAVE"},
      {"no fmt", Riff(noFmt), "WAV: no fmt chunk"},
      {"no data", Riff(noData), "WAV: no data chunk"},
      {"header only", Riff({}), "WAV: no fmt chunk"},
      {"ADPCM", patched(20, {2, 0}), "WAV: unsupported codec (format tag 0x0002)"},
      {"0 channels", patched(22, {0, 0}), "WAV: 0 channels (1 to 8 are read)"},
      {"9 channels", patched(22, {9, 0}), "WAV: 9 channels (1 to 8 are read)"},
      {"rate 0", patched(24, {0, 0, 0, 0}), "WAV: sample rate 0"},
      {"fmt size overflows", patched(16, {0xF0, 0xFF, 0xFF, 0xFF}),
       "WAV: fmt chunk runs past the end of the file"},
      {"fmt too short", patched(16, {8, 0, 0, 0}), "WAV: fmt chunk too short"},
      {"block align 0", patched(32, {0, 0}),
       "WAV: unsupported sample size (16 bits, block align 0 for 1 channels)"},
      {"bits 0", patched(34, {0, 0}),
       "WAV: unsupported sample size (0 bits, block align 2 for 1 channels)"},
      {"bits beyond the container", patched(34, {24, 0}),
       "WAV: unsupported sample size (24 bits, block align 2 for 1 channels)"},
      {"extensible ADPCM", extensibleAdpcm, "WAV: unsupported codec (format tag 0x0002)"},
      {"frame sync then junk", Bytes{0xFF, 0xFB, 0x90, 0x64, 1, 2, 3}, "MP3: no MPEG layer III frames found"},
      {"ID3 tag then nothing", Bytes{'I', 'D', '3', 3, 0, 0, 0, 0, 0, 2, 0, 0}, "MP3: no MPEG layer III frames found"},
      {"Ogg page header only", Bytes{'O', 'g', 'g', 'S', 0, 2, 0, 0}, "Ogg: not a Vorbis stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    audiofile::Reader r;
    std::string err;
    EXPECT_FALSE(r.OpenMemory(c.file.data(), c.file.size(), &err));
    EXPECT_EQ(err, c.error);
    EXPECT_EQ(r.error(), c.error);
    float buf[4];
    EXPECT_EQ(r.Read(buf, 1), -1);
    EXPECT_EQ(r.info().channels, 0);
  }
}

// The encoded fixtures (make_fixtures.sh): a source with 0.5 s of silence
// before a square wave, and each file's decode by its encoder's own decoder.
struct Decoded {
  audiofile::Info info;
  std::vector<std::int16_t> pcm;
  std::int64_t Frames() const { return static_cast<std::int64_t>(pcm.size()) / info.channels; }
};

std::string Fixture(const char* name) {
#ifdef AUDIOFILE_FIXTURES
  return std::string(AUDIOFILE_FIXTURES) + "/" + name;
#else
  return name;
#endif
}

Decoded DecodeAll(const std::string& path) {
  Decoded d;
  audiofile::Reader r;
  std::string err;
  EXPECT_TRUE(r.Open(path, &err)) << path << ": " << err;
  d.info = r.info();
  std::vector<std::int16_t> buf(static_cast<std::size_t>(1152 * std::max(1, d.info.channels)));
  for (;;) {
    const std::int64_t n = r.ReadInt16(buf.data(), 1152);
    EXPECT_GE(n, 0) << r.error();
    if (n <= 0) break;
    d.pcm.insert(d.pcm.end(), buf.begin(), buf.begin() + n * d.info.channels);
  }
  return d;
}

std::int64_t FirstLoud(const Decoded& d) {
  for (std::size_t i = 0; i < d.pcm.size(); ++i)
    if (std::abs(d.pcm[i]) > 2000) return static_cast<std::int64_t>(i) / d.info.channels;
  return -1;
}

class ReaderFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("audiofile_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& utf8Name, const Bytes& bytes) {
    const fs::path p = dir_ / fs::u8path(utf8Name);
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                             static_cast<std::streamsize>(bytes.size()));
    return Utf8(p);
  }
  static std::string Utf8(const fs::path& p) {
    const auto s = p.u8string();
    return std::string(s.begin(), s.end());
  }
  fs::path dir_;
};

TEST_F(ReaderFiles, OpensByUtf8Name) {
  const std::string path = Write("t\xC3\xABst \xE2\x99\xAA.wav", Wav({1, 2, 32000, 16}, Bytes(40, 0)));
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.Open(path, &err)) << err;
  EXPECT_EQ(r.info().frames, 10);
  EXPECT_EQ(ReadAll(&r).size(), 20u);
}

// The header is whole after every append, so a reader sees every frame
// written so far while the file is still open.
TEST_F(ReaderFiles, WavWriterFileReadsBackAfterEveryAppend) {
  const std::string path = Utf8(dir_ / fs::u8path("rec \xE2\x99\xAA.wav"));
  audiofile::WavWriter w;
  std::string err;
  ASSERT_TRUE(w.Create(path, 22050, 2, &err)) << err;
  std::vector<std::int16_t> all;
  for (int round = 1; round <= 3; ++round) {
    std::vector<std::int16_t> block(static_cast<std::size_t>(2 * 100 * round));
    for (std::size_t i = 0; i < block.size(); ++i)
      block[i] = static_cast<std::int16_t>(i * 331 * round - 32768);
    ASSERT_TRUE(w.Append(block.data(), 100 * round));
    all.insert(all.end(), block.begin(), block.end());
    EXPECT_EQ(fs::file_size(fs::u8path(path)), 44 + 2 * all.size());
    const Decoded back = DecodeAll(path);
    EXPECT_EQ(back.info.sampleRate, 22050);
    EXPECT_EQ(back.info.codec, "PCM 16-bit");
    EXPECT_EQ(back.pcm, all) << "after append " << round;
  }
  w.Close();
  EXPECT_FALSE(w.Append(all.data(), 1));
  EXPECT_FALSE(w.Create(Utf8(dir_ / "no such dir" / "x.wav"), 22050, 2, &err));
  EXPECT_EQ(err.rfind("cannot create: ", 0), 0u) << err;
}

TEST_F(ReaderFiles, FilesThatCannotBeReadGetTheirReason) {
  const std::string empty = Write("empty.wav", {});
  const struct {
    std::string path;
    const char* error;
  } cases[] = {
      {Utf8(dir_ / "missing.wav"), "no such file"},
      {Utf8(dir_), "is a directory"},
      {empty, "empty file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    audiofile::Reader r;
    std::string err;
    EXPECT_FALSE(r.Open(c.path, &err));
    EXPECT_EQ(err, c.error);
  }
}

TEST_F(ReaderFiles, UnreadableFileGetsTheSystemsReason) {
  const std::string path = Write("locked.wav", Wav({1, 1, 44100, 16}, Bytes(4, 0)));
#ifdef _WIN32
  // Held open by another handle that shares nothing.
  HANDLE h = CreateFileW(fs::u8path(path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
#else
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  fs::permissions(path, fs::perms::none);
#endif
  audiofile::Reader r;
  std::string err;
  EXPECT_FALSE(r.Open(path, &err));
  EXPECT_EQ(err, "cannot open: Permission denied");
#ifdef _WIN32
  CloseHandle(h);
#endif
}

class EncodedFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef AUDIOFILE_FIXTURES
    GTEST_SKIP() << "built without sox, lame and vorbis-tools: no fixtures";
#endif
  }
};

// Both platforms' decoders must put the source's onset (0.5 s) at the same
// place within 1 ms, and match LAME's own decoder sample for sample.
TEST_F(EncodedFixtures, Mp3MatchesLameDecodeWithTheDelaysRemoved) {
  const struct {
    const char* file;
    const char* ref;
    int rate, channels;
    double tagBpm;
    bool lengthKnown;
    double onsetMs;
  } cases[] = {
      {"cbr.mp3", "cbr_ref.wav", 44100, 2, 128.5, true, 500.0},
      {"vbr_mono.mp3", "vbr_mono_ref.wav", 22050, 1, 0.0, true, 500.0},
      // Without the Info frame nothing tells LAME's delay (576 frames), so
      // only the decoder's own is removed, as LAME's decoder does too.
      {"notag.mp3", "notag_ref.wav", 32000, 2, 0.0, false, 500.0 + 576 * 1000.0 / 32000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Decoded ours = DecodeAll(Fixture(c.file));
    const Decoded ref = DecodeAll(Fixture(c.ref));
    EXPECT_EQ(ours.info.format, audiofile::Format::kMp3);
    EXPECT_EQ(ours.info.codec.rfind("MP3", 0), 0u) << ours.info.codec;
    EXPECT_EQ(ours.info.sampleRate, c.rate);
    EXPECT_EQ(ours.info.channels, c.channels);
    EXPECT_DOUBLE_EQ(ours.info.tagBpm, c.tagBpm);
    EXPECT_EQ(ours.info.frames, c.lengthKnown ? ref.Frames() : -1);
    ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
    int worst = 0;
    for (std::size_t i = 0; i < ours.pcm.size(); ++i)
      worst = std::max(worst, std::abs(ours.pcm[i] - ref.pcm[i]));
    EXPECT_LE(worst, 3) << "LSB";
    const double onsetMs = 1000.0 * static_cast<double>(FirstLoud(ours)) / c.rate;
    EXPECT_NEAR(onsetMs, c.onsetMs, 1.0);
  }
}

TEST_F(EncodedFixtures, OggVorbisMatchesOggdec) {
  const Decoded ours = DecodeAll(Fixture("vorbis.ogg"));
  const Decoded ref = DecodeAll(Fixture("vorbis_ref.wav"));
  EXPECT_EQ(ours.info.format, audiofile::Format::kOgg);
  EXPECT_EQ(ours.info.codec, "Vorbis");
  EXPECT_EQ(ours.info.sampleRate, 44100);
  EXPECT_EQ(ours.info.channels, 2);
  EXPECT_DOUBLE_EQ(ours.info.tagBpm, 124.0);
  EXPECT_EQ(ours.info.frames, ref.Frames());
  ASSERT_EQ(ours.pcm.size(), ref.pcm.size());
  int worst = 0;
  for (std::size_t i = 0; i < ours.pcm.size(); ++i)
    worst = std::max(worst, std::abs(ours.pcm[i] - ref.pcm[i]));
  EXPECT_LE(worst, 2) << "LSB";
  EXPECT_NEAR(1000.0 * static_cast<double>(FirstLoud(ours)) / 44100, 500.0, 1.0);
}

Bytes Slurp(const std::string& path) {
  std::ifstream in(fs::u8path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// An ID3v2 tag of the given version holding one tempo frame, `text` as
// stored (its encoding byte first); v2.4 sizes are syncsafe, and `extended`
// adds an extended header before the frames.
Bytes Id3(int version, const Bytes& text, bool extended = false) {
  Bytes frames;
  auto size = [&](Bytes* b, std::uint32_t n, bool syncsafe, int bytes) {
    for (int i = bytes - 1; i >= 0; --i)
      b->push_back(static_cast<std::uint8_t>(syncsafe ? (n >> (7 * i)) & 0x7F : (n >> (8 * i)) & 0xFF));
  };
  const char* id = version == 2 ? "TBP" : "TBPM";
  const Bytes other{0, 'x', 'y'};
  for (const Bytes* body : {&other, &text}) {  // another frame first, to be skipped
    frames.insert(frames.end(), id, id + (version == 2 ? 3 : 4));
    if (body == &other) frames[frames.size() - 1] = 'X';
    size(&frames, static_cast<std::uint32_t>(body->size()), version == 4, version == 2 ? 3 : 4);
    if (version > 2) frames.insert(frames.end(), {0, 0});
    frames.insert(frames.end(), body->begin(), body->end());
  }
  frames.insert(frames.end(), 16, 0);  // padding
  Bytes ext;
  if (extended) {
    // v2.4: a syncsafe size counting itself, one flag byte; v2.3: a size
    // leaving itself out, two flag bytes and the padding's size.
    size(&ext, 6, version == 4, 4);
    if (version == 4) ext.insert(ext.end(), {1, 0});
    else ext.insert(ext.end(), {0, 0, 0, 0, 0, 0});
  }
  Bytes tag{'I', 'D', '3', static_cast<std::uint8_t>(version), 0,
            static_cast<std::uint8_t>(extended ? 0x40 : 0)};
  size(&tag, static_cast<std::uint32_t>(ext.size() + frames.size()), true, 4);
  tag.insert(tag.end(), ext.begin(), ext.end());
  tag.insert(tag.end(), frames.begin(), frames.end());
  return tag;
}

// The tempo tag in each ID3v2 version and text encoding, tags stacked, and
// an APE tag at the end: the audio decoded is the same every time.
TEST_F(EncodedFixtures, Id3TagsOfEveryVersionAreSkippedAndTheirTempoRead) {
  const Bytes original = Slurp(Fixture("cbr.mp3"));
  // lame's own ID3v2 tag comes off; its ID3v1 tag stays at the end.
  const std::size_t own = 10 + ((original[6] << 21) | (original[7] << 14) | (original[8] << 7) | original[9]);
  const Bytes audio(original.begin() + static_cast<long>(own), original.end());
  Bytes ape{'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 7, 0, 0, 40, 0, 0, 0};
  ape.resize(32, 0);
  const Bytes apeTag = [&] {
    Bytes t(8, 'z');  // an item's bytes, then the footer (whose size counts both)
    t.insert(t.end(), ape.begin(), ape.end());
    return t;
  }();
  const struct {
    const char* name;
    Bytes head;
    Bytes tail;
    double bpm;
  } cases[] = {
      {"v2.2 Latin-1", Id3(2, {0, '1', '2', '6'}), {}, 126.0},
      {"v2.3 UTF-16 with BOM", Id3(3, {1, 0xFF, 0xFE, '9', 0, '5', 0, '.', 0, '5', 0, 0, 0}), {}, 95.5},
      {"v2.3 extended header", Id3(3, {0, '1', '4', '0'}, true), {}, 140.0},
      {"v2.4 UTF-8, syncsafe", Id3(4, {3, '1', '7', '4'}), {}, 174.0},
      {"v2.4 extended header", Id3(4, {3, '8', '8'}, true), {}, 88.0},
      {"stacked, the last tempo counts", [] { Bytes b = Id3(3, {0, '9', '0'}); Bytes c = Id3(4, {3, '1', '8', '0'}); b.insert(b.end(), c.begin(), c.end()); return b; }(), {}, 180.0},
      {"no tempo, APE tag at the end", Id3(3, {0, 'x'}), apeTag, 0.0},
  };
  const Decoded reference = DecodeAll(Fixture("cbr.mp3"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The tail goes where tags go: after the audio, before the ID3v1 tag.
    Bytes file = c.head;
    file.insert(file.end(), audio.begin(), audio.end() - 128);
    file.insert(file.end(), c.tail.begin(), c.tail.end());
    file.insert(file.end(), audio.end() - 128, audio.end());
    audiofile::Reader r;
    std::string err;
    ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
    EXPECT_DOUBLE_EQ(r.info().tagBpm, c.bpm);
    std::vector<std::int16_t> pcm(reference.pcm.size() + 4096 * 2);
    std::int64_t got = 0, n;
    while ((n = r.ReadInt16(pcm.data() + got * 2, 4096)) > 0) got += n;
    pcm.resize(static_cast<std::size_t>(got * 2));
    EXPECT_TRUE(pcm == reference.pcm) << got << " frames";
  }
}

// Reads an open file to its end; the frames read.
std::int64_t ReadToEnd(audiofile::Reader* r) {
  std::vector<float> buf(static_cast<std::size_t>(4096 * r->info().channels));
  std::int64_t frames = 0, n;
  while ((n = r->Read(buf.data(), 4096)) > 0) frames += n;
  EXPECT_EQ(n, 0) << r->error();
  return frames;
}

// Cut files: an MP3 plays as far as it goes and says it was cut, an Ogg
// cut inside its headers is refused.
TEST_F(EncodedFixtures, CutFilesEndEarlyOrAreRefused) {
  Bytes mp3 = Slurp(Fixture("cbr.mp3"));
  mp3.resize(mp3.size() / 2);
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(mp3.data(), mp3.size(), &err)) << err;
  const std::int64_t frames = ReadToEnd(&r);
  EXPECT_GT(frames, 44100);
  EXPECT_LT(frames, r.info().frames);
  EXPECT_TRUE(r.truncated());

  Bytes ogg = Slurp(Fixture("vorbis.ogg"));
  ogg.resize(2000);
  EXPECT_FALSE(r.OpenMemory(ogg.data(), ogg.size(), &err));
  EXPECT_EQ(err, "Ogg: damaged or incomplete Vorbis headers");
}

// Damage in mid-file, short or long, plain or full of bytes that pass for
// a frame header: the reader goes on at the next frame and says where the
// damage was.
TEST_F(EncodedFixtures, Mp3ResynchronisesOverDamageAndSaysWhere) {
  const Bytes mp3 = Slurp(Fixture("cbr.mp3"));
  const std::size_t middle = mp3.size() / 2;
  std::uint32_t seed = 1;
  struct Case {
    std::size_t bytes;
    bool random;
  } cases[] = {{1000, false}, {100000, false}, {300000, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    Bytes file(mp3.begin(), mp3.begin() + static_cast<long>(middle));
    for (std::size_t i = 0; i < c.bytes; ++i) {
      seed = seed * 1664525u + 1013904223u;
      file.push_back(static_cast<std::uint8_t>(c.random ? (seed >> 24) | ((seed >> 8) & 1 ? 0xE0 : 0) : i * 7 % 251));
    }
    file.insert(file.end(), mp3.begin() + static_cast<long>(middle), mp3.end());
    audiofile::Reader r;
    std::string err;
    ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
    const std::int64_t frames = ReadToEnd(&r);
    // The frame the junk cut into may be lost, and its reservoir.
    EXPECT_GT(frames, r.info().frames - 3 * 1152);
    EXPECT_LE(frames, r.info().frames);
    // Media Foundation (Windows' first choice where it trims as the tag
    // says) plays on past the damage too, and says where only when its time
    // stamps jump there.
    if (r.info().codec.find("Media Foundation") != std::string::npos && r.damagedAt() < 0) continue;
    EXPECT_GT(r.damagedAt(), 44100 * 1.2);
    EXPECT_LT(r.damagedAt(), 44100 * 1.7);
  }
  audiofile::Reader whole;
  std::string err;
  ASSERT_TRUE(whole.OpenMemory(mp3.data(), mp3.size(), &err)) << err;
  ReadToEnd(&whole);
  EXPECT_EQ(whole.damagedAt(), -1) << "an undamaged file has none";
}

// Two files joined with cat: the frames go on past the length the first
// one's tag gives, and they win; the tags where they meet are no damage.
TEST_F(EncodedFixtures, Mp3FramesWinOverALengthTagTheyContradict) {
  const Bytes mp3 = Slurp(Fixture("cbr.mp3"));
  Bytes joined = mp3;
  joined.insert(joined.end(), mp3.begin(), mp3.end());
  audiofile::Reader r;
  std::string err;
  ASSERT_TRUE(r.OpenMemory(joined.data(), joined.size(), &err)) << err;
  const std::int64_t one = r.info().frames;
  const std::int64_t frames = ReadToEnd(&r);
  EXPECT_GT(frames, 2 * one - 2 * 1152);
  EXPECT_LT(frames, 2 * one + 4 * 1152);
  EXPECT_FALSE(r.truncated());
  EXPECT_EQ(r.damagedAt(), -1);
}

// One damaged page in mid-file, its capture pattern or its body: the
// reader goes on at the next good page, keeps the time the damage took as
// silence and says where it was; the file cut there reads as far as that.
TEST_F(EncodedFixtures, OggResynchronisesAtTheNextGoodPage) {
  const Bytes ogg = Slurp(Fixture("vorbis.ogg"));
  std::vector<std::size_t> pages;
  const char kCapture[] = "OggS";
  for (auto it = ogg.begin(); (it = std::search(it, ogg.end(), kCapture, kCapture + 4)) != ogg.end(); ++it)
    pages.push_back(static_cast<std::size_t>(it - ogg.begin()));
  ASSERT_GT(pages.size(), 6u);
  const std::size_t middle = pages[pages.size() / 2];
  audiofile::Reader whole;
  std::string err;
  ASSERT_TRUE(whole.OpenMemory(ogg.data(), ogg.size(), &err)) << err;
  const std::int64_t all = ReadToEnd(&whole);
  EXPECT_EQ(whole.damagedAt(), -1);
  for (const bool body : {false, true}) {
    SCOPED_TRACE(body ? "body" : "capture pattern");
    Bytes file = ogg;
    if (body) {
      for (std::size_t k = middle + 40; k < middle + 240; ++k) file[k] ^= 0x5A;
    } else {
      std::memcpy(&file[middle], "XXXX", 4);
    }
    // From memory and from a file (read through a buffer of its own).
    const fs::path path = fs::temp_directory_path() /
                          ("audiofile_test_damaged_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".ogg");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    for (const bool fromFile : {false, true}) {
      audiofile::Reader r;
      if (fromFile) {
        ASSERT_TRUE(r.Open(path.u8string(), &err)) << err;
      } else {
        ASSERT_TRUE(r.OpenMemory(file.data(), file.size(), &err)) << err;
      }
      EXPECT_EQ(ReadToEnd(&r), all) << "the lost page's time is kept";
      EXPECT_GT(r.damagedAt(), 0);
      EXPECT_LT(r.damagedAt(), all * 3 / 4);
    }
    fs::remove(path);
  }
}

// A comment count beyond its packet (stb_vorbis itself would read past its
// list cleaning up after it) is refused before the decoder sees it.
TEST_F(EncodedFixtures, OggCommentCountBeyondThePacketIsRefused) {
  Bytes ogg = Slurp(Fixture("vorbis.ogg"));
  const char kComment[] = "\x03vorbis";
  const auto at = std::search(ogg.begin(), ogg.end(), kComment, kComment + 7);
  ASSERT_NE(at, ogg.end());
  const std::size_t count = static_cast<std::size_t>(at - ogg.begin()) + 7 + 4 +
                            (at[7] | (at[8] << 8));  // after the vendor string
  for (int i = 0; i < 4; ++i) ogg[count + i] = i == 3 ? 0x1F : 0xFF;
  audiofile::Reader r;
  std::string err;
  EXPECT_FALSE(r.OpenMemory(ogg.data(), ogg.size(), &err));
  EXPECT_EQ(err, "Ogg: damaged Vorbis comment header");
}

}  // namespace
