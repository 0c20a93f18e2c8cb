#include "redraw/redraw.h"

#include "platform/threads.h"

namespace redraw {
namespace {

// Only the panel thread asks and takes, so a plain word serves.
std::uint32_t pending = 0;

}  // namespace

void Request(Area area) {
  platform::CheckThread(platform::Thread::Panel);
  pending |= area;
}

std::uint32_t Take() {
  platform::CheckThread(platform::Thread::Panel);
  const std::uint32_t taken = pending;
  pending = 0;
  return taken;
}

}  // namespace redraw
