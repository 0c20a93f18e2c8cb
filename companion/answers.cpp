#include "answers.h"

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
  if (master == nullptr || target == nullptr || master == target) return false;
  return PlayingCode(*master, target, fold, code);
}

bool Counter2Answer(const Deck& deck, std::uint32_t* code) {
  return deck.analysed && TempoCode(deck.grid.bpm, code);
}

bool ApplyName(Deck* deck, const TakenName& name, const std::string& decoded, bool opens) {
  if (name.pitchKnown) {
    deck->pitchKnown = true;
    deck->pitch = name.pitch;
  }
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
  deck->grid = ShownGrid(deck->analysedGrid, range, correction);
}

bool GiveUpCueSearch(Deck* deck, std::uint32_t now) {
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
  if (deck->cueWatch && deck->autoCue != AutoCueState::kSearching && now - lastDone > kDoneWatchMs)
    deck->cueWatch = false;
  return cued;
}

Phase PhaseToMaster(const Deck& master, const Deck& deck, std::uint32_t now) {
  if (master.id == deck.id || !master.clockKnown || !deck.clockKnown) return Phase{};
  return PhaseBetween(ClockOf(master), ClockOf(deck), now);
}

}  // namespace vlink
