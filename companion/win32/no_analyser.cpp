// A tree without the tempo analyser: every analysis reports that it cannot
// be done, so the companion shows why and sends no tempo it does not know.
#include "track_tempo.h"

namespace vlink {

TrackTempo AnalyseWithAnalyser(const std::string&) {
  TrackTempo t;
  t.error = "this build has no tempo analyser";
  return t;
}

}  // namespace vlink
