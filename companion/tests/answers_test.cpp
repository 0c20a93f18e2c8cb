/*
 * Checks what a deck is told when it asks for a tempo, and what the session does with the answers
 * it gets back. Most tests build two analysed decks, set pitches, clocks or counters by hand, and
 * call one function directly, so no window or audio is involved. Tempos travel as whole codes in
 * hundredths of a BPM, pitches in hundredths of a percent, and times in milliseconds against a
 * tick the test passes in. The worker test is the exception: it runs jobs through the real queue
 * with a fake analyser and shares the notified count with its callback.
 */
#include "answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <thread>

#include "analysis_worker.h"
#include "two_decks.h"

namespace vlink {
namespace {

// The code is the source's own tempo times its pitch, then doubled or halved towards the asker's
// own tempo when folding is on. A at 240 with pitch -100 plays 240 × 0.99 = 237.6; B's own tempo
// is 121, so it is halved to 118.8 and sent as 11880. The unfolded row and the row with B at 0
// both keep 64 as 6400.
TEST(Answers, Counter1IsTheSourcesPlayingTempoFoldedToTheAskersOctave) {
  struct Case {
    const char* what;
    double ownA, ownB;
    std::int32_t pitchA;
    bool fold;
    std::uint32_t toB;
  } cases[] = {
      {"A plain", 120, 126, 0, true, 12000},
      {"A at +5 %", 120, 126, 500, true, 12600},
      {"A at half B's octave, folded up", 64, 126, 0, true, 12800},
      {"the same without the fold", 64, 126, 0, false, 6400},
      {"A twice B", 240, 121, -100, true, 11880},
      {"B's own tempo unknown: nothing to fold to", 64, 0, 0, true, 6400},
  };
  for (const Case& c : cases) {
    TwoDecks d(c.ownA, c.ownB);
    d.a->pitchKnown = true;
    d.a->pitch = c.pitchA;
    std::uint32_t code = 0;
    ASSERT_TRUE(Counter1Answer(&d.t, d.b->id, c.fold, &code)) << c.what;
    EXPECT_EQ(code, c.toB) << c.what;
    // A sync request from a deck that is not the master gets the same code as counter 1, so both
    // are held to one expected value.
    ASSERT_TRUE(SyncAnswer(&d.t, d.b->id, c.fold, &code)) << c.what;
    EXPECT_EQ(code, c.toB) << c.what;
  }
}

// Here the master asks, so the tempo comes from B, the next deck, at B's pitch. Sync differs from
// counter 1 in this case: it refuses the master.
TEST(Answers, TheMasterAskingGetsTheNextDeckAndUnknownTempoSendsNothing) {
  TwoDecks d(120, 126);
  d.b->pitchKnown = true;
  d.b->pitch = -476;
  std::uint32_t code = 0;
  ASSERT_TRUE(Counter1Answer(&d.t, d.a->id, true, &code));
  EXPECT_EQ(code, 12000u) << "126 × 0.9524 = 120.0024";
  EXPECT_FALSE(SyncAnswer(&d.t, d.a->id, true, &code)) << "the master is not synced to itself";

  // With A's tempo at 0 there is no code to send, and the call returns false instead of answering
  // 0.
  TwoDecks none(0, 126);
  EXPECT_FALSE(Counter1Answer(&none.t, none.b->id, true, &code));
  none.a->counter2 = 121.0;  // a tapped counter 2 stands in for the analysis
  ASSERT_TRUE(Counter1Answer(&none.t, none.b->id, true, &code));
  EXPECT_EQ(code, 12100u);
  EXPECT_TRUE(Counter1Answer(&none.t, 999, true, &code)) << "an unknown asker is given the master's tempo, unfolded";
}

// Counter 2 is the deck's own tempo without pitch. ApplyName returns true when the track differs
// from the one held, and that drops the old analysis, so a late or earlier tempo is not shown for
// the wrong track.
TEST(Answers, Counter2IsTheAnalysisAndANewTrackForgetsIt) {
  TwoDecks d(120, 0);
  std::uint32_t code = 0;
  ASSERT_TRUE(Counter2Answer(*d.a, &code));
  EXPECT_EQ(code, 12000u);
  EXPECT_FALSE(Counter2Answer(*d.b, &code));

  TakenName name;
  name.whole = true;
  name.bytes = "C:\\a.wav";
  name.pitchKnown = true;
  name.pitch = 250;
  EXPECT_TRUE(ApplyName(d.a, name, "C:\\a.wav", true));
  EXPECT_EQ(d.a->pitch, 250);
  EXPECT_FALSE(d.a->analysed) << "first name seen: the analysis is the new track's";
  // The analysis is put back so that the next call can show that the same name leaves it alone.
  TwoDecks::Analyse(d.a, 120);
  name.pitchKnown = false;
  EXPECT_FALSE(ApplyName(d.a, name, "C:\\a.wav", true));
  EXPECT_TRUE(d.a->analysed) << "the same track keeps its analysis";
  EXPECT_EQ(d.a->pitch, 250) << "a name without characters keeps the last pitch";
  name.bytes = "C:\\gone.wav";
  // The last argument says whether the file was found. With false the track still changes, but the
  // deck carries a problem text and has no counter 2.
  EXPECT_TRUE(ApplyName(d.a, name, "C:\\gone.wav", false));
  EXPECT_FALSE(Counter2Answer(*d.a, &code));
  EXPECT_NE(d.a->trackProblem.find("not there"), std::string::npos);

  TrackTempo failed;
  failed.error = "not a WAV, MP3 or Ogg file";
  ApplyTempo(d.b, failed);
  EXPECT_EQ(d.b->analysisNote, "not a WAV, MP3 or Ogg file");
  TrackTempo noBeat;
  // The analysis itself succeeded but found no beat, which gives a note of its own and still no
  // tempo.
  noBeat.ok = true;
  ApplyTempo(d.b, noBeat);
  EXPECT_EQ(d.b->analysisNote, "no steady beat");
  EXPECT_FALSE(Counter2Answer(*d.b, &code));
}

// The worker, with an analyser that tells the tracks apart by name and
// takes its time over the first.
std::atomic<int> notified{0};
// The BPM is ten times the length of the name, so a result can be matched to its job: "slow" gives
// 40.
TrackTempo SlowFake(const std::string& path) {
  TrackTempo t;
  // The wait keeps the worker on its first job while the test queues the others and asks whether
  // the last is pending.
  if (path == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (path == "huge") throw std::bad_alloc();
  if (path == "odd") throw std::runtime_error("odd input");
  t.ok = path != "bad";
  t.hasBeat = t.ok;
  t.grid.bpm = static_cast<double>(path.size()) * 10;
  return t;
}

// A 1300 sets the counter it names on the deck it names, and nothing else
// does: a code past 999.99 (1 439 827.10 BPM has been seen), a counter that
// is neither, a handle that is not the deck we asked or no deck at all.
TEST(Answers, A1300IsTakenOnlyInRangeAndFromTheDeckAsked) {
  // lParam packs the counter number in its high 16 bits and the low half of the panel handle in
  // its low 16 bits. An asked id of 0 accepts whichever deck the handle names; another id must
  // belong to that same deck.
  TwoDecks d(120, 126);
  const std::uint32_t a = d.a->id, b = d.b->id;
  const std::uint32_t lowA = d.a->panel & 0xFFFF, lowB = d.b->panel & 0xFFFF;
  struct Case {
    std::uint32_t asked, code, lParam;
    bool taken;
    const char* note;
  } cases[] = {
      {a, 12800, (1u << 16) | lowA, true, "BPM A counter=1 code=12800"},
      {a, 0, (2u << 16) | lowA, true, "BPM A counter=2 code=0"},
      {0, 99999, (2u << 16) | lowB, true, "BPM B counter=2 code=99999"},  // another program's 1399
      {a, 100000, (1u << 16) | lowA, false, "outside the counter's range"},
      {a, 143982710, (1u << 16) | lowA, false, "outside the counter's range"},
      {a, 0xFFFFFFFFu, (2u << 16) | lowA, false, "outside the counter's range"},
      {a, 12800, (3u << 16) | lowA, false, "no such counter"},
      {a, 12800, (0u << 16) | lowA, false, "no such counter"},
      {a, 12800, (1u << 16) | lowB, false, "not the deck asked"},
      {b + 100, 12800, (1u << 16) | lowA, false, "not the deck asked"},
      {0, 12800, (1u << 16) | 0xBEEF, false, "not a deck"},
  };
  for (const Case& c : cases) {
    // The mark is -1 and not 0 because code 0 is a valid answer that sets a counter to 0.
    d.a->counter1 = d.a->counter2 = d.b->counter1 = d.b->counter2 = -1;
    std::string note;
    EXPECT_EQ(TakeBpmAnswer(&d.t, c.asked, c.code, c.lParam, &note), c.taken) << c.code << " " << note;
    EXPECT_NE(note.find(c.note), std::string::npos) << note;
    // Counting all four counters shows that an accepted answer touches exactly one and a refused
    // one leaves them all alone.
    const int set = (d.a->counter1 != -1) + (d.a->counter2 != -1) + (d.b->counter1 != -1) + (d.b->counter2 != -1);
    EXPECT_EQ(set, c.taken ? 1 : 0) << note;
  }
  d.a->counter1 = -1;
  std::string note;
  ASSERT_TRUE(TakeBpmAnswer(&d.t, a, 12800, (1u << 16) | lowA, &note));
  EXPECT_DOUBLE_EQ(d.a->counter1, 128.0);
}

// Results must come back in the order submitted, also when a job fails or throws, because the
// checks below index them by position.
TEST(Answers, TheWorkerAnswersEachJobInOrderTaggedWithItsDeck) {
  notified = 0;
  StartWorker(&SlowFake, [] { ++notified; });
  Submit({7, "slow", 1, 2});
  Submit({8, "bad", 3, 4});
  Submit({10, "huge", 0, 0});
  Submit({11, "odd", 0, 0});
  Submit({9, "quick", 5, 6});
  EXPECT_TRUE(Pending("quick"));
  std::vector<AnalysisDone> all;
  // Results are drained in batches as they finish. The loop stops at five, or after 2000 rounds of
  // 5 ms, about ten seconds, so a stuck worker fails the test instead of hanging it.
  for (int i = 0; i < 2000 && all.size() < 5; ++i) {
    for (AnalysisDone& d : TakeResults()) all.push_back(d);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  StopWorker(true);
  ASSERT_EQ(all.size(), 5u);
  // Failed and throwing jobs are notified as well, one notice for each job.
  EXPECT_EQ(notified.load(), 5);
  EXPECT_EQ(all[0].job.deckId, 7u);
  EXPECT_EQ(all[0].tempo.grid.bpm, 40);
  EXPECT_FALSE(all[1].tempo.ok);
  // What an analysis throws is its deck's error; the worker goes on.
  EXPECT_FALSE(all[2].tempo.ok);
  EXPECT_EQ(all[2].tempo.error, "not enough memory to analyse it");
  EXPECT_FALSE(all[3].tempo.ok);
  EXPECT_EQ(all[3].tempo.error, "the analysis failed: odd input");
  Deck deck;
  ApplyTempo(&deck, all[2].tempo);
  EXPECT_EQ(deck.analysisNote, "not enough memory to analyse it");
  EXPECT_EQ(all[4].job.deckId, 9u);
  EXPECT_EQ(all[4].job.mtime, 6u);
  EXPECT_FALSE(Pending("quick"));
}

// Each deck's clock as read at tick 1000; playState as the host answers
// (1 playing, 3 paused).
void Read(Deck* d, std::int32_t playState, std::int32_t outputMs, std::int32_t pitch = 0) {
  d->clockKnown = true;
  d->playState = playState;
  d->outputMs = outputMs;
  // Both decks share this reading time, so the tick passed later minus 1000 is how far a playing
  // deck has moved on.
  d->clockTick = 1000;
  d->pitchKnown = true;
  d->pitch = pitch;
}

// Second row, 200 ms after the reading: A is at 10200 and B, at +10 %, at 10100 + 220 = 10320.
// With 500 ms beats that is 20.40 against 20.64, so B leads by 0.24 beat, or 120 ms of the
// master's beat. In the paused row B stays at 10100, 20.20 beats, and is 0.2 behind.
TEST(Answers, PhaseToMasterFromBothDecksClocksPitchesAndGrids) {
  struct Case {
    const char* what;
    std::int32_t playB, posB, pitchB;
    std::uint32_t now;
    double beats, ms;
  } cases[] = {
      {"read together, B 100 ms ahead", 1, 10100, 0, 1000, 0.2, 100},
      {"both carried on at their speeds", 1, 10100, 1000, 1200, 0.24, 120},
      {"a paused deck stays where it was read", 3, 10100, 0, 1200, -0.2, -100},
  };
  for (const Case& c : cases) {
    TwoDecks d(120, 120);  // beats every 500 ms from 0
    Read(d.a, 1, 10000);
    Read(d.b, c.playB, c.posB, c.pitchB);
    Phase p = PhaseToMaster(*d.a, *d.b, c.now);
    ASSERT_TRUE(p.ok) << c.what;
    EXPECT_NEAR(p.beats, c.beats, 1e-9) << c.what;
    EXPECT_NEAR(p.ms, c.ms, 1e-6) << c.what;
  }

  TwoDecks d(120, 120);
  Read(d.a, 1, 10000);
  Read(d.b, 1, 10100);
  EXPECT_FALSE(PhaseToMaster(*d.a, *d.a, 1000).ok) << "the master itself";
  d.b->clockKnown = false;
  EXPECT_FALSE(PhaseToMaster(*d.a, *d.b, 1000).ok) << "the deck's clock unknown";
  // B's clock is restored first, so that the next refusal can come from the master's clock alone.
  d.b->clockKnown = true;
  d.a->clockKnown = false;
  EXPECT_FALSE(PhaseToMaster(*d.a, *d.b, 1000).ok) << "the master's clock unknown";

  TwoDecks untimed(120, 0);  // B has no grid
  Read(untimed.a, 1, 10000);
  Read(untimed.b, 1, 10100);
  EXPECT_FALSE(PhaseToMaster(*untimed.a, *untimed.b, 1000).ok) << "no grid";
}

TEST(Answers, AnAutoCueSearchIsGivenUpAfterItsTime) {
  TwoDecks d(120, 120);
  d.a->autoCue = AutoCueState::kSearching;
  d.a->autoCueSince = 5000;
  // The limit itself still counts as searching; the search ends one millisecond later.
  EXPECT_FALSE(GiveUpCueSearch(d.a, 5000 + kAutoCueGiveUpMs));
  EXPECT_EQ(d.a->autoCue, AutoCueState::kSearching);
  EXPECT_TRUE(GiveUpCueSearch(d.a, 5001 + kAutoCueGiveUpMs));
  EXPECT_EQ(d.a->autoCue, AutoCueState::kIdle);
  d.b->autoCue = AutoCueState::kCued;
  EXPECT_FALSE(GiveUpCueSearch(d.b, 5001 + kAutoCueGiveUpMs)) << "only a search is given up";
  EXPECT_EQ(d.b->autoCue, AutoCueState::kCued);
}

// The notice names no deck, so decks that are searching or playing are put on watch, and the next
// reading that shows one of them paused tells which was cued and where.
TEST(Answers, TheAutoCueNoticeWatchesSearchingAndPlayingDecksAndThePauseCuesThem) {
  DeckTable t;
  Refresh(&t, {{1, 101, 0, 0}, {2, 102, 300, 0}, {3, 103, 600, 0}});
  Deck* searching = &t.decks[0];
  Deck* playing = &t.decks[1];
  Deck* stopped = &t.decks[2];
  searching->autoCue = AutoCueState::kSearching;
  Read(searching, 1, 0);
  Read(playing, 1, 0);
  Read(stopped, 0, 0);
  OnAutoCueDone(&t);
  EXPECT_TRUE(searching->cueWatch);
  EXPECT_TRUE(playing->cueWatch);
  EXPECT_FALSE(stopped->cueWatch);

  // Still playing a moment later: not cued yet, and still watched.
  EXPECT_FALSE(CueOnReading(searching, 1100, 1000));
  EXPECT_FALSE(CueOnReading(playing, 1100, 1000));
  EXPECT_TRUE(searching->cueWatch && playing->cueWatch);

  // The searching deck pauses where its sound starts.
  Read(searching, 3, 4321);
  EXPECT_TRUE(CueOnReading(searching, 1200, 1000));
  EXPECT_EQ(searching->autoCue, AutoCueState::kCued);
  EXPECT_EQ(searching->cueMs, 4321);
  EXPECT_FALSE(searching->cueWatch);
  EXPECT_FALSE(CueOnReading(searching, 1300, 1000)) << "cued once";

  // The playing deck that never pauses leaves the watch after its time.
  EXPECT_FALSE(CueOnReading(playing, 1000 + kDoneWatchMs, 1000));
  EXPECT_TRUE(playing->cueWatch);
  EXPECT_FALSE(CueOnReading(playing, 1001 + kDoneWatchMs, 1000));
  EXPECT_FALSE(playing->cueWatch);
  EXPECT_EQ(playing->autoCue, AutoCueState::kIdle);

  // A searching deck stays watched past that time.
  Deck* again = &t.decks[2];
  again->autoCue = AutoCueState::kSearching;
  OnAutoCueDone(&t);
  // Twice the watch time has passed here. The deck's last reading is stopped, not paused, so it is
  // neither cued nor dropped.
  EXPECT_FALSE(CueOnReading(again, 9000 + kDoneWatchMs, 9000 - kDoneWatchMs));
  EXPECT_TRUE(again->cueWatch);
  Read(again, 3, 250);
  EXPECT_TRUE(CueOnReading(again, 20000, 9000));
  EXPECT_EQ(again->cueMs, 250);
}

}  // namespace
}  // namespace vlink
