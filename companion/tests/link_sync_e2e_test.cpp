// End to end, Link's sync: two stand-in players with the real plug-in, each
// playing a generated track whose beats are known (a kick on every beat from
// kLeadMs on), and veloriant-link.exe beside them under Wine. This driver
// sets the decks a share of a beat apart (seeking deck B), presses Link's
// deck buttons by their WM_COMMAND ids and measures the phase itself: both
// players' output times read at one instant (three reads each, interleaved,
// the medians) mapped through each track's true grid — not through Link's
// analysis, so an error in Link's grid shows.
//
// SyncE2e runs in `make test`: a sync from a quarter beat, and Link closed
// and killed mid-nudge. SyncCurves is the long battery (`make sync-curves`):
// the phase against time for each case, written as TSV files beside the
// driver (or into SYNC_CURVES_OUT) for the plots.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "commands.h"
#include "link/messages.h"
#include "measure.h"
#include "session.h"

namespace {

constexpr double kLeadMs = 2000;
constexpr double kTempoA = 120.0;  // the master
constexpr double kTempoB = 126.0;  // matched to A: about -4.76 %
constexpr double kPeriodA = 60000 / kTempoA;
constexpr double kPeriodB = 60000 / kTempoB;
// Generous bounds for a busy machine: the analyses, the first sync.
constexpr DWORD kStartMs = 60000;

std::string WinPath(std::string path) {
  if (path.size() > 1 && path[1] == ':') return path;
  std::replace(path.begin(), path.end(), '/', '\\');
  return "Z:" + path;
}
std::string Q(const std::string& s) { return "\"" + s + "\""; }

// A log file read as it grows: each look reads only what was added.
struct Tail {
  std::string path, text;
  void Read() {
    std::ifstream f(path, std::ios::binary);
    if (!f) return;
    f.seekg(static_cast<std::streamoff>(text.size()));
    text.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  // Where the log ends now: the waits below look only after it.
  size_t Mark() {
    Read();
    return text.size();
  }
  bool Has(const std::string& what, size_t from = 0) {
    Read();
    return text.find(what, from) != std::string::npos;
  }
  // Waits (ten looks a second) for `what` after `from`.
  bool WaitFor(const std::string& what, DWORD ms, size_t from = 0) {
    const DWORD start = GetTickCount();
    while (!Has(what, from)) {
      if (GetTickCount() - start > ms) return false;
      Sleep(100);
    }
    return true;
  }
  std::string LineWith(const std::string& what) {
    Read();
    size_t at = text.rfind(what);
    if (at == std::string::npos) return "";
    size_t end = text.find('\n', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
  }
};

HWND HandleAfter(const std::string& line, const std::string& key) {
  size_t at = line.find(key);
  return at == std::string::npos ? nullptr
                                 : reinterpret_cast<HWND>(std::strtoul(line.c_str() + at + key.size(), nullptr, 16));
}

// One time-phase sample: ms since the press, the phase in ms at A's beat.
struct Sample {
  double t, ms;
};

// The two players and Link, started once for a suite.
struct Rig {
  std::string folder;
  Tail link;
  std::unique_ptr<e2e::Process> linkProcess, playerA, playerB;
  HWND window = nullptr, hostA = nullptr, hostB = nullptr, panelA = nullptr, panelB = nullptr;
  int links = 0;
  char la = 'A', lb = 'B';
  int rowB = 1;

  void Start(const std::string& name, double seconds) {
    folder = e2e::TestFolder(name);
    DeleteFileA((folder + "\\cache.txt").c_str());
    measure::WriteWav(folder + "\\a.wav", measure::KickTrack(kTempoA, seconds, kLeadMs, 11));
    measure::WriteWav(folder + "\\b.wav", measure::KickTrack(kTempoB, seconds, kLeadMs, 12));
    for (const char* deck : {"A", "B"}) {
      const std::string d = folder + "\\" + deck;
      CreateDirectoryA(d.c_str(), nullptr);
      CopyFileA((folder + "\\dsp_veloriant.dll").c_str(), (d + "\\dsp_veloriant.dll").c_str(), FALSE);
      std::ofstream(d + "\\script.txt") << "play\nlog playing\nwait " << static_cast<long>(seconds * 1000)
                                         << "\nquit\n";
    }
    // Both panels up before Link looks: found in one search, they are
    // lettered left to right, A the master.
    playerA = std::make_unique<e2e::Process>(Player("A", 0));
    playerB = std::make_unique<e2e::Process>(Player("B", 280));
    for (const char* deck : {"A", "B"}) {
      Tail events{folder + "\\" + deck + "\\events.log", ""};
      ASSERT_TRUE(events.WaitFor("LOG playing", kStartMs)) << deck << " does not play";
    }
    StartLink();
    ASSERT_NO_FATAL_FAILURE(Identify());
    ASSERT_TRUE(link.WaitFor("ANALYSED A", kStartMs));
    ASSERT_TRUE(link.WaitFor("ANALYSED B", kStartMs));
    std::printf("Link's grids: %s | %s\n", link.LineWith("ANALYSED A").c_str(), link.LineWith("ANALYSED B").c_str());
  }
  // Started, and B's tempo matched to A's by a first sync (which brings
  // its beats along too).
  void StartSynced(const std::string& name, double seconds) {
    ASSERT_NO_FATAL_FAILURE(Start(name, seconds));
    const size_t mark = link.Mark();
    Press(vlink::kDeckSync);
    EXPECT_TRUE(link.WaitFor(B("STEP", " idle"), kStartMs, mark)) << "the first sync did not end";
  }
  std::string Player(const char* deck, int x) {
    const std::string d = folder + "\\" + deck;
    return Q(WinPath(VELORIANT_PLAYER)) + " --plugin " + Q(d + "\\dsp_veloriant.dll") + " --pos " +
           std::to_string(x) + " 0 --script " + Q(d + "\\script.txt") + " --log " + Q(d + "\\events.log") + " " +
           Q(folder + (deck[0] == 'A' ? "\\a.wav" : "\\b.wav"));
  }
  // Which of Link's decks is which player (its letters go by where and
  // when it found the panels), with player A made the master.
  void Identify() {
    ASSERT_TRUE(link.WaitFor("DECK B", kStartMs)) << "Link found no second deck";
    ASSERT_TRUE(link.WaitFor("TRACK A", kStartMs));
    ASSERT_TRUE(link.WaitFor("TRACK B", kStartMs));
    la = link.LineWith("TRACK A").find("a.wav") != std::string::npos ? 'A' : 'B';
    lb = la == 'A' ? 'B' : 'A';
    hostA = HandleAfter(link.LineWith(A("DECK")), "host=0x");
    hostB = HandleAfter(link.LineWith(B("DECK")), "host=0x");
    panelA = HandleAfter(link.LineWith(A("DECK")), "panel=0x");
    panelB = HandleAfter(link.LineWith(B("DECK")), "panel=0x");
    rowB = lb - 'A';
    if (la != 'A') {
      Press(vlink::kDeckMaster, la - 'A');
      ASSERT_TRUE(link.WaitFor(A("MASTER"), kStartMs));
    }
  }
  // A log word with player A's or player B's deck letter.
  std::string A(const std::string& word, const std::string& rest = "") const { return word + " " + la + rest; }
  std::string B(const std::string& word, const std::string& rest = "") const { return word + " " + lb + rest; }

  void StartLink() {
    const std::string log = folder + "\\link" + std::to_string(++links) + ".log";
    link = Tail{log, ""};
    linkProcess = std::make_unique<e2e::Process>(Q(WinPath(VELORIANT_LINK)) + " --pos 560 0 --log " + Q(log) +
                                                 " --cache " + Q(folder + "\\cache.txt"));
    window = nullptr;
    // Link's window by its class and title (the stand-in companion's has
    // the class too, but does not run here).
    for (int i = 0; i < 200 && window == nullptr; ++i) {
      window = FindWindowA(veloriant::link::kWindowClass, "Veloriant Link");
      if (window == nullptr) Sleep(50);
    }
    ASSERT_NE(window, nullptr);
  }
  void Press(int action, int row = -1) {
    PostMessageA(window, WM_COMMAND, vlink::DeckCommand(row < 0 ? rowB : row, action), 0);
  }

  static double Out(HWND host) {
    DWORD_PTR r = 0;
    SendMessageTimeoutA(host, WM_USER, 0, 105, SMTO_NORMAL, 2000, &r);
    return static_cast<double>(static_cast<std::int32_t>(r));
  }
  static double NowMs() {
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return c.QuadPart * 1000.0 / f.QuadPart;
  }
  // The true phase of B to A, in ms at A's playing beat (A plays at 0 %
  // unless a test moves it: `speedA`), > 0 when B is ahead. Three pairs of
  // reads, A then B, each B carried back to its A's instant at B's matched
  // speed, and the median of the three: a read a block ahead drops out. A
  // set of reads this driver was held up in (a busy machine) is taken again:
  // a read of B late by some ms would show as that much phase.
  double PhaseMs(double speedA = 1.0) const {
    double phases[3] = {0, 0, 0};
    for (int attempt = 0; attempt < 20; ++attempt) {
      const double first = NowMs();
      for (double& phase : phases) {
        const double ta = NowMs(), a = Out(hostA), tb = NowMs(), b = Out(hostB), after = NowMs();
        const double bAtA = b - ((tb + after) / 2 - (ta + tb) / 2) * (kTempoA / kTempoB);
        double d = (bAtA - kLeadMs) / kPeriodB - (a - kLeadMs) / kPeriodA;
        d -= std::floor(d + 0.5);
        phase = d * kPeriodA / speedA;
      }
      if (NowMs() - first < 3) break;
    }
    std::sort(phases, phases + 3);
    return phases[1];
  }
  // Seeks B so that it stands `beats` from A (ahead when > 0); returns the
  // offset measured after the seek has settled, in beats.
  double SetOffset(double beats) {
    double measured = 0;
    // Each try corrects by what the last one missed; a busy machine may
    // land a jump late more than once.
    for (int tries = 0; tries < 8; ++tries) {
      const double a = Out(hostA), b = Out(hostB);
      double beatsA = (a - kLeadMs) / kPeriodA, beatsB = (b - kLeadMs) / kPeriodB;
      double correction = tries == 0 ? 0 : beats - measured;
      double target = kLeadMs + (std::floor(beatsB) + (beatsA - std::floor(beatsA)) + beats + correction) * kPeriodB;
      DWORD_PTR r = 0;
      SendMessageTimeoutA(hostB, WM_USER, static_cast<WPARAM>(std::lround(target)), 106, SMTO_NORMAL, 2000, &r);
      Sleep(800);
      measured = PhaseMs() / kPeriodA;
      if (std::fabs(measured - beats) < 0.02) break;
    }
    return measured;
  }
  bool Pushed(HWND panel, int id) const {
    DWORD_PTR r = 0;
    SendMessageTimeoutA(GetDlgItem(panel, id), BM_GETSTATE, 0, 0, SMTO_NORMAL, 2000, &r);
    return (r & BST_PUSHED) != 0;
  }
  bool AnyBendPushed(HWND panel) const {
    for (int id : {121, 124, 125, 126})
      if (Pushed(panel, id)) return true;
    return false;
  }
  // Samples the phase every 50 ms for `ms`, from now (t = 0).
  std::vector<Sample> Record(DWORD ms, double speedA = 1.0) const {
    std::vector<Sample> out;
    const double start = GetTickCount();
    for (;;) {
      const double t = GetTickCount() - start;
      if (t > ms) break;
      out.push_back({t, PhaseMs(speedA)});
      Sleep(50);
    }
    return out;
  }
  void End() {
    if (linkProcess) linkProcess->End();
    if (playerA) playerA->End();
    if (playerB) playerB->End();
  }
};

// The first time from which the phase stays under `ms` to the end; -1 when
// it never does.
double SettledAt(const std::vector<Sample>& s, double ms) {
  double at = -1;
  for (const Sample& x : s) {
    if (std::fabs(x.ms) >= ms) at = -1;
    else if (at < 0) at = x.t;
  }
  return at;
}

void WriteCurve(const std::string& name, const std::vector<Sample>& s, const std::string& comment) {
  const char* dir = std::getenv("SYNC_CURVES_OUT");
  const std::string path = std::string(dir != nullptr ? dir : ".") + "\\" + name + ".tsv";
  std::ofstream f(path);
  f << "# " << comment << "\n# t_s\tphase_ms\n";
  for (const Sample& x : s) f << x.t / 1000 << "\t" << x.ms << "\n";
  std::printf("curve %s: %zu samples -> %s\n", name.c_str(), s.size(), path.c_str());
}

// Under make sync-curves a watcher beside the display takes a screenshot of
// it on request: the driver leaves shot-NAME.request in SYNC_CURVES_OUT and
// waits (a little) for shot-NAME.done.
void Screenshot(const std::string& name) {
  const char* dir = std::getenv("SYNC_CURVES_OUT");
  if (dir == nullptr) return;
  const std::string base = std::string(dir) + "\\shot-" + name;
  std::ofstream(base + ".request") << name << "\n";
  for (int i = 0; i < 100 && GetFileAttributesA((base + ".done").c_str()) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(100);
}

// Syncs B from `beats` apart and records the phase for `ms`.
std::vector<Sample> SyncFrom(Rig& rig, double beats, DWORD ms, double* startBeats) {
  *startBeats = rig.SetOffset(beats);
  rig.Press(vlink::kDeckSync);
  return rig.Record(ms);
}

// ---- in make test --------------------------------------------------------

struct SyncE2e : ::testing::Test {
  static Rig rig;
  static void SetUpTestSuite() {
    rig.StartSynced("link-sync", 120);
  }
  static void TearDownTestSuite() { rig.End(); }
};
Rig SyncE2e::rig;

// How soon the beats meet is the curves' business (make sync-curves holds
// it to its goal); here the sync must end, in phase, however busy the
// machine: the phase is recorded until B's sync says it is done (a
// generous time-out), then a little longer.
TEST_F(SyncE2e, FromAQuarterBeatTheBeatsEndUnderFiveMs) {
  ASSERT_NE(rig.hostB, nullptr);
  const size_t mark = rig.link.Mark();
  const double start = rig.SetOffset(0.25);
  rig.Press(vlink::kDeckSync);
  std::vector<Sample> s;
  const DWORD from = GetTickCount();
  DWORD idleAt = 0;
  bool idle = false;
  for (;;) {
    const DWORD t = GetTickCount() - from;
    if (!idle && rig.link.Has(rig.B("STEP", " idle"), mark)) {
      idle = true;
      idleAt = t;
    }
    if ((idle && t > idleAt + 1500) || t > 120000) break;
    s.push_back({static_cast<double>(t), rig.PhaseMs()});
    Sleep(50);
  }
  ASSERT_TRUE(idle) << "the sync did not end within 120 s";
  ASSERT_FALSE(s.empty());
  const double settled = SettledAt(s, 5);
  std::printf("from %+.3f beat: the sync ended after %.1f s, under 5 ms from %.1f s on; at the end %+.2f ms\n",
              start, idleAt / 1000.0, settled / 1000, s.back().ms);
  WriteCurve("quick-sync-0.25", s, "sync from a quarter beat");
  // Setting the offset up is this driver's own jump, which a busy machine
  // may land late: what is judged is that the sync closes it, from an
  // offset well away from in phase and short of the half beat where the
  // shorter way round turns.
  EXPECT_GT(start, 0.1);
  EXPECT_LT(start, 0.45);
  EXPECT_GE(settled, 0);
  EXPECT_LT(std::fabs(s.back().ms), 5);
  EXPECT_FALSE(rig.AnyBendPushed(rig.panelB)) << "the bend is let go once in phase";
  EXPECT_FALSE(rig.AnyBendPushed(rig.panelA));
  EXPECT_FALSE(rig.link.Has(rig.A("HOLD"))) << "nothing pressed on the master";
}

// Closed mid-nudge, Link lets go of the bend it holds. Killed outright it
// runs no code: the bend stays held, and one click of the DJ on the lit
// button clears it (the button's own click ends its pushed state).
TEST_F(SyncE2e, ClosedMidNudgeLinkLetsGoAndKilledTheDJsClickDoes) {
  ASSERT_NE(rig.panelB, nullptr);
  for (bool kill : {false, true}) {
    SCOPED_TRACE(kill ? "killed" : "closed");
    rig.SetOffset(0.45);
    const size_t mark = rig.link.Mark();
    rig.Press(vlink::kDeckSync);
    ASSERT_TRUE(rig.link.WaitFor(rig.B("HOLD", " "), kStartMs, mark)) << "no nudge";
    const int bend = std::atoi(rig.link.text.c_str() + rig.link.text.find(rig.B("HOLD", " "), mark) + 7);
    Sleep(300);
    ASSERT_TRUE(rig.Pushed(rig.panelB, bend)) << bend;
    if (!kill) {
      PostMessageA(rig.window, WM_CLOSE, 0, 0);
      EXPECT_EQ(rig.linkProcess->Finish(kStartMs), 0);
      EXPECT_TRUE(rig.link.Has(rig.B("ABANDON", ": Link closes"), mark));
      EXPECT_TRUE(rig.link.Has(rig.B("RELEASE", " ") + std::to_string(bend), mark));
      EXPECT_FALSE(rig.AnyBendPushed(rig.panelB));
    } else {
      rig.linkProcess->End();
      EXPECT_TRUE(rig.Pushed(rig.panelB, bend)) << "a killed Link let go?";
      HWND button = GetDlgItem(rig.panelB, bend);
      SendMessageA(button, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
      SendMessageA(button, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
      EXPECT_FALSE(rig.AnyBendPushed(rig.panelB));
    }
    EXPECT_FALSE(rig.AnyBendPushed(rig.panelA));
    rig.StartLink();
    ASSERT_NO_FATAL_FAILURE(rig.Identify());
    ASSERT_TRUE(rig.link.WaitFor("CACHED A", kStartMs));
    ASSERT_TRUE(rig.link.WaitFor("CACHED B", kStartMs));
  }
}

// ---- the long battery: make sync-curves ------------------------------------

struct SyncCurves : ::testing::Test {
  static Rig rig;
  static void SetUpTestSuite() {
    rig.StartSynced("link-sync-curves", 400);
  }
  static void TearDownTestSuite() { rig.End(); }
};
Rig SyncCurves::rig;

TEST_F(SyncCurves, SyncFromATenthAQuarterAndNearlyHalfABeat) {
  struct Case {
    const char* name;
    double beats;
    DWORD withinMs;
  };
  for (Case c : {Case{"from-0.10", 0.10, 15000}, Case{"from-0.25", 0.25, 15000}, Case{"from-0.45", 0.45, 20000},
                 Case{"from-minus-0.25", -0.25, 15000}}) {
    SCOPED_TRACE(c.name);
    double start = 0;
    if (c.beats == 0.25) {
      // The window while it nudges, as a user sees it.
      rig.SetOffset(c.beats);
      const size_t mark = rig.link.Mark();
      rig.Press(vlink::kDeckSync);
      if (rig.link.WaitFor(rig.B("HOLD", " "), 5000, mark)) Sleep(1500), Screenshot("nudging");
      rig.link.WaitFor(rig.B("STEP", " idle"), 30000, mark);
    }
    std::vector<Sample> s = SyncFrom(rig, c.beats, c.withinMs + 8000, &start);
    const double settled = SettledAt(s, 5);
    double worstAfter = 0;
    for (const Sample& x : s)
      if (settled >= 0 && x.t >= settled) worstAfter = std::max(worstAfter, std::fabs(x.ms));
    char comment[160];
    std::snprintf(comment, sizeof comment, "sync from %+.3f beat: under 5 ms from %.2f s on, worst after %.2f ms",
                  start, settled / 1000, worstAfter);
    std::printf("%s\n", comment);
    WriteCurve(c.name, s, comment);
    EXPECT_GE(settled, 0);
    EXPECT_LE(settled, c.withinMs);
  }
}

TEST_F(SyncCurves, PlayInPhase) {
  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    DWORD_PTR r = 0;
    SendMessageTimeoutA(rig.hostB, WM_COMMAND, 40046, 0, SMTO_NORMAL, 2000, &r);  // the DJ pauses B
    Sleep(1500 + 700 * run);
    const size_t mark = rig.link.Mark();
    rig.Press(vlink::kDeckPlayInPhase);
    ASSERT_TRUE(rig.link.WaitFor(rig.B("RESUME"), 5000, mark));
    std::vector<Sample> s = rig.Record(6000);
    double worstAfterSecond = 0;
    for (const Sample& x : s)
      if (x.t >= 1000) worstAfterSecond = std::max(worstAfterSecond, std::fabs(x.ms));
    const double settled = SettledAt(s, 5);
    char comment[160];
    std::snprintf(comment, sizeof comment,
                  "play in phase: first %+.2f ms, worst from 1 s on %.2f ms, under 5 ms from %.2f s on", s[0].ms,
                  worstAfterSecond, settled / 1000);
    std::printf("%s\n", comment);
    WriteCurve("play-in-phase-" + std::to_string(run + 1), s, comment);
    EXPECT_LT(worstAfterSecond, 10);
    EXPECT_GE(settled, 0);
    EXPECT_TRUE(rig.link.Has(rig.B("STEP", " idle"), mark));
  }
}

TEST_F(SyncCurves, LockedWhileTheMasterMovesTwoPerCentInFineSteps) {
  const size_t mark = rig.link.Mark();
  rig.Press(vlink::kDeckLock);
  ASSERT_TRUE(rig.link.WaitFor(rig.B("STEP", " watching"), 30000, mark));
  Sleep(1000);
  Screenshot("locked");
  // Twelve steps 5 s apart: up to about +2 %, down to about -2 %, back to
  // 0; each step is seven clicks of A's ">>" or "<<" (about 0.09 % each) a
  // DJ's quick succession apart.
  std::vector<Sample> all;
  std::vector<double> peaks, settles;
  double t0 = GetTickCount();
  const int up = 130, down = 129;
  const int steps[] = {up, up, up, down, down, down, down, down, down, up, up, up};
  for (int step : steps) {
    for (int i = 0; i < 7; ++i) {
      DWORD_PTR r = 0;
      SendMessageTimeoutA(rig.panelA, WM_COMMAND, static_cast<WPARAM>(step), 0, SMTO_NORMAL, 2000, &r);
      Sleep(30);
    }
    const double changed = GetTickCount() - t0;
    std::vector<Sample> s = rig.Record(5000);
    double peak = 0;
    for (Sample& x : s) {
      x.t += changed;
      peak = std::max(peak, std::fabs(x.ms));
    }
    double settled = SettledAt(s, 5);
    peaks.push_back(peak);
    settles.push_back(settled < 0 ? -1 : settled - changed);
    all.insert(all.end(), s.begin(), s.end());
  }
  const double worst = *std::max_element(peaks.begin(), peaks.end());
  const double slowest = *std::max_element(settles.begin(), settles.end());
  const bool everySettled = std::find(settles.begin(), settles.end(), -1.0) == settles.end();
  char comment[200];
  std::snprintf(comment, sizeof comment, "locked, master moved in 12 steps of ~0.65 %%: worst %.2f ms, slowest "
                "back under 5 ms %.2f s after its change%s", worst, slowest / 1000, everySettled ? "" : " (one never)");
  std::printf("%s\n", comment);
  WriteCurve("locked-master-moves", all, comment);
  EXPECT_LT(worst, 15);
  EXPECT_TRUE(everySettled);
  EXPECT_LE(slowest, 5000);
  EXPECT_FALSE(rig.link.Has("lock dropped", mark));
}

}  // namespace
