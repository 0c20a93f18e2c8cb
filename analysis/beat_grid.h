// A track's tempo and beat grid: what the analyser finds, what the
// companion caches, shows on a deck and answers the panels with. One record
// from the analysis to the answer, copied whole.
// [any thread] A plain value.
#pragma once

namespace analysis {

struct BeatGrid {
  double bpm = 0.0;           // to 0.01
  double firstBeatMs = 0.0;   // the first beat's time from the start of the track
  double beatPeriodMs = 0.0;  // 60000 / bpm; 0 for a tempo without a grid (a tag's)
  bool steady = false;        // one tempo through the whole track
  double confidence = 0.0;    // 0..1
  double tagBpm = 0.0;        // the file's tempo tag, 0 when none
};

}  // namespace analysis
