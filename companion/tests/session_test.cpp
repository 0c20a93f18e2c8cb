/*
 * Runs a Session against a fake wire and a stand-alone analyser, and checks it mostly through the
 * lines it logs and the messages each panel was sent. A test adds panels, scans for decks, then
 * feeds in link messages, commands or ticks, moving fake::tick by hand. Analyses finish on the
 * worker's side and reach the session only when the test calls AnalysesLand. The panels, the log
 * and the clock are shared globals, so fake::Reset must come before any further session is
 * started. Cache and settings files in the test's folder are what carries state from one session
 * to the next.
 */
#include "session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>

#include "analysis_worker.h"
#include "fake_wire.h"
#include "files.h"
#include "link/messages.h"

namespace vlink {
namespace {

using namespace veloriant::link;

// The analyser of these tests: the tempo is in the track's name ("a120"),
// a name with none has no steady beat, "unreadable" is not read.
TrackTempo NamedTempo(const std::string& path) {
  // The file is never opened here; the answer comes from the path alone, so the few bytes that
  // Track writes are enough.
  TrackTempo t;
  t.ok = path.find("unreadable") == std::string::npos;
  if (!t.ok) t.error = "not a sound file";
  // Steps past the separator and the one letter after it, so "a120.wav" is read from "120.wav" and
  // atof stops at the "w" with 120. Without a separator, npos + 2 wraps round to 1, which still
  // skips just the letter. "ambient.wav" leaves "mbient.wav", read as 0, hence no beat.
  const size_t at = path.find_last_of("\\/") + 2;
  const double bpm = std::atof(path.c_str() + at);
  t.hasBeat = t.ok && bpm > 0;
  if (t.hasBeat) {
    t.grid.bpm = bpm;
    // Milliseconds in a minute over the tempo: 120 gives a beat of 500 ms, the period the log
    // checks look for.
    t.grid.beatPeriodMs = 60000 / bpm;
    // The same for every track, so a test can see that folding or correcting a tempo leaves the
    // first beat where it was.
    t.grid.firstBeatMs = 20;
  }
  return t;
}

// Guards results, which the worker's callback raises and AnalysesLand reads. They sit at file
// scope because that callback captures nothing.
std::mutex resultsLock;
std::condition_variable resultsReady;
int results = 0;

// Two panels (A at the left, B), their tracks real files (the session
// stamps them), and the worker with the named analyser.
class SessionTest : public ::testing::Test {
 protected:
  // Order matters: the folder must exist before files are named in it, and results goes back to 0
  // without the lock, which is fine only because the worker is not running yet.
  void SetUp() override {
    // A folder of this run's own: the sanitizer trees may run these at once.
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    dir = std::filesystem::path(::testing::TempDir()) / ("session-test-" + std::to_string(stamp));
    std::filesystem::create_directories(dir);
    // Joining an empty name leaves a separator at the end, so folder + name is a whole path.
    folder = (dir / "").string();
    cacheFile = folder + "cache.txt";
    settingsFile = folder + "settings.txt";
    fake::Reset(&s);
    results = 0;
    // Only counts and wakes the waiter. The session is not touched from here; it takes the results
    // later, on the test's own thread.
    StartWorker(&NamedTempo, [] {
      std::lock_guard<std::mutex> held(resultsLock);
      ++results;
      resultsReady.notify_all();
    });
    StartSession(&s, cacheFile, settingsFile);
  }
  // The worker stops first, so nothing is still at work on the tracks or raising results when the
  // folder goes and the next test begins.
  void TearDown() override {
    StopWorker(true);
    // With an error code remove_all reports a failure there instead of throwing, so a folder that
    // cannot be deleted does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }

  // Checks with EXPECT because gtest's ASSERT macros return without a value and so cannot be used
  // in a function that returns one.
  std::string Track(const std::string& name) {
    std::string path = folder + name;
    EXPECT_TRUE(ReplaceTextFile(path, "sound"));
    return path;
  }
  // Returns the panel held in fake::panels, so changing it changes what the wire answers. The
  // tests set fields through the reference before adding another panel. The host is derived from
  // the panel: 0x101 gets 0x10101.
  fake::Panel& AddPanel(std::uintptr_t panel, int x, const std::string& track) {
    fake::Panel p;
    p.panel = panel;
    p.host = panel + 0x10000;
    p.x = x;
    p.track = track;
    fake::panels.push_back(p);
    return fake::panels.back();
  }
  // Waits (generously: a busy machine) for `n` analyses in all, then lets
  // the session take them as the window would on the worker's notice.
  void AnalysesLand(int n) {
    // The count runs from SetUp and is not reset between calls: after AnalysesLand(2), one more
    // analysis is awaited with 3. The predicate is checked under the lock, so an analysis that
    // finished before the wait began is not missed.
    std::unique_lock<std::mutex> held(resultsLock);
    // A timeout here ends only this helper, not the test that called it, so the checks after the
    // call still run.
    ASSERT_TRUE(resultsReady.wait_for(held, std::chrono::seconds(30), [&] { return results >= n; }))
        << "the worker gave " << results << " of " << n << " analyses";
    // Let go before the session does its work, so the worker's callback is not kept waiting for
    // the lock meanwhile.
    held.unlock();
    TakeAnalyses(&s);
  }
  // The next start of Link, in `next`, with one panel (A) playing `track`,
  // its decks found.
  void NextStart(Session* next, const std::string& track) {
    // Points the wire at the new session and empties the log, so lines found afterwards belong to
    // this start alone. The files are the ones the first session wrote.
    fake::Reset(next);
    fake::panels = {};
    AddPanel(0x101, 0, track);
    StartSession(next, cacheFile, settingsFile);
    ScanDecks(next);
  }
  // A letter not found fails the test, yet a reference must still be returned, so the first deck
  // stands in. The table must therefore hold at least one deck.
  Deck& DeckOf(char letter) {
    for (Deck& d : s.table.decks)
      if (d.letter == letter) return d;
    ADD_FAILURE() << "no deck " << letter;
    return s.table.decks.front();
  }

  Session s;
  std::filesystem::path dir;
  std::string folder, cacheFile, settingsFile;
};

TEST_F(SessionTest, Bpm2WaitsForTheAnalysisThenAnswersAndReadsBackAndTheCacheServesTheNextStart) {
  const std::string a = Track("a120.wav"), b = Track("b126.wav");
  // Letters follow the panels' place on the screen: x = 0 becomes A and x = 300 becomes B.
  AddPanel(0x101, 0, a);
  AddPanel(0x202, 300, b);
  ScanDecks(&s);
  ASSERT_EQ(s.table.decks.size(), 2u);
  EXPECT_GE(fake::First({"DECK A panel=0x00000101 host=0x00010101"}), 0);
  EXPECT_GE(fake::First({"TRACK A", "a120.wav"}), 0);
  EXPECT_GE(fake::First({"TRACK B", "b126.wav"}), 0);
  EXPECT_EQ(fake::Lines({"ANALYSE "}).size(), 2u) << "a new track is analysed as soon as its name is known";

  // A's own request while its analysis runs: let go at once, answered later.
  fake::AskBpm2(fake::panels[0]);
  EXPECT_EQ(fake::replies, 1);
  EXPECT_EQ(fake::posts, 1);
  EXPECT_GE(fake::First({"ASK A 1197"}), 0);
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_SET_BPM2), 0);
  // The flag is the answer still owed: set when the request cannot be met yet, cleared once the
  // tempo is sent.
  EXPECT_TRUE(DeckOf('A').answerBpm2);

  AnalysesLand(2);
  // First gives the place of a line in the log, negative when there is none, so comparing places
  // proves the order: analysed, then sent, then read back. Codes are hundredths of a BPM, 120.00
  // being 12000.
  const int analysed = fake::First({"ANALYSED A bpm=120.00 first=20.0 period=500.000"});
  const int answered = fake::First({"SEND A 1198 code=12000 own tempo"});
  const int readBack = fake::First({"BPM A counter=2 code="});
  // Only this place needs a check of its own. Were either later line absent, its negative place
  // would fail the comparison with the one before.
  ASSERT_GE(analysed, 0);
  EXPECT_GT(answered, analysed);
  EXPECT_GT(readBack, answered) << "the window shows what the panel holds";
  EXPECT_EQ(fake::SendsTo(0x202, MSG_LINK_SET_BPM2), 0) << "B did not ask";
  EXPECT_FALSE(DeckOf('A').answerBpm2);
  // One step of the code is 0.01, so the tolerance lets the counter read back differ by a single
  // step.
  EXPECT_NEAR(DeckOf('A').counter2, 120.0, 0.011);

  // Asked again: answered from the deck, with no new analysis.
  fake::AskBpm2(fake::panels[0]);
  // Two in all: the late answer above and this one.
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_SET_BPM2), 2);
  EXPECT_EQ(fake::Lines({"ANALYSE "}).size(), 2u);

  // The next start takes both tempos from the cache.
  Session next;
  NextStart(&next, a);
  EXPECT_GE(fake::First({"START cache=", "entries=2 skipped=0 fold=on"}), 0);
  EXPECT_GE(fake::First({"CACHED A bpm=120.00 first=20.0 period=500.000"}), 0);
  // The log was emptied for the new start, so this counts only its own analyses, not the two made
  // before.
  EXPECT_EQ(fake::Lines({"ANALYSE "}).size(), 0u);
}

TEST_F(SessionTest, Bpm2IsNotAnsweredForATrackWithNoTempoOrNoFile) {
  AddPanel(0x101, 0, Track("ambient.wav"));      // no steady beat
  AddPanel(0x202, 300, folder + "missing.wav");  // no such file
  ScanDecks(&s);
  // One, not two: the track with no file gives no analysis, and waiting for a second would run
  // into the timeout.
  AnalysesLand(1);
  fake::AskBpm2(fake::panels[0]);
  fake::AskBpm2(fake::panels[1]);
  EXPECT_GE(fake::First({"NOANSWER A 1197: no steady beat"}), 0);
  EXPECT_GE(fake::First({"NOANSWER B 1197: "}), 0);
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_SET_BPM2) + fake::SendsTo(0x202, MSG_LINK_SET_BPM2), 0);
  // Nothing is left owing, since no tempo is going to come for this track.
  EXPECT_FALSE(DeckOf('A').answerBpm2);
}

TEST_F(SessionTest, ANameIsTiedOnlyToTheTagOfOurRequestInFlight) {
  struct Case {
    const char* what;
    bool sendsTag;
    // Added to the tag B sends back. A is asked just before B, so -1 turns B's answer into the tag
    // of A's request.
    std::int32_t tagOffset;  // B's answer to our tag
    bool tied;
  } cases[] = {
      {"our tag closes the name", true, 0, true},
      {"another request's tag (A's) closes none", true, -1, false},
      {"a name no tag closed is no one's", false, 0, false},
  };
  const std::string a = Track("a120.wav"), b = Track("b126.wav");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Session fresh;
    // Each case has its own session, and without the reset the count of TRACK B lines below would
    // include those of earlier cases.
    fake::Reset(&fresh);
    AddPanel(0x101, 0, a);
    fake::Panel& p = AddPanel(0x202, 300, b);
    p.sendsTag = c.sendsTag;
    p.tagOffset = c.tagOffset;
    ScanDecks(&fresh);
    ASSERT_EQ(fresh.table.decks.size(), 2u);
    // Holds in the case with A's tag too: B's name must not end up on A.
    EXPECT_EQ(fresh.table.decks[0].track, a);
    EXPECT_EQ(fresh.table.decks[1].trackKnown, c.tied);
    EXPECT_EQ(fake::Lines({"TRACK B"}).size(), c.tied ? 1u : 0u);
    EXPECT_FALSE(fresh.name.open) << "the next name starts clean";
    // And a tag that comes with no request of ours in flight closes none.
    OnLinkMessage(&fresh, MSG_LINK_TRACK_CHAR, 0, 0);
    OnLinkMessage(&fresh, MSG_LINK_TRACK_CHAR, 'x', 1);
    OnLinkMessage(&fresh, MSG_LINK_TRACK_TAG, 1, 0);
    EXPECT_EQ(fresh.table.decks[0].track, a);
  }
}

TEST_F(SessionTest, ACounterAnswerGoesToOurRequestsDeckElseToTheOnlyDeckWithItsLow16Bits) {
  // The low halves 0x1234, 0x5678 and 0x9999 all differ, so each one names a single deck.
  AddPanel(0x00011234, 0, "");
  AddPanel(0x00025678, 300, "");
  AddPanel(0x00039999, 600, "");
  ScanDecks(&s);
  ASSERT_EQ(s.table.decks.size(), 3u);
  struct Case {
    const char* what;
    std::uint32_t request;  // the deck whose 1399 is in flight, 0 none
    // The counter's number is in the high half and the panel's low 16 bits in the low half: 1u <<
    // 16 | 0x5678 is counter 1 of B.
    std::uint32_t lParam;
    char deck;              // whose counter 1 took it, '-' none
  } cases[] = {
      {"unasked, B's half", 0, 1u << 16 | 0x5678, 'B'},
      {"unasked, no deck's half", 0, 1u << 16 | 0x4444, '-'},
      {"our request to A, A's half", 1, 1u << 16 | 0x1234, 'A'},
      {"our request to A, B's half", 1, 1u << 16 | 0x5678, '-'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (Deck& d : s.table.decks) d.counter1 = 0;
    // Set by hand to stand for a request in flight. While it names A, an answer with B's half is
    // dropped rather than handed to B.
    s.bpmRequest = c.request;
    OnLinkMessage(&s, MSG_LINK_BPM, 12345, c.lParam);
    s.bpmRequest = 0;
    // Every deck is looked at, so an answer that also reached a second deck would fail. No deck
    // has the letter '-', so in those cases all must stay at 0. Code 12345 reads as 123.45.
    for (const Deck& d : s.table.decks) EXPECT_EQ(d.counter1, d.letter == c.deck ? 123.45 : 0.0) << d.letter;
  }
  // Two decks sharing the low half: an unasked answer is neither's.
  fake::panels[2].panel = 0x00041234;
  ScanDecks(&s);
  for (Deck& d : s.table.decks) d.counter1 = 0;
  OnLinkMessage(&s, MSG_LINK_BPM, 12345, 1u << 16 | 0x1234);
  for (const Deck& d : s.table.decks) EXPECT_EQ(d.counter1, 0.0) << d.letter;
}

TEST_F(SessionTest, ACounterAnswerOutsideTheCountersOrTheirRangeIsIgnoredAndLogged) {
  AddPanel(0x00011234, 0, "");
  ScanDecks(&s);
  ASSERT_EQ(s.table.decks.size(), 1u);
  // The request and the low half both fit A, so only the counter's number or the code can be the
  // cause of a refusal.
  s.bpmRequest = 1;
  OnLinkMessage(&s, MSG_LINK_BPM, 12345, 3u << 16 | 0x1234);
  OnLinkMessage(&s, MSG_LINK_BPM, 100000, 2u << 16 | 0x1234);
  // The highest code taken: 99999 is 999.99, and one more is refused above.
  OnLinkMessage(&s, MSG_LINK_BPM, 99999, 2u << 16 | 0x1234);
  s.bpmRequest = 0;
  EXPECT_GE(fake::First({"IGNORED 1300 code=12345 lParam=0x00031234: no such counter"}), 0);
  EXPECT_GE(fake::First({"IGNORED 1300 code=100000 lParam=0x00021234: outside the counter's range"}), 0);
  EXPECT_GE(fake::First({"BPM A counter=2 code=99999"}), 0);
  EXPECT_EQ(DeckOf('A').counter1, 0.0);
  EXPECT_EQ(DeckOf('A').counter2, 999.99);
}

TEST_F(SessionTest, APanelThatKeepsUsWaitingIsLeftAloneForAWhileAndTheSlowSendIsLogged) {
  AddPanel(0x101, 0, "");
  fake::Panel& b = AddPanel(0x202, 300, "");
  ScanDecks(&s);
  // Hung only after the scan, so that B is already a deck when it stops answering.
  b.hung = true;
  // Counts the last poll from now, so adding kPollMs makes the next one due on exactly this tick.
  s.lastPollTick = fake::tick;
  fake::tick += kPollMs;
  OnTick(&s);  // meters: B's level request times out
  EXPECT_GE(fake::First({"SLOW 1099 to 0x00000202 took 40 ms (gave up)"}), 0);
  EXPECT_GE(fake::First({"QUIET B for 1500 ms"}), 0);

  const int before = fake::SendsTo(0x202, MSG_LINK_GET_TRACK_TAGGED) + fake::SendsTo(0x202, MSG_LINK_GET_LEVEL);
  // Ten ticks of 33 ms are 330 ms, well inside the 1500 ms of quiet that was logged.
  for (int i = 0; i < 10; ++i) {
    fake::tick += 33;
    OnTick(&s);
  }
  EXPECT_EQ(fake::SendsTo(0x202, MSG_LINK_GET_TRACK_TAGGED) + fake::SendsTo(0x202, MSG_LINK_GET_LEVEL), before)
      << "a quiet deck is not asked";
  EXPECT_GT(fake::SendsTo(0x101, MSG_LINK_GET_LEVEL), 10) << "and holds up no other";

  b.hung = false;
  // Added to the 330 ms already gone, this carries the clock past the end of the quiet.
  fake::tick += kQuietMs;
  OnTick(&s);
  EXPECT_GT(fake::SendsTo(0x202, MSG_LINK_GET_LEVEL), 1) << "asked again once the quiet is over";
  EXPECT_TRUE(DeckOf('B').clockKnown);
}

TEST_F(SessionTest, TheMetersReadEachDecksLevelAndClockAndTheStateLineCarriesThem) {
  fake::Panel& a = AddPanel(0x101, 0, "");
  ScanDecks(&s);
  // Half of 32768, and 20 * log10(0.5) is about -6.02 dB.
  a.peak = 16384;
  a.playState = 1;
  a.outputMs = 4321;
  s.lastPollTick = fake::tick;
  fake::tick += kPollMs;
  OnTick(&s);
  const Deck& d = DeckOf('A');
  EXPECT_TRUE(d.level.known);
  EXPECT_NEAR(d.level.db, -6.0, 0.1);
  EXPECT_EQ(d.outputMs, 4321);
  EXPECT_GE(fake::First({"STATE A pitch=0 own=0.00", "level=-6.0", "play=1 pos=4321"}), 0);
}

TEST_F(SessionTest, Bpm1GivesTheMastersPlayingTempoAndSaysWhenThereIsNone) {
  fake::Panel& a = AddPanel(0x101, 0, Track("a120.wav"));
  // Pitch is in hundredths of a percent, so A plays at 120 * 1.05 = 126. B's own tempo is 126 as
  // well, so it is the words "playing tempo" in the log that show which one was sent.
  a.pitch = 500;  // +5 %
  AddPanel(0x202, 300, Track("b126.wav"));
  ScanDecks(&s);
  fake::AskBpm1(fake::panels[1]);
  EXPECT_GE(fake::First({"NOANSWER B 1199: no tempo to give"}), 0) << "the master's analysis has not landed";
  AnalysesLand(2);
  fake::AskBpm1(fake::panels[1]);
  EXPECT_GE(fake::First({"SEND B 1200 code=12600 playing tempo"}), 0);
  EXPECT_GE(fake::First({"BPM B counter=1"}), 0);

  // A ready counter is read back; a request from no deck is dropped.
  fake::BpmReady(fake::panels[0], 1);
  EXPECT_GE(fake::First({"READY A counter=1"}), 0);
  // A asked for nothing and was given nothing in this test, so the one read is the one its ready
  // notice caused.
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_GET_BPM), 1);
  // Not put into fake::panels, so no search can find it. A panel that is there but not yet scanned
  // is treated otherwise, as the next test shows.
  fake::Panel stranger;
  stranger.panel = 0x999;
  fake::AskBpm1(stranger);
  EXPECT_GE(fake::First({"IGNORED 1199 from 0x00000999: not a deck"}), 0);
}

TEST_F(SessionTest, AFloodOfRequestsIsCappedAndAPanelTheSearchMissedIsFoundWhenItSpeaks) {
  // OnLinkMessage only queues the work, so the queue fills up to its limit and stays there until
  // DoQueuedWork. Requests over the limit are dropped, but their senders still get a reply.
  for (int i = 0; i < 400; ++i) OnLinkMessage(&s, MSG_LINK_ASK_BPM1, 0x999, 1);
  EXPECT_EQ(s.queue.size(), kMaxQueuedWork);
  EXPECT_EQ(fake::replies, 400) << "every sender is let go";
  DoQueuedWork(&s);
  EXPECT_TRUE(s.queue.empty());

  // No ScanDecks follows: the request itself must lead to the search that finds this panel.
  AddPanel(0x101, 0, "");
  fake::AskBpm1(fake::panels[0]);
  EXPECT_EQ(s.table.decks.size(), 1u);
  EXPECT_GE(fake::First({"ASK A 1199"}), 0);
}

TEST_F(SessionTest, TheButtonsByCommandId) {
  AddPanel(0x101, 0, "");
  AddPanel(0x202, 300, "");
  ScanDecks(&s);
  // Decks are numbered from 0 in command ids, so 1 is B.
  OnCommand(&s, DeckCommand(1, kDeckMaster));
  EXPECT_GE(fake::First({"MASTER B"}), 0);
  EXPECT_EQ(Master(&s.table)->letter, 'B');

  OnCommand(&s, DeckCommand(0, kDeckAutoCue));
  ASSERT_EQ(fake::autoCues.size(), 1u);
  EXPECT_EQ(DeckOf('A').autoCue, AutoCueState::kSearching);
  const int asked = fake::SendsTo(0x101, MSG_LINK_GET_LEVEL);
  fake::tick += 33;
  OnTick(&s);
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_GET_LEVEL), asked) << "a panel holding our auto-cue is not asked";
  // Tells the session that the auto-cue handed to the panel has been delivered. Until then the
  // panel is skipped; afterwards the next tick asks for its level once.
  AutoCueSent(&s, fake::autoCues[0]);
  fake::tick += 33;
  OnTick(&s);
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_GET_LEVEL), asked + 1);

  // The notice of found sound, then A seen paused: cued where it paused.
  OnLinkMessage(&s, MSG_LINK_AUTOCUE_DONE, 0, 0);
  DoQueuedWork(&s);
  // The cue point comes from a meter reading, so the paused state and its position must be in
  // place before the next tick.
  fake::panels[0].playState = 3;
  fake::panels[0].outputMs = 2500;
  fake::tick += 33;
  OnTick(&s);
  EXPECT_GE(fake::First({"CUED A at 2500 ms"}), 0);

  OnCommand(&s, kCmdFold);
  EXPECT_FALSE(s.settings.fold);
  EXPECT_GE(fake::First({"FOLD off"}), 0);
  std::string text;
  ASSERT_TRUE(ReadTextFile(settingsFile, &text));
  // The whole file: a window never placed and a range left at its default are not written.
  EXPECT_EQ(text, "fold=0\n");
  // Among these are a sixth deck where there are two, and an action no button has.
  for (int id : {0, 99, 103, 199, DeckCommand(5, kDeckMaster), DeckCommand(0, 9)}) OnCommand(&s, id);
  EXPECT_EQ(Master(&s.table)->letter, 'B') << "ids of no button do nothing";
}

TEST_F(SessionTest, SyncSetsEveryOtherDeckToTheMastersPlayingTempo) {
  AddPanel(0x101, 0, Track("a120.wav"));
  AddPanel(0x202, 300, Track("b126.wav"));
  AddPanel(0x303, 600, Track("c60.wav"));
  ScanDecks(&s);
  AnalysesLand(3);
  OnCommand(&s, kCmdSync);
  EXPECT_GE(fake::First({"SYNC to A"}), 0);
  // The master sets the tempo for the others and is sent nothing itself.
  EXPECT_EQ(fake::SendsTo(0x101, MSG_LINK_SET_BPM1), 0);
  EXPECT_GE(fake::First({"SEND B 1200 code=12000 sync"}), 0);
  // C's own tempo is 60, so the master's 120 is halved to 60.00, code 6000. For B, at 126, 120 is
  // already the nearest octave.
  EXPECT_GE(fake::First({"SEND C 1200 code=6000 sync"}), 0) << "folded into C's octave";
}

TEST_F(SessionTest, ACacheFileHoldingWhatIsNotEntriesIsSetAsideAndItsEntriesKept) {
  // Written over whatever the first session left: a heading, one good entry and one line that is
  // none.
  ASSERT_TRUE(ReplaceTextFile(cacheFile, "veloriant-link analysis cache 1\n"
                                         "10\t20\t1\t120\t15\t500\tC:\\a.wav\n"
                                         "this is no entry\n"));
  Session next;
  fake::Reset(&next);
  StartSession(&next, cacheFile, settingsFile);
  EXPECT_EQ(next.cache.entries.size(), 1u);
  EXPECT_GE(fake::First({"START cache=", "entries=1 skipped=1"}), 0);
  EXPECT_GE(fake::First({"CACHE set aside as ", ": it held what is not entries (1 lines, or another version's format)"}), 0);
  // A negative place means no such line: the file was read, and only part of it was refused.
  EXPECT_LT(fake::First({"ERROR cannot read"}), 0);
}

TEST_F(SessionTest, TheWindowsPlaceIsKeptWithTheFold) {
  // Left, top, right, bottom. The place has to be written to the file at once, since the first
  // session is never closed here.
  WindowPlaced(&s, ScreenRect{100, 200, 820, 500});
  Session next;
  fake::Reset(&next);
  StartSession(&next, cacheFile, settingsFile);
  EXPECT_TRUE(next.settings.fold);
  ASSERT_TRUE(next.settings.placed);
  EXPECT_EQ(next.settings.window.left, 100);
  EXPECT_EQ(next.settings.window.bottom, 500);
}

TEST_F(SessionTest, TheRangeFoldsEveryAnswerAndShownTempoAndIsKeptInTheSettings) {
  const std::string b65 = Track("b65.wav");
  AddPanel(0x101, 0, Track("a170.wav"));
  AddPanel(0x202, 300, b65);
  ScanDecks(&s);
  AnalysesLand(2);
  EXPECT_EQ(s.settings.range, kDefaultRange);
  EXPECT_NEAR(DeckOf('B').grid.bpm, 65.0, 1e-9) << "by default the analyser's own octave";
  fake::AskBpm2(fake::panels[1]);
  EXPECT_GE(fake::First({"SEND B 1198 code=6500 own tempo"}), 0);

  while (RangeKey(s.settings.range) != "85-170") OnCommand(&s, kCmdRange);
  EXPECT_GE(fake::First({"RANGE 85-170"}), 0);
  std::string text;
  ASSERT_TRUE(ReadTextFile(settingsFile, &text));
  EXPECT_NE(text.find("range=85-170\n"), std::string::npos);
  // B doubled into the range, its grid with it; A on the range's edge stays.
  const Deck& b = DeckOf('B');
  // 65 lies below 85, so it is doubled to 130. A's 170 is the upper edge itself, which counts as
  // inside, so it is not halved to 85.
  EXPECT_NEAR(b.grid.bpm, 130.0, 1e-9);
  EXPECT_NEAR(b.grid.beatPeriodMs, 60000 / 130.0, 1e-9);
  EXPECT_NEAR(b.grid.firstBeatMs, 20.0, 1e-9);
  EXPECT_NEAR(b.analysedGrid.bpm, 65.0, 1e-9) << "the analysis itself is kept";
  EXPECT_NEAR(DeckOf('A').grid.bpm, 170.0, 1e-9);
  EXPECT_GE(fake::First({"SEND B 1198 code=13000 own tempo"}), 0) << "B's panel shows the tempo in the range";
  // A never asked for counter 2: a change of range sends the new tempo unasked. 170 halves to 85
  // in both 60-120 and 70-140, and since the second of these changes nothing, 8500 goes out once.
  const auto toA = fake::Lines({"SEND A 1198 code="});
  ASSERT_EQ(toA.size(), 2u) << "A's panel is told each change on the way: 85 in the lower ranges, then 170";
  EXPECT_NE(toA[0].find("code=8500 own tempo"), std::string::npos);
  EXPECT_NE(toA[1].find("code=17000 own tempo"), std::string::npos);
  // Counter 1 of A: B's playing tempo in the range (and nearer A's octave).
  fake::AskBpm1(fake::panels[0]);
  EXPECT_GE(fake::First({"SEND A 1200 code=13000 playing tempo"}), 0);

  // The next start keeps the range, and the cache's tempo is shown in it.
  Session next;
  // B's track is now on the only panel, hence the letter A in the log. The beat is 60000 / 130 =
  // 461.538 ms.
  NextStart(&next, b65);
  EXPECT_EQ(RangeKey(next.settings.range), "85-170");
  EXPECT_GE(fake::First({"CACHED A bpm=130.00 first=20.0 period=461.538"}), 0);
}

TEST_F(SessionTest, ATracksCorrectionByTwoIsKeptInTheCacheAcrossARestart) {
  const std::string a = Track("a90.wav"), b = Track("b126.wav");
  AddPanel(0x101, 0, a);
  AddPanel(0x202, 300, b);
  ScanDecks(&s);
  AnalysesLand(2);
  OnCommand(&s, kCmdFold);  // counter 1 as the master plays it, unfolded

  // The two buttons do not add up. From 180 a halving gives 45, half of the analysed 90 and not of
  // 180, so it replaces the doubling. Only the same button pressed again goes back to 90.
  struct Step {
    int action;
    double bpm;
    const char* code;  // counter 2 as A's panel is given it
    const char* cacheLine;
  } steps[] = {
      {kDeckDouble, 180.0, "code=18000", "octave\t+1\t"},
      {kDeckHalve, 45.0, "code=4500", "octave\t-1\t"},
      {kDeckHalve, 90.0, "code=9000", nullptr},  // pressed again: undone
      {kDeckDouble, 180.0, "code=18000", "octave\t+1\t"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.bpm);
    // The first and last steps send the same code, so lines left from an earlier step could pass
    // for this one's.
    fake::log.clear();
    OnCommand(&s, DeckCommand(0, step.action));
    const Deck& d = DeckOf('A');
    EXPECT_NEAR(d.grid.bpm, step.bpm, 1e-9);
    EXPECT_NEAR(d.grid.beatPeriodMs, 60000 / step.bpm, 1e-9);
    EXPECT_NEAR(d.grid.firstBeatMs, 20.0, 1e-9) << "the first beat stays a beat of the new grid";
    EXPECT_GE(fake::First({"SEND A 1198", step.code, "own tempo"}), 0);
    std::string text;
    // Read after each press, so the correction must reach the file at once. An undone one leaves
    // no octave line at all.
    ASSERT_TRUE(ReadTextFile(cacheFile, &text));
    if (step.cacheLine) EXPECT_NE(text.find(step.cacheLine + a + "\n"), std::string::npos);
    else EXPECT_EQ(text.find("\noctave\t"), std::string::npos);
    fake::AskBpm1(fake::panels[1]);  // B is given the master's (A's) tempo as corrected
    EXPECT_GE(fake::First({"SEND B 1200", step.code, "playing tempo"}), 0);
  }
  EXPECT_EQ(DeckOf('B').octave, 0) << "a correction is the track's own";
  OnCommand(&s, DeckCommand(0, kDeckAnalyse));
  // The third in all. The analyser says 90 again, and the correction kept for the track makes it
  // 180.
  AnalysesLand(3);
  EXPECT_NEAR(DeckOf('A').grid.bpm, 180.0, 1e-9) << "a new analysis keeps the correction";

  // The next start: the correction comes back with the cached tempo, by key.
  Session next;
  NextStart(&next, a);
  // The octave line is counted neither as an entry nor as skipped.
  EXPECT_GE(fake::First({"START cache=", "entries=2 skipped=0"}), 0);
  EXPECT_GE(fake::First({"CACHED A bpm=180.00 first=20.0 period=333.333"}), 0);
  // The correction read from the cache is already a doubling, so '*' takes it off; '/' then halves
  // 90 to 45.
  OnKey(&next, '*');
  EXPECT_NEAR(next.table.decks[0].grid.bpm, 90.0, 1e-9) << "the key undoes it too";
  OnKey(&next, '/');
  EXPECT_NEAR(next.table.decks[0].grid.bpm, 45.0, 1e-9);
}

}  // namespace
}  // namespace vlink
