// End to end: two stand-in players, each hosting the real dsp_veloriant.dll
// and playing a generated track at its own tempo, and veloriant-link.exe
// beside them, as separate processes under Wine on one virtual display.
// The players' scripts press the panels' buttons as a DJ would; this driver
// presses the companion's buttons (its WM_COMMAND ids) and sends it what a
// hostile program might; what the companion logged, what the players were
// asked and what they played are held against what the decks should do.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "analysis_cache.h"
#include "beats.h"
#include "track_name.h"
#include "link/messages.h"
#include "measure.h"
#include "oracle.h"
#include "text_lines.h"
#include "session.h"
#include "window_win32.h"

namespace {

using measure::Wav;

constexpr int kRate = 44100;
// The tracks: hiss, then a kick on every beat from kLeadMs on.
constexpr double kLeadMs = 2000;
constexpr double kTempoA = 120.0;
constexpr double kTempoB = 126.0;
constexpr double kBlockMs = measure::kBlockFrames * 1000.0 / kRate;

std::string WindowsPath(std::string path) {
  if (path.size() > 1 && path[1] == ':') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}
std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

measure::Wav KickTrack(double bpm, double seconds, std::uint32_t seed) {
  return beats::KickTrack(bpm, seconds, kLeadMs, seed);
}

// One deck: a folder with its own copy of the plug-in, its track, its
// script, and the player run on them.
struct DeckRun {
  std::string folder;
  std::string events;
  std::string played;
  e2e::Process* player = nullptr;
};

std::string PlayerCommand(const DeckRun& d, int x, const std::vector<std::string>& tracks) {
  std::string c = Quoted(WindowsPath(VELORIANT_PLAYER)) + " --plugin " +
                  Quoted(d.folder + "\\dsp_veloriant.dll") + " --pos " + std::to_string(x) + " 0 --script " +
                  Quoted(d.folder + "\\script.txt") + " --log " + Quoted(d.events) + " --out " + Quoted(d.played);
  for (const std::string& t : tracks) c += " " + Quoted(t);
  return c;
}

DeckRun MakeDeck(const std::string& base, const std::string& name, const std::string& script) {
  DeckRun d;
  d.folder = base + "\\" + name;
  CreateDirectoryA(d.folder.c_str(), nullptr);
  DeleteFileA((d.folder + "\\plugin.ini").c_str());
  EXPECT_TRUE(CopyFileA((base + "\\dsp_veloriant.dll").c_str(), (d.folder + "\\dsp_veloriant.dll").c_str(), FALSE));
  d.events = d.folder + "\\events.log";
  d.played = d.folder + "\\played.wav";
  DeleteFileA(d.events.c_str());
  DeleteFileA(d.played.c_str());
  std::ofstream(d.folder + "\\script.txt") << script;
  return d;
}

std::string LinkCommand(const std::string& folder, const std::string& log) {
  return Quoted(WindowsPath(VELORIANT_LINK)) + " --pos 560 0 --log " + Quoted(folder + "\\" + log) + " --cache " +
         Quoted(folder + "\\cache.txt");
}

// Each run starts with no analysis cache: Link analyses the tracks itself.
void FreshCache(const std::string& folder) { DeleteFileA((folder + "\\cache.txt").c_str()); }

BOOL CALLBACK FindLink(HWND w, LPARAM out) {
  char cls[32];
  if (GetClassNameA(w, cls, sizeof cls) > 0 && std::string(cls) == veloriant::link::kWindowClass &&
      GetPropW(w, L"VeloriantLink")) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

HWND LinkWindow() {
  HWND found = nullptr;
  for (int i = 0; i < 100 && found == nullptr; ++i) {
    EnumWindows(&FindLink, reinterpret_cast<LPARAM>(&found));
    if (found == nullptr) Sleep(50);
  }
  return found;
}

// Waits until the file holds `text`, reading only what was added since the
// last look, ten times a second: the players' logs grow long, and reading
// them whole again and again would slow every Wine process down.
bool WaitFor(const std::string& path, const std::string& text, DWORD ms) {
  const DWORD start = GetTickCount();
  std::string seen;
  LONG offset = 0;
  for (;;) {
    HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      SetFilePointer(f, offset, nullptr, FILE_BEGIN);
      char buffer[65536];
      DWORD n = 0;
      while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        seen.append(buffer, n);
        offset += static_cast<LONG>(n);
      }
      CloseHandle(f);
      if (seen.find(text) != std::string::npos) return true;
      // Keep a tail long enough for the text to straddle two reads.
      if (seen.size() > text.size()) seen.erase(0, seen.size() - text.size());
    }
    if (GetTickCount() - start > ms) return false;
    Sleep(100);
  }
}

// The last line of the companion's log holding all of `parts`; empty if none.
std::string LastLine(const std::string& log, const std::vector<std::string>& parts, long fromT = 0) {
  std::string last;
  for (const std::string& line : support::ReadLines(log)) {
    if (measure::NumberAfter(line, "t=", -1) < fromT) continue;
    bool all = true;
    for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
    if (all) last = line;
  }
  return last;
}

double Field(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  return at == std::string::npos ? NAN : std::atof(line.c_str() + at + key.size());
}

// ---- two decks: the answers, the sync, the meters, the auto-cue -------------

struct TwoDecks : ::testing::Test {
  static std::string folder, log;
  static DeckRun a, b;
  static Wav playedA, playedB;
  static long pitchSeenAfterMs;

  static void SetUpTestSuite() {
    folder = e2e::TestFolder("link-decks");
    log = folder + "\\link.log";
    const std::string trackA = folder + "\\a120.wav", trackB = folder + "\\b126.wav";
    measure::WriteWav(trackA, KickTrack(kTempoA, 40, 1));
    measure::WriteWav(trackB, KickTrack(kTempoB, 40, 2));
    FreshCache(folder);
    // Both play the lead-in (the meters' silence), are auto-cued from the
    // companion, play on, ask for their own tempos; then B asks for A's and
    // matches it, and A's pitch moves after B's stretch was recorded.
    const std::string common =
        "play\nwait 1800\nlog lead-in\nwait_state 3 20000\nlog parked\nwait 500\nclick 142\n";
    // A also taps counter 1 (fourteen taps, 500 ms apart): its ready report.
    std::string taps;
    for (int i = 0; i < 14; ++i) taps += "click 138\nwait 500\n";
    a = MakeDeck(folder, "A", common + "wait 1500\nrclick 139\nwait 2000\nlink 1399 0 2\n" + taps +
                                  "wait 5000\ndrag 15 58 15 48\nlog pitch\nwait 2000\nquit\n");
    b = MakeDeck(folder, "B", common +
                                  "wait 1700\nrclick 139\nwait 1800\nlink 1399 0 2\nwait 1000\nrclick 138\n"
                                  "wait 1000\nlink 1399 0 1\nwait 200\nclick 144\nlog matched\nwait 9000\nquit\n");
    e2e::Process link(LinkCommand(folder, "link.log"));
    e2e::Process pa(PlayerCommand(a, 0, {trackA}));
    e2e::Process pb(PlayerCommand(b, 280, {trackB}));
    // The companion's auto-cue, once both decks play their lead-in.
    bool leadIn = WaitFor(a.events, "LOG lead-in", 30000) && WaitFor(b.events, "LOG lead-in", 30000);
    EXPECT_TRUE(leadIn);
    HWND w = LinkWindow();
    EXPECT_NE(w, nullptr);
    if (leadIn && w != nullptr) {
      PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + 0 * vlink::kCmdDeckStride + vlink::kDeckAutoCue, 0);
      PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + 1 * vlink::kCmdDeckStride + vlink::kDeckAutoCue, 0);
    }
    // A pitch change on A: how soon after the drag the companion shows it.
    if (WaitFor(a.events, "LOG pitch", 60000)) {
      DWORD at = GetTickCount();
      pitchSeenAfterMs = WaitFor(log, "STATE A pitch=300", 5000) ? static_cast<long>(GetTickCount() - at) : -1;
    }
    EXPECT_EQ(pa.Finish(60000), 0);
    EXPECT_EQ(pb.Finish(60000), 0);
    link.End();
    std::string error;
    measure::ReadWav(a.played, &playedA, &error);
    measure::ReadWav(b.played, &playedB, &error);
  }
};
std::string TwoDecks::folder, TwoDecks::log;
DeckRun TwoDecks::a, TwoDecks::b;
Wav TwoDecks::playedA, TwoDecks::playedB;
long TwoDecks::pitchSeenAfterMs = -2;

TEST_F(TwoDecks, BothDecksAppearLetteredLeftToRight) {
  std::string deckA = LastLine(log, {"DECK A"}), deckB = LastLine(log, {"DECK B"});
  ASSERT_FALSE(deckA.empty());
  ASSERT_FALSE(deckB.empty());
  EXPECT_NE(LastLine(log, {"TRACK A", "a120.wav"}), "");
  EXPECT_NE(LastLine(log, {"TRACK B", "b126.wav"}), "");
}

// The code of the last line holding `parts`; -1 when there is none. The
// analyser finds a generated track's tempo to within 0.01 BPM, a code's unit.
long CodeIn(const std::string& log, const std::vector<std::string>& parts) {
  return measure::NumberAfter(LastLine(log, parts), "code=", -1);
}

TEST_F(TwoDecks, Bpm2AnswersEachTrackTempoAndBpm1GivesBTheMastersPlayingTempo) {
  EXPECT_NEAR(CodeIn(log, {"SEND A 1198"}), 12000, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1198"}), 12600, 1);
  // What the counters hold, as the panels report them (trunc(value × 100)).
  EXPECT_NEAR(CodeIn(log, {"BPM A counter=2"}), 12000, 1);
  EXPECT_NEAR(CodeIn(log, {"BPM B counter=2"}), 12600, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1200"}), 12000, 1);
  EXPECT_EQ(CodeIn(log, {"BPM B counter=1"}), CodeIn(log, {"SEND B 1200"}));
}

TEST_F(TwoDecks, ATappedCounterReportedReadyIsReadAndShown) {
  EXPECT_NE(LastLine(log, {"READY A counter=1"}), "");
  // A wait of 500 ms after each click's own time: a little under 120 BPM.
  const long code = CodeIn(log, {"BPM A counter=1"});
  EXPECT_GT(code, 11000);
  EXPECT_LE(code, 12001);
  EXPECT_NEAR(Field(LastLine(log, {"STATE A"}), "c1="), code / 100.0, 0.005) << "the window shows what it read";
}

TEST_F(TwoDecks, MatchedDecksPlayBeatPeriodsWithinFiveHundredthsOfAPerCent) {
  ASSERT_GT(playedA.Frames(), kRate * 12);
  ASSERT_GT(playedB.Frames(), kRate * 10);
  // B's last 7 s are after its match; A's pitch moved only in its last 2 s.
  int beatsA = 0, beatsB = 0;
  double periodA = beats::BeatPeriodMs(playedA, playedA.Frames() - kRate * 10, playedA.Frames() - kRate * 3, &beatsA);
  double periodB = beats::BeatPeriodMs(playedB, playedB.Frames() - kRate * 7, playedB.Frames() - kRate / 2, &beatsB);
  std::printf("beat periods: A %.4f ms (%d beats), B %.4f ms (%d beats), apart %.4f %%\n", periodA, beatsA,
              periodB, beatsB, 100 * (periodB / periodA - 1));
  ASSERT_GE(beatsA, 10);
  ASSERT_GE(beatsB, 10);
  EXPECT_NEAR(periodA, 500.0, 0.05);
  EXPECT_NEAR(periodB / periodA, 1.0, 0.0005);
}

TEST_F(TwoDecks, APitchChangeShowsWithinASecond) {
  std::printf("pitch +3.00 %% on A shown after %ld ms\n", pitchSeenAfterMs);
  EXPECT_GE(pitchSeenAfterMs, 0);
  EXPECT_LE(pitchSeenAfterMs, 1000);
  std::string line = LastLine(log, {"STATE A pitch=300"});
  EXPECT_NEAR(Field(line, "playing="), 123.6, 0.02) << line;
}

TEST_F(TwoDecks, TheLevelMeterTellsTheLeadInFromTheBeats) {
  double quietest = 0, loudest = -200;
  int quiet = 0, loud = 0;
  for (const std::string& line : support::ReadLines(log)) {
    if (line.find("STATE A") == std::string::npos || line.find("play=1") == std::string::npos) continue;
    double pos = Field(line, "pos="), level = Field(line, "level="), hold = Field(line, "hold=");
    if (pos > 300 && pos < kLeadMs - 200 && LastLine(log, {"AUTOCUE A"}) != line) {
      quietest = std::min(quietest, -level);
      ++quiet;
      EXPECT_LT(level, -50) << line;
      EXPECT_LT(hold, -50) << line;
    } else if (pos > kLeadMs + 1000) {
      loudest = std::max(loudest, hold);
      ++loud;
    }
  }
  EXPECT_GE(quiet, 2);
  EXPECT_GE(loud, 5);
  EXPECT_GT(loudest, -6) << "a kick of 20000 is about -4 dBFS";
}

TEST_F(TwoDecks, TheCompanionsAutoCueParksBothDecksAtTheirFirstSound) {
  for (const char* deck : {"A", "B"}) {
    std::string line = LastLine(log, {std::string("CUED ") + deck});
    ASSERT_FALSE(line.empty()) << deck;
    double at = Field(line, " at ");
    // The host's output time has the grain of its blocks.
    EXPECT_GE(at, kLeadMs - kBlockMs) << line;
    EXPECT_LE(at, kLeadMs + 2 * kBlockMs + 1) << line;
  }
  EXPECT_NE(measure::FindEvent(measure::ReadEvents(a.events), "LOG parked"), -1);
  EXPECT_NE(measure::FindEvent(measure::ReadEvents(b.events), "LOG parked"), -1);
}

// ---- the phase meter ------------------------------------------------------

TEST(Phase, TheMeterReadsAnOffsetSetUpBetweenTheDecks) {
  const std::string folder = e2e::TestFolder("link-phase");
  const std::string log = folder + "\\link.log";
  // B's name has a letter beyond ASCII (in the ANSI code page Wine gives
  // the run): Link must decode the panel's bytes to open it.
  const bool latin = GetACP() == 1252;
  const std::string trackA = folder + "\\a.wav", trackB = folder + (latin ? "\\b-caf\xE9.wav" : "\\b.wav");
  if (!latin) std::printf("(code page %u: B's name stays ASCII)\n", GetACP());
  measure::WriteWav(trackA, KickTrack(kTempoA, 30, 3));
  measure::WriteWav(vlink::DecodeAnsi(trackB), KickTrack(kTempoA, 30, 4));  // the writer takes UTF-8
  FreshCache(folder);
  // Parked 100 ms apart: B is a fifth of a beat ahead.
  DeckRun a = MakeDeck(folder, "A", "play\nwait 1000\npause\nseek 10000\nlog parked\nwait 30000\nquit\n");
  DeckRun b = MakeDeck(folder, "B", "play\nwait 1000\npause\nseek 10100\nlog parked\nwait 30000\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pa(PlayerCommand(a, 0, {trackA}));
  e2e::Process pb(PlayerCommand(b, 280, {trackB}));
  ASSERT_TRUE(WaitFor(a.events, "LOG parked", 30000));
  ASSERT_TRUE(WaitFor(b.events, "LOG parked", 30000));
  // The analyses (or the cache) and two polls.
  ASSERT_TRUE(WaitFor(log, "pos=10100", 20000));
  Sleep(1200);
  if (latin) {
    EXPECT_NE(LastLine(log, {"TRACK", "b-caf\xC3\xA9.wav"}), "") << "decoded from code page 1252";
  }
  std::string parked = LastLine(log, {"STATE B", "pos=10100", "play=3"});
  ASSERT_FALSE(parked.empty());
  double ms = Field(parked, "phase=");
  std::printf("parked 100 ms apart: the meter reads %.2f ms\n", ms);
  EXPECT_NEAR(ms, 100.0, 15.0) << parked;

  // Both resumed at once (their hosts told back to back): still 100 ms apart.
  std::vector<HWND> hosts;
  for (const char* deck : {"DECK A", "DECK B"}) {
    std::string line = LastLine(log, {deck});
    size_t at = line.find("host=0x");
    ASSERT_NE(at, std::string::npos);
    hosts.push_back(reinterpret_cast<HWND>(std::strtoul(line.c_str() + at + 7, nullptr, 16)));
  }
  const long resumedT = measure::NumberAfter(LastLine(log, {"STATE"}), "t=", 0);
  for (HWND h : hosts) SendMessageA(h, WM_COMMAND, 40046, 0);
  Sleep(2500);
  std::string playing = LastLine(log, {"STATE B", "play=1"}, resumedT + 1500);
  ASSERT_FALSE(playing.empty());
  double playingMs = Field(playing, "phase=");
  std::printf("playing 100 ms apart: the meter reads %.2f ms\n", playingMs);
  EXPECT_NEAR(playingMs, 100.0, 15.0) << playing;
  pa.End();
  pb.End();
  link.End();
}

// ---- the formats a library holds: a FLAC deck matched to an M4A deck ----------

// The players play the files themselves, and Link analyses the very files
// whose names the panels send: A a FLAC at 120 BPM, B an AAC .m4a at 126
// (made at build time with flac and FFmpeg), both through Media Foundation.
TEST(Formats, DecksPlayAFlacAndAnM4aAndMatchThem) {
  const std::string trackA = WindowsPath(VELORIANT_FORMAT_FIXTURES "/deck_a.flac");
  const std::string trackB = WindowsPath(VELORIANT_FORMAT_FIXTURES "/deck_b.m4a");
  if (GetFileAttributesA(trackB.c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "no " << trackB << ": built without FFmpeg to make it";
  }
  const std::string folder = e2e::TestFolder("link-formats");
  const std::string log = folder + "\\link.log";
  FreshCache(folder);
  DeckRun a = MakeDeck(folder, "A", "play\nwait 1500\nrclick 139\nwait 2000\nlink 1399 0 2\nwait 16000\nquit\n");
  DeckRun b = MakeDeck(folder, "B", "play\nwait 1700\nrclick 139\nwait 1800\nlink 1399 0 2\nwait 1000\nrclick 138\n"
                                    "wait 1000\nlink 1399 0 1\nwait 200\nclick 144\nlog matched\nwait 9000\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pa(PlayerCommand(a, 0, {trackA}));
  e2e::Process pb(PlayerCommand(b, 280, {trackB}));
  EXPECT_EQ(pa.Finish(60000), 0);
  EXPECT_EQ(pb.Finish(60000), 0);
  link.End();
  EXPECT_NE(LastLine(log, {"TRACK A", "deck_a.flac"}), "");
  EXPECT_NE(LastLine(log, {"TRACK B", "deck_b.m4a"}), "");
  EXPECT_NEAR(CodeIn(log, {"SEND A 1198"}), 12000, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1198"}), 12600, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1200"}), 12000, 1);
  Wav playedA, playedB;
  std::string error;
  ASSERT_TRUE(measure::ReadWav(a.played, &playedA, &error)) << error;
  ASSERT_TRUE(measure::ReadWav(b.played, &playedB, &error)) << error;
  ASSERT_GT(playedB.Frames(), kRate * 10);
  // B's last 7 s are after its match.
  int beatsA = 0, beatsB = 0;
  const double periodA = beats::BeatPeriodMs(playedA, kRate * 3, playedA.Frames() - kRate / 2, &beatsA);
  const double periodB = beats::BeatPeriodMs(playedB, playedB.Frames() - kRate * 7, playedB.Frames() - kRate / 2, &beatsB);
  std::printf("FLAC deck %.4f ms (%d beats), M4A deck matched %.4f ms (%d beats)\n", periodA, beatsA, periodB,
              beatsB);
  ASSERT_GE(beatsA, 10);
  ASSERT_GE(beatsB, 10);
  EXPECT_NEAR(periodA, 500.0, 0.05);
  EXPECT_NEAR(periodB / periodA, 1.0, 0.0005);
}

// ---- a hostile world: stray messages, a deck closing mid-analysis, a second start

TEST(Robust, SurvivesHostileMessagesAClosingDeckAndASecondStart) {
  const std::string folder = e2e::TestFolder("link-robust");
  const std::string log = folder + "\\link.log";
  const std::string track = folder + "\\a.wav", longTrack = folder + "\\long.wav";
  const std::string missing = folder + "\\gone.wav";
  measure::WriteWav(track, KickTrack(kTempoA, 20, 5));
  // Long enough that its analysis (about 2 ms a second of audio here) is
  // still running when its player has gone.
  measure::WriteWav(longTrack, KickTrack(kTempoB, 600, 6));
  FreshCache(folder);
  // B asks for its long track's tempo; then this driver has it analysed
  // again (its "analyse" button) and ends B's player while that runs.
  DeckRun b = MakeDeck(folder, "B", "play\nwait 2500\nrclick 139\nwait 1000\nlog closing\nwait 30000\nquit\n");
  // A asks for a track that is not there, then (after the storm) its own.
  DeckRun a = MakeDeck(folder, "A",
                       "select 1\nwait 2500\nrclick 139\nlog asked-gone\nwait 1000\nselect 0\nplay\n"
                       "log storm\nwait 6000\nrclick 139\nwait 1500\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pb(PlayerCommand(b, 280, {longTrack}));
  e2e::Process pa(PlayerCommand(a, 0, {track, missing}));
  HWND w = LinkWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitFor(b.events, "LOG closing", 30000));
  const std::string longDeck = LastLine(log, {"TRACK", "long.wav"});
  ASSERT_GT(longDeck.size(), 20u);
  const char closing = longDeck[longDeck.find("TRACK ") + 6];
  PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + (closing - 'A') * vlink::kCmdDeckStride + vlink::kDeckAnalyse, 0);
  Sleep(100);
  pb.End();
  ASSERT_TRUE(WaitFor(a.events, "LOG storm", 30000));

  // Every link message with numbers out of range and handles that are no
  // panel's; the companion's own buttons past its last deck.
  const HWND strangers[] = {nullptr, reinterpret_cast<HWND>(0xDEADBEEF), w, GetDesktopWindow()};
  const UINT messages[] = {1097, 1099, 1100, 1101, 1102, 1197, 1198, 1199, 1200, 1297,
                           1298, 1299, 1300, 1301, 1397, 1398, 1399};
  const LPARAM params[] = {0, 1, 2, 7, -1, 0x7FFFFFFF, static_cast<LPARAM>(0x80000000u)};
  DWORD slowest = 0;
  for (UINT m : messages)
    for (HWND h : strangers)
      for (LPARAM p : params) {
        DWORD start = GetTickCount();
        DWORD_PTR r = 0;
        SendMessageTimeoutA(w, m, reinterpret_cast<WPARAM>(h), p, SMTO_NORMAL, 2000, &r);
        SendMessageTimeoutA(w, m, static_cast<WPARAM>(p), reinterpret_cast<LPARAM>(h), SMTO_NORMAL, 2000, &r);
        slowest = std::max(slowest, GetTickCount() - start);
      }
  for (int i = 0; i < 400; ++i) SendMessageA(w, veloriant::link::MSG_LINK_TRACK_CHAR, 'x', i % 3);
  for (int id = 0; id < 400; id += 3) PostMessageA(w, WM_COMMAND, id, 0);
  // A 1300 naming a real deck's panel but a code past the counter's range
  // (999.99): ignored, and said so.
  const std::string deckA = LastLine(log, {"DECK A panel="});
  ASSERT_NE(deckA, "");
  const unsigned long panelA = std::strtoul(deckA.c_str() + deckA.find("panel=") + 6, nullptr, 16);
  SendMessageTimeoutA(w, veloriant::link::MSG_LINK_BPM, 143982710, (1 << 16) | (panelA & 0xFFFF), SMTO_NORMAL, 2000,
                      nullptr);
  std::printf("the slowest of the hostile messages took %lu ms\n", static_cast<unsigned long>(slowest));
  EXPECT_LT(slowest, 200u) << "the companion replied late";

  // A second start: it brings the first to the front and exits.
  {
    e2e::Process second(LinkCommand(folder, "second.log"));
    EXPECT_EQ(second.Finish(10000), 0);
  }
  EXPECT_NE(LastLine(folder + "\\second.log", {"SECOND start"}), "");
  EXPECT_TRUE(link.Running());

  EXPECT_EQ(pa.Finish(40000), 0);
  // Still answering: A's own tempo after all that.
  EXPECT_NEAR(CodeIn(log, {"SEND A 1198"}), 12000, 1);
  EXPECT_TRUE(link.Running());
  link.End();
  EXPECT_NE(LastLine(log, {"IGNORED 1300 code=143982710", "outside the counter's range"}), "");
  EXPECT_EQ(LastLine(log, {"BPM A", "code=143982710"}), "");
  // The name that opens no file: its reason, and no answer for it.
  EXPECT_NE(LastLine(log, {"TRACK A", "gone.wav", "not there"}), "");
  EXPECT_NE(LastLine(log, {"NOANSWER A 1197", "not there"}), "");
  // The deck that closed (its analysis running, on a long track): gone, and
  // nothing sent to it after it went.
  const std::string gone = LastLine(log, {"GONE deck"});
  ASSERT_NE(gone, "");
  const long goneT = measure::NumberAfter(gone, "t=", -1);
  EXPECT_EQ(LastLine(log, {std::string("SEND ") + closing}, goneT), "");
  // Its analysis (about 0.7 s) mostly outlives it (found gone within 0.5 s);
  // a result after that is for no deck, and is only cached.
  const bool outlived = !LastLine(log, {"ANALYSED for no deck", "long.wav"}, goneT).empty();
  std::printf("the analysis %s its deck\n", outlived ? "outlived" : "ended before");
  EXPECT_EQ(LastLine(log, {std::string("ANALYSED ") + closing}, goneT), "");
}

}  // namespace
