// The scalar read loops: one frame at a time, the reference for the vector
// loops and their fallback.
#include "audio/resample_pass.h"

namespace audio {
namespace pass {

// The pass is worked on as a local copy, which the compiler keeps in
// registers across the onset handler's call.
void StereoScalar(Pass& p) {
  Pass q = p;
  while (q.index < q.numsamples) StereoFrame(q);
  p = q;
}

void MonoScalar(Pass& p) {
  Pass q = p;
  while (q.index < q.numsamples) MonoFrame(q);
  p = q;
}

}  // namespace pass
}  // namespace audio
