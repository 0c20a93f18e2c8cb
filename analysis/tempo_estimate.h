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

// The whole number nearest `bpm` when moving to it shifts the last of
// `spanSeconds` of beats by less than 25 ms against a grid that keeps its
// first beat; otherwise `bpm` itself. (The snapped grid is then pinned at
// the middle of the beats, so it moves by half that at either end.)
double SnapBpm(double bpm, double spanSeconds);

}  // namespace analysis
