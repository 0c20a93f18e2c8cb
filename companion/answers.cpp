/*
 * Works out the tempo codes to send from the deck table, and writes what comes back (counters,
 * track names, analyses, clock readings) into the decks. ApplyName clears a changed track's
 * analysis, ApplyTempo stores the new one, and ShowInRange then derives the shown grid that the
 * tempo answers and the phase read. The auto-cue functions hand a deck on through its `cueWatch`
 * flag, from the notice to the reading that finds it paused.
 */
#include "answers.h"

#include <cstdio>

#include "host/host_player.h"
#include "tempo_math.h"

namespace vlink {

namespace {

DeckClock ClockOf(const Deck& d) {
  DeckClock c;
  c.playing = d.playState == HostPlayer::kPlaying;
  c.outputMs = static_cast<double>(d.outputMs);
  c.readTick = d.clockTick;
  c.speed = SpeedOf(d.pitch);
  c.firstBeatMs = d.grid.firstBeatMs;
  c.beatPeriodMs = d.grid.beatPeriodMs;
  return c;
}

// Leaves `code` alone and returns false when the source has no tempo above 0. A pitch not yet
// reported counts as 0, and a null `receiver` means no folding.
bool PlayingCode(const Deck& source, const Deck* receiver, bool fold, std::uint32_t* code) {
  double own = OwnTempo(source);
  if (!(own > 0)) return false;
  double tempo = PlayingTempo(own, source.pitchKnown ? source.pitch : 0);
  if (fold && receiver != nullptr) tempo = FoldToOctave(tempo, OwnTempo(*receiver));
  return TempoCode(tempo, code);
}

}  // namespace

bool Counter1Answer(DeckTable* table, std::uint32_t askingId, bool fold, std::uint32_t* code) {
  Deck* source = TempoSource(table, askingId);
  if (source == nullptr) return false;
  return PlayingCode(*source, FindDeck(table, askingId), fold, code);
}

bool SyncAnswer(DeckTable* table, std::uint32_t targetId, bool fold, std::uint32_t* code) {
  Deck* master = Master(table);
  Deck* target = FindDeck(table, targetId);
  // Unlike Counter1Answer, which gives an asking master the next deck's tempo, the master gets no
  // answer here: it would be synced to itself.
  if (master == nullptr || target == nullptr || master == target) return false;
  return PlayingCode(*master, target, fold, code);
}

bool TakeBpmAnswer(DeckTable* table, std::uint32_t askedId, std::uint32_t code, std::uint32_t lParam,
                   std::string* note) {
  // The high half names the counter and the low half the panel: lParam 0x00021A2B with code 12360
  // sets counter 2 to 123.60 on the deck whose handle ends in 1A2B.
  const std::uint32_t counter = lParam >> 16;
  const std::uint32_t low16 = lParam & 0xFFFF;
  char line[160];
  const char* why = nullptr;
  Deck* d = askedId != 0 ? FindDeck(table, askedId) : FindDeckByPanelLow16(table, low16);
  // The null test must come first, since the panel is read through `d`. The low half is compared
  // even for a deck found by id, so another panel's answer can't land on the deck that was asked.
  if (d == nullptr || (d->panel & 0xFFFF) != low16) why = askedId != 0 ? "not the deck asked" : "not a deck";
  else if (counter != 1 && counter != 2) why = "no such counter";
  else if (code > kMaxTempoCode) why = "outside the counter's range";
  if (why != nullptr) {
    std::snprintf(line, sizeof line, "IGNORED 1300 code=%u lParam=0x%08x: %s", code, lParam, why);
    *note = line;
    return false;
  }
  (counter == 1 ? d->counter1 : d->counter2) = code / 100.0;
  std::snprintf(line, sizeof line, "BPM %c counter=%u code=%u", d->letter, counter, code);
  *note = line;
  return true;
}

bool Counter2Answer(const Deck& deck, std::uint32_t* code) {
  return deck.analysed && TempoCode(deck.grid.bpm, code);
}

bool ApplyName(Deck* deck, const TakenName& name, const std::string& decoded, bool opens) {
  if (name.pitchKnown) {
    deck->pitchKnown = true;
    deck->pitch = name.pitch;
  }
  // The first name counts as a change even if it is empty. The same name coming again keeps the
  // analysis, though the pitch and the name's problem above and below are still refreshed.
  bool changed = !deck->trackKnown || deck->track != decoded;
  deck->trackKnown = true;
  deck->track = decoded;
  deck->trackProblem = NameProblem(name.bytes, opens);
  if (changed) {
    deck->analysed = false;
    deck->analysing = false;
    deck->grid = deck->analysedGrid = analysis::BeatGrid();
    deck->octave = 0;
    deck->analysisNote.clear();
  }
  return changed;
}

void ApplyTempo(Deck* deck, const TrackTempo& tempo) {
  deck->analysing = false;
  // A file that was read but has no beat, or a tempo of 0, counts as not analysed; the branches
  // below tell the two failures apart in the note.
  deck->analysed = tempo.ok && tempo.hasBeat && tempo.grid.bpm > 0;
  if (deck->analysed) {
    deck->grid = deck->analysedGrid = tempo.grid;
    deck->octave = 0;
    deck->analysisNote.clear();
  } else {
    deck->grid = deck->analysedGrid = analysis::BeatGrid();
    deck->octave = 0;
    deck->analysisNote = !tempo.ok ? (tempo.error.empty() ? "the file cannot be read" : tempo.error)
                                   : "no steady beat";
  }
}

void ShowInRange(Deck* deck, int range, int correction) {
  if (!deck->analysed) return;
  deck->octave = correction;
  // Starts from `analysedGrid` and not from `grid`, so that calling this again with another range
  // or correction replaces the last result instead of doubling or halving it once more.
  deck->grid = ShownGrid(deck->analysedGrid, range, correction);
}

bool GiveUpCueSearch(Deck* deck, std::uint32_t now) {
  // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFF00 to 0x00000100
  // is 512 ms. At exactly 60000 ms the search still goes on.
  if (deck->autoCue != AutoCueState::kSearching || now - deck->autoCueSince <= kAutoCueGiveUpMs) return false;
  deck->autoCue = AutoCueState::kIdle;
  return true;
}

void OnAutoCueDone(DeckTable* table) {
  for (Deck& d : table->decks)
    if (d.autoCue == AutoCueState::kSearching || d.playState == HostPlayer::kPlaying) d.cueWatch = true;
}

bool CueOnReading(Deck* deck, std::uint32_t now, std::uint32_t lastDone) {
  bool cued = false;
  if (deck->cueWatch && deck->clockKnown && deck->playState == HostPlayer::kPaused) {
    deck->cueWatch = false;
    deck->autoCue = AutoCueState::kCued;
    deck->cueMs = deck->outputMs;
    cued = true;
  }
  // A searching deck stays on watch however old the notice is; once its search is given up, this
  // test can end the watch at a later reading.
  if (deck->cueWatch && deck->autoCue != AutoCueState::kSearching && now - lastDone > kDoneWatchMs)
    deck->cueWatch = false;
  return cued;
}

Phase PhaseToMaster(const Deck& master, const Deck& deck, std::uint32_t now) {
  if (master.id == deck.id || !master.clockKnown || !deck.clockKnown) return Phase{};
  return PhaseBetween(ClockOf(master), ClockOf(deck), now);
}

}  // namespace vlink
