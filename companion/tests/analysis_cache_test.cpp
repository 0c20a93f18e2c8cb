#include "analysis_cache.h"

#include <gtest/gtest.h>

#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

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
}

// What a user's editor, a stray tool or a disk error may leave in the file:
// every good line is read whatever comes before it, and a later version's
// format is not guessed at.
TEST(AnalysisCache, ByteOrderMarksLeadingJunkAndBinaryKeepEveryGoodLine) {
  const std::string header = "veloriant-link analysis cache 1\r\n";
  const std::string good = "10\t20\t1\t120.0000\t0.000\t500.000000\tC:\\good.wav\r\n";
  const std::string more = "11\t21\t0\t0\t0\t0\tC:\\ambient.ogg\n";
  const std::string binary("\x00\x9F\xFF\x01\n\x00\x00\xC3\n\xFE", 10);
  struct Case {
    const char* what;
    std::string text;
    std::size_t entries;
    int skipped;
    bool foreign;
  } cases[] = {
      {"a byte-order mark", "\xEF\xBB\xBF" + header + good + more, 2, 0, false},
      {"a mark and no header", "\xEF\xBB\xBF" + good, 1, 0, false},
      {"junk before the header", "my tracks\n" + header + good + more, 2, 1, false},
      {"no header at all", good + more, 2, 0, false},
      {"binary before and after", binary + "\n" + header + good + binary + "\n" + more, 2, 6, false},
      {"nothing but binary", binary, 0, 3, false},
      {"a later version", "veloriant-link analysis cache 2\n" + good, 0, 0, true},
  };
  for (const Case& c : cases) {
    int skipped = -1;
    bool foreign = !c.foreign;
    AnalysisCache got = ParseCache(c.text, &skipped, &foreign);
    EXPECT_EQ(got.entries.size(), c.entries) << c.what;
    EXPECT_EQ(skipped, c.skipped) << c.what;
    EXPECT_EQ(foreign, c.foreign) << c.what;
    if (c.entries > 0) {
      EXPECT_NE(Lookup(got, "C:\\good.wav", 10, 20), nullptr) << c.what;
    }
  }
}

TEST(AnalysisCache, SavedByReplacingTheFileWhole) {
  const std::string folder = AppDataFolder();
  ASSERT_FALSE(folder.empty());
  const std::string file = folder + "cache-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt";
  std::remove(file.c_str());
  CacheLoad none = LoadCache(file);
  EXPECT_TRUE(none.cache.entries.empty()) << "a missing file is an empty cache";
  EXPECT_EQ(none.skipped, 0);
  EXPECT_TRUE(none.readable);
  EXPECT_TRUE(none.setAside.empty());

  AnalysisCache c;
  c.entries["C:\\one.wav"] = Entry(1, 2, 120);
  ASSERT_TRUE(SaveCache(file, c));
  c.entries["C:\\two.wav"] = Entry(3, 4, 126);
  ASSERT_TRUE(SaveCache(file, c));
  AnalysisCache back = LoadCache(file).cache;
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

std::string TestFile(const char* name) {
  return AppDataFolder() + name + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".txt";
}

void Write(const std::string& file, const std::string& text) {
  FILE* f = std::fopen(file.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// A file with lines that are not entries is never written over: it is
// renamed beside the cache, and the good entries go on under the cache's
// name, so the next analysis adds to them.
TEST(AnalysisCache, AFileWithLinesThatAreNotEntriesIsSetAsideNotOverwritten) {
  const std::string file = TestFile("cache-aside-");
  const std::string text = "\xEF\xBB\xBFjunk\nveloriant-link analysis cache 1\n"
                           "10\t20\t1\t120.0000\t0.000\t500.000000\tC:\\good.wav\n"
                           "a note the user wrote\n";
  Write(file, text);
  std::remove((file + ".unread").c_str());
  Write(file + ".unread", "an older one set aside");
  std::remove((file + ".unread-2").c_str());

  CacheLoad load = LoadCache(file);
  EXPECT_TRUE(load.readable);
  EXPECT_EQ(load.skipped, 2);
  EXPECT_EQ(load.cache.entries.size(), 1u);
  EXPECT_EQ(load.setAside, file + ".unread-2") << "an older file set aside stays";
  std::string kept;
  ASSERT_TRUE(ReadTextFile(load.setAside, &kept));
  EXPECT_EQ(kept, text) << "set aside byte for byte";
  ASSERT_TRUE(ReadTextFile(file + ".unread", &kept));
  EXPECT_EQ(kept, "an older one set aside");
  EXPECT_EQ(LoadCache(file).cache.entries.size(), 1u) << "the good entry is back under the cache's name";

  // A file that is another version's: set aside, and the cache starts anew.
  Write(file, "veloriant-link analysis cache 2\nwhatever it holds\n");
  std::remove((file + ".unread-3").c_str());
  load = LoadCache(file);
  EXPECT_TRUE(load.cache.entries.empty());
  EXPECT_EQ(load.setAside, file + ".unread-3");
  AnalysisCache c;
  c.entries["C:\\new.wav"] = Entry(5, 6, 128);
  EXPECT_TRUE(SaveCache(file, c));
  EXPECT_EQ(LoadCache(file).cache.entries.size(), 1u);
  for (const char* end : {"", ".unread", ".unread-2", ".unread-3"}) std::remove((file + end).c_str());
}

// A cache file that is there but cannot be read (another program holds it
// shut, its rights forbid it) is left as it is: nothing is written over it.
TEST(AnalysisCache, AFileThatCannotBeReadIsNeverWrittenOver) {
  const std::string file = TestFile("cache-shut-");
  const std::string text = "veloriant-link analysis cache 1\n10\t20\t1\t120.0000\t0.000\t500.000000\tC:\\x.wav\n";
  Write(file, text);
#ifdef _WIN32
  const std::wstring wide(file.begin(), file.end());
  HANDLE held = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
#else
  if (geteuid() == 0) GTEST_SKIP() << "as root every file can be read";
  chmod(file.c_str(), 0);
#endif
  CacheLoad load = LoadCache(file);
  EXPECT_FALSE(load.readable);
  AnalysisCache c;
  c.entries["C:\\new.wav"] = Entry(5, 6, 128);
  EXPECT_FALSE(SaveCache(file, c));
#ifdef _WIN32
  CloseHandle(held);
#else
  chmod(file.c_str(), 0600);
#endif
  std::string now;
  ASSERT_TRUE(ReadTextFile(file, &now));
  EXPECT_EQ(now, text);
  std::remove(file.c_str());
}

// Another program (veloriant-bpm --cache, a second session) may have added
// entries since the cache was read: a save keeps them, and ours win.
TEST(AnalysisCache, ASaveMergesWithWhatTheFileHoldsNow) {
  const std::string file = TestFile("cache-merge-");
  AnalysisCache theirs;
  theirs.entries["C:\\theirs.wav"] = Entry(1, 2, 100);
  theirs.entries["C:\\both.wav"] = Entry(3, 4, 110);
  SetOctave(&theirs, "C:\\theirs.wav", -1);
  SetOctave(&theirs, "C:\\both.wav", 1);
  ASSERT_TRUE(SaveCache(file, theirs));
  AnalysisCache ours;
  ours.entries["C:\\both.wav"] = Entry(3, 5, 120);
  ours.entries["C:\\ours.wav"] = Entry(7, 8, 130);
  SetOctave(&ours, "C:\\both.wav", 0);  // the DJ undid it here
  SetOctave(&ours, "C:\\ours.wav", 1);
  std::string aside = "x";
  ASSERT_TRUE(SaveCache(file, ours, &aside));
  EXPECT_TRUE(aside.empty());
  AnalysisCache back = LoadCache(file).cache;
  EXPECT_EQ(back.entries.size(), 3u);
  EXPECT_NE(Lookup(back, "C:\\theirs.wav", 1, 2), nullptr);
  ASSERT_NE(Lookup(back, "C:\\both.wav", 3, 5), nullptr);
  EXPECT_NEAR(Lookup(back, "C:\\both.wav", 3, 5)->grid.bpm, 120.0, 1e-4);
  EXPECT_EQ(OctaveOf(back, "C:\\theirs.wav"), -1);
  EXPECT_EQ(OctaveOf(back, "C:\\both.wav"), 0) << "an undone correction stays undone";
  EXPECT_EQ(OctaveOf(back, "C:\\ours.wav"), 1);
  std::remove(file.c_str());
}

}  // namespace
}  // namespace vlink
