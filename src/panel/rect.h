// A rectangle of the panel in pixels, as the platform's window rectangles
// are: right and bottom exclusive.
#pragma once

#include <cstdint>

namespace panel {

struct Rect {
  std::int32_t left, top, right, bottom;
};

constexpr bool operator==(Rect a, Rect b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
constexpr bool operator!=(Rect a, Rect b) { return !(a == b); }

}  // namespace panel
