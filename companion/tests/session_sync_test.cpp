// The session's sync over the fake wire: what Link presses, on which deck,
// which host commands go to which player, and that a bend held is let go
// whenever Link loses sight of its deck.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "answers.h"
#include "deck_view.h"
#include "fake_wire.h"
#include "host/host_player.h"
#include "link/messages.h"
#include "session.h"

namespace vlink {
namespace {

using namespace veloriant::link;

constexpr std::uintptr_t kA = 0x101, kB = 0x202, kC = 0x303;
constexpr std::intptr_t kMatch = 144, kBendDownLarge = 125;
// B's beat period at 126 BPM, and where B stands a share of a beat from A's
// beat (A at 10000 ms, its 20th beat of 500 ms, first beat at 0).
constexpr double kPeriodB = 60000.0 / 126;
std::int32_t BAt(double beats) { return static_cast<std::int32_t>(kPeriodB * (20 + beats)); }

void Grid(Deck* d, double bpm) {
  TrackTempo t;
  t.ok = t.hasBeat = true;
  t.grid.bpm = bpm;
  t.grid.beatPeriodMs = 60000 / bpm;
  ApplyTempo(d, t);
}

// Three decks, all playing: A (the master) at 120 BPM, B and C at 126, each
// with a grid whose first beat is at 0. Names that open no file: the grids
// are the test's, not an analyser's.
class SyncSession : public ::testing::Test {
 public:
  void SetUp() override {
    s = Session();
    fake::Reset(&s);
    StartSession(&s, "", "");
    Add(kA, 0, "a.wav", 10000);
    Add(kB, 300, "b.wav", BAt(0.25)).counter2 = 126.01;
    Add(kC, 600, "c.wav", 5000).counter2 = 126.01;
    ScanDecks(&s);
    ASSERT_EQ(s.table.decks.size(), 3u);
    Grid(&s.table.decks[0], 120);
    Grid(&s.table.decks[1], 126);
    Grid(&s.table.decks[2], 126);
    Run(40);
  }
  fake::Panel& Add(std::uintptr_t panel, int x, const char* track, std::int32_t at) {
    fake::Panel p;
    p.panel = panel;
    p.host = panel + 0x10000;
    p.x = x;
    p.track = track;
    p.playState = 1;
    p.outputMs = at;
    fake::panels.push_back(p);
    return fake::panels.back();
  }
  fake::Panel& P(std::uintptr_t panel) { return *fake::Find(panel); }
  Deck& D(char letter) { return s.table.decks[static_cast<size_t>(letter - 'A')]; }
  // The window's timer for `ms` (its pitch reports come with the polls).
  void Run(std::uint32_t ms) {
    for (std::uint32_t t = 0; t < ms; t += 33) {
      fake::tick += 33;
      OnTick(&s);
    }
  }
  // B synced and holding "--" a quarter beat ahead of A.
  void Nudging() {
    OnCommand(&s, DeckCommand(1, kDeckSync));
    Run(700);
    ASSERT_EQ(P(kB).pushed, std::set<std::int32_t>{kBendDownLarge});
  }
  int HostCommands(std::uintptr_t panel) {
    const fake::Panel& p = P(panel);
    return static_cast<int>(fake::SendsTo(p.host, HostPlayer::kCommandMessage)) +
           static_cast<int>(std::count_if(fake::sent.begin(), fake::sent.end(), [&](const std::string& line) {
             char prefix[64];
             std::snprintf(prefix, sizeof prefix, "1024 to 0x%lx w=", static_cast<unsigned long>(p.host));
             return line.rfind(prefix, 0) == 0 && line.find(" l=106") != std::string::npos;
           }));
  }

  Session s;
};

TEST_F(SyncSession, SyncPressesOnlyTheDeckAskedAndLetsGoOnceInPhase) {
  P(kB).counter2 = 0;  // never asked for: "=" would match against nothing
  OnCommand(&s, DeckCommand(1, kDeckSync));
  const int own = fake::First({"SEND B 1198 code=12600 own tempo for the match"});
  EXPECT_GE(own, 0) << "counter 2 to B's own tempo";
  EXPECT_GT(fake::First({"SEND B 1200 code=12000 sync"}), own) << "counter 1 to A's playing tempo";
  EXPECT_EQ(P(kB).commands, std::vector<std::uintptr_t>{kMatch}) << "then \"=\"";
  EXPECT_EQ(P(kB).pitch, -476);
  EXPECT_EQ(SyncStatus(D('B').sync), "matching tempo");

  // The pitch B reports after "=" (with the next poll): the beats, a
  // quarter beat ahead, are pulled back with the large bend down.
  Run(700);
  EXPECT_EQ(P(kB).pushed, std::set<std::int32_t>{kBendDownLarge});
  EXPECT_EQ(SyncStatus(D('B').sync).rfind("nudging +12", 0), 0u) << SyncStatus(D('B').sync);
  EXPECT_GE(fake::First({"HOLD B 125"}), 0);

  // In phase, a hair behind the mark the bend closes toward: let go.
  P(kB).outputMs = BAt(0) - 1;
  Run(40);
  EXPECT_TRUE(P(kB).pushed.empty());
  EXPECT_EQ(SyncStatus(D('B').sync), "in phase");
  EXPECT_GE(fake::First({"RELEASE B 125"}), 0);

  // Nothing of it reached A or C: no counter, no button, no host command.
  for (std::uintptr_t other : {kA, kC}) {
    SCOPED_TRACE(other);
    EXPECT_EQ(fake::SendsTo(other, MSG_LINK_SET_BPM1), 0);
    EXPECT_TRUE(P(other).commands.empty());
    EXPECT_TRUE(P(other).pushed.empty());
    EXPECT_EQ(HostCommands(other), 0);
    for (const std::string& line : fake::sent) {
      char mark[48];
      std::snprintf(mark, sizeof mark, "of 0x%lx ", static_cast<unsigned long>(other));
      EXPECT_EQ(line.find(mark), std::string::npos) << line;
    }
  }
  EXPECT_EQ(HostCommands(kB), 0) << "a playing deck's sync is the bends' alone";

  // Synced again: counter 2 already holds the tempo, and is left alone.
  OnCommand(&s, DeckCommand(1, kDeckSync));
  EXPECT_EQ(fake::SendsTo(kB, MSG_LINK_SET_BPM2), 1);
  EXPECT_EQ(fake::SendsTo(kB, MSG_LINK_SET_BPM1), 2);
}

TEST_F(SyncSession, ABendHeldIsLetGoWheneverLinkLosesSightOfItsDeck) {
  struct Case {
    const char* what;
    void (*lose)(SyncSession*);
    const char* why;
  } cases[] = {
      {"its panel is no longer found", [](SyncSession* t) { t->P(kB).listed = false; t->Run(600); },
       "the deck went"},
      {"its panel stops answering", [](SyncSession* t) { t->P(kB).hung = true; t->Run(40 + kQuietMs + kPollMs); },
       "the deck stopped answering"},
      {"Link closes", [](SyncSession* t) { LetGoOfAll(&t->s, "Link closes"); }, "Link closes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    Nudging();
    c.lose(this);
    EXPECT_TRUE(P(kB).pushed.empty());
    EXPECT_GE(fake::First({"ABANDON B: ", c.why}), 0);
    EXPECT_GE(fake::First({"RELEASE B 125"}), 0);
    EXPECT_TRUE(P(kA).pushed.empty());
    EXPECT_TRUE(P(kC).pushed.empty());
  }
  // A stuck panel: its first missed reading lets go of the bend (the
  // release waits in its queue), and the sync ends once a request with the
  // panel's whole time-out has gone unanswered.
  EXPECT_EQ(P(kB).releasesPosted, 0);
  SetUp();
  Nudging();
  P(kB).hung = true;
  Run(40);
  EXPECT_EQ(P(kB).releasesPosted, 1);
  EXPECT_TRUE(P(kB).pushed.empty());
  EXPECT_EQ(fake::First({"ABANDON B"}), -1);
  Run(kQuietMs + kPollMs);
  EXPECT_GE(fake::First({"ABANDON B: the deck stopped answering"}), 0);
  EXPECT_EQ(D('B').sync.stage, SyncStage::kIdle);

  // A reading missed once, by a busy player: the bend is let go, the sync
  // goes on once the readings are back.
  SetUp();
  Nudging();
  P(kB).hung = true;
  Run(40);
  P(kB).hung = false;
  EXPECT_TRUE(P(kB).pushed.empty());
  Run(kQuietMs + 100);
  EXPECT_EQ(P(kB).pushed, std::set<std::int32_t>{kBendDownLarge});
  EXPECT_EQ(fake::First({"ABANDON B"}), -1);
}

TEST_F(SyncSession, PlayInPhaseJumpsAndResumesOnlyTheDecksOwnPausedPlayer) {
  P(kB).playState = 3;
  P(kB).outputMs = 4000;
  Run(40);
  OnCommand(&s, DeckCommand(1, kDeckPlayInPhase));
  EXPECT_GE(fake::First({"SEND B 1200 code=12000 sync"}), 0);
  const int jump = fake::First({"JUMP B to "}), resume = fake::First({"RESUME B"});
  ASSERT_GE(jump, 0);
  EXPECT_GT(resume, jump);
  EXPECT_EQ(P(kB).playState, 1) << "resumed";
  EXPECT_EQ(P(kB).commands, (std::vector<std::uintptr_t>{kMatch, HostPlayer::WINAMP_BUTTON3}));
  // Started on A's beat phase (A stands on a beat): a whole number of B's
  // beats from its first, near where it was parked.
  const double beats = P(kB).outputMs / kPeriodB;
  EXPECT_NEAR(beats, std::round(beats), 0.01);
  EXPECT_NEAR(P(kB).outputMs, 4000, kPeriodB / 2 + 1);
  EXPECT_EQ(HostCommands(kA) + HostCommands(kC), 0);
  EXPECT_EQ(SyncStatus(D('B').sync), "starting in phase");

  // A deck already playing is neither jumped nor resumed.
  OnCommand(&s, DeckCommand(2, kDeckPlayInPhase));
  EXPECT_EQ(HostCommands(kC), 0);
  EXPECT_EQ(SyncStatus(D('C').sync), "play in phase: the deck is not paused");

  // Nor one the DJ set playing since the last reading: the fresh reading
  // before the jump refuses it.
  SetUp();
  P(kB).playState = 3;
  Run(40);
  P(kB).playState = 1;
  OnCommand(&s, DeckCommand(1, kDeckPlayInPhase));
  EXPECT_GE(fake::First({"REFUSED B jump: the deck is not paused (play=1)"}), 0);
  EXPECT_EQ(HostCommands(kB), 0);
  EXPECT_EQ(P(kB).playState, 1);
  EXPECT_EQ(D('B').sync.stage, SyncStage::kIdle);
}

TEST_F(SyncSession, ALockedDeckFollowsTheMastersPitchAndDropsTheLockWhenTheDJMovesItsOwn) {
  OnCommand(&s, DeckCommand(1, kDeckLock));
  EXPECT_TRUE(D('B').sync.locked);
  Run(700);
  P(kB).outputMs = BAt(0) - 1;
  Run(40);
  EXPECT_EQ(D('B').sync.stage, SyncStage::kWatching);
  EXPECT_EQ(SyncStatus(D('B').sync).rfind("locked", 0), 0u);
  EXPECT_TRUE(P(kB).pushed.empty());

  // A's pitch moves: within a poll B's counter 1 and "=" again.
  const int before = fake::SendsTo(kB, MSG_LINK_SET_BPM1);
  P(kA).pitch = 200;
  Run(540);
  EXPECT_EQ(fake::SendsTo(kB, MSG_LINK_SET_BPM1), before + 1);
  EXPECT_GE(fake::First({"SEND B 1200 code=12240 sync"}), 0);
  EXPECT_EQ(std::count(P(kB).commands.begin(), P(kB).commands.end(), kMatch), 2);
  EXPECT_TRUE(D('B').sync.locked);

  // The DJ's own hand on B's pitch: the lock is dropped, and shown so.
  Run(700);
  P(kB).pitch += 50;
  Run(540);
  EXPECT_FALSE(D('B').sync.locked);
  EXPECT_TRUE(P(kB).pushed.empty());
  WindowView v = ViewOf(&s.table, true, fake::tick);
  EXPECT_EQ(v.decks[1].sync, "lock dropped: pitch moved on the deck");
  EXPECT_EQ(v.decks[1].syncTone, Tone::kWarn);
  EXPECT_EQ(v.decks[1].buttons[kDeckLock], "lock");
  EXPECT_FALSE(v.decks[1].lit[kDeckLock]);
}

TEST_F(SyncSession, TheMasterSyncsToNoneAndAMasterChangeEndsASync) {
  OnCommand(&s, DeckCommand(0, kDeckSync));
  EXPECT_GE(fake::First({"SYNC A refused: the master syncs to no other deck"}), 0);
  EXPECT_EQ(fake::SendsTo(kA, MSG_LINK_SET_BPM1), 0);
  EXPECT_TRUE(P(kA).commands.empty());

  Nudging();
  OnCommand(&s, DeckCommand(2, kDeckMaster));
  Run(40);
  EXPECT_TRUE(P(kB).pushed.empty());
  EXPECT_GE(fake::First({"ABANDON B: the master changed"}), 0);
  EXPECT_TRUE(P(kC).pushed.empty());
}

TEST_F(SyncSession, KeysSelectADeckAndPressItsActions) {
  EXPECT_EQ(Selected(&s)->letter, 'B') << "the first deck that is not the master";
  EXPECT_TRUE(OnKey(&s, 'c'));
  EXPECT_EQ(Selected(&s)->letter, 'C');
  EXPECT_TRUE(OnKey(&s, 'S'));
  EXPECT_EQ(fake::SendsTo(kC, MSG_LINK_SET_BPM1), 1);
  EXPECT_EQ(fake::SendsTo(kB, MSG_LINK_SET_BPM1), 0);
  EXPECT_TRUE(OnKey(&s, 'l'));
  EXPECT_TRUE(D('C').sync.locked);
  EXPECT_TRUE(OnKey(&s, 'L'));
  EXPECT_FALSE(D('C').sync.locked);
  EXPECT_TRUE(OnKey(&s, 'T'));
  EXPECT_GE(fake::First({"SYNC to A"}), 0);
  EXPECT_TRUE(OnKey(&s, 'O'));
  EXPECT_FALSE(s.settings.fold);
  EXPECT_FALSE(OnKey(&s, 'Z'));
  EXPECT_FALSE(OnKey(&s, 'D')) << "no deck D";
  EXPECT_TRUE(OnKey(&s, 'M'));
  EXPECT_EQ(Master(&s.table)->letter, 'C');

  WindowView v = ViewOf(&s.table, true, fake::tick, Selected(&s)->id);
  EXPECT_TRUE(v.decks[2].selected);
  EXPECT_FALSE(v.decks[1].selected);
  EXPECT_EQ(v.decks[1].buttons[kDeckSync], "sync");
  EXPECT_EQ(v.decks[1].buttons[kDeckPlayInPhase], "play in phase");
  EXPECT_EQ(v.decks[1].buttons[kDeckLock], "lock");
}

}  // namespace
}  // namespace vlink
