/*
 * Composes the texts, positions, tones and lit buttons of the window from the deck table, without
 * changing the table. ViewOf fills the bar and looks up the master once, then LinesOf builds each
 * deck's lines against that master, taking the tempo from OwnTempo and the phase from
 * PhaseToMaster. The results are copies, so the view stays valid after the table changes.
 */
#include "deck_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "answers.h"
#include "commands.h"
#include "tempo_math.h"

namespace vlink {

namespace {

std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string Format(const char* format, double v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

std::string Tempo(double bpm) { return bpm > 0 ? Format("%.2f", bpm) : std::string("—"); }

// Levels under the floor are raised to it first, so they give 0 and not a negative place; -12 dB
// gives (-12 + 60) / 60 = 0.8.
double MeterFraction(double db) { return (std::max(db, kMeterFloorDb) - kMeterFloorDb) / -kMeterFloorDb; }

DeckLines LinesOf(const Deck& d, const Deck* master, std::uint32_t now, std::uint32_t selectedId) {
  DeckLines v;
  v.letter = d.letter;
  v.master = master != nullptr && master->id == d.id;
  v.track = d.trackKnown ? (d.track.empty() ? "(no track)" : BaseName(d.track)) : "…";
  // Only one note fits, so the order is the priority: a name that opens no file hides the
  // analysis, and a running analysis hides the last one's note. The comma keeps both assignments
  // inside the one branch.
  if (!d.trackProblem.empty()) v.note = d.trackProblem;
  else if (d.analysing) v.note = "analysing…", v.noteTone = Tone::kDim;
  else if (!d.analysisNote.empty()) v.note = d.analysisNote;

  const double own = OwnTempo(d);
  std::string pitch = d.pitchKnown ? Format("%+.2f %%", d.pitch / 100.0) : std::string("—");
  const char* corrected = !d.analysed ? "" : d.octave > 0 ? " (×2)" : d.octave < 0 ? " (÷2)" : "";
  // "(tapped)" marks a tempo that came from counter 2, when there is no analysis. An own tempo of
  // 120 with a pitch of 300, shown as +3.00 %, plays at 123.60.
  v.tempo = "pitch " + pitch + "    own " + Tempo(own) + (d.analysed || own <= 0 ? corrected : " (tapped)") +
            "    playing " + Tempo(own > 0 ? PlayingTempo(own, d.pitch) : 0) + " BPM";
  v.counters = "counters: 1 = " + Tempo(d.counter1) + "   2 = " + Tempo(d.counter2);

  v.levelKnown = d.level.known;
  if (d.level.known) {
    v.level = MeterFraction(d.level.db);
    v.hold = MeterFraction(d.level.holdDb);
    v.levelHot = d.level.db > kHotDb;
  }
  v.db = !d.level.known ? "—" : d.level.db <= kSilenceDb ? "-inf dBFS" : Format("%.1f dBFS", d.level.db);

  v.autoCue = d.autoCue == AutoCueState::kSearching ? "auto-cue: looking for the first sound…"
              : d.autoCue == AutoCueState::kCued   ? Format("auto-cue: cued at %.3f s", d.cueMs / 1000.0)
                                                   : "auto-cue: —";
  if (d.autoCue == AutoCueState::kCued) v.autoCueTone = Tone::kGood;

  // The phase to the master: a bar from half a beat behind to half ahead.
  v.phaseShown = master != nullptr && !v.master;
  // This text stands unless a phase is worked out below. `phaseShown` also guards the use of
  // `master`, which is null when the table has no master.
  v.phase = "phase: —";
  if (v.phaseShown) {
    Phase p = PhaseToMaster(*master, d, now);
    if (p.ok) {
      v.phaseKnown = true;
      v.phaseBeats = p.beats;
      v.inPhase = std::fabs(p.ms) < kShownInPhaseMs;
      char s[96];
      std::snprintf(s, sizeof s, "phase: %+.0f ms, %+.2f beat %s %c", p.ms, p.beats,
                    p.ms >= 0 ? "ahead of" : "behind", master->letter);
      v.phase = s;
    }
  }

  v.buttons[kDeckMaster] = v.master ? "master" : "make master";
  v.lit[kDeckMaster] = v.master;
  v.buttons[kDeckAnalyse] = "analyse";
  v.buttons[kDeckAutoCue] = "auto-cue";
  v.lit[kDeckAutoCue] = d.autoCue == AutoCueState::kSearching;

  v.selected = d.id == selectedId;
  const DeckSync& s = d.sync;
  v.sync = SyncStatus(s);
  // `rfind` from position 0 tests only the start of the text, so a status that already begins with
  // "locked" isn't given the word twice; "nudging +12 ms" becomes "locked: nudging +12 ms".
  if (s.locked) v.sync = v.sync.rfind("locked", 0) == 0 ? v.sync : "locked: " + v.sync;
  // The first match wins, so a dropped lock warns even while a nudge or a stage is under way. The
  // "in phase" test compares the whole text, so rewording it in SyncStatus would change the tone
  // here.
  v.syncTone = s.lockDropped ? Tone::kWarn
               : s.held != Bend::kNone || s.stage != SyncStage::kIdle ? Tone::kAccent
               : v.sync == "in phase" ? Tone::kGood
                                      : Tone::kDim;
  v.buttons[kDeckSync] = "sync";
  // Matching and aligning light "sync", while starting lights "play in phase", so one stage never
  // lights both buttons.
  v.lit[kDeckSync] = s.stage == SyncStage::kMatching || s.stage == SyncStage::kAligning;
  v.buttons[kDeckPlayInPhase] = "play in phase";
  v.lit[kDeckPlayInPhase] = s.stage == SyncStage::kStarting;
  v.buttons[kDeckLock] = s.locked ? "locked" : "lock";
  v.lit[kDeckLock] = s.locked;
  v.buttons[kDeckDouble] = "×2";
  v.lit[kDeckDouble] = d.analysed && d.octave > 0;
  v.buttons[kDeckHalve] = "÷2";
  v.lit[kDeckHalve] = d.analysed && d.octave < 0;
  return v;
}

}  // namespace

WindowView ViewOf(DeckTable* table, bool fold, std::uint32_t now, std::uint32_t selectedId, int range) {
  WindowView v;
  // The index is the button's place on the bar, the same offset that is added to kCmdSync for its
  // command id, so the order here must follow those ids.
  v.buttons[0] = "sync to master";
  v.buttons[1] = fold ? "fold ×2/½: on" : "fold ×2/½: off";
  v.lit[1] = fold;
  v.buttons[2] = RangeLabel(range);
  v.lit[2] = range != kDefaultRange;
  if (table->decks.empty())
    v.empty = "No decks yet: start a player with the Veloriant plug-in; its panel is found within a second.";
  const Deck* master = Master(table);
  for (const Deck& d : table->decks) v.decks.push_back(LinesOf(d, master, now, selectedId));
  return v;
}

}  // namespace vlink
