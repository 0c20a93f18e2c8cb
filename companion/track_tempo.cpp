#include "track_tempo.h"

#include "analysis/tempo_analysis.h"

namespace vlink {

TrackTempo AnalyseWithAnalyser(const std::string& path) { return TempoOfFile(analysis::AnalyseFile(path)); }

TrackTempo TempoOfFile(const analysis::FileTempo& file) {
  TrackTempo t;
  t.ok = file.ok;
  t.error = file.error;
  if (!file.ok) return t;
  if (file.tempo.ok && file.tempo.hasBeat && file.tempo.bpm > 0) {
    t.hasBeat = true;
    t.grid = file.tempo;
  } else if (file.tempo.tagBpm > 0) {
    // No beat the analyser trusts, but the file says its tempo: a tempo
    // without a grid (the phase meter stays blank for it).
    t.hasBeat = true;
    t.grid.bpm = t.grid.tagBpm = file.tempo.tagBpm;
  } else if (!file.tempo.ok) {
    t.ok = false;
    t.error = file.tempo.error;
  }
  return t;
}

}  // namespace vlink
