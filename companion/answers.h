// What the companion answers and shows, decided from the deck table: the
// tempo codes it sends the panels, and how a track's name and analysis land
// on its deck. The window carries these out.
// [interface thread]
#pragma once

#include <cstdint>
#include <string>

#include "deck_table.h"
#include "tempo_math.h"
#include "tempo_range.h"
#include "track_name.h"
#include "track_tempo.h"

namespace vlink {

// MSG_LINK_ASK_BPM1 from deck `askingId`, and the sync button for each deck
// but the master: the source deck's playing tempo (TempoSource for an
// asking deck, the master for the sync), folded by ×2 / ×½ into the octave
// of the receiving deck's own tempo when `fold` is on and that tempo is
// known. False, and nothing to send, when the source's tempo is unknown.
bool Counter1Answer(DeckTable* table, std::uint32_t askingId, bool fold, std::uint32_t* code);
bool SyncAnswer(DeckTable* table, std::uint32_t targetId, bool fold, std::uint32_t* code);

// MSG_LINK_BPM (1300), a panel's counter: taken only when the counter is 1
// or 2, the code within the counter's range (0 to 999.99, code 99999), and
// the handle's low half that of the deck whose counter we asked for
// (`askedId`), or with no request of ours in flight, of a deck of ours (a
// 1399 another program sent the panel). Sets the counter and returns true;
// `note` gets the line for the log either way.
constexpr std::uint32_t kMaxTempoCode = 99999;
bool TakeBpmAnswer(DeckTable* table, std::uint32_t askedId, std::uint32_t code, std::uint32_t lParam,
                   std::string* note);

// MSG_LINK_ASK_BPM2: the deck's analysed tempo; false while there is none.
bool Counter2Answer(const Deck& deck, std::uint32_t* code);

// A name tied to this deck. `decoded` is its UTF-8 form and `opens` whether
// a file of that name is there. Returns true when the deck's track changed
// (its analysis is then forgotten).
bool ApplyName(Deck* deck, const TakenName& name, const std::string& decoded, bool opens);

// An analysis of the deck's track, shown as found until ShowInRange.
void ApplyTempo(Deck* deck, const TrackTempo& tempo);
// The deck's shown and answered grid from its analysed one: brought into
// the tempo range (tempo_range.h), then the track's correction applied
// (+1 ×2, -1 ÷2). Nothing for a deck without an analysed tempo.
void ShowInRange(Deck* deck, int range, int correction);

// The auto-cue. A search that has found no sound after kAutoCueGiveUpMs is
// given up. The notice of found sound names no deck: the decks searching,
// and those playing (whose panel's own "AC" button may have started one),
// are put on watch, and the first of them seen paused is cued where it
// paused. A deck on watch that is not searching leaves it kDoneWatchMs
// after the last notice.
constexpr std::uint32_t kAutoCueGiveUpMs = 60000;
constexpr std::uint32_t kDoneWatchMs = 3000;
// True when the search was given up at tick `now`.
bool GiveUpCueSearch(Deck* deck, std::uint32_t now);
void OnAutoCueDone(DeckTable* table);
// After a clock reading at tick `now`, the notice last came at `lastDone`:
// true when the deck is cued by it.
bool CueOnReading(Deck* deck, std::uint32_t now, std::uint32_t lastDone);

// The beat phase of `deck` to the master at tick `now`, from both decks'
// last clock readings, pitches and beat grids; not ok when either clock is
// unknown, either has no grid, or `deck` is the master itself.
Phase PhaseToMaster(const Deck& master, const Deck& deck, std::uint32_t now);

}  // namespace vlink
