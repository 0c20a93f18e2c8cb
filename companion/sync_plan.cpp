#include "sync_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "deck_table.h"
#include "panel/layout.h"
#include "pitch/pitch.h"

namespace vlink {

namespace {

// The panel's bends scale the distance from -18.00 %, as its fine steps do.
constexpr double kBendPivot = 1800.0;
// The resampler's step: source frames per output frame in Q14, worked out
// from the pitch with the panel's two integer divisions.
constexpr std::int32_t kStepNumerator = 536870912;
constexpr std::int32_t kStepDivisor = 327680000;
constexpr double kNormalStep = 16384.0;

double BendFactor(Bend bend) {
  switch (bend) {
    case Bend::kDown: return pitch::kBendDown;
    case Bend::kUp: return pitch::kBendUp;
    case Bend::kDownLarge: return pitch::kBendDownLarge;
    case Bend::kUpLarge: return pitch::kBendUpLarge;
    case Bend::kNone: break;
  }
  return 1.0;
}

unsigned BitOf(Bend bend) { return 1u << static_cast<unsigned>(bend); }

double PositionAt(const SyncClock& c, double speed, double nowMs) {
  return c.outputMs + (c.playing ? (nowMs - c.readMs) * speed : 0.0);
}

// Lets go of the bend held, remembering it for the pitch reports still on
// their way.
void Release(DeckSync* s, std::uint32_t deckId, double nowMs, std::vector<SyncAction>* out) {
  if (s->held == Bend::kNone) return;
  out->push_back({SyncActionKind::kReleaseBend, deckId, BendButton(s->held)});
  s->recentBends |= BitOf(s->held);
  s->releasedAtMs = nowMs;
  s->held = Bend::kNone;
}

void Hold(DeckSync* s, std::uint32_t deckId, Bend bend, double nowMs, std::vector<SyncAction>* out) {
  if (s->held == bend) return;
  Release(s, deckId, nowMs, out);
  out->push_back({SyncActionKind::kHoldBend, deckId, BendButton(bend)});
  s->held = bend;
}

void Enter(DeckSync* s, SyncStage stage, double nowMs) {
  s->stage = stage;
  s->stageSinceMs = nowMs;
}

// Where a sync ends: a locked deck goes on watching, any other is done.
void Finish(DeckSync* s, double nowMs, const char* note) {
  Enter(s, s->locked ? SyncStage::kWatching : SyncStage::kIdle, nowMs);
  s->note = note;
}

// Counter 1 to the master's playing tempo and "=": the tempo half of every
// sync. The pitch the deck reports after it is taken as the one Link asked.
void MatchTempo(DeckSync* s, const SyncView& v, double nowMs, std::vector<SyncAction>* out) {
  out->push_back({SyncActionKind::kSetCounter1, v.deckId, v.tempoCode});
  out->push_back({SyncActionKind::kPressMatch, v.deckId, panel::kIdMatchTempo});
  s->pitchOurs = false;
  s->masterPitch = v.master.pitch;
  s->tempoOnly = !HasGrid(v.master) || !HasGrid(v.deck);
  s->errorKnown = false;
  s->note.clear();
  Enter(s, SyncStage::kMatching, nowMs);
}

// True when the deck's last pitch report is one Link accounts for: its base
// pitch since the match, with no bend, the bend held, or one let go lately.
bool PitchIsOurs(DeckSync* s, const SyncView& v, double nowMs) {
  if (!v.deckPitchKnown) return true;
  if (nowMs - s->releasedAtMs > kReportSlackMs) s->recentBends = 0;
  if (v.deckPitch == s->pitch || v.deckPitch == BentPitch(s->pitch, s->held)) return true;
  for (Bend b : {Bend::kDown, Bend::kUp, Bend::kDownLarge, Bend::kUpLarge})
    if ((s->recentBends & BitOf(b)) != 0 && v.deckPitch == BentPitch(s->pitch, b)) return true;
  return false;
}

SyncClock DeckClockOf(const DeckSync& s, const SyncView& v) {
  SyncClock c = v.deck;
  c.pitch = s.pitch;
  return c;
}

}  // namespace

std::int32_t BendButton(Bend bend) {
  switch (bend) {
    case Bend::kDown: return panel::kIdBendDown;
    case Bend::kUp: return panel::kIdBendUp;
    case Bend::kDownLarge: return panel::kIdBendDownLarge;
    case Bend::kUpLarge: return panel::kIdBendUpLarge;
    case Bend::kNone: break;
  }
  return 0;
}

std::int32_t BentPitch(std::int32_t basePitch, Bend bend) {
  if (bend == Bend::kNone) return basePitch;
  double v = (basePitch + kBendPivot) * BendFactor(bend) - kBendPivot;
  v = std::max<double>(pitch::kMinPitch, std::min<double>(pitch::kMaxPitch, v));
  return static_cast<std::int32_t>(v);
}

double PlayedSpeed(std::int32_t p) {
  p = std::max(pitch::kMinPitch, std::min(pitch::kMaxPitch, p));
  std::int32_t step = kStepNumerator / (kStepDivisor / (p + pitch::kPitchScale));
  return step / kNormalStep;
}

bool HasGrid(const SyncClock& c) {
  return c.beatPeriodMs > 0 && std::isfinite(c.beatPeriodMs) && std::isfinite(c.firstBeatMs);
}

PhaseError PhaseOf(const SyncClock& master, const SyncClock& deck, Bend deckBend, double nowMs) {
  PhaseError e;
  if (!HasGrid(master) || !HasGrid(deck)) return e;
  double masterSpeed = PlayedSpeed(master.pitch);
  double deckSpeed = PlayedSpeed(BentPitch(deck.pitch, deckBend));
  double diff = (PositionAt(deck, deckSpeed, nowMs) - deck.firstBeatMs) / deck.beatPeriodMs -
                (PositionAt(master, masterSpeed, nowMs) - master.firstBeatMs) / master.beatPeriodMs;
  e.beats = diff - std::floor(diff + 0.5);
  if (e.beats >= 0.5) e.beats -= 1.0;
  e.ms = e.beats * master.beatPeriodMs / masterSpeed;
  e.ok = true;
  return e;
}

double PhaseRate(const SyncClock& master, const SyncClock& deck, Bend bend) {
  if (!HasGrid(master) || !HasGrid(deck)) return 0;
  double masterSpeed = PlayedSpeed(master.pitch);
  double deckBeatsPerMs = PlayedSpeed(BentPitch(deck.pitch, bend)) / deck.beatPeriodMs;
  double masterBeatsPerMs = masterSpeed / master.beatPeriodMs;
  return (deckBeatsPerMs - masterBeatsPerMs) * master.beatPeriodMs / masterSpeed;
}

BendPlan PlanBend(const SyncClock& master, const SyncClock& deck, Bend held, double nowMs,
                  double doneBelowMs) {
  BendPlan plan;
  PhaseError e = PhaseOf(master, deck, held, nowMs);
  if (!e.ok) return plan;
  plan.measured = true;
  plan.errorMs = e.ms;
  if (std::fabs(e.ms) < doneBelowMs) {
    plan.ok = plan.done = true;
    return plan;
  }
  bool large = std::fabs(e.ms) > kLargeBendAboveMs;
  // Ahead: slow the deck down; behind: speed it up. Below -18 % the panel's
  // bends work the other way round, so the other button is the one.
  Bend down = large ? Bend::kDownLarge : Bend::kDown;
  Bend up = large ? Bend::kUpLarge : Bend::kUp;
  for (Bend bend : {e.ms > 0 ? down : up, e.ms > 0 ? up : down}) {
    double hold = -e.ms / PhaseRate(master, deck, bend);
    if (hold > 0 && std::isfinite(hold)) {
      plan.ok = true;
      plan.bend = bend;
      plan.holdMs = std::min(hold, kMaxHoldMs);
      return plan;
    }
  }
  return plan;
}

JumpPlan PlanPlayInPhase(const SyncClock& master, const SyncClock& deck, bool deckPaused, double startAtMs) {
  JumpPlan plan;
  if (!deckPaused || !master.playing || !HasGrid(master) || !HasGrid(deck)) return plan;
  double masterBeats =
      (PositionAt(master, PlayedSpeed(master.pitch), startAtMs) - master.firstBeatMs) / master.beatPeriodMs;
  double phase = masterBeats - std::floor(masterBeats);
  // The beat of that phase nearest to where the deck is parked, and never
  // before the track's start.
  double k = std::floor((deck.outputMs - deck.firstBeatMs) / deck.beatPeriodMs - phase + 0.5);
  double target = deck.firstBeatMs + (k + phase) * deck.beatPeriodMs;
  if (target < 0) target += std::ceil(-target / deck.beatPeriodMs) * deck.beatPeriodMs;
  plan.ok = true;
  plan.targetMs = static_cast<std::int32_t>(std::lround(target));
  return plan;
}

Reading MedianOfThree(const Reading (&r)[3], bool playing, double speed) {
  double at = r[2].atMs;
  double v[3];
  for (int i = 0; i < 3; ++i) v[i] = r[i].outputMs + (playing ? (at - r[i].atMs) * speed : 0.0);
  std::sort(v, v + 3);
  return Reading{v[1], at};
}

std::vector<SyncAction> StartSync(DeckSync* s, const SyncView& v, double nowMs) {
  std::vector<SyncAction> out;
  Release(s, v.deckId, nowMs, &out);
  s->lockDropped = false;
  if (!v.tempoOk) {
    Enter(s, SyncStage::kIdle, nowMs);
    s->locked = false;
    s->note = "no master tempo to sync to";
    return out;
  }
  MatchTempo(s, v, nowMs, &out);
  return out;
}

std::vector<SyncAction> StartPlayInPhase(DeckSync* s, const SyncView& v, double nowMs) {
  std::vector<SyncAction> out;
  s->lockDropped = false;
  const char* refused = nullptr;
  JumpPlan jump;
  if (!v.deckKnown || !v.deckPaused) {
    refused = "play in phase: the deck is not paused";
  } else if (!v.masterKnown || !v.master.playing) {
    refused = "play in phase: the master is not playing";
  } else if (!v.tempoOk) {
    refused = "no master tempo to sync to";
  } else {
    jump = PlanPlayInPhase(v.master, v.deck, v.deckPaused, nowMs + v.resumeLeadMs);
    if (!jump.ok) refused = "play in phase: no steady beat";
  }
  if (refused != nullptr) {
    s->note = refused;
    return out;
  }
  Release(s, v.deckId, nowMs, &out);
  MatchTempo(s, v, nowMs, &out);
  out.push_back({SyncActionKind::kJumpTo, v.deckId, jump.targetMs});
  out.push_back({SyncActionKind::kResume, v.deckId, 0});
  Enter(s, SyncStage::kStarting, nowMs);
  return out;
}

std::vector<SyncAction> ToggleLock(DeckSync* s, const SyncView& v, double nowMs) {
  if (s->locked) {
    std::vector<SyncAction> out;
    Release(s, v.deckId, nowMs, &out);
    s->locked = false;
    Enter(s, SyncStage::kIdle, nowMs);
    s->note = "unlocked";
    return out;
  }
  s->locked = true;
  return StartSync(s, v, nowMs);
}

std::vector<SyncAction> StepSync(DeckSync* s, const SyncView& v, double nowMs) {
  std::vector<SyncAction> out;
  if (s->stage == SyncStage::kIdle) return out;

  // The DJ's hand on the deck's pitch ends whatever Link was doing with it.
  if (s->pitchOurs && !PitchIsOurs(s, v, nowMs)) {
    Release(s, v.deckId, nowMs, &out);
    s->lockDropped = s->locked;
    s->locked = false;
    Enter(s, SyncStage::kIdle, nowMs);
    s->note = "pitch moved on the deck";
    return out;
  }
  // The master's tempo moved: the match again, then the beats.
  if (v.masterKnown && v.master.pitch != s->masterPitch && v.tempoOk) {
    Release(s, v.deckId, nowMs, &out);
    MatchTempo(s, v, nowMs, &out);
    return out;
  }

  if (s->stage == SyncStage::kMatching || s->stage == SyncStage::kStarting) {
    bool reported = v.deckPitchKnown && v.deckPitchAtMs >= s->stageSinceMs + kMatchSettleMs;
    bool settled = s->stage == SyncStage::kMatching ||
                   (v.deckKnown && v.deck.playing && nowMs >= s->stageSinceMs + kStartSettleMs);
    if (!reported || !settled) return out;
    s->pitch = v.deckPitch;
    s->pitchOurs = true;
    if (s->tempoOnly) {
      Finish(s, nowMs, "tempo only: no steady beat");
      return out;
    }
    Enter(s, SyncStage::kAligning, nowMs);
  }

  if (!v.masterKnown || !v.deckKnown || !v.master.playing || !v.deck.playing) {
    Release(s, v.deckId, nowMs, &out);
    s->note = "waiting for both decks to play";
    return out;
  }
  BendPlan plan = PlanBend(v.master, DeckClockOf(*s, v), s->held, nowMs, kInPhaseMs);
  s->errorKnown = plan.measured;
  s->errorMs = plan.errorMs;
  if (s->stage == SyncStage::kWatching) {
    if (!plan.ok || std::fabs(plan.errorMs) <= kLockNudgeAboveMs) return out;
    Enter(s, SyncStage::kAligning, nowMs);
  }
  if (!plan.ok) {
    Release(s, v.deckId, nowMs, &out);
    Finish(s, nowMs, "tempos too far apart to bend");
    return out;
  }
  if (plan.done && s->held != Bend::kNone) {
    // Close enough, but the bend held is still closing: it is let go when
    // the error it closes reaches nothing, not at the first reading under
    // the mark (which the readings' whole ms would leave biased toward it).
    double toZero = -plan.errorMs / PhaseRate(v.master, DeckClockOf(*s, v), s->held);
    if (toZero > 0 && std::isfinite(toZero)) return out;
  }
  if (plan.done) {
    Release(s, v.deckId, nowMs, &out);
    Finish(s, nowMs, "in phase");
    return out;
  }
  Hold(s, v.deckId, plan.bend, nowMs, &out);
  s->note.clear();
  return out;
}

std::vector<SyncAction> AbandonSync(DeckSync* s, std::uint32_t deckId, double nowMs, const char* why) {
  std::vector<SyncAction> out;
  Release(s, deckId, nowMs, &out);
  s->locked = false;
  Enter(s, SyncStage::kIdle, nowMs);
  s->note = why;
  return out;
}

std::string SyncStatus(const DeckSync& s) {
  char text[64];
  if (s.held != Bend::kNone) {
    std::snprintf(text, sizeof text, "nudging %+.0f ms", s.errorMs);
    return text;
  }
  switch (s.stage) {
    case SyncStage::kMatching: return "matching tempo";
    case SyncStage::kStarting: return "starting in phase";
    case SyncStage::kWatching:
      if (!s.errorKnown) return "locked";
      std::snprintf(text, sizeof text, "locked, %+.0f ms", s.errorMs);
      return text;
    case SyncStage::kAligning:
    case SyncStage::kIdle: break;
  }
  if (s.lockDropped) return "lock dropped: pitch moved on the deck";
  return s.note;
}

bool IsKnownPlayer(const DeckTable& table, std::uintptr_t window) {
  if (window == 0) return false;
  return std::any_of(table.decks.begin(), table.decks.end(),
                     [&](const Deck& d) { return d.host == window; });
}

}  // namespace vlink
