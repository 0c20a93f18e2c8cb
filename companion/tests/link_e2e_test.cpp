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
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "align.h"
#include "analysis_cache.h"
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
// The tracks: hiss, then a kick on every beat from kLeadMs on. The lead-in
// is long enough for a loaded machine to poll it more than once: Link polls
// every half second, and a busy one may miss a second and a half of it.
constexpr double kLeadMs = 3500;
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
  return measure::KickTrack(bpm, seconds, kLeadMs, seed);
}

// Generous: an analysis, a Wine start or a poll on a machine whose every
// core is busy takes many times what it takes on a quiet one.
constexpr DWORD kEventTimeoutMs = 120000;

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
  for (int i = 0; i < 1200 && found == nullptr; ++i) {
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

// The number after `key`; NaN when the key is missing or no number follows
// it (a phase of "-": the beats are not known yet).
double Field(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  if (at == std::string::npos) return NAN;
  const char* from = line.c_str() + at + key.size();
  char* end = nullptr;
  const double v = std::strtod(from, &end);
  return end == from ? NAN : v;
}

// Waits until the companion's log has a STATE line of `deck` (its letter)
// at `atMs` into its track or later, five times a second; false after `ms`.
bool WaitForPosition(const std::string& log, const std::string& deck, double atMs, DWORD ms) {
  const DWORD start = GetTickCount();
  for (;;) {
    const std::string line = LastLine(log, {"STATE " + deck + " "});
    if (!line.empty() && Field(line, "pos=") >= atMs) return true;
    if (GetTickCount() - start > ms) return false;
    Sleep(200);
  }
}

// Waits until one poll of the companion's log, from `fromT` on, has a
// STATE B line holding all of `partsB` with a phase in ms (not "-": both
// decks' beats known) and a STATE A line holding all of `partsA`; B's
// line, or empty after `ms`.
std::string WaitForPhase(const std::string& log, const std::vector<std::string>& partsA,
                         const std::vector<std::string>& partsB, long fromT, DWORD ms) {
  const DWORD start = GetTickCount();
  auto holds = [](const std::string& line, const std::vector<std::string>& parts) {
    for (const std::string& p : parts)
      if (line.find(p) == std::string::npos) return false;
    return true;
  };
  for (;;) {
    std::string lastA;
    for (const std::string& line : support::ReadLines(log)) {
      const long t = measure::NumberAfter(line, "t=", -1);
      if (t < fromT) continue;
      if (line.find("STATE A ") != std::string::npos) lastA = line;
      if (line.find("STATE B ") == std::string::npos || !holds(line, partsB) ||
          std::isnan(Field(line, "phase=")))
        continue;
      // A's line of the same poll comes just before B's.
      if (!lastA.empty() && measure::NumberAfter(lastA, "t=", -1) == t && holds(lastA, partsA)) return line;
    }
    if (GetTickCount() - start > ms) return {};
    Sleep(100);
  }
}

// The host's output time, as the companion reads it.
long OutputTime(HWND host) {
  DWORD_PTR r = 0;
  SendMessageTimeoutA(host, WM_USER, 0, 105, SMTO_NORMAL, 10000, &r);
  return static_cast<long>(static_cast<LONG>(r));
}

// Tells a player's script to go on (its wait_file) once this driver has
// seen what it waits for.
void Signal(const std::string& path) { std::ofstream(path) << "go\n"; }

// ---- two decks: the answers, the sync, the meters, the auto-cue -------------

struct TwoDecks : ::testing::Test {
  static std::string folder, log;
  static DeckRun a, b;
  static Wav trackA, trackB, playedA, playedB;
  static long pitchSeenAfterMs;

  static void SetUpTestSuite() {
    folder = e2e::TestFolder("link-decks");
    log = folder + "\\link.log";
    const std::string pathA = folder + "\\a120.wav", pathB = folder + "\\b126.wav";
    trackA = KickTrack(kTempoA, 40, 1);
    trackB = KickTrack(kTempoB, 40, 2);
    measure::WriteWav(pathA, trackA);
    measure::WriteWav(pathB, trackB);
    FreshCache(folder);
    const std::string cued = folder + "\\cued", ownTempos = folder + "\\own-tempos", bTold = folder + "\\b-told",
                      bMatched = folder + "\\b-matched";
    for (const std::string& f : {cued, ownTempos, bTold, bMatched}) DeleteFileA(f.c_str());
    // Both play the lead-in (the meters' silence), are auto-cued from the
    // companion, play on and ask for their own tempos. This driver reads
    // the companion's log and lets the scripts go on (their wait_file) as
    // the answers go out: once both decks have their own tempos B asks for
    // A's; once it has that B presses "="; once B has matched, A's pitch
    // moves.
    const std::string until = "wait_file " + std::to_string(kEventTimeoutMs) + " ";
    // Each plays on once the companion has shown both cue points.
    const std::string common =
        "play\nwait " + std::to_string(static_cast<int>(kLeadMs) - 500) +
        "\nlog lead-in\nwait_state 3 120000\nlog parked\n" + until + cued + "\nclick 142\n";
    // A also taps counter 1 (fourteen taps, 500 ms apart): its ready report.
    std::string taps = "reset_clock\n";
    for (int i = 0; i < 14; ++i) taps += "at " + std::to_string(500 + 500 * i) + " click 138\n";
    a = MakeDeck(folder, "A", common + "wait 1500\nrclick 139\n" + until + ownTempos + "\nlink 1399 0 2\n" + taps +
                                  until + bMatched + "\ndrag 15 58 15 48\nlog pitch\nwait 4000\nquit\n");
    b = MakeDeck(folder, "B", common + "wait 1700\nrclick 139\n" + until + ownTempos + "\nlink 1399 0 2\nrclick 138\n" +
                                  until + bTold + "\nlink 1399 0 1\nclick 144\nlog matched\nwait 9000\nquit\n");
    e2e::Process link(LinkCommand(folder, "link.log"));
    e2e::Process pa(PlayerCommand(a, 0, {pathA}));
    // Decks are lettered as Link finds them: B's player starts once A is found.
    EXPECT_TRUE(WaitFor(log, "DECK A", kEventTimeoutMs)) << "Link never found deck A";
    e2e::Process pb(PlayerCommand(b, 280, {pathB}));
    // The companion's auto-cue, once both decks play their lead-in.
    bool leadIn = WaitFor(a.events, "LOG lead-in", kEventTimeoutMs) && WaitFor(b.events, "LOG lead-in", kEventTimeoutMs);
    EXPECT_TRUE(leadIn);
    HWND w = LinkWindow();
    EXPECT_NE(w, nullptr);
    if (leadIn && w != nullptr) {
      PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + 0 * vlink::kCmdDeckStride + vlink::kDeckAutoCue, 0);
      PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + 1 * vlink::kCmdDeckStride + vlink::kDeckAutoCue, 0);
    }
    EXPECT_TRUE(WaitFor(log, "CUED A", kEventTimeoutMs)) << "the companion never showed A's cue point";
    EXPECT_TRUE(WaitFor(log, "CUED B", kEventTimeoutMs)) << "the companion never showed B's cue point";
    Signal(cued);
    EXPECT_TRUE(WaitFor(log, "SEND A 1198", kEventTimeoutMs)) << "A's own tempo never went out";
    EXPECT_TRUE(WaitFor(log, "SEND B 1198", kEventTimeoutMs)) << "B's own tempo never went out";
    Signal(ownTempos);
    EXPECT_TRUE(WaitFor(log, "SEND B 1200", kEventTimeoutMs)) << "A's tempo never went to B";
    Signal(bTold);
    EXPECT_TRUE(WaitFor(b.events, "LOG matched", kEventTimeoutMs)) << "B never matched";
    Signal(bMatched);
    // A pitch change on A: how soon after the drag the companion shows it.
    if (WaitFor(a.events, "LOG pitch", kEventTimeoutMs)) {
      DWORD at = GetTickCount();
      pitchSeenAfterMs =
          WaitFor(log, "STATE A pitch=300", kEventTimeoutMs) ? static_cast<long>(GetTickCount() - at) : -1;
    }
    EXPECT_EQ(pa.Finish(kEventTimeoutMs), 0) << a.events;
    EXPECT_EQ(pb.Finish(kEventTimeoutMs), 0) << b.events;
    link.End();
    std::string error;
    measure::ReadWav(a.played, &playedA, &error);
    measure::ReadWav(b.played, &playedB, &error);
  }
};
std::string TwoDecks::folder, TwoDecks::log;
DeckRun TwoDecks::a, TwoDecks::b;
Wav TwoDecks::trackA, TwoDecks::trackB, TwoDecks::playedA, TwoDecks::playedB;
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

// The taps are placed every 500 ms; the tempo they make is worked out from
// when the script made them, so a tap that a busy machine held back changes
// what is expected, not the verdict. The first tap ends the counter's idle
// run, the second is beat 0; each later beat k gives the run's mean tempo
// 60000 k / (its time - beat 0's), and the counter holds the mean of the
// last eight. The panel stamps a tap when its own thread takes the click,
// which a starved machine delays by up to a tick or so (30 ms) after the
// script logged it: over beats 5 to 12 at 120 BPM that moves the mean by up
// to 1.7 BPM. (The counter's arithmetic is tested natively, to the digit.)
TEST_F(TwoDecks, ATappedCounterReportedReadyIsReadAndShown) {
  EXPECT_NE(LastLine(log, {"READY A counter=1"}), "");
  std::vector<long> taps;
  for (const measure::Event& e : measure::ReadEvents(a.events))
    if (e.text == "SCRIPT click 138") taps.push_back(e.t);
  ASSERT_EQ(taps.size(), 14u);
  double tapped = 0;
  for (size_t k = 5; k <= 12; ++k) tapped += 60000.0 * k / static_cast<double>(taps[k + 1] - taps[1]) / 8;
  const long code = CodeIn(log, {"BPM A counter=1"});
  std::printf("taps from %ld to %ld ms: %.2f BPM; counter 1 reads %.2f\n", taps[1], taps.back(), tapped, code / 100.0);
  EXPECT_NEAR(code / 100.0, tapped, 2.0);
  EXPECT_NEAR(Field(LastLine(log, {"STATE A"}), "c1="), code / 100.0, 0.005) << "the window shows what it read";
}

// What each deck played, placed in its track: the speed of its last steady
// run is what played after its last change took effect. B, matched,
// plays at A's playing tempo (each analysed tempo times the speed
// measured) within 0.05 %; A plays at normal speed until its drag, then at
// the speed its step gives.
TEST_F(TwoDecks, MatchedDecksPlayAtOneTempoWithinFiveHundredthsOfAPerCent) {
  ASSERT_GT(playedA.Frames(), kRate * 12);
  ASSERT_GT(playedB.Frames(), kRate * 10);
  const std::vector<measure::SteadyRun> runsA = measure::SteadyRuns(measure::PlaceInTrack(playedA, trackA), kRate);
  const std::vector<measure::SteadyRun> runsB = measure::SteadyRuns(measure::PlaceInTrack(playedB, trackB), kRate);
  ASSERT_GE(runsA.size(), 2u) << "A: a run before its drag and one after";
  ASSERT_GE(runsB.size(), 1u);
  const measure::SteadyRun& beforeDrag = runsA[runsA.size() - 2];
  const measure::SteadyRun& afterDrag = runsA.back();
  const measure::SteadyRun& matched = runsB.back();
  const double ownA = CodeIn(log, {"SEND A 1198"}) / 100.0, ownB = CodeIn(log, {"SEND B 1198"}) / 100.0;
  const double playingA = ownA * beforeDrag.speed, playingB = ownB * matched.speed;
  std::printf("A: %.7f for %.1f s (%d points), then %.7f for %.1f s; B matched: %.7f for %.1f s (%d points, "
              "spread %.3f frames)\n",
              beforeDrag.speed, (beforeDrag.toMs - beforeDrag.fromMs) / 1000, beforeDrag.anchors, afterDrag.speed,
              (afterDrag.toMs - afterDrag.fromMs) / 1000, matched.speed, (matched.toMs - matched.fromMs) / 1000,
              matched.anchors, matched.spreadFrames);
  std::printf("playing tempos: A %.4f BPM, B %.4f BPM, apart %.4f %%\n", playingA, playingB,
              100 * (playingB / playingA - 1));
  EXPECT_GE(beforeDrag.anchors, 8);
  EXPECT_GE(matched.anchors, 16) << "B's match is judged over 4 s or more of what it played after it";
  EXPECT_NEAR(beforeDrag.speed, 1.0, 1e-5);
  EXPECT_NEAR(afterDrag.speed, measure::StepForPitch(300) / 16384.0, 1e-5);
  EXPECT_NEAR(playingB / playingA, 1.0, 0.0005);
}

// How soon it is shown is a figure for the log (a poll or two on a quiet
// machine), not a verdict: a busy machine delays every poll.
TEST_F(TwoDecks, APitchChangeIsShownWithItsPlayingTempo) {
  std::printf("pitch +3.00 %% on A shown after %ld ms\n", pitchSeenAfterMs);
  EXPECT_GE(pitchSeenAfterMs, 0) << "the companion never showed A's new pitch";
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
  // A busy machine may poll the lead-in's 3 s only once.
  EXPECT_GE(quiet, 1);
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
  DeckRun a = MakeDeck(folder, "A", "play\nwait 1000\npause\nseek 10000\nlog parked\nwait 600000\nquit\n");
  DeckRun b = MakeDeck(folder, "B", "play\nwait 1000\npause\nseek 10100\nlog parked\nwait 600000\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pa(PlayerCommand(a, 0, {trackA}));
  // Decks are lettered as Link finds them: B's player starts once A is found.
  EXPECT_TRUE(WaitFor(log, "DECK A", kEventTimeoutMs)) << "Link never found deck A";
  e2e::Process pb(PlayerCommand(b, 280, {trackB}));
  ASSERT_TRUE(WaitFor(a.events, "LOG parked", kEventTimeoutMs));
  ASSERT_TRUE(WaitFor(b.events, "LOG parked", kEventTimeoutMs));
  // Both analyses (or the cache) landed: the meter shows a phase.
  std::string parked = WaitForPhase(log, {"pos=10000", "play=3"}, {"pos=10100", "play=3"}, 0, kEventTimeoutMs);
  ASSERT_FALSE(parked.empty()) << "no phase shown for the parked decks";
  if (latin) {
    EXPECT_NE(LastLine(log, {"TRACK", "b-caf\xC3\xA9.wav"}), "") << "decoded from code page 1252";
  }
  double ms = Field(parked, "phase=");
  std::printf("parked 100 ms apart: the meter reads %.2f ms\n", ms);
  EXPECT_NEAR(ms, 100.0, 15.0) << parked;

  // Both resumed (their hosts told back to back; a busy machine may run the
  // two a little apart): the meter reads how far apart they then play, as
  // this driver reads it from both hosts (A, B, A again), give or take the
  // time those reads took.
  std::vector<HWND> hosts;
  for (const char* deck : {"DECK A", "DECK B"}) {
    std::string line = LastLine(log, {deck});
    size_t at = line.find("host=0x");
    ASSERT_NE(at, std::string::npos);
    hosts.push_back(reinterpret_cast<HWND>(std::strtoul(line.c_str() + at + 7, nullptr, 16)));
  }
  const long resumedT = measure::NumberAfter(LastLine(log, {"STATE"}), "t=", 0);
  for (HWND h : hosts) SendMessageA(h, WM_COMMAND, 40046, 0);
  // A poll well after both resumed.
  std::string playing = WaitForPhase(log, {"play=1"}, {"play=1"}, resumedT + 1500, kEventTimeoutMs);
  ASSERT_FALSE(playing.empty()) << "no phase shown while both play";
  const DWORD readFrom = GetTickCount();
  const long a1 = OutputTime(hosts[0]), b1 = OutputTime(hosts[1]), a2 = OutputTime(hosts[0]);
  const double readMs = static_cast<double>(GetTickCount() - readFrom);
  const double beat = 60000.0 / kTempoA;
  double apart = std::fmod(b1 - (a1 + a2) / 2.0, beat);
  if (apart > beat / 2) apart -= beat;
  if (apart <= -beat / 2) apart += beat;
  double playingMs = Field(playing, "phase=");
  std::printf("playing %.1f ms apart (read in %.0f ms): the meter reads %.2f ms\n", apart, readMs, playingMs);
  EXPECT_NEAR(playingMs, apart, 15.0 + readMs) << playing;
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
  const std::string ownTempos = folder + "\\own-tempos", bTold = folder + "\\b-told", bDone = folder + "\\b-done";
  for (const std::string& f : {ownTempos, bTold, bDone}) DeleteFileA(f.c_str());
  // As the two decks above: each asks for its own tempo; once both have
  // theirs B asks for A's, and presses "=" once it has it; A plays on until
  // B is done. Every step waits for the answer it needs, not for a time.
  const std::string until = "wait_file " + std::to_string(kEventTimeoutMs) + " ";
  DeckRun a = MakeDeck(folder, "A", "play\nwait 1500\nrclick 139\n" + until + ownTempos + "\nlink 1399 0 2\n" + until +
                                        bDone + "\nquit\n");
  DeckRun b = MakeDeck(folder, "B", "play\nwait 1700\nrclick 139\n" + until + ownTempos + "\nlink 1399 0 2\nrclick 138\n" +
                                        until + bTold + "\nlink 1399 0 1\nclick 144\nlog matched\nwait 9000\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pa(PlayerCommand(a, 0, {trackA}));
  // Decks are lettered as Link finds them: B's player starts once A is found.
  EXPECT_TRUE(WaitFor(log, "DECK A", kEventTimeoutMs)) << "Link never found deck A";
  e2e::Process pb(PlayerCommand(b, 280, {trackB}));
  EXPECT_TRUE(WaitFor(log, "SEND A 1198", kEventTimeoutMs)) << "A's own tempo never went out";
  EXPECT_TRUE(WaitFor(log, "SEND B 1198", kEventTimeoutMs)) << "B's own tempo never went out";
  Signal(ownTempos);
  EXPECT_TRUE(WaitFor(log, "SEND B 1200", kEventTimeoutMs)) << "A's tempo never went to B";
  // B's kicks start kLeadMs in, and its recording is found in the track
  // from where it plays at its own speed: "=" waits until B has played a
  // second of them. (On a loaded machine B's player may start late enough
  // that a press timed from its start came in the silence, and then
  // nothing of the recording played at B's own speed.)
  EXPECT_TRUE(WaitForPosition(log, "B", kLeadMs + 1000, kEventTimeoutMs)) << "B never played past its lead-in";
  Signal(bTold);
  EXPECT_EQ(pb.Finish(kEventTimeoutMs), 0) << b.events;
  Signal(bDone);
  EXPECT_EQ(pa.Finish(kEventTimeoutMs), 0) << a.events;
  link.End();
  EXPECT_NE(LastLine(log, {"TRACK A", "deck_a.flac"}), "");
  EXPECT_NE(LastLine(log, {"TRACK B", "deck_b.m4a"}), "");
  EXPECT_NEAR(CodeIn(log, {"SEND A 1198"}), 12000, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1198"}), 12600, 1);
  EXPECT_NEAR(CodeIn(log, {"SEND B 1200"}), 12000, 1);
  // What each deck played, placed in the track as this process's reader
  // decodes it (the reader the players play through): B's last steady run
  // is what played after "=" took effect.
  Wav refA, refB, playedA, playedB;
  std::string error;
  ASSERT_TRUE(measure::ReadWav(trackA, &refA, &error)) << error;
  ASSERT_TRUE(measure::ReadWav(trackB, &refB, &error)) << error;
  ASSERT_TRUE(measure::ReadWav(a.played, &playedA, &error)) << error;
  ASSERT_TRUE(measure::ReadWav(b.played, &playedB, &error)) << error;
  const std::vector<measure::SteadyRun> runsA = measure::SteadyRuns(measure::PlaceInTrack(playedA, refA), kRate);
  const std::vector<measure::SteadyRun> runsB = measure::SteadyRuns(measure::PlaceInTrack(playedB, refB), kRate);
  ASSERT_GE(runsA.size(), 1u);
  ASSERT_GE(runsB.size(), 1u);
  const measure::SteadyRun& playing = runsA.back();
  const measure::SteadyRun& matched = runsB.back();
  const double playingA = CodeIn(log, {"SEND A 1198"}) / 100.0 * playing.speed;
  const double playingB = CodeIn(log, {"SEND B 1198"}) / 100.0 * matched.speed;
  std::printf("FLAC deck %.7f for %.1f s, M4A deck matched %.7f for %.1f s (%d points): %.4f and %.4f BPM\n",
              playing.speed, (playing.toMs - playing.fromMs) / 1000, matched.speed,
              (matched.toMs - matched.fromMs) / 1000, matched.anchors, playingA, playingB);
  EXPECT_NEAR(playing.speed, 1.0, 1e-5);
  EXPECT_GE(matched.anchors, 16) << "B's match is judged over 4 s or more of what it played after it";
  EXPECT_NEAR(playingB / playingA, 1.0, 0.0005);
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
  DeckRun b = MakeDeck(folder, "B", "play\nwait 2500\nrclick 139\nwait 1000\nlog closing\nwait 600000\nquit\n");
  // A asks for a track that is not there, then (after the storm) its own.
  DeckRun a = MakeDeck(folder, "A",
                       "select 1\nwait 2500\nrclick 139\nlog asked-gone\nwait 1000\nselect 0\nplay\n"
                       "log storm\nwait 6000\nrclick 139\nwait_file " + std::to_string(kEventTimeoutMs) + " " + folder +
                       "\\a-answered\nquit\n");
  e2e::Process link(LinkCommand(folder, "link.log"));
  e2e::Process pb(PlayerCommand(b, 280, {longTrack}));
  e2e::Process pa(PlayerCommand(a, 0, {track, missing}));
  HWND w = LinkWindow();
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(WaitFor(b.events, "LOG closing", kEventTimeoutMs));
  const std::string longDeck = LastLine(log, {"TRACK", "long.wav"});
  ASSERT_GT(longDeck.size(), 20u);
  const char closing = longDeck[longDeck.find("TRACK ") + 6];
  PostMessageA(w, WM_COMMAND, vlink::kCmdDeckBase + (closing - 'A') * vlink::kCmdDeckStride + vlink::kDeckAnalyse, 0);
  Sleep(100);
  pb.End();
  ASSERT_TRUE(WaitFor(a.events, "LOG storm", kEventTimeoutMs));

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
  // Every third id, but the octave's own (the range, a deck's ×2 and ÷2):
  // they change what is answered, by design, and are kept for next time.
  auto octave = [](int id) {
    const int action = (id - vlink::kCmdDeckBase) % vlink::kCmdDeckStride;
    return id == vlink::kCmdRange ||
           (id >= vlink::kCmdDeckBase && (action == vlink::kDeckDouble || action == vlink::kDeckHalve));
  };
  for (int id = 0; id < 400; id += 3)
    if (!octave(id)) PostMessageA(w, WM_COMMAND, id, 0);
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

  // A's script ends once its own tempo has come.
  EXPECT_TRUE(WaitFor(log, "SEND A 1198", kEventTimeoutMs)) << "A's own tempo never went out";
  Signal(folder + "\\a-answered");
  EXPECT_EQ(pa.Finish(kEventTimeoutMs), 0) << a.events;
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
