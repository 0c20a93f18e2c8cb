// The analyser's back end: an onset envelope in, the track's tempo, beat
// grid, steadiness and confidence out (see tempo_analysis.h).
#pragma once

#include "tempo_analysis.h"
#include "tempo_envelope.h"

namespace analysis {

// Shorter tracks are answered with the error "too short": a few bars are
// needed before a beat can be told from a rhythm.
constexpr double kMinSeconds = 6.0;

TempoResult EstimateTempo(const OnsetEnvelope& envelope, const TempoOptions& options);

// The whole number nearest `bpm` when moving to it shifts a grid pinned at
// the middle of `spanSeconds` of beats by less than 25 ms at either end;
// otherwise `bpm` itself.
double SnapBpm(double bpm, double spanSeconds);

}  // namespace analysis
