/*
 * Chooses a window rectangle from a remembered place, the players' positions and the screen
 * limits. A remembered place that still shows enough wins outright. Otherwise four candidates
 * around the players' common bounding box are tried in order of preference, first as they are,
 * then pushed onto the work area and compared by how much they cover.
 */
#include "placement.h"

#include <algorithm>

namespace vlink {

namespace {

ScreenRect At(int x, int y, int width, int height) { return ScreenRect{x, y, x + width, y + height}; }

long Overlap(const ScreenRect& a, const ScreenRect& b) {
  long w = std::min(a.right, b.right) - std::max(a.left, b.left);
  long h = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
  // Both sides are tested because two negative ones would multiply to a positive area.
  return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const ScreenRect& r, const ScreenRect& area) {
  return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

// Moved (not sized) onto the area as far as it goes; a window larger than
// the area keeps its top left corner on it.
ScreenRect OnArea(ScreenRect r, const ScreenRect& area) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  // The outer max wins for an oversized window: an area 0 to 1000 and w = 1200 give at most -200
  // inside, then 0.
  int x = std::max(area.left, std::min(r.left, area.right - w));
  int y = std::max(area.top, std::min(r.top, area.bottom - h));
  return At(x, y, w, h);
}

}  // namespace

ScreenRect PlaceWindow(const ScreenRect* remembered, const std::vector<ScreenRect>& players,
                       const ScreenRect& desktop, const ScreenRect& workArea, int width, int height, bool* placed) {
  *placed = true;
  if (remembered != nullptr) {
    const ScreenRect& r = *remembered;
    const int seenW = std::min(r.right, desktop.right) - std::max(r.left, desktop.left);
    const int seenH = std::min(r.bottom, desktop.bottom) - std::max(r.top, desktop.top);
    // The min lets a window smaller than kMinVisible qualify, but only when it shows in full.
    if (seenW >= std::min(kMinVisible, r.right - r.left) && seenH >= std::min(kMinVisible, r.bottom - r.top))
      return r;
  }
  if (players.empty()) {
    *placed = false;
    return At(0, 0, width, height);
  }
  ScreenRect all = players.front();
  for (const ScreenRect& p : players) {
    all.left = std::min(all.left, p.left);
    all.top = std::min(all.top, p.top);
    all.right = std::max(all.right, p.right);
    all.bottom = std::max(all.bottom, p.bottom);
  }
  const ScreenRect candidates[] = {
      At(all.right + kPlaceGap, all.top, width, height),          // right of them
      At(all.left, all.bottom + kPlaceGap, width, height),        // below them
      At(all.left - kPlaceGap - width, all.top, width, height),   // left of them
      At(all.left, all.top - kPlaceGap - height, width, height),  // above them
  };
  // Where players overlap each other, the shared part counts once for each of them.
  auto covered = [&](const ScreenRect& r) {
    long sum = 0;
    for (const ScreenRect& p : players) sum += Overlap(r, p);
    return sum;
  };
  for (const ScreenRect& c : candidates)
    if (Inside(c, workArea) && covered(c) == 0) return c;
  ScreenRect best = OnArea(candidates[0], workArea);
  for (const ScreenRect& c : candidates) {
    ScreenRect moved = OnArea(c, workArea);
    // Strictly less, so a tie stays with the earlier candidate.
    if (covered(moved) < covered(best)) best = moved;
  }
  return best;
}

}  // namespace vlink
