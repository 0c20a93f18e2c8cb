// What the panel's numbers give: the oracle the measurements are compared
// with, written from the rules of the pitch and the resampler rather than
// taken from their code.
#pragma once

#include <cstdint>

namespace measure {

// The resampler's step for a pitch (hundredths of a per cent): source frames
// per output frame in Q14, both divisions truncating.
std::int32_t StepForPitch(std::int32_t pitch);
// The frames that `frames` source frames (one block, or blocks of any
// lengths) yield at a constant step, starting from the read position the
// block before carried (`carry`, Q14): every output frame whose source
// position lies before the end, ceil((frames * 16384 - carry) / step). The
// position carried on goes to `carryOut` (0 at normal speed, which drops
// it). The deck plays at step / 16384.
std::int64_t FramesOut(std::int64_t frames, std::int32_t step, std::int32_t carry = 0,
                       std::int32_t* carryOut = nullptr);
// The pitch a knob at pixel row y sets.
constexpr std::int32_t PitchForKnob(std::int32_t y) { return 1740 - 30 * y; }
// The host's block.
constexpr std::int32_t kBlockFrames = 576;

}  // namespace measure
