/*
 * Turns range indexes into settings keys and labels, and scales beat grids by powers of two to fit
 * a range.
 */
#include "tempo_range.h"

#include <cmath>
#include <cstdio>

namespace vlink {

namespace {

bool Known(int range) { return range >= 0 && range < kTempoRangeCount; }

}  // namespace

std::string RangeKey(int range) {
  if (!Known(range) || kTempoRanges[range].low == 0) return "own";
  return std::to_string(kTempoRanges[range].low) + "-" + std::to_string(kTempoRanges[range].high);
}

bool ParseRangeKey(const std::string& text, int* range) {
  for (int r = 0; r < kTempoRangeCount; ++r)
    if (text == RangeKey(r)) {
      *range = r;
      return true;
    }
  // `*range` keeps its old value here.
  return false;
}

std::string RangeLabel(int range) {
  if (!Known(range) || kTempoRanges[range].low == 0) return "range: as analysed";
  char s[40];
  std::snprintf(s, sizeof s, "range: %d–%d BPM", kTempoRanges[range].low, kTempoRanges[range].high);
  return s;
}

int FoldSteps(double bpm, int range) {
  if (!Known(range) || kTempoRanges[range].low == 0 || !(bpm > 0) || !std::isfinite(bpm)) return 0;
  const TempoRange& r = kTempoRanges[range];
  // Each range spans a full octave, so halving a tempo above high cannot land below low: for
  // 85-170, 174 becomes 87 with steps -1.
  int steps = 0;
  while (bpm < r.low) bpm *= 2, ++steps;
  while (bpm > r.high) bpm /= 2, --steps;
  return steps;
}

analysis::BeatGrid ScaledGrid(const analysis::BeatGrid& grid, int steps) {
  analysis::BeatGrid g = grid;
  const double factor = std::ldexp(1.0, steps);
  g.bpm *= factor;
  g.beatPeriodMs /= factor;
  return g;
}

analysis::BeatGrid ShownGrid(const analysis::BeatGrid& analysed, int range, int correction) {
  // The correction is added after the fold and may leave the range: 90 in 85-170 with +1 shows
  // 180.
  return ScaledGrid(analysed, FoldSteps(analysed.bpm, range) + correction);
}

}  // namespace vlink
