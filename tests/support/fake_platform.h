// The test double of the platform seam: a virtual clock (a sleep advances it),
// windows that are plain callbacks, a log of every message sent, scripted
// allocation and thread-start failures, and threads run inline or deferred so
// that every test is deterministic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

using platform::Window;

// Back to a fresh machine: no windows, clock at 0, empty logs, no failures,
// threads inline.
void Reset();

// The virtual millisecond clock behind TickCount and Sleep.
std::uint32_t Now();
void SetNow(std::uint32_t ms);
void Advance(std::uint32_t ms);

// A window: its handler receives every message sent to it and returns the
// message result.
using Handler =
    std::function<std::intptr_t(std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam)>;
Window AddWindow(const std::string& className, Handler handler);
void RemoveWindow(Window window);

// Every SendMessageTo call, in order, with the virtual time it was made at
// (also those to handles that are not windows).
struct Sent {
  std::uint32_t time;
  Window to;
  std::uint32_t message;
  std::uintptr_t wParam;
  std::intptr_t lParam;
};
std::vector<Sent> SentLog();
std::vector<Sent> SentTo(Window window);
void ClearSentLog();

// The next `count` AllocFixed calls return null.
void FailAllocations(int count);
// Blocks handed out by AllocFixed and not yet freed.
int LiveAllocations();
// Size of the last successful allocation.
std::size_t LastAllocationSize();

// Threads: Inline runs the body inside StartThread; Deferred queues it until
// RunPendingThreads (so a test can act while a worker "is running").
enum class ThreadMode { Inline, Deferred };
void SetThreadMode(ThreadMode mode);
// The next `count` StartThread calls fail.
void FailThreadStarts(int count);
// Runs queued bodies in start order (also those they queue); returns how many.
int RunPendingThreads();
int PendingThreads();
struct ThreadStart {
  std::uint32_t time;
  bool timeCritical;
};
std::vector<ThreadStart> ThreadStarts();

// Thread labels (platform/threads.h). A started thread's body runs under the
// label StartThread was given; a test's own thread is unlabelled until it
// calls LabelThisThread (a playback thread, say). CheckThread on a thread
// labelled otherwise than it expects reports a fault: by default it prints
// both names and aborts the test program, as a wrong thread would corrupt
// state unseen; OnThreadFault replaces that (null restores it, as Reset
// does).
void LabelThisThread(platform::Thread thread);
// Runs `act` here under `thread`'s label, then restores this thread's own:
// for a script that plays another thread acting at this moment (the panel
// pressing a button while a worker waits, say).
void ActAs(platform::Thread thread, const std::function<void()>& act);
using ThreadFaultHandler =
    std::function<void(platform::Thread expected, platform::Thread actual)>;
void OnThreadFault(ThreadFaultHandler handler);

}  // namespace fake
