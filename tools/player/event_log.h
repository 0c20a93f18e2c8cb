// The player's event log: one line per request its window receives, per
// script action and per playback event, each stamped with the milliseconds
// since the player started. Every line goes straight to the file, so a crash
// of the player (or of the plug-in inside it) loses nothing before it.
#pragma once

#include <cstdint>

namespace eventlog {

// Starts the clock and, with a path, the file (created afresh). Without a
// path lines are dropped. [panel thread, at start]
bool Open(const char* path);

// Milliseconds since Open, from the performance counter. [any thread]
std::int64_t Millis();

// Writes "t=<ms> " and the formatted text as one line. `ms` is the time the
// line is about: the caller takes it when the event happens, which may be
// before a wait the line reports the end of. [any thread]
void Line(std::int64_t ms, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

void Close();

}  // namespace eventlog
