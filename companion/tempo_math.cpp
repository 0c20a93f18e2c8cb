/*
 * Stateless tempo and phase arithmetic for two decks. PhaseBetween carries both clocks to one tick
 * as beat counts, then wraps their difference to the nearest beat.
 */
#include "tempo_math.h"

#include <cmath>

namespace vlink {

double SpeedOf(std::int32_t pitch) { return 1.0 + pitch / 10000.0; }

double PlayingTempo(double ownBpm, std::int32_t pitch) { return ownBpm * SpeedOf(pitch); }

double FoldToOctave(double bpm, double reference) {
  if (!(bpm > 0) || !(reference > 0) || !std::isfinite(bpm) || !std::isfinite(reference)) return bpm;
  // Octaves between them, rounded to the nearest; a tie (exactly half an
  // octave apart) rounds down, keeping the slower reading.
  double octaves = std::log2(reference / bpm);
  // 174 toward 90 gives octaves of about -0.95, so k is -1 and the result 87.
  double k = std::ceil(octaves - 0.5);
  return std::ldexp(bpm, static_cast<int>(k));
}

bool TempoCode(double bpm, std::uint32_t* code) {
  if (!std::isfinite(bpm) || bpm <= 0 || bpm > kMaxCodeBpm) return false;
  *code = static_cast<std::uint32_t>(std::lround(bpm * 100.0));
  return *code > 0;
}

namespace {

double BeatsAt(const DeckClock& c, std::uint32_t now) {
  double pos = c.outputMs;
  // The signed difference survives the tick counter's wrap and goes negative for a reading taken
  // after `now`.
  if (c.playing) pos += static_cast<double>(static_cast<std::int32_t>(now - c.readTick)) * c.speed;
  return (pos - c.firstBeatMs) / c.beatPeriodMs;
}

bool Usable(const DeckClock& c) { return c.beatPeriodMs > 0 && std::isfinite(c.beatPeriodMs) && c.speed > 0; }

}  // namespace

Phase PhaseBetween(const DeckClock& master, const DeckClock& deck, std::uint32_t now) {
  Phase phase;
  if (!Usable(master) || !Usable(deck)) return phase;
  double diff = BeatsAt(deck, now) - BeatsAt(master, now);
  // A difference of 0.75 beat becomes -0.25.
  phase.beats = diff - std::floor(diff + 0.5);
  if (phase.beats >= 0.5) phase.beats -= 1.0;
  // Dividing by the speed turns track ms into real ms: 0.25 beat of 500 ms at speed 1.25 is 100
  // ms.
  phase.ms = phase.beats * master.beatPeriodMs / master.speed;
  phase.ok = true;
  return phase;
}

}  // namespace vlink
