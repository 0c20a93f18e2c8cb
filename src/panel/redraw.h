// Redraw requests. The core never paints: an operation that changes what the
// panel shows records which of the panel's named areas must be redrawn, and
// the panel window takes the pending set after each event it hands to the
// core and invalidates those rectangles. Any request leads to a full repaint
// of the panel, so a pending set says only that, and where.
#pragma once

#include <cstdint>

#include "panel/rect.h"

namespace panel {

// The areas other modules ask to redraw, as bits of a pending set.
enum RedrawArea : std::uint32_t {
  RedrawSliderStrip = 1u << 0,      // the slider track and its knob
  RedrawReadout = 1u << 1,          // the pitch readout; the tap counters too
  RedrawTitleActivation = 1u << 2,  // the title strip when activation changes
  RedrawTitleFold = 1u << 3,        // the title strip when folding/unfolding
};

constexpr Rect kSliderStripRect{0, 16, 28, 116};
constexpr Rect kReadoutRect{144, 80, 182, 104};
// On activation the rectangle reaches two rows below the 14-row strip.
constexpr Rect kTitleActivationRect{0, 0, 275, 16};
constexpr Rect kTitleFoldRect{0, 0, 275, 14};

// The rectangle of one area (the area, not a set of them). [any thread]
constexpr Rect AreaRect(RedrawArea area) {
  switch (area) {
    case RedrawSliderStrip: return kSliderStripRect;
    case RedrawReadout: return kReadoutRect;
    case RedrawTitleActivation: return kTitleActivationRect;
    case RedrawTitleFold: return kTitleFoldRect;
  }
  return kSliderStripRect;
}

// [panel thread] Records that `area` must be redrawn; asking again before
// the set is taken adds nothing.
void RequestRedraw(RedrawArea area);

// [panel thread] The pending set (RedrawArea bits), which starts empty again.
std::uint32_t TakeRedraws();

}  // namespace panel
