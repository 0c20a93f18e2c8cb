// The core tests' two decks: A (the master) and B, side by side, each with
// its own tempo analysed (0: none).
#pragma once

#include "answers.h"
#include "deck_table.h"

namespace vlink {

struct TwoDecks {
  DeckTable t;
  Deck* a;
  Deck* b;
  TwoDecks(double own1 = 0, double own2 = 0) {
    Refresh(&t, {{1, 101, 0, 0}, {2, 102, 300, 0}});
    a = &t.decks[0];
    b = &t.decks[1];
    Analyse(a, own1);
    Analyse(b, own2);
  }
  static void Analyse(Deck* d, double bpm) {
    if (bpm <= 0) return;
    TrackTempo tempo;
    tempo.ok = tempo.hasBeat = true;
    tempo.grid.bpm = bpm;
    tempo.grid.beatPeriodMs = 60000 / bpm;
    ApplyTempo(d, tempo);
  }
};

}  // namespace vlink
