// The panel window's life as the core decides it: the persisted window-shade
// setting and where its file is, the fold and unfold, the 25 ms timer's
// housekeeping, and where the panel docks under the host's main window. The
// window shell creates the window, installs the docking hook and the timer,
// and carries out what these operations return.
#pragma once

#include <cstdint>

#include "panel/rect.h"
#include "pitch/pitch.h"

namespace panel {

// The timer that drives the pitch state and the housekeeping.
constexpr std::uint32_t kTimerId = 73;
constexpr std::uint32_t kTimerPeriodMs = 25;

// The settings file beside the module, and where the one setting lives in it.
constexpr char kSettingsFileName[] = "plugin.ini";
constexpr char kSettingsSection[] = "Veloriant";
constexpr char kWindowShadeKey[] = "WindowShade";

// The platform's path buffer, terminator included: the module's file name
// comes back in one, and the settings file's path is built in one.
constexpr std::uint32_t kPathBufferSize = 260;

struct SettingsPath {
  bool present = false;  // false: read and write no setting
  char path[kPathBufferSize] = {};
};

// [any thread] The settings file's path from the module's file name as the
// platform returned it in a kPathBufferSize buffer (`length` characters, the
// count the platform reported): the name cut after its last backslash, with
// "plugin.ini" appended; a name without a backslash gives the bare
// "plugin.ini". There is no path when the name filled the buffer (it may
// have been cut short, so its directory cannot be trusted), or when the
// directory and "plugin.ini" do not fit in the buffer: a wrong file is
// worse than a setting not kept.
SettingsPath SettingsPathFor(const char* moduleFileName, std::uint32_t length);

// The persisted window-shade setting: 1 folded, 0 unfolded. Read from the
// file it may be any number until the panel opens; any value other than 0
// opens the panel folded, and the fold then makes it 1. Lives as long as
// the module. [panel thread]
std::int32_t WindowShade();
void SetWindowShade(std::int32_t value);

// [panel thread] The title bar's fold command, on a panel `height` pixels
// high: folded (14) unfolds to 116 and clears the setting, anything else
// folds to 14 and sets it. Asks for a redraw of the title strip; returns the
// new height (the width, position and Z-order stay).
std::int32_t ToggleShade(std::int32_t height);

// What the timer leaves for the shell to set on two buttons.
struct TimerResult {
  bool markCueEnabled;   // "M+": the cue point is marked on a paused host
  bool counter2Enabled;  // BPM 2: the track's own tempo, tapped at normal speed
};

// [panel thread] The start of a tick of timer 73, with the bend buttons held
// at this moment: runs the pitch state's tick and decides the two buttons'
// enabled states from the host's play state and the pitch. The shell then
// sets them, keeps the panel behind the host window, and ends the tick with
// ReportReadyCounters.
TimerResult OnTimer(const pitch::HeldBends& held);

// [panel thread] The end of a tick at tick count `now`: each counter (1,
// then 2) that is ready and whose last tap lies more than a second back is
// reported to the companion, once; the report is dropped when the companion
// is not running.
void ReportReadyCounters(std::uint32_t now);

// [any thread] Where the panel's top-left corner goes for a host window
// whose window rectangle is `host`: flush under it, its left edge on the
// host's.
struct Point {
  std::int32_t x, y;
};
Point DockPosition(Rect host);

// Tests only: the setting back to its value at load.
void ResetForTests();

}  // namespace panel
