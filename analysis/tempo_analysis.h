// The tempo analyser: mono frames in, a track's tempo and beat grid out.
// Portable core (no windows.h), built natively and for i686.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/beat_grid.h"

namespace analysis {

// Below this rate the bands the envelope is built from are not there: such
// a file is refused ("sample rate 1 Hz: too low to analyse") rather than
// analysed into one envelope frame per sample.
constexpr int kMinSampleRate = 4000;
// The analysis window: only a track's first half hour is analysed, so that
// the memory an analysis takes has a ceiling whatever the file's length
// (about 30 MB, most of it the estimate's work on the envelope; a DJ set
// of hours keeps the tempo of its start). Past it the file is not read.
constexpr double kMaxAnalysisSeconds = 30.0 * 60.0;

struct TempoOptions {
  // A user-set range (e.g. 70-180): moves the octave only where the
  // evidence is ambiguous. 0 and 0: no range.
  double minBpm = 0.0;
  double maxBpm = 0.0;
  // The analysis window in seconds from the start (tests make it short).
  double maxSeconds = kMaxAnalysisSeconds;
};

// The grid, with whether there was one to find.
struct TempoResult : BeatGrid {
  bool ok = false;            // false: nothing to analyse; `error` says why ("too short")
  std::string error;
  bool hasBeat = false;       // false: "no steady beat" (ambient, speech, silence)
};

// Streaming: Feed blocks of any length in order, then Finish once.
class TempoAnalyser {
 public:
  TempoAnalyser(int sampleRate, const TempoOptions& options = {});
  ~TempoAnalyser();
  TempoAnalyser(const TempoAnalyser&) = delete;
  TempoAnalyser& operator=(const TempoAnalyser&) = delete;

  // Frames past the analysis window are dropped.
  void Feed(const float* mono, std::int64_t frames);
  // True once the window is full (or the rate is too low to analyse):
  // what is fed from now on is not looked at.
  bool full() const;
  TempoResult Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A file's tempo: opens it with the file reader, analyses it, and reports
// the file's tempo tag beside the analysed value.
struct FileTempo {
  bool ok = false;            // false: the file could not be read; `error` says why
  std::string error;
  TempoResult tempo;          // the analysed value: what is answered (its own
                              // `ok` and `error` when the track is too short),
                              // with the file's tempo tag beside it (tagBpm)
  double seconds = 0.0;       // the audio's length (as far as it was read
                              // when the file does not say it)
  double analysedSeconds = 0.0;  // from the start: less than `seconds` when
                                 // the track is longer than the window
  double damagedAtSeconds = -1.0;  // where the file's first damage was passed
                                   // over, -1 when none
};
FileTempo AnalyseFile(const std::string& path, const TempoOptions& options = {});

}  // namespace analysis
