// The analyser's back end: an onset envelope in, the track's tempo, beat
// grid, steadiness and confidence out (see tempo_analysis.h).
#pragma once

#include <vector>

#include "analysis/tempo_analysis.h"
#include "analysis/tempo_envelope.h"

namespace analysis {

// Shorter tracks are answered with the error "too short": a few bars are
// needed before a beat can be told from a rhythm.
constexpr double kMinSeconds = 6.0;

// One octave candidate as the decision saw it: its tempo, its features (in
// the order of the weights in tempo_estimate.cpp) and what the meter and
// swing rules read of it, for refitting the weights against the whole
// decision.
struct OctaveCandidate {
  double bpm = 0.0;
  std::vector<double> features;
  double meter = 0.0, swing = 0.0, thirds = 0.0, compound = 0.0;
};

// `candidates`, when given, receives every octave candidate weighed.
TempoResult EstimateTempo(const OnsetEnvelope& envelope, const TempoOptions& options,
                          std::vector<OctaveCandidate>* candidates = nullptr);

// The whole number nearest `bpm` when moving to it shifts the last of
// `spanSeconds` of beats by less than 25 ms against a grid that keeps its
// first beat; otherwise `bpm` itself. (The snapped grid is then pinned at
// the middle of the beats, so it moves by half that at either end.)
double SnapBpm(double bpm, double spanSeconds);

}  // namespace analysis
