// The host-side validator: what its parts share. The validator loads the
// plug-in as a host does, feeds it blocks on a playback thread while its
// interface thread works the panel, starts and stops it over and over, and
// lets a second process throw link messages at the panel; every part
// reports what it finds here.
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <random>

namespace validate {

using Rng = std::mt19937;

// [any thread] One finding: printed at once (up to a limit, so that a fault
// on every block does not drown the report), always counted.
void Failure(const char* format, ...) __attribute__((format(printf, 1, 2)));
long FailureCount();
// Findings that another process reported and printed itself.
void CountFailures(long n);
// Printed before every finding of this process ("link child: " in the child).
void SetFailurePrefix(const char* prefix);

// [panel thread] Serves the calling thread's messages (the plug-in's
// requests from other threads arrive as sent messages) for about `ms`
// milliseconds, at least once.
void Pump(DWORD ms);
// Serves messages until `handle` is signalled or `boundMs` has passed;
// false on the latter.
bool PumpUntil(HANDLE handle, DWORD boundMs);

// [panel thread] What it is doing now, and a beat that moves at every
// step, for the watchdog's report of a hang.
extern std::atomic<long> uiBeat;
extern std::atomic<const char*> uiDoing;

// The plug-in's image, to tell its faults from ours.
extern std::atomic<std::uintptr_t> pluginBase;
extern std::atomic<std::uintptr_t> pluginEnd;

}  // namespace validate
