// The validator's hands on the panel, on the interface thread: button
// clicks by control id (fine steps, reset, glides, cue and nudges, auto-cue,
// taps, the match, pause, mark, store and mirror), held bends, knob drags to
// both ends of the track and past them, right clicks on the tempo buttons,
// folds, the about box (by "?" and by the host's configure), and the host's
// own doing: its transport buttons and moves of its
// main window, after which the panel must sit docked under it.
#pragma once

#include <windows.h>

#include "validate.h"

struct DspModule;

namespace driver {

// [panel thread] The panel window of the plug-in's current run, found
// by its title as the companion finds it; null when it is closed.
HWND FindPanel();

// [panel thread] The panel to work from now on (after each Init), and
// the module record whose Config the host's configure calls.
void Attach(HWND panel, DspModule* module);
// [panel thread] One action, chosen at random; held bends are let go
// when their time is up.
void Act(validate::Rng& rng);
// [panel thread] The host's configure: the plug-in's about box, closed
// by its OK after a moment.
void Configure(DspModule* module);
// [panel thread] Lets go of every held button (before a Quit).
void LetGo();

struct Figures {
  long actions = 0;
  long clicks = 0;
  long drags = 0;
  long dragsMissed = 0;  // the knob was not under any of the probed rows
  long bends = 0;
  long taps = 0;
  long autoCues = 0;
  long cueActions = 0;
  long rightClicks = 0;
  long folds = 0;
  long abouts = 0;
  long hostActions = 0;
  long docks = 0;
};
Figures Get();

}  // namespace driver
