// The tempo analyser: mono frames in, a track's tempo and beat grid out.
// Portable core (no windows.h), built natively and for i686.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "analysis/beat_grid.h"

namespace analysis {

struct TempoOptions {
  // A user-set range (e.g. 70-180): moves the octave only where the
  // evidence is ambiguous. 0 and 0: no range.
  double minBpm = 0.0;
  double maxBpm = 0.0;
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

  void Feed(const float* mono, std::int64_t frames);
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
  double seconds = 0.0;       // the audio's length
};
FileTempo AnalyseFile(const std::string& path, const TempoOptions& options = {});

}  // namespace analysis
