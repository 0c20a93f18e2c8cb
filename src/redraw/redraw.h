// Redraw requests. The core never paints: an operation that changes what the
// panel shows records which of the panel's named areas must be redrawn, and
// the panel window takes the pending set after each event it hands to the
// core and invalidates those areas. Any request leads to a full repaint of
// the panel, so a pending set says only that, and where. The areas are
// names here; only the panel knows their rectangles (panel/layout.h).
#pragma once

#include <cstdint>

namespace redraw {

// The areas other modules ask to redraw, as bits of a pending set.
enum Area : std::uint32_t {
  SliderStrip = 1u << 0,      // the slider track and its knob
  Readout = 1u << 1,          // the pitch readout; the tap counters too
  TitleActivation = 1u << 2,  // the title strip when activation changes
  TitleFold = 1u << 3,        // the title strip when folding/unfolding
};

// [panel thread] Records that `area` must be redrawn; asking again before
// the set is taken adds nothing.
void Request(Area area);

// [panel thread] The pending set (Area bits), which starts empty again.
std::uint32_t Take();

}  // namespace redraw
