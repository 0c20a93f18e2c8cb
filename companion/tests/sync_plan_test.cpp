#include "sync_plan.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>

#include "deck_table.h"
#include "tempo_math.h"

namespace vlink {
namespace {

constexpr std::int32_t kMinus = 121, kPlus = 124, kMinusMinus = 125, kPlusPlus = 126, kMatch = 144;

TEST(SyncPlan, BendsAndSpeedsAreThePanelsOwn) {
  struct Case {
    std::int32_t base;
    Bend bend;
    std::int32_t bent;
  };
  for (Case c : {Case{0, Bend::kDown, -108}, Case{0, Bend::kUp, 108}, Case{0, Bend::kDownLarge, -180},
                 Case{0, Bend::kUpLarge, 180}, Case{0, Bend::kNone, 0},
                 // At -4.31 % the bends are narrower: the distance from -18 % is scaled.
                 Case{-431, Bend::kUpLarge, -294}, Case{-431, Bend::kDown, -513},
                 // Below -18 % a bend works the other way round ...
                 Case{-5000, Bend::kDownLarge, -4680}, Case{-2000, Bend::kUp, -2012},
                 // ... and is kept within the range at its ends.
                 Case{9999, Bend::kUpLarge, 9999}, Case{-5000, Bend::kUpLarge, -5000}}) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(BentPitch(c.base, c.bend), c.bent);
  }
  EXPECT_EQ(BendButton(Bend::kDown), kMinus);
  EXPECT_EQ(BendButton(Bend::kUp), kPlus);
  EXPECT_EQ(BendButton(Bend::kDownLarge), kMinusMinus);
  EXPECT_EQ(BendButton(Bend::kUpLarge), kPlusPlus);
  EXPECT_EQ(BendButton(Bend::kNone), 0);
  // The resampler's steps for these pitches, over normal speed's 16384.
  for (auto [p, step] : {std::pair{-5000, 8192}, {-1110, 14565}, {-108, 16207}, {0, 16384}, {1000, 18022},
                         {1080, 18153}, {9999, 32768}, {-431, 15678}}) {
    SCOPED_TRACE(p);
    EXPECT_DOUBLE_EQ(PlayedSpeed(p), step / 16384.0);
  }
}

TEST(SyncPlan, TheLargeBendAtMinus431PullsAbout14MsASecond) {
  SyncClock master{true, 0, 0, -431, 0, 500};
  SyncClock deck = master;
  EXPECT_NEAR(PhaseRate(master, deck, Bend::kUpLarge) * 1000, 14.2, 0.2);
  EXPECT_NEAR(PhaseRate(master, deck, Bend::kDownLarge) * 1000, -14.2, 0.2);
  EXPECT_EQ(PhaseRate(master, deck, Bend::kNone), 0);
}

// Master at 120 BPM (500 ms) unless said; the deck's grid its own.
TEST(SyncPlan, PhaseIsTheShorterWayRoundInRealMsAtTheMastersBeat) {
  struct Case {
    const char* what;
    SyncClock master, deck;
    double now;
    double beats, ms;
  };
  const Case cases[] = {
      {"deck a tenth of a beat ahead", {true, 10000, 0, 0, 0, 500}, {true, 1050, 0, 0, 0, 500}, 0, 0.1, 50},
      {"a quarter behind", {true, 10000, 0, 0, 0, 500}, {true, 875, 0, 0, 0, 500}, 0, -0.25, -125},
      {"0.6 ahead is 0.4 behind", {true, 10000, 0, 0, 0, 500}, {true, 300, 0, 0, 0, 500}, 0, -0.4, -200},
      {"exactly half reads behind", {true, 10000, 0, 0, 0, 500}, {true, 250, 0, 0, 0, 500}, 0, -0.5, -250},
      {"own grids: first beats and periods", {true, 10100, 0, 0, 100, 500}, {true, 540, 0, 0, 40, 400}, 0,
       0.25, 125},
      {"master off speed: ms at its playing beat", {true, 10000, 0, -431, 0, 500}, {true, 1050, 0, 0, 0, 500},
       0, 0.1, 50 / (15678 / 16384.0)},
      {"a paused deck stays where it is", {true, 10000, 0, 0, 0, 500}, {false, 1050, -200, 0, 0, 500}, 0, 0.1,
       50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PhaseError e = PhaseOf(c.master, c.deck, Bend::kNone, c.now);
    ASSERT_TRUE(e.ok);
    EXPECT_NEAR(e.beats, c.beats, 1e-9);
    EXPECT_NEAR(e.ms, c.ms, 1e-6);
  }
  // Readings taken at other times are carried to now at their speeds: the
  // master from 9990 at -10 to 10030 at 30 (20.06 beats), the deck at +10 %
  // (step 18022) from 1040 at 20 to 1051.0 (1.9109 of its 550 ms beats),
  // and with a bend held at the bent speed.
  SyncClock master{true, 9990, -10, 0, 0, 500};
  SyncClock deck{true, 1040, 20, 1000, 0, 550};
  double deckAt30 = 1040 + 10 * 18022 / 16384.0;
  double diff = deckAt30 / 550 - 10030 / 500.0;
  EXPECT_NEAR(PhaseOf(master, deck, Bend::kNone, 30).beats, diff - std::round(diff), 1e-9);
  double bentAt30 = 1040 + 10 * PlayedSpeed(BentPitch(1000, Bend::kUpLarge));
  diff = bentAt30 / 550 - 10030 / 500.0;
  EXPECT_NEAR(PhaseOf(master, deck, Bend::kUpLarge, 30).beats, diff - std::round(diff), 1e-9);

  EXPECT_FALSE(PhaseOf({true, 0, 0, 0, 0, 0}, {true, 0, 0, 0, 0, 500}, Bend::kNone, 0).ok);
  EXPECT_FALSE(PhaseOf({true, 0, 0, 0, 0, 500}, {true, 0, 0, 0, 0, NAN}, Bend::kNone, 0).ok);
}

// The bend chosen for an offset, and that holding it for the time planned
// brings the phase (as PhaseOf sees it then) to nothing.
TEST(SyncPlan, PlansTheBendThatClosesTheErrorAndHowLong) {
  struct Case {
    double deckAheadMs;
    Bend bend;
  };
  for (std::int32_t pitch : {0, -431, 800}) {
    for (Case c : {Case{60, Bend::kDownLarge}, Case{40.5, Bend::kDownLarge}, Case{40, Bend::kDown},
                   Case{10, Bend::kDown}, Case{3.2, Bend::kDown}, Case{-3.2, Bend::kUp}, Case{-39, Bend::kUp},
                   Case{-41, Bend::kUpLarge}, Case{-220, Bend::kUpLarge}, Case{2.9, Bend::kNone},
                   Case{-2.9, Bend::kNone}, Case{0, Bend::kNone}}) {
      SCOPED_TRACE(testing::Message() << "pitch " << pitch << ", ahead " << c.deckAheadMs);
      SyncClock master{true, 20000, 0, pitch, 0, 500};
      // Deck ahead by deckAheadMs real ms at the master's beat.
      double aheadTrackMs = c.deckAheadMs * PlayedSpeed(pitch);
      SyncClock deck{true, 7000 + aheadTrackMs, 0, pitch, 0, 500};
      BendPlan plan = PlanBend(master, deck, Bend::kNone, 0, kInPhaseMs);
      ASSERT_TRUE(plan.ok);
      EXPECT_NEAR(plan.errorMs, c.deckAheadMs, 1e-6);
      EXPECT_EQ(plan.bend, c.bend);
      EXPECT_EQ(plan.done, c.bend == Bend::kNone);
      if (plan.done) continue;
      EXPECT_GT(plan.holdMs, 0);
      // Carried forward with the bend held for the hold time: in phase.
      PhaseError after = PhaseOf(master, deck, plan.bend, plan.holdMs);
      EXPECT_NEAR(after.ms, 0, 1e-6);
    }
  }
}

// Below -18 % the panel's bends work the other way round: the button that
// closes the error is the other one.
TEST(SyncPlan, BelowMinus18PercentTheOtherButtonCloses) {
  SyncClock master{true, 20000, 0, -2500, 0, 500};
  for (double ahead : {10.0, -10.0, 60.0, -60.0}) {
    SCOPED_TRACE(ahead);
    SyncClock deck{true, 7000 + ahead * PlayedSpeed(-2500), 0, -2500, 0, 500};
    BendPlan plan = PlanBend(master, deck, Bend::kNone, 0, kInPhaseMs);
    ASSERT_TRUE(plan.ok);
    bool large = std::fabs(ahead) > kLargeBendAboveMs;
    EXPECT_EQ(plan.bend, ahead > 0 ? (large ? Bend::kUpLarge : Bend::kUp) : (large ? Bend::kDownLarge : Bend::kDown));
    EXPECT_NEAR(PhaseOf(master, deck, plan.bend, plan.holdMs).ms, 0, 1e-6);
  }
}

TEST(SyncPlan, ABendThatCannotCloseTheErrorIsNotPlanned) {
  // The deck's beat 10 % faster than the master's and ahead: no bend of
  // 1.08 % or 1.80 % down brings it back.
  SyncClock master{true, 20000, 0, 0, 0, 500};
  SyncClock deck{true, 6840, 0, 0, 0, 450};
  BendPlan plan = PlanBend(master, deck, Bend::kNone, 0, kInPhaseMs);
  EXPECT_TRUE(plan.measured);
  EXPECT_FALSE(plan.ok);
  EXPECT_EQ(plan.bend, Bend::kNone);
  // Without a grid nothing is measured.
  deck.beatPeriodMs = 0;
  EXPECT_FALSE(PlanBend(master, deck, Bend::kNone, 0, kInPhaseMs).measured);
}

TEST(SyncPlan, PlayInPhaseJumpsAPausedDeckToTheMastersPhaseNearWhereItIsParked) {
  SyncClock master{true, 10000, 0, 0, 100, 500};
  struct Case {
    const char* what;
    double parkedMs;
    double firstBeat, period;
    std::int32_t pitch;
  };
  for (Case c : {Case{"own grid", 5000, 30, 480, 0}, Case{"off speed", 61234, 80, 468.75, -431},
                 Case{"at the track's start", 0, 10, 480, 0}, Case{"beat before its first", 3, 400, 480, 0}}) {
    SCOPED_TRACE(c.what);
    for (double startAt : {0.0, 37.0, 260.0}) {
      SyncClock deck{false, c.parkedMs, -500, c.pitch, c.firstBeat, c.period};
      JumpPlan jump = PlanPlayInPhase(master, deck, true, startAt);
      ASSERT_TRUE(jump.ok);
      EXPECT_GE(jump.targetMs, 0);
      EXPECT_LE(std::fabs(jump.targetMs - c.parkedMs), c.period / 2 + 1 + (c.parkedMs < c.period ? c.period : 0));
      // Resumed there at startAt: in phase, up to the target's whole ms.
      SyncClock started{true, static_cast<double>(jump.targetMs), startAt, c.pitch, c.firstBeat, c.period};
      EXPECT_LT(std::fabs(PhaseOf(master, started, Bend::kNone, startAt).ms), 0.6);
    }
  }
  SyncClock paused{false, 5000, 0, 0, 30, 480};
  SyncClock playing = paused;
  playing.playing = true;
  EXPECT_FALSE(PlanPlayInPhase(master, playing, false, 0).ok) << "never jump a playing deck";
  SyncClock stoppedMaster = master;
  stoppedMaster.playing = false;
  EXPECT_FALSE(PlanPlayInPhase(stoppedMaster, paused, true, 0).ok);
  paused.beatPeriodMs = 0;
  EXPECT_FALSE(PlanPlayInPhase(master, paused, true, 0).ok);
}

TEST(SyncPlan, MedianOfThreeDropsAReadingABlockAhead) {
  // True clock: 1000 ms at t = 0, playing at 0.9569; reads 0.3 ms apart.
  auto at = [](double t) { return 1000 + t * 0.9569; };
  for (int outlier = -1; outlier < 3; ++outlier) {
    SCOPED_TRACE(outlier);
    Reading r[3];
    for (int i = 0; i < 3; ++i) r[i] = {at(0.3 * i) + (i == outlier ? 13 : 0), 0.3 * i};
    Reading m = MedianOfThree(r, true, 0.9569);
    EXPECT_DOUBLE_EQ(m.atMs, 0.6);
    EXPECT_NEAR(m.outputMs, at(0.6), 1e-9);
  }
  // Paused: nothing is carried.
  Reading paused[3] = {{500, 0}, {513, 5}, {500, 10}};
  EXPECT_DOUBLE_EQ(MedianOfThree(paused, false, 1.0).outputMs, 500);
}

TEST(SyncPlan, HostCommandsGoOnlyToADecksKnownPlayer) {
  DeckTable t;
  Refresh(&t, {{11, 101, 0, 0}, {12, 102, 300, 0}});
  for (auto [window, known] : {std::pair<std::uintptr_t, bool>{101, true}, {102, true}, {11, false},
                               {12, false}, {0, false}, {103, false}}) {
    SCOPED_TRACE(window);
    EXPECT_EQ(IsKnownPlayer(t, window), known);
  }
}

// ---- The sync in a small world of two decks -------------------------------
//
// The world is the two decks as the panel and host make them: a deck plays
// at its resampler step's speed for its effective pitch, which its panel's
// 25 ms timer works out from the base pitch and the bend buttons pushed
// ("=" sets the base from the counters, as MatchTempo does); output times
// come back as whole ms; the panels report their pitch twice a second. Link
// reads both clocks every 40 ms and steps the sync. Phase is judged against
// the tracks' true grids.

double StepSpeed(std::int32_t pitch) {
  return (536870912 / (327680000 / (pitch + 10000))) / 16384.0;
}

float CounterFromCode(std::uint32_t code) {
  return static_cast<float>(static_cast<double>(code + 1u) * static_cast<double>(0.01f));
}

struct SimDeck {
  double pos = 0;
  bool playing = true;
  std::int32_t base = 0, effective = 0;
  std::set<std::int64_t> pushed;
  float counter1 = 0, counter2 = 0;
  double ownBpm = 120, firstBeat = 0;
  double tickPhaseMs = 0;
  double Period() const { return 60000 / ownBpm; }
  void Tick() {
    effective = base;
    // The panel's order: "-", "+", "--", "++", the last one held winning.
    const std::pair<std::int64_t, double> bends[] = {{kMinus, 0.94}, {kPlus, 1.06}, {kMinusMinus, 0.9},
                                                      {kPlusPlus, 1.1}};
    for (auto [id, k] : bends)
      if (pushed.count(id)) effective = static_cast<std::int32_t>((base + 1800.0) * k - 1800.0);
  }
};

struct World {
  SimDeck master, deck;
  double now = 0;
  DeckSync sync;
  std::uint32_t deckId = 2;
  std::int32_t masterReported = 0, deckReported = 0;
  double deckReportedAt = -1;
  // Until then the deck's reports keep coming but show the pitch they
  // showed before (a starved machine's panel, late to apply a release).
  double reportsStaleUntil = -1;
  int holds = 0;
  std::vector<std::string> faults;

  World(double masterBpm, double deckBpm, double offsetBeats, std::int32_t masterPitch) {
    master.ownBpm = masterBpm;
    master.firstBeat = 120;
    master.base = master.effective = masterPitch;
    master.pos = 10000;
    master.tickPhaseMs = 7;
    deck.ownBpm = deckBpm;
    deck.firstBeat = 80;
    deck.counter2 = CounterFromCode(static_cast<std::uint32_t>(std::lround(deckBpm * 100)));
    deck.tickPhaseMs = 19;
    // The deck already at the matched pitch, `offsetBeats` ahead.
    std::uint32_t code = 0;
    TempoCode(PlayingTempo(masterBpm, masterPitch), &code);
    deck.counter1 = CounterFromCode(code);
    deck.base = deck.effective = MatchedPitch();
    double masterBeats = (master.pos - master.firstBeat) / master.Period();
    deck.pos = deck.firstBeat + (std::floor(masterBeats) + 3 + (masterBeats - std::floor(masterBeats)) + offsetBeats) *
                                    deck.Period();
    masterReported = master.effective;
    deckReported = deck.effective;
  }

  std::int32_t MatchedPitch() const {
    double p = static_cast<double>(deck.counter1) / static_cast<double>(deck.counter2) * 10000 - 10000;
    return static_cast<std::int32_t>(std::max(-5000.0, std::min(9999.0, std::trunc(p))));
  }

  // The true phase, ms at the master's playing beat.
  double PhaseMs() const {
    double d = (deck.pos - deck.firstBeat) / deck.Period() - (master.pos - master.firstBeat) / master.Period();
    d -= std::floor(d + 0.5);
    return d * master.Period() / StepSpeed(master.effective);
  }

  // The host's answers taken while it is inside a block (the first
  // `aheadShare` of each block's time) come a block (13 ms) ahead;
  // `filtered` reads three times, 0.3 ms apart, and takes the median, as
  // Link does.
  double aheadShare = 0;
  bool filtered = false;

  double Answer(const SimDeck& d, double afterMs) const {
    double block = 576 * 1000.0 / 44100 / StepSpeed(d.effective);
    bool ahead = std::fmod(now + afterMs + d.tickPhaseMs, block) < aheadShare * block;
    double pos = d.pos + (d.playing ? afterMs * StepSpeed(d.effective) : 0);
    return std::floor(pos) + (ahead ? 13 : 0);
  }

  // The clock of `d` as Link reads it, and when.
  std::pair<double, double> Read(const SimDeck& d) const {
    if (!filtered) return {Answer(d, 0), now};
    Reading r[3];
    for (int i = 0; i < 3; ++i) r[i] = {Answer(d, 0.3 * i), now + 0.3 * i};
    Reading m = MedianOfThree(r, d.playing, StepSpeed(d.effective));
    return {m.outputMs, m.atMs};
  }

  SyncView View() const {
    SyncView v;
    v.deckId = deckId;
    v.masterKnown = v.deckKnown = true;
    auto [masterMs, masterAt] = Read(master);
    auto [deckMs, deckAt] = Read(deck);
    v.master = {master.playing, masterMs, masterAt, masterReported, master.firstBeat, master.Period()};
    v.deck = {deck.playing, deckMs, deckAt, 0, deck.firstBeat, deck.Period()};
    v.deckPaused = !deck.playing;
    v.deckPitchKnown = deckReportedAt >= 0;
    v.deckPitch = deckReported;
    v.deckPitchAtMs = deckReportedAt;
    v.tempoOk = TempoCode(PlayingTempo(master.ownBpm, masterReported), &v.tempoCode);
    return v;
  }

  void Apply(const std::vector<SyncAction>& actions) {
    for (const SyncAction& a : actions) {
      if (a.deckId != deckId) faults.push_back("an action for a deck not asked");
      switch (a.kind) {
        case SyncActionKind::kSetCounter1: deck.counter1 = CounterFromCode(static_cast<std::uint32_t>(a.value)); break;
        case SyncActionKind::kPressMatch:
          if (a.value != kMatch) faults.push_back("pressed another button for =");
          deck.base = MatchedPitch();
          break;
        case SyncActionKind::kHoldBend:
          if (!deck.pushed.empty()) faults.push_back("two bends held at once");
          deck.pushed.insert(a.value);
          ++holds;
          break;
        case SyncActionKind::kReleaseBend:
          if (deck.pushed.erase(a.value) == 0) faults.push_back("let go of a bend not held");
          break;
        case SyncActionKind::kJumpTo:
          if (deck.playing) faults.push_back("jumped a playing deck");
          deck.pos = static_cast<double>(a.value);
          break;
        case SyncActionKind::kResume:
          if (deck.playing) faults.push_back("resumed a playing deck");
          deck.playing = true;
          break;
      }
    }
  }

  // Runs until `untilMs`, calling `each` every 40 ms after Link's step.
  void Run(double untilMs, const std::function<void()>& each = [] {}) {
    for (; now < untilMs; now += 1) {
      for (SimDeck* d : {&master, &deck}) {
        if (std::fmod(now - d->tickPhaseMs, 25.0) == 0) d->Tick();
        if (d->playing) d->pos += StepSpeed(d->effective);
      }
      if (std::fmod(now, 500.0) == 250) {
        if (now >= reportsStaleUntil) deckReported = deck.effective;
        deckReportedAt = now;
      }
      if (std::fmod(now, 500.0) == 0) masterReported = master.effective;
      if (std::fmod(now, 40.0) == 0) {
        Apply(StepSync(&sync, View(), now));
        each();
      }
    }
  }
};

// From an offset of a share of a beat, on a deck at about -4.30 % (128 BPM
// matched to 122.49): under 5 ms within the time allowed, and it stays so.
TEST(SyncSim, SyncBringsTheBeatsTogetherAndLeavesThem) {
  struct Case {
    double offsetBeats;
    double withinMs;
  };
  for (Case c : {Case{0.1, 15000}, Case{-0.1, 15000}, Case{0.25, 15000}, Case{-0.25, 15000},
                 Case{0.45, 20000}, Case{-0.45, 20000}, Case{0.004, 1000}}) {
    SCOPED_TRACE(c.offsetBeats);
    World w(122.49, 128, c.offsetBeats, 0);
    ASSERT_EQ(w.deck.base, -430);
    w.Apply(StartSync(&w.sync, w.View(), w.now));
    double reached = -1;
    double worstAfter = 0;
    w.Run(c.withinMs + 10000, [&] {
      double e = std::fabs(w.PhaseMs());
      if (reached < 0 && e < 5) reached = w.now;
      if (reached >= 0) worstAfter = std::max(worstAfter, e);
    });
    EXPECT_GE(reached, 0);
    EXPECT_LE(reached, c.withinMs);
    EXPECT_LT(worstAfter, 5);
    // The last bend is let go where the error it closes reaches nothing, so
    // the end lies well inside the mark even with whole-ms readings.
    EXPECT_LT(std::fabs(w.PhaseMs()), kInPhaseMs);
    EXPECT_EQ(w.sync.stage, SyncStage::kIdle);
    EXPECT_EQ(SyncStatus(w.sync), "in phase");
    EXPECT_TRUE(w.deck.pushed.empty());
    EXPECT_EQ(w.faults, std::vector<std::string>{});
    if (std::fabs(c.offsetBeats) > 0.01) {
      EXPECT_GT(w.holds, 0);
    }
  }
}

TEST(SyncSim, SyncMatchesTheTempoFirstAndSaysWhenItCanDoNoMore) {
  World w(122.49, 128, 0.25, 0);
  w.deck.base = w.deck.effective = 0;
  w.deck.counter1 = 0;
  std::vector<SyncAction> first = StartSync(&w.sync, w.View(), w.now);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].kind, SyncActionKind::kSetCounter1);
  EXPECT_EQ(first[0].value, 12249);
  EXPECT_EQ(first[1], (SyncAction{SyncActionKind::kPressMatch, 2, kMatch}));
  w.Apply(first);
  EXPECT_EQ(SyncStatus(w.sync), "matching tempo");
  w.Run(25000);
  EXPECT_EQ(w.deck.base, -430);
  EXPECT_LT(std::fabs(w.PhaseMs()), 5);

  // No grid on the deck: the tempo only, and it says so; no bend.
  World tempoOnly(122.49, 128, 0.25, 0);
  tempoOnly.deck.base = tempoOnly.deck.effective = 0;
  SyncView v = tempoOnly.View();
  v.deck.beatPeriodMs = 0;
  tempoOnly.Apply(StartSync(&tempoOnly.sync, v, 0));
  for (tempoOnly.now = 1; tempoOnly.now < 2000; ++tempoOnly.now) {
    if (std::fmod(tempoOnly.now, 25.0) == 0) tempoOnly.deck.Tick();
    if (std::fmod(tempoOnly.now, 500.0) == 250) {
      tempoOnly.deckReported = tempoOnly.deck.effective;
      tempoOnly.deckReportedAt = tempoOnly.now;
    }
    v = tempoOnly.View();
    v.deck.beatPeriodMs = 0;
    tempoOnly.Apply(StepSync(&tempoOnly.sync, v, tempoOnly.now));
  }
  EXPECT_EQ(tempoOnly.deck.base, -430);
  EXPECT_EQ(tempoOnly.holds, 0);
  EXPECT_EQ(SyncStatus(tempoOnly.sync), "tempo only: no steady beat");

  // No master tempo: nothing is pressed.
  DeckSync s;
  SyncView none;
  none.deckId = 2;
  EXPECT_TRUE(StartSync(&s, none, 0).empty());
  EXPECT_EQ(SyncStatus(s), "no master tempo to sync to");
}

TEST(SyncSim, PlayInPhaseStartsAPausedDeckOnTheBeatAndFinishesWithABend) {
  for (double resumeLead : {0.0, 4.0}) {
    SCOPED_TRACE(resumeLead);
    World w(122.49, 128, 0.31, 0);
    w.deck.playing = false;
    w.deck.base = w.deck.effective = 0;
    w.Run(1000);  // the deck paused, at pitch 0
    SyncView v = w.View();
    v.resumeLeadMs = resumeLead;
    std::vector<SyncAction> actions = StartPlayInPhase(&w.sync, v, w.now);
    ASSERT_EQ(actions.size(), 4u);
    EXPECT_EQ(actions[2].kind, SyncActionKind::kJumpTo);
    EXPECT_EQ(actions[3].kind, SyncActionKind::kResume);
    // The resume lands `resumeLead` after the plan: the world runs that long first.
    w.Apply({actions[0], actions[1], actions[2]});
    for (double t = 0; t < resumeLead; ++t) {
      w.now += 1;
      w.master.pos += StepSpeed(w.master.effective);
    }
    w.Apply({actions[3]});
    double start = w.now, worstInFirstSecond = 0;
    w.Run(start + 6000, [&] {
      // The new pitch plays from the deck's first tick after "=".
      if (w.now >= start + 100 && w.now <= start + 1000)
        worstInFirstSecond = std::max(worstInFirstSecond, std::fabs(w.PhaseMs()));
    });
    EXPECT_LT(worstInFirstSecond, 10);
    EXPECT_LT(std::fabs(w.PhaseMs()), 5);
    EXPECT_TRUE(w.deck.pushed.empty());
    EXPECT_EQ(w.faults, std::vector<std::string>{});
  }
  // A playing deck is never jumped; nothing at all is sent.
  World playing(122.49, 128, 0.31, 0);
  EXPECT_TRUE(StartPlayInPhase(&playing.sync, playing.View(), 0).empty());
  EXPECT_EQ(SyncStatus(playing.sync), "play in phase: the deck is not paused");
}

// Locked while the master's pitch moves by ±2 % in steps of 0.4 % every 3 s
// over a minute: followed within a poll, never more than 15 ms apart, back
// under 5 ms within 5 s of each change, and still locked at the end.
TEST(SyncSim, LockFollowsTheMastersPitchAndNudgesDriftBack) {
  World w(122.49, 128, 0.1, 0);
  w.Apply(ToggleLock(&w.sync, w.View(), 0));
  EXPECT_TRUE(w.sync.locked);
  w.Run(15000);
  ASSERT_LT(std::fabs(w.PhaseMs()), 5);
  const int steps[] = {40, 40, 40, 40, 40, -40, -40, -40, -40, -40, -40, -40, -40, -40, -40, 40, 40, 40, 40, 40};
  double worst = 0, worstBack = 0;
  for (int step : steps) {
    w.master.base += step;
    double changed = w.now, back = -1;
    std::int32_t followedPitch = w.deck.base;
    double followedAt = -1;
    w.Run(w.now + 3000, [&] {
      double e = std::fabs(w.PhaseMs());
      worst = std::max(worst, e);
      if (back < 0 && w.now > changed + 600 && e < 5) back = w.now - changed;
      if (followedAt < 0 && w.deck.base != followedPitch) followedAt = w.now - changed;
    });
    EXPECT_GE(followedAt, 0);
    EXPECT_LE(followedAt, 500 + 40);
    if (back < 0) back = 1e9;
    worstBack = std::max(worstBack, back);
  }
  EXPECT_LE(worst, 15);
  EXPECT_LE(worstBack, 5000);
  EXPECT_TRUE(w.sync.locked);
  EXPECT_EQ(w.faults, std::vector<std::string>{});
}

// A locked deck in phase, with 1 % of the host's answers a block ahead: read
// through the median of three, no bend is ever pressed for them. (Read
// one at a time they would each start a nudge.)
TEST(SyncSim, ALockedDeckIsNotNudgedForReadsABlockAhead) {
  for (bool filtered : {true, false}) {
    SCOPED_TRACE(filtered ? "median of three" : "single reads");
    World w(122.49, 128, 0.0, 0);
    w.Apply(ToggleLock(&w.sync, w.View(), 0));
    w.Run(5000);
    ASSERT_EQ(w.sync.stage, SyncStage::kWatching);
    int before = w.holds;
    w.aheadShare = 0.01;
    w.filtered = filtered;
    double worst = 0;
    w.Run(65000, [&] { worst = std::max(worst, std::fabs(w.PhaseMs())); });
    if (filtered) {
      EXPECT_EQ(w.holds, before);
      EXPECT_LT(worst, kLockNudgeAboveMs);
    } else {
      EXPECT_GT(w.holds, before + 5);
    }
    EXPECT_TRUE(w.sync.locked);
  }
}

TEST(SyncSim, TheDjsHandOnTheDecksPitchDropsTheLock) {
  World w(122.49, 128, 0.25, 0);
  w.Apply(ToggleLock(&w.sync, w.View(), 0));
  w.Run(3000);  // mid-nudge
  ASSERT_FALSE(w.deck.pushed.empty());
  w.deck.base = static_cast<std::int32_t>((w.deck.base + 1800) * 1.001001001001001 - 1800);  // ">"
  w.Run(4000);
  EXPECT_FALSE(w.sync.locked);
  EXPECT_TRUE(w.sync.lockDropped);
  EXPECT_EQ(w.sync.stage, SyncStage::kIdle);
  EXPECT_TRUE(w.deck.pushed.empty());
  EXPECT_EQ(SyncStatus(w.sync), "lock dropped: pitch moved on the deck");
  // Asked again, it syncs and locks from the new pitch.
  w.Apply(ToggleLock(&w.sync, w.View(), w.now));
  EXPECT_TRUE(w.sync.locked);
  EXPECT_FALSE(w.sync.lockDropped);
}

// On a starved machine the deck may go on reporting a bend for seconds
// after Link let go of it: that is still Link's bend, not the DJ's hand.
TEST(SyncSim, ABendReportedLongAfterItsReleaseIsNotTheDjsHand) {
  World w(122.49, 128, 0.25, 0);
  w.Apply(StartSync(&w.sync, w.View(), w.now));
  double staleFrom = -1;
  w.Run(30000, [&] {
    // The first change of bend: the release of the one before reported late.
    if (staleFrom < 0 && w.holds > 1) {
      staleFrom = w.now;
      w.reportsStaleUntil = w.now + 3000;
    }
  });
  ASSERT_GE(staleFrom, 0) << "the sync never changed its bend";
  EXPECT_EQ(SyncStatus(w.sync), "in phase");
  EXPECT_LT(std::fabs(w.PhaseMs()), kInPhaseMs);
  EXPECT_TRUE(w.deck.pushed.empty());
}

// A deck lost from sight mid-nudge (gone, its panel silent, Link closing):
// the bend held is let go, and nothing more is sent.
TEST(SyncSim, LosingADeckLetsGoOfTheBendHeld) {
  World w(122.49, 128, 0.25, 0);
  w.Apply(ToggleLock(&w.sync, w.View(), 0));
  w.Run(2000);
  ASSERT_EQ(w.deck.pushed.size(), 1u);
  std::int64_t held = *w.deck.pushed.begin();
  std::vector<SyncAction> release = AbandonSync(&w.sync, w.deckId, w.now, "deck lost");
  EXPECT_EQ(release, (std::vector<SyncAction>{{SyncActionKind::kReleaseBend, w.deckId, held}}));
  w.Apply(release);
  EXPECT_TRUE(w.deck.pushed.empty());
  EXPECT_FALSE(w.sync.locked);
  EXPECT_TRUE(AbandonSync(&w.sync, w.deckId, w.now, "deck lost").empty());
  EXPECT_TRUE(StepSync(&w.sync, w.View(), w.now + 40).empty());
}

// While either deck is not playing no bend is held; the sync waits.
TEST(SyncSim, NoBendIsHeldWhileEitherDeckIsStill) {
  World w(122.49, 128, 0.25, 0);
  w.Apply(StartSync(&w.sync, w.View(), 0));
  w.Run(2000);
  ASSERT_FALSE(w.deck.pushed.empty());
  w.master.playing = false;
  w.Run(2100);
  EXPECT_TRUE(w.deck.pushed.empty());
  EXPECT_EQ(SyncStatus(w.sync), "waiting for both decks to play");
  w.master.playing = true;
  w.Run(22000);
  EXPECT_LT(std::fabs(w.PhaseMs()), 5);
  EXPECT_EQ(w.faults, std::vector<std::string>{});
}

}  // namespace
}  // namespace vlink
