// Where Link's window opens: where the user left it, else beside or below
// the players, never over their windows or docked panels.
// [any thread] Pure functions.
#pragma once

#include <vector>

namespace vlink {

// A rectangle on the screen, right and bottom exclusive.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

// The gap left between the players and our window.
constexpr int kPlaceGap = 8;
// A remembered place is kept when at least this much of the window (each
// way) is still on the desktop: a screen that has gone or shrunk since
// leaves too little of it to grab.
constexpr int kMinVisible = 80;

// The window's rectangle, `width` × `height`. `remembered` (null: none) is
// taken when enough of it shows on `desktop` (all the screens together).
// Else with no players it is `*placed` false (the system's default place).
// Else the first place that fits on `workArea` (the screen the players are
// on, less its task bar) and covers none of `players`: right of them all,
// below them all, left of them all, above them all, each lined up with
// their top (or left) edge; when none fits, the one of those, moved onto
// the work area, that covers the least of them.
ScreenRect PlaceWindow(const ScreenRect* remembered, const std::vector<ScreenRect>& players,
                       const ScreenRect& desktop, const ScreenRect& workArea, int width, int height, bool* placed);

}  // namespace vlink
