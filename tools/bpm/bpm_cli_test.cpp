// veloriant-bpm on a small folder: two tracks (one in a subfolder), an Ogg
// track with a tempo tag that disagrees, a file that is not audio under an
// audio name, a track too short to analyse, and a text file to be left
// alone. Every good file gets its line, the bad ones their reasons on
// standard error, and the exit status says that some failed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/tests/tempo_synth.h"

namespace fs = std::filesystem;

namespace {

void WriteWav(const fs::path& path, const std::vector<float>& mono) {
  std::ofstream f(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t bytes = static_cast<std::uint32_t>(mono.size() * 2);
  f.write("RIFF", 4); u32(36 + bytes); f.write("WAVEfmt ", 8);
  u32(16); u16(1); u16(1); u32(tempo_test::kRate); u32(tempo_test::kRate * 2); u16(2); u16(16);
  f.write("data", 4); u32(bytes);
  for (float v : mono) {
    const float c = std::max(-1.0f, std::min(1.0f, v));
    u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(c * 32767.0f))));
  }
}

std::string Slurp(const fs::path& p) {
  std::ifstream f(p);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream s(line);
  for (std::string f; std::getline(s, f, '\t');) out.push_back(f);
  return out;
}

class BpmCli : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path dir = fs::path(BPM_WORKDIR) / "music";
    fs::remove_all(BPM_WORKDIR);
    fs::create_directories(dir / "sub");
    tempo_test::Track house;
    house.bpm = 124.0;
    house.seconds = 30.0;
    house.groove = {4, {{'K', "x...x...x...x..."}, {'S', "....x.......x..."}, {'O', "..x...x...x...x."}}};
    WriteWav(dir / "a-house.wav", tempo_test::Render(house));
    tempo_test::Track beat = house;
    beat.bpm = 96.5;
    beat.groove = {4, {{'K', "x.......x......."}, {'S', "....x.......x..."}, {'H', "x.x.x.x.x.x.x.x."}}};
    WriteWav(dir / "sub" / "c-beat.WAV", tempo_test::Render(beat));
    std::ofstream(dir / "b-broken.wav") << "this is not a RIFF file";
    tempo_test::Track brief = house;
    brief.seconds = 2.0;
    WriteWav(dir / "d-brief.wav", tempo_test::Render(brief));
    // An Ogg file whose BPM tag says 100 where the music says 124.
    if (*BPM_OGGENC) {
      const fs::path wav = fs::path(BPM_WORKDIR) / "tagged.wav";
      WriteWav(wav, tempo_test::Render(house));
      const std::string cmd = std::string("'") + BPM_OGGENC + "' -Q -c BPM=100 -o '" +
                              (dir / "e-tagged.ogg").string() + "' '" + wav.string() + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0);
    }
    std::ofstream(dir / "notes.txt") << "not audio, not analysed";
  }

  // Runs the command; returns its exit status, stdout and stderr.
  int Run(const std::string& args, std::string* out, std::string* err) {
    const fs::path o = fs::path(BPM_WORKDIR) / "out.txt", e = fs::path(BPM_WORKDIR) / "err.txt";
    const std::string cmd = std::string("'") + BPM_EXE + "' " + args + " >'" + o.string() + "' 2>'" +
                            e.string() + "'";
    const int rc = std::system(cmd.c_str());
    *out = Slurp(o);
    *err = Slurp(e);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

TEST_F(BpmCli, PrintsOneLinePerFileAndFailsForTheBadOnes) {
  const std::string dir = (fs::path(BPM_WORKDIR) / "music").string();
  for (const char* jobs : {"-j 1", "-j 3"}) {
    SCOPED_TRACE(jobs);
    std::string out, err;
    EXPECT_EQ(Run(std::string(jobs) + " '" + dir + "'", &out, &err), 1);
    const std::vector<std::string> lines = Lines(out);
    const bool ogg = *BPM_OGGENC != 0;
    ASSERT_EQ(lines.size(), ogg ? 3u : 2u) << out;
    // In name order: a-house.wav, [e-tagged.ogg,] then sub/c-beat.WAV.
    const std::vector<std::string> a = Split(lines[0]), c = Split(lines.back());
    ASSERT_EQ(a.size(), 6u);
    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(a[0], "124.00");
    EXPECT_EQ(c[0], "96.50");
    EXPECT_NEAR(std::stod(a[2]), 0.0, 15.0);
    EXPECT_EQ(a[3], "steady");
    EXPECT_EQ(a[4], "-");
    EXPECT_EQ(a[5], dir + "/a-house.wav");
    EXPECT_EQ(c[5], dir + "/sub/c-beat.WAV");
    const double confidence = std::stod(a[1]);
    EXPECT_GT(confidence, 0.0);
    EXPECT_LE(confidence, 1.0);
    if (ogg) {
      const std::vector<std::string> e = Split(lines[1]);
      ASSERT_EQ(e.size(), 6u);
      EXPECT_EQ(e[0], "124.00");
      EXPECT_EQ(e[4], "100.00 (differs)");
      EXPECT_EQ(e[5], dir + "/e-tagged.ogg");
    }
    // The bad files named with their reasons; nothing about the text file;
    // no progress bar (not a terminal).
    EXPECT_NE(err.find("b-broken.wav: not a WAV, MP3, Ogg Vorbis, Opus, FLAC, AAC/M4A or WMA file\n"), std::string::npos) << err;
    EXPECT_NE(err.find("d-brief.wav: too short\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("notes.txt"), std::string::npos);
    EXPECT_EQ(Lines(err).size(), 2u) << err;
  }
}

TEST_F(BpmCli, JsonAndGoodFilesOnly) {
  const std::string file = (fs::path(BPM_WORKDIR) / "music" / "a-house.wav").string();
  std::string out, err;
  EXPECT_EQ(Run("--json '" + file + "'", &out, &err), 0) << err;
  EXPECT_TRUE(err.empty()) << err;
  ASSERT_EQ(Lines(out).size(), 1u) << out;
  // The fields in their order, the measured ones as they come.
  for (const std::string& part :
       {"{\"file\":\"" + file + "\",\"bpm\":124.00,\"confidence\":", std::string(",\"firstBeatMs\":"),
        std::string(",\"beatPeriodMs\":483.87,\"steady\":true,\"tagBpm\":null,\"tagDiffers\":false,"
                    "\"seconds\":30.00}")})
    EXPECT_NE(out.find(part), std::string::npos) << part << " in " << out;
}

// Output that cannot be written is a failure, said so; a file name that is
// not UTF-8 still makes valid JSON.
TEST_F(BpmCli, WriteErrorsFailAndJsonIsValidUtf8) {
  const std::string file = (fs::path(BPM_WORKDIR) / "music" / "a-house.wav").string();
  const std::string cmd = std::string("'") + BPM_EXE + "' '" + file + "' >/dev/full 2>'" +
                          (fs::path(BPM_WORKDIR) / "err.txt").string() + "'";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc));
  EXPECT_EQ(WEXITSTATUS(rc), 3);
  EXPECT_NE(Slurp(fs::path(BPM_WORKDIR) / "err.txt").find("cannot write the output"), std::string::npos);

  const fs::path odd = fs::path(BPM_WORKDIR) / "latin1-caf\xE9-\xC3\x28-\xED\xA0\x80-\xF0\x9F\x8E\xB5.wav";
  fs::copy_file(file, odd, fs::copy_options::overwrite_existing);
  std::string out, err;
  EXPECT_EQ(Run("--json '" + odd.string() + "'", &out, &err), 0) << err;
  // Each byte that starts no valid sequence is U+FFFD; the valid four-byte
  // sequence (a note) stays.
  EXPECT_NE(out.find("latin1-caf\\ufffd-\\ufffd(-\\ufffd\\ufffd\\ufffd-\xF0\x9F\x8E\xB5.wav\""),
            std::string::npos)
      << out;
  fs::remove(odd);
}

// A folder reached twice (a link back up, a folder named twice, a linked
// folder with --follow-links) is walked once; linked folders only when
// asked.
TEST_F(BpmCli, EveryFolderIsWalkedOnce) {
  const fs::path top = fs::path(BPM_WORKDIR) / "walk";
  fs::remove_all(top);
  fs::create_directories(top / "inner");
  fs::copy_file(fs::path(BPM_WORKDIR) / "music" / "a-house.wav", top / "inner" / "one.wav");
  fs::create_directory_symlink("..", top / "inner" / "loop");
  fs::create_directory_symlink("inner", top / "again");
  struct Case {
    std::string args;
    std::size_t lines;
  } cases[] = {
      {"'" + top.string() + "'", 1},
      {"'" + top.string() + "' '" + top.string() + "/inner'", 1},
      {"--follow-links '" + top.string() + "'", 1},
      {"--follow-links '" + (top / "again").string() + "'", 1},
  };
  for (const Case& c : cases) {
    std::string out, err;
    EXPECT_EQ(Run("-j 2 " + c.args, &out, &err), 0) << c.args << err;
    EXPECT_EQ(Lines(out).size(), c.lines) << c.args << "\n" << out;
  }
  fs::remove_all(top);
}

// --cache writes Link's cache: the file's whole path, its size and time,
// the answer, merged with what the cache held (a mark in front included).
TEST_F(BpmCli, CacheTakesTheAnswersBesideWhatItHeld) {
  const fs::path cache = fs::path(BPM_WORKDIR) / "analysis-cache.txt";
  const std::string before =
      "\xEF\xBB\xBFveloriant-link analysis cache 1\n10\t20\t1\t99.0000\t0.000\t606.060606\tC:\\other.wav\n";
  std::ofstream(cache, std::ios::binary) << before;
  const fs::path music = fs::path(BPM_WORKDIR) / "music";
  std::string out, err;
  EXPECT_EQ(Run("--cache='" + cache.string() + "' '" + (music / "a-house.wav").string() + "' '" +
                    (music / "d-brief.wav").string() + "'", &out, &err), 1) << err;
  const std::string text = Slurp(cache);
  EXPECT_EQ(text.rfind("veloriant-link analysis cache 1\n", 0), 0u) << text;
  EXPECT_NE(text.find("\tC:\\other.wav\n"), std::string::npos) << text;
  const std::string size = std::to_string(fs::file_size(music / "a-house.wav"));
  EXPECT_NE(text.find(size + "\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t1\t124.0000\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\t" + fs::absolute(music / "a-house.wav").lexically_normal().string() + "\n"),
            std::string::npos) << text;
  EXPECT_EQ(text.find("d-brief"), std::string::npos) << "a track too short has no answer to keep";
  EXPECT_EQ(Run("--cache= x.wav", &out, &err), 2);
}

// A damaged MP3 or Ogg file still gives its tempo, and says where the
// damage was.
TEST_F(BpmCli, DamagedFilesGiveTheirTempoAndSayWhere) {
  if (!*BPM_OGGENC || !*BPM_LAME) GTEST_SKIP() << "needs oggenc and lame";
  const fs::path work = fs::path(BPM_WORKDIR) / "damaged";
  fs::create_directories(work);
  const fs::path wav = fs::path(BPM_WORKDIR) / "music" / "a-house.wav";
  const std::string enc = std::string("'") + BPM_LAME + "' --quiet -b 128 '" + wav.string() + "' '" +
                          (work / "house.mp3").string() + "' && '" + BPM_OGGENC + "' -Q -o '" +
                          (work / "house.ogg").string() + "' '" + wav.string() + "'";
  ASSERT_EQ(std::system(enc.c_str()), 0);
  for (const char* name : {"house.mp3", "house.ogg"}) {
    SCOPED_TRACE(name);
    const fs::path p = work / name;
    std::string bytes = Slurp(p);
    // 20 KB of junk over the middle: an MP3's frames, an Ogg's pages.
    for (std::size_t i = bytes.size() / 2, k = 0; k < 20000; ++i, ++k) bytes[i] = static_cast<char>(k * 37 % 251);
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
    std::string out, err;
    EXPECT_EQ(Run("'" + p.string() + "'", &out, &err), 0) << err;
    const std::vector<std::string> line = Split(Lines(out).at(0));
    ASSERT_EQ(line.size(), 6u) << out;
    EXPECT_EQ(line[0], "124.00");
    const std::size_t at = err.find(": damaged at ");
    ASSERT_NE(at, std::string::npos) << err;
    const double seconds = std::stod(err.substr(at + 13));
    EXPECT_GT(seconds, 10.0);
    EXPECT_LT(seconds, 20.0);
    EXPECT_EQ(Run("--json '" + p.string() + "'", &out, &err), 0) << err;
    EXPECT_NE(out.find(",\"damagedAtSeconds\":"), std::string::npos) << out;
  }
}

TEST_F(BpmCli, UsageErrors) {
  std::string out, err;
  EXPECT_EQ(Run("", &out, &err), 2);
  EXPECT_NE(err.find("usage:"), std::string::npos);
  EXPECT_EQ(Run("--range 180-70 x.wav", &out, &err), 2);
  EXPECT_EQ(Run("-j 0 x.wav", &out, &err), 2);
  EXPECT_EQ(Run("--bogus x.wav", &out, &err), 2);
  // A missing file is a failure of that file, not of the command line.
  EXPECT_EQ(Run("'" + (fs::path(BPM_WORKDIR) / "missing.wav").string() + "'", &out, &err), 1);
  EXPECT_NE(err.find("missing.wav: "), std::string::npos);
  EXPECT_TRUE(out.empty());
}

}  // namespace
