// What the window shows, composed from the session: the bar's two buttons
// and, for each deck, its lines of text, the meter's and the phase bar's
// positions and its buttons' labels, each with the tone it is shown in. The
// window only paints this (where each line goes, in which font and colour
// for each tone, is its own).
// [interface thread]
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "commands.h"
#include "deck_table.h"
#include "tempo_range.h"

namespace vlink {

// The level meter's scale: -60 dBFS at its left edge, 0 at its right.
constexpr double kMeterFloorDb = -60.0;
// A deck whose beats are within this of the master's shows as in phase.
constexpr double kShownInPhaseMs = 10.0;
// Louder than this the meter shows as hot.
constexpr double kHotDb = -6.0;

enum class Tone { kText, kDim, kWarn, kAccent, kGood, kHot };

struct DeckLines {
  char letter = 'A';
  bool master = false;
  std::string track;        // the file's name, "(no track)", or "…" until told
  std::string note;         // what stands in the way of its tempo; empty: nothing
  Tone noteTone = Tone::kWarn;
  std::string tempo;        // "pitch +3.00 %    own 120.00    playing 123.60 BPM"
  std::string counters;     // "counters: 1 = 120.00   2 = —"

  bool levelKnown = false;
  double level = 0;         // 0..1 along the meter
  double hold = 0;          // the hold's mark, likewise
  bool levelHot = false;
  std::string db;           // "-12.0 dBFS", "-inf dBFS", "—"

  std::string autoCue;      // "auto-cue: cued at 1.250 s"
  Tone autoCueTone = Tone::kDim;

  bool phaseShown = false;  // a deck beside a master
  bool phaseKnown = false;
  double phaseBeats = 0;    // -0.5..0.5: the marker's place from the middle
  bool inPhase = false;
  std::string phase;        // "phase: +12 ms, +0.02 beat ahead of A"

  bool selected = false;    // the keyboard's deck actions go to it
  std::string sync;         // what Link's sync is doing: "nudging +12 ms", "locked, +1 ms"
  Tone syncTone = Tone::kDim;

  std::string buttons[kDeckButtons];  // master, analyse, auto-cue, sync, play in phase, lock, ×2, ÷2
  bool lit[kDeckButtons] = {};
};

struct WindowView {
  std::string buttons[kBarButtons];  // sync, fold, range
  bool lit[kBarButtons] = {};
  std::string empty;        // the line shown while there are no decks
  std::vector<DeckLines> decks;
};

// The window at tick `now` (for the phase, carried on from the last clock
// readings), the deck `selectedId` marked as the keyboard's, the tempo
// range `range` (into kTempoRanges) on the bar.
WindowView ViewOf(DeckTable* table, bool fold, std::uint32_t now, std::uint32_t selectedId = 0,
                  int range = kDefaultRange);

}  // namespace vlink
