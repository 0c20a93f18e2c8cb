/*
 * Checks the texts, tones and lit buttons the window shows for a set of decks. Each test puts
 * decks into a known state, calls ViewOf, and compares the finished lines, so the wording and
 * number format are part of what is tested. ViewOf takes the current tick as an argument, which
 * keeps meters and phase repeatable. The results are plain values: after a change to a deck the
 * view has to be built again.
 */
#include "deck_view.h"

#include <gtest/gtest.h>

#include "two_decks.h"

namespace vlink {
namespace {

TEST(DeckView, EachDecksLinesFromWhatItKnows) {
  TwoDecks tb;
  tb.b->trackKnown = true;
  // A known but empty name reads "(no track)", while a name that has not arrived yet reads as an
  // ellipsis, as on deck A.
  tb.b->track = "";  // the player gave no name
  WindowView v = ViewOf(&tb.t, true, 1000);
  ASSERT_EQ(v.decks.size(), 2u);
  EXPECT_TRUE(v.empty.empty());
  EXPECT_EQ(v.buttons[1], "fold ×2/½: on");
  EXPECT_TRUE(v.lit[1]);
  const DeckLines& a = v.decks[0];
  EXPECT_EQ(a.letter, 'A');
  EXPECT_TRUE(a.master);
  EXPECT_EQ(a.track, "…") << "not yet told";
  EXPECT_EQ(a.tempo, "pitch —    own —    playing — BPM");
  EXPECT_EQ(a.counters, "counters: 1 = —   2 = —");
  EXPECT_EQ(a.db, "—");
  EXPECT_EQ(a.autoCue, "auto-cue: —");
  EXPECT_FALSE(a.phaseShown) << "the master has no phase to itself";
  EXPECT_EQ(a.buttons[kDeckMaster], "master");
  EXPECT_TRUE(a.lit[kDeckMaster]);
  EXPECT_EQ(v.decks[1].track, "(no track)");
  EXPECT_EQ(v.decks[1].buttons[kDeckMaster], "make master");
  EXPECT_TRUE(v.decks[1].phaseShown);
  EXPECT_EQ(v.decks[1].phase, "phase: —");

  DeckTable none;
  // With no decks the view carries a message in their place; with decks that message is empty.
  EXPECT_NE(ViewOf(&none, false, 0).empty, "");
  EXPECT_EQ(ViewOf(&none, false, 0).buttons[1], "fold ×2/½: off");
}

// Each row's function changes fresh decks before the view is built, so rows cannot affect one
// another. Deck B is the one checked, as the deck that is not the master.
TEST(DeckView, NotesTemposMeterCueAndPhase) {
  struct Case {
    const char* what;
    void (*set)(Deck* a, Deck* b);
    const char* track;
    const char* note;
    Tone noteTone;
    const char* tempo;
  } cases[] = {
      {"a path shows its file's name; the analysis runs",
       [](Deck*, Deck* b) {
         b->trackKnown = true;
         b->track = "C:\\music\\b126.mp3";
         b->analysing = true;
       },
       "b126.mp3", "analysing…", Tone::kDim, "pitch —    own —    playing — BPM"},
      {"a name that opens no file says why",
       [](Deck*, Deck* b) {
         b->trackKnown = true;
         b->track = "Z:/gone.wav";
         b->trackProblem = "the file is not there";
         // The analysis is marked as running too, which shows that the file's problem takes
         // precedence over the "analysing…" note.
         b->analysing = true;
       },
       "gone.wav", "the file is not there", Tone::kWarn, "pitch —    own —    playing — BPM"},
      {"analysed, pitched up 3 %",
       [](Deck*, Deck* b) {
         TwoDecks::Analyse(b, 120);
         b->pitchKnown = true;
         // 300 is +3 %, so 120 plays at 120 × 1.03 = 123.60.
         b->pitch = 300;
       },
       "…", "", Tone::kWarn, "pitch +3.00 %    own 120.00    playing 123.60 BPM"},
      {"analysed, corrected by the DJ: the tempo says so",
       [](Deck*, Deck* b) {
         TwoDecks::Analyse(b, 65);
         // The last argument moves the shown tempo by one octave: 1 doubles 65 to 130, and -1 in
         // the next row halves 180 to 90.
         ShowInRange(b, kDefaultRange, 1);
       },
       "…", "", Tone::kWarn, "pitch —    own 130.00 (×2)    playing 130.00 BPM"},
      {"halved",
       [](Deck*, Deck* b) {
         TwoDecks::Analyse(b, 180);
         ShowInRange(b, kDefaultRange, -1);
       },
       "…", "", Tone::kWarn, "pitch —    own 90.00 (÷2)    playing 90.00 BPM"},
      {"no beat: the note, and a tapped tempo stands in",
       [](Deck*, Deck* b) {
         TrackTempo t;
         t.ok = true;
         ApplyTempo(b, t);
         b->counter2 = 100;
         b->pitchKnown = true;
         // The tapped 100 is scaled by the pitch like an analysed tempo: 100 × 0.95 = 95.
         b->pitch = -500;
       },
       "…", "no steady beat", Tone::kWarn, "pitch -5.00 %    own 100.00 (tapped)    playing 95.00 BPM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TwoDecks tb;
    c.set(tb.a, tb.b);
    const DeckLines b = ViewOf(&tb.t, true, 1000).decks[1];
    EXPECT_EQ(b.track, c.track);
    EXPECT_EQ(b.note, c.note);
    // The tone means nothing without a note, so it is compared only when there is one.
    if (*c.note) {
      EXPECT_EQ(b.noteTone, c.noteTone);
    }
    EXPECT_EQ(b.tempo, c.tempo);
  }

  // The meter, the auto-cue and the phase.
  TwoDecks tb;
  TwoDecks::Analyse(tb.a, 120);
  TwoDecks::Analyse(tb.b, 120);
  // 16384 is half of full scale, 20 × log10(0.5) = -6.02 dB, shown as -6.0.
  Update(&tb.b->level, 16384, 900);  // -6 dBFS: just not hot
  for (Deck* d : {tb.a, tb.b}) {
    d->clockKnown = true;
    d->playState = 1;
    // The clocks are read at the same tick the view is built for, so the positions are used as
    // they stand.
    d->clockTick = 1000;
  }
  tb.a->outputMs = 10000;
  tb.b->outputMs = 10100;  // a fifth of a beat ahead
  tb.b->autoCue = AutoCueState::kCued;
  tb.b->cueMs = 1250;
  DeckLines b = ViewOf(&tb.t, true, 1000).decks[1];
  EXPECT_TRUE(b.levelKnown);
  EXPECT_NEAR(b.level, 0.9, 0.01);
  EXPECT_NEAR(b.hold, 0.9, 0.01);
  EXPECT_FALSE(b.levelHot);
  EXPECT_EQ(b.db, "-6.0 dBFS");
  EXPECT_EQ(b.autoCue, "auto-cue: cued at 1.250 s");
  EXPECT_EQ(b.autoCueTone, Tone::kGood);
  EXPECT_TRUE(b.phaseKnown);
  EXPECT_NEAR(b.phaseBeats, 0.2, 1e-9);
  EXPECT_FALSE(b.inPhase);
  EXPECT_EQ(b.phase, "phase: +100 ms, +0.20 beat ahead of A");

  // 5 ms behind is -5 / 500 = -0.01 beat, close enough to count as in phase.
  tb.b->outputMs = 9995;
  // Silence at tick 950, 50 ms after the peak: the dB text drops at once while the hold mark
  // remains.
  Update(&tb.b->level, 0, 950);
  tb.b->autoCue = AutoCueState::kSearching;
  b = ViewOf(&tb.t, true, 1000).decks[1];
  EXPECT_TRUE(b.inPhase);
  EXPECT_EQ(b.phase, "phase: -5 ms, -0.01 beat behind A");
  EXPECT_EQ(b.db, "-inf dBFS");
  EXPECT_NEAR(b.hold, 0.9, 0.01) << "the hold stays";
  EXPECT_EQ(b.autoCue, "auto-cue: looking for the first sound…");
  EXPECT_TRUE(b.lit[kDeckAutoCue]);
}

// The text marks the DJ's correction, not the range's own folding. 90 is doubled to 180 to fit
// 100–200 and then halved by the correction, so it reads 90.00 with ÷2 and the halve button is
// lit.
TEST(DeckView, TheOctaveButtonsAndTheRangeOnTheBar) {
  TwoDecks tb(90, 0);
  WindowView v = ViewOf(&tb.t, true, 1000);
  EXPECT_EQ(v.buttons[2], "range: as analysed");
  EXPECT_FALSE(v.lit[2]);
  for (const DeckLines& d : v.decks) {
    EXPECT_EQ(d.buttons[kDeckDouble], "×2");
    EXPECT_EQ(d.buttons[kDeckHalve], "÷2");
    EXPECT_FALSE(d.lit[kDeckDouble] || d.lit[kDeckHalve]);
  }
  int range = 0;
  ASSERT_TRUE(ParseRangeKey("100-200", &range));
  ShowInRange(tb.a, range, -1);
  v = ViewOf(&tb.t, true, 1000, 0, range);
  EXPECT_EQ(v.buttons[2], "range: 100–200 BPM");
  EXPECT_TRUE(v.lit[2]) << "a range of the DJ's own is lit";
  EXPECT_EQ(v.decks[0].tempo, "pitch —    own 90.00 (÷2)    playing 90.00 BPM")
      << "90 doubled into the range, then halved";
  EXPECT_FALSE(v.decks[0].lit[kDeckDouble]);
  EXPECT_TRUE(v.decks[0].lit[kDeckHalve]);
  // B has no tempo, so the correction asked for here must not light its button.
  ShowInRange(tb.b, range, 1);
  EXPECT_FALSE(ViewOf(&tb.t, true, 1000, 0, range).decks[1].lit[kDeckDouble]) << "no tempo, nothing to correct";
}

}  // namespace
}  // namespace vlink
