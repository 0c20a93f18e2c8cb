#include "analysis_cache.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "files.h"

namespace vlink {
namespace {

CachedTempo Entry(std::uint64_t size, std::uint64_t mtime, double bpm) {
  CachedTempo e;
  e.size = size;
  e.mtime = mtime;
  e.hasBeat = bpm > 0;
  e.grid.bpm = bpm;
  e.grid.firstBeatMs = bpm > 0 ? 12.5 : 0;
  e.grid.beatPeriodMs = bpm > 0 ? 60000 / bpm : 0;
  return e;
}

TEST(AnalysisCache, EntriesSurviveTheTextWithOddPathsAndAreKeyedBySizeAndTime) {
  AnalysisCache c;
  c.entries["C:\\m\\caf\xC3\xA9 \"1\" = #2.mp3"] = Entry(1234567, 133000000000000001ull, 126.0);
  c.entries["Z:\\tmp\\ambient.ogg"] = Entry(99, 5, 0);  // analysed, no steady beat
  int skipped = -1;
  AnalysisCache back = ParseCache(FormatCache(c), &skipped);
  EXPECT_EQ(skipped, 0);
  ASSERT_EQ(back.entries.size(), 2u);
  const CachedTempo* e = Lookup(back, "C:\\m\\caf\xC3\xA9 \"1\" = #2.mp3", 1234567, 133000000000000001ull);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->hasBeat);
  EXPECT_NEAR(e->grid.bpm, 126.0, 1e-4);
  EXPECT_NEAR(e->grid.firstBeatMs, 12.5, 1e-3);
  EXPECT_NEAR(e->grid.beatPeriodMs, 60000 / 126.0, 1e-6);
  EXPECT_FALSE(Lookup(back, "Z:\\tmp\\ambient.ogg", 99, 5)->hasBeat);
  EXPECT_EQ(Lookup(back, "C:\\m\\caf\xC3\xA9 \"1\" = #2.mp3", 1234568, 133000000000000001ull), nullptr)
      << "a file changed in place is analysed again";
  EXPECT_EQ(Lookup(back, "Z:\\tmp\\ambient.ogg", 99, 6), nullptr);
  EXPECT_EQ(Lookup(back, "z:\\tmp\\other.ogg", 99, 5), nullptr);
}

TEST(AnalysisCache, DamagedLinesAreSkippedAndTheRestIsRead) {
  const std::string text =
      "veloriant-link analysis cache 1\r\n"
      "10\t20\t1\t120.0000\t0.000\t500.000000\tC:\\good.wav\r\n"
      "garbage\n"
      "10\t20\t1\t120.0\t0\t500\t\n"                 // no path
      "x0\t20\t1\t120.0\t0\t500\tC:\\a.wav\n"        // bad size
      "10\t20\t2\t120.0\t0\t500\tC:\\b.wav\n"        // bad flag
      "10\t20\t1\tnan\t0\t500\tC:\\c.wav\n"          // bad tempo
      "10\t20\t1\t0\t0\t500\tC:\\d.wav\n"            // a beat without a tempo
      "10\t20\t1\t120.0\t0\t-5\tC:\\e.wav\n"         // a negative period
      "10\t20\t1\t120.0\t0\n"                        // cut short (a crash mid-write)
      "\n"
      "11\t21\t0\t0\t0\t0\tC:\\tab\tin name.wav\n";  // a tab after the sixth field is the path's
  int skipped = 0;
  AnalysisCache c = ParseCache(text, &skipped);
  EXPECT_EQ(skipped, 8);
  ASSERT_EQ(c.entries.size(), 2u);
  EXPECT_NE(Lookup(c, "C:\\good.wav", 10, 20), nullptr);
  EXPECT_NE(Lookup(c, "C:\\tab\tin name.wav", 11, 21), nullptr);
  EXPECT_TRUE(ParseCache("some other file\n10\t20\t1\t120\t0\t500\tC:\\x.wav\n", &skipped).entries.empty())
      << "a file that is not ours is read as empty";
}

TEST(AnalysisCache, SavedByReplacingTheFileWhole) {
  const std::string folder = AppDataFolder();
  ASSERT_FALSE(folder.empty());
  const std::string file = folder + "cache-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt";
  std::remove(file.c_str());
  int skipped = -1;
  EXPECT_TRUE(LoadCache(file, &skipped).entries.empty()) << "a missing file is an empty cache";
  EXPECT_EQ(skipped, 0);

  AnalysisCache c;
  c.entries["C:\\one.wav"] = Entry(1, 2, 120);
  ASSERT_TRUE(SaveCache(file, c));
  c.entries["C:\\two.wav"] = Entry(3, 4, 126);
  ASSERT_TRUE(SaveCache(file, c));
  AnalysisCache back = LoadCache(file, &skipped);
  EXPECT_EQ(back.entries.size(), 2u);
  std::string text;
  EXPECT_FALSE(ReadTextFile(file + ".new", &text)) << "the new file was renamed over the old";
  std::uint64_t size = 0, mtime = 0;
  ASSERT_TRUE(FileStamp(file, &size, &mtime));
  EXPECT_EQ(size, FormatCache(c).size());
  EXPECT_FALSE(FileStamp(file + ".none", &size, &mtime));
  EXPECT_FALSE(FileStamp(folder, &size, &mtime)) << "a folder is no track";

  // A folder where the new file should go: the save fails and the old stays.
  ASSERT_FALSE(SaveCache(folder + "no-such-dir/x.txt", c));
  std::remove(file.c_str());
}

TEST(AnalysisCache, OctaveCorrectionsAreLinesOfTheirOwnBesideTheEntries) {
  AnalysisCache c;
  c.entries["C:\\a.wav"] = Entry(1, 2, 90);
  c.entries["C:\\b.wav"] = Entry(3, 4, 150);
  SetOctave(&c, "C:\\a.wav", 1);
  SetOctave(&c, "C:\\b.wav", -1);
  SetOctave(&c, "C:\\gone.wav", 1);  // a correction outlives its entry (a new analysis)
  SetOctave(&c, "C:\\gone.wav", 0);  // and 0 forgets it
  const std::string text = FormatCache(c);
  int skipped = -1;
  AnalysisCache back = ParseCache(text, &skipped);
  EXPECT_EQ(skipped, 0);
  EXPECT_EQ(back.entries.size(), 2u);
  EXPECT_EQ(OctaveOf(back, "C:\\a.wav"), 1);
  EXPECT_EQ(OctaveOf(back, "C:\\b.wav"), -1);
  EXPECT_EQ(OctaveOf(back, "C:\\gone.wav"), 0);
  EXPECT_EQ(back.octaves.size(), 2u);
  // An older reader: each entry line is as it was, and a correction line
  // has three fields, which it skips as foreign.
  EXPECT_NE(text.find("1\t2\t1\t90.0000\t12.500\t666.666667\tC:\\a.wav\n"), std::string::npos);
  EXPECT_NE(text.find("\noctave\t+1\tC:\\a.wav\n"), std::string::npos);
  EXPECT_NE(text.find("\noctave\t-1\tC:\\b.wav\n"), std::string::npos);

  // An older file (no correction lines) and damaged correction lines.
  back = ParseCache("veloriant-link analysis cache 1\n"
                    "1\t2\t1\t90.0000\t12.500\t666.666667\tC:\\a.wav\n"
                    "octave\t+2\tC:\\a.wav\n"
                    "octave\t+1\t\n"
                    "octave\t1\tC:\\a.wav\n"
                    "octave\t-1\tC:\\tab\tin name.wav\n",
                    &skipped);
  EXPECT_EQ(skipped, 3);
  EXPECT_EQ(back.entries.size(), 1u);
  EXPECT_EQ(OctaveOf(back, "C:\\a.wav"), 0);
  EXPECT_EQ(OctaveOf(back, "C:\\tab\tin name.wav"), -1) << "the path is the rest of the line";
}

}  // namespace
}  // namespace vlink
