// The window's buttons as command ids: each is also a WM_COMMAND id, so that
// a keyboard-less driver (a test, a controller script) can press it. The
// bar's buttons have ids of their own; a deck's are kCmdDeckBase + row ×
// kCmdDeckStride + its action, the row in letter order.
#pragma once

namespace vlink {

constexpr int kCmdSync = 100;
constexpr int kCmdFold = 101;
constexpr int kCmdRange = 102;  // the next tempo range
constexpr int kBarButtons = 3;  // sync, fold, range: kCmdSync + its place
constexpr int kCmdDeckBase = 200;
constexpr int kCmdDeckStride = 10;

// A deck's actions, in the order its buttons stand (up to kCmdDeckStride).
constexpr int kDeckMaster = 0;
constexpr int kDeckAnalyse = 1;
constexpr int kDeckAutoCue = 2;
constexpr int kDeckSync = 3;         // tempo and beats to the master's
constexpr int kDeckPlayInPhase = 4;  // a paused deck: jump, resume in phase
constexpr int kDeckLock = 5;         // toggled: follow the master
constexpr int kDeckDouble = 6;       // toggled: the track's tempo ×2
constexpr int kDeckHalve = 7;        // toggled: the track's tempo ÷2
constexpr int kDeckButtons = 8;  // the ones the window shows

constexpr int DeckCommand(int row, int action) { return kCmdDeckBase + row * kCmdDeckStride + action; }

}  // namespace vlink
