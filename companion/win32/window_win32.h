// The companion's one window: a row per deck (track, pitch, tempos, taps,
// level, auto-cue, phase to the master, its three buttons) under a bar with
// the sync and the fold. Painted with GDI from the session's view
// (deck_view.h); its buttons are drawn and hit-tested here, and each is also
// a WM_COMMAND id (commands.h).
#pragma once

#include <windows.h>

#include "commands.h"

namespace vlink {

struct Session;
// The session the window serves (one a process).
Session& LinkSession();

bool RegisterWindowClass(HINSTANCE instance);
// At `x`, `y` when `at` is true; else where the user left it last, beside
// the players found now, or at the system's default place.
HWND CreateMainWindow(HINSTANCE instance, bool at, int x, int y);

}  // namespace vlink
