// The plug-in's books: its imports of the calls that create and release
// resources are pointed at counting stand-ins that call the real ones, so
// that after every Quit the validator can tell exactly what the plug-in
// still holds (pictures, fonts, device contexts, windows, hooks, fixed
// memory), whatever the system reports of its own counters. Its sends are
// watched too: a message sent to a handle that is not a window is a fault.
#pragma once

#include <windows.h>

#include <cstdint>

namespace books {

// [panel thread, before Init] Redirects the plug-in's imports; returns
// how many were redirected.
int Install(HMODULE plugin);

// What the plug-in holds now. [any thread]
struct Held {
  long gdiObjects = 0;  // pictures, fonts, memory contexts
  long dcs = 0;         // window contexts got and not released
  long windows = 0;     // dialogs created and not destroyed
  long hooks = 0;
  long fixedBlocks = 0;
  std::int64_t fixedBytes = 0;
};
Held Holding();

// Totals since Install. [any thread]
struct Totals {
  long gdiCreated = 0;
  long windowsCreated = 0;
  long hooksSet = 0;
  long fixedAllocations = 0;
  long threadsStarted = 0;
  long sends = 0;
  long sendsToNonWindows = 0;
  long failedReleases = 0;
};
Totals Counted();

}  // namespace books
