// The decks the companion knows: one per panel window found on the desktop,
// lettered A, B, ... Each deck carries what the window shows about it. The
// table is refreshed from a search of the top-level windows at start and
// then once a second; a panel that has gone takes its deck with it.
// Portable core: no windows.h; handles are plain integers here.
// [interface thread] All of it: the table is owned by the companion's window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/beat_grid.h"
#include "level_meter.h"
#include "sync_plan.h"

namespace vlink {

// At most this many decks: the window has room for eight rows, and no DJ
// setup of ours plays more players than that at once.
constexpr int kMaxDecks = 8;

enum class AutoCueState { kIdle, kSearching, kCued };

struct Deck {
  std::uint32_t id = 0;        // never reused: tags our requests, so a late answer
                               // for a deck that went and came back is ignored
  char letter = 'A';
  std::uintptr_t panel = 0;    // the panel window
  std::uintptr_t host = 0;     // its player's main window (the panel's user-data word)

  // The track, as the last name tied to this deck gave it.
  bool trackKnown = false;
  std::string track;           // UTF-8, decoded once from the ANSI code page
  std::string trackProblem;    // why that name opens no file; empty when it opens
  bool pitchKnown = false;
  std::int32_t pitch = 0;      // hundredths of a per cent
  double pitchAtMs = -1;       // when the last report of it came (wire::NowMs)

  // The track's analysis (or its reason for having none).
  bool analysing = false;
  bool analysed = false;
  analysis::BeatGrid grid;     // its own tempo and beats, as shown and answered: the
                               // analysed grid in the DJ's range with the track's
                               // correction (tempo_range.h); all 0 until analysed
  analysis::BeatGrid analysedGrid;  // as the analyser found it
  int octave = 0;              // the track's correction in `grid`: +1 ×2, -1 ÷2
  std::string analysisNote;    // "no steady beat", a reader's error, ...
  bool answerBpm2 = false;     // a MSG_LINK_ASK_BPM2 waits for the analysis

  // The counters the panel told us (MSG_LINK_BPM), 0 when never told.
  double counter1 = 0.0;
  double counter2 = 0.0;

  LevelMeter level;

  AutoCueState autoCue = AutoCueState::kIdle;
  std::uint32_t autoCueSince = 0;  // tick of the request, for the search's time-out
  std::int32_t cueMs = 0;
  bool cueWatch = false;           // an auto-cue notice came: the deck's pause is its cue
  bool autoCueSending = false;     // our request is with the panel (it waits ~200 ms in it)

  // A panel or player that kept us waiting (one closing, one stuck) is left
  // alone until this tick, so that it holds up no other deck.
  std::uint32_t quietUntil = 0;
  // Since when its readings have gone unanswered (false: the last was answered).
  bool unanswered = false;
  std::uint32_t unansweredSince = 0;

  // The host's clock at the last reading.
  bool clockKnown = false;
  std::int32_t playState = 0;  // 1 playing, 3 paused, 0 stopped
  std::int32_t outputMs = 0;
  std::uint32_t clockTick = 0;
  // The same reading as the sync takes it: the median of three reads of the
  // output time, and when, on the fine clock (wire::NowMs).
  double clockMs = 0;
  double clockAtMs = 0;

  // Link's sync of this deck to the master, and which master that is.
  DeckSync sync;
  std::uint32_t syncMasterId = 0;
  // How long the last jump and resume took to land on this deck's player:
  // the next play in phase aims that far ahead.
  double resumeLeadMs = 0;
};

// A panel one search found, with where it stands on the screen.
struct FoundPanel {
  std::uintptr_t panel = 0;
  std::uintptr_t host = 0;
  int x = 0;
  int y = 0;
};

struct DeckTable {
  std::vector<Deck> decks;     // kept in letter order
  std::uint32_t nextId = 1;
  std::uint32_t masterId = 0;  // 0: none yet
};

// Brings the table up to date with one search: decks whose panel was not
// found go; panels not yet in the table become decks, taking the lowest free
// letters, the ones found together taken left to right (then top to
// bottom) as they stand on the screen, until there are kMaxDecks. The master
// is kept while its deck stays, else it is the first deck. Returns the ids
// of the decks added.
std::vector<std::uint32_t> Refresh(DeckTable* table, const std::vector<FoundPanel>& found);

Deck* FindDeck(DeckTable* table, std::uint32_t id);
Deck* FindDeckByPanel(DeckTable* table, std::uintptr_t panel);
// A deck told by the low 16 bits of its panel handle (MSG_LINK_BPM carries
// no more); null when none or more than one deck matches.
Deck* FindDeckByPanelLow16(DeckTable* table, std::uint32_t low16);

// The master deck (null when there are no decks), and the deck whose
// playing tempo a deck that asks for counter 1 is given: the master, or the
// next deck after it when the master itself asks. Null when there is none.
Deck* Master(DeckTable* table);
Deck* TempoSource(DeckTable* table, std::uint32_t askingId);
bool SetMaster(DeckTable* table, std::uint32_t id);

// The deck's own tempo: the analysed one, else a tapped counter 2; 0 when
// neither is known.
double OwnTempo(const Deck& deck);

}  // namespace vlink
