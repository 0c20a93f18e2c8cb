// The companion's one window: a row per deck (track, pitch, tempos, taps,
// level, auto-cue, phase to the master, its three buttons) under a bar with
// the sync and the fold. Painted with GDI; its buttons are drawn and
// hit-tested here, and each is also a WM_COMMAND id (kCmd...), so that a
// keyboard-less driver (a test, a controller script) can press it.
#pragma once

#include <windows.h>

namespace vlink {

constexpr int kCmdSync = 100;
constexpr int kCmdFold = 101;
// Deck buttons: kCmdDeckBase + row × kCmdDeckStride + the button.
constexpr int kCmdDeckBase = 200;
constexpr int kCmdDeckStride = 10;
constexpr int kDeckMaster = 0;
constexpr int kDeckAnalyse = 1;
constexpr int kDeckAutoCue = 2;

bool RegisterWindowClass(HINSTANCE instance);
HWND CreateMainWindow(HINSTANCE instance, int x, int y);

}  // namespace vlink
