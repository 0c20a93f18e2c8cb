#include "panel/redraw.h"

namespace panel {
namespace {

// Only the panel thread asks and takes, so a plain word serves.
std::uint32_t pending = 0;

}  // namespace

void RequestRedraw(RedrawArea area) { pending |= area; }

std::uint32_t TakeRedraws() {
  const std::uint32_t taken = pending;
  pending = 0;
  return taken;
}

}  // namespace panel
