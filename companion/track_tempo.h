// A track's tempo as the companion uses it, and the analysis behind it: a
// seam (a function pointer) that the program sets to the tempo analyser and
// the tests to analysers of their own.
#pragma once

#include <cstdint>
#include <string>

#include "analysis/beat_grid.h"

namespace analysis {
struct FileTempo;
}

namespace vlink {

struct TrackTempo {
  bool ok = false;        // false: the file could not be read; `error` says why
  std::string error;
  bool hasBeat = false;   // false: it was read and has no steady beat
  analysis::BeatGrid grid;
};

// [worker thread] Analyses the file at a UTF-8 path. Slow: seconds for a
// long track.
using AnalyseFunction = TrackTempo (*)(const std::string& path);

// The analyser's answer for a file (analysis::AnalyseFile): the analysed
// tempo, else the file's tempo tag.
TrackTempo AnalyseWithAnalyser(const std::string& path);
// The same from an analysis made already (veloriant-bpm's, for the cache).
TrackTempo TempoOfFile(const analysis::FileTempo& file);

}  // namespace vlink
