// The scripted mode: a text file of timed actions that drive the player and
// the plug-in's panel as a user would, for the tests and the demo. The
// language is described in README.md. Runs on the interface thread, from
// the main loop and from a window timer (so that it goes on inside a modal
// loop, such as a plug-in's about box: an action may then run while an
// earlier one has not returned yet).
#pragma once

#include <string>

namespace script {

// Reads and checks the whole script; false with the line and the reason in
// `error`.
bool Load(const std::string& path, std::string* error);
// Starts running it. Without `keepOpen` the player quits after the last
// line.
void Start(bool keepOpen);
// Runs every action that is due.
void Pump();
// True while a script runs; the main loop then wakes often enough for it.
bool Running();
// The exit code the run has earned so far: 0, or the code of a run in which
// an action failed.
int FailedExitCode();
// Milliseconds until the main loop should look again: until the next
// action is due, 0 when one is due now, a few while a wait_state waits.
int MillisUntilDue();

}  // namespace script
