// The DJ's octave: the tempo range every answer and shown tempo is brought
// into by ×2 / ÷2, and a track's own correction by ×2 or ÷2 on top of it.
// The analysed grid stays as the analyser found it (and as the cache keeps
// it); what a deck shows and answers is derived from it, so a change of
// range needs no new analysis.
// [any thread] Pure functions.
#pragma once

#include <string>

#include "analysis/beat_grid.h"

namespace vlink {

// BPM from low to high, an octave each; {0, 0}: the analyser's own octave.
struct TempoRange {
  int low = 0;
  int high = 0;
};
constexpr TempoRange kTempoRanges[] = {{0, 0}, {60, 120}, {70, 140}, {85, 170}, {100, 200}};
constexpr int kTempoRangeCount = sizeof kTempoRanges / sizeof kTempoRanges[0];
// The analyser's own octave: on our corpora every range above loses
// tracks that the analyser had right (a track's tempo outside the range).
constexpr int kDefaultRange = 0;

// "own" or "85-170", as the settings keep it; false for any other text.
std::string RangeKey(int range);
bool ParseRangeKey(const std::string& text, int* range);
// The bar button's label: "range: as analysed", "range: 85–170 BPM".
std::string RangeLabel(int range);

// The powers of two that bring `bpm` into the range (0 when it is inside,
// the range is the analyser's own, or the tempo is not a positive one).
int FoldSteps(double bpm, int range);
// The grid at 2^steps its tempo: the period divided by as much, the first
// beat kept (a beat of the new grid either way).
analysis::BeatGrid ScaledGrid(const analysis::BeatGrid& grid, int steps);
// What a deck shows and answers: the analysed grid brought into the range,
// then the track's correction (+1: ×2, -1: ÷2) applied.
analysis::BeatGrid ShownGrid(const analysis::BeatGrid& analysed, int range, int correction);

}  // namespace vlink
