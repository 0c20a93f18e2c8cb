/*
 * Integer arithmetic that turns a pitch into a Q14 step, and a step into the frames a block
 * yields.
 */
#include "oracle.h"

namespace measure {

std::int32_t StepForPitch(std::int32_t pitch) {
  return 536870912 / (327680000 / (pitch + 10000));
}

std::int64_t FramesOut(std::int64_t frames, std::int32_t step, std::int32_t carry,
                       std::int32_t* carryOut) {
  const std::int64_t end = frames * 16384 - carry;
  // Rounds up: 577 frames at step 32768 give 288.5, so 289, carrying 16384.
  const std::int64_t n = end > 0 ? (end + step - 1) / step : 0;
  if (carryOut != nullptr) *carryOut = step == 16384 ? 0 : static_cast<std::int32_t>(carry + n * step - frames * 16384);
  return n;
}

}  // namespace measure
