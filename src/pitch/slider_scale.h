// The slider's scale: where the knob's top edge stands for which pitch. The
// pitch owns it (the knob's rows are a pitch value drawn); the panel places
// the knob picture on these rows and the artwork draws the track for them.
#pragma once

#include <cstdint>

namespace pitch {

// The knob's top edge runs from kKnobTopHighest (highest pitch) to
// kKnobTopLowest (lowest); kKnobTopCentre is no change.
constexpr std::int32_t kKnobTopHighest = 22;
constexpr std::int32_t kKnobTopCentre = 58;
constexpr std::int32_t kKnobTopLowest = 95;

// Pitch per pixel of knob travel: pitch = 30 * (58 - knobY), so the knob's
// top edge at the centre of the track is normal speed, at the top (22) +1080
// and at the bottom (95) -1110.
constexpr std::int32_t kPitchPerPixel = 30;

}  // namespace pitch
