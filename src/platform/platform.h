// The few services the core needs from the operating system. Exactly one
// implementation is linked: win32.cpp in the plug-in and the tools, the fake
// in tests/support for unit tests. Plain functions, no state of their own
// that the core can see.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/threads.h"

namespace platform {

// A window handle as a whole word (a pointer-sized HWND on Windows, 32 bits
// on the target). 0 means "no window".
using Window = std::uintptr_t;

// Fixed memory: GlobalAlloc(GMEM_FIXED) / GlobalFree. AllocFixed returns null
// when the memory cannot be had; FreeFixed(nullptr) is harmless.
// [any thread]
void* AllocFixed(std::size_t bytes);
void FreeFixed(void* block);

// The millisecond tick counter (GetTickCount): wraps at 2^32, compare by
// unsigned subtraction. [any thread]
std::uint32_t TickCount();

// Blocks the calling thread for about `ms` milliseconds. [any thread]
void Sleep(std::uint32_t ms);

// Sends a message to a window and waits until its thread has handled it;
// returns the message result (0 when the window does not exist).
// [any thread]
std::intptr_t SendMessageTo(Window window, std::uint32_t message,
                            std::uintptr_t wParam, std::intptr_t lParam);

// The first top-level window of the given class, any title; 0 when none.
// [any thread]
Window FindWindowOfClass(const char* className);

// True when `window` names an existing window. [any thread]
bool IsWindowHandle(Window window);

// Starts `body` on a new detached thread with default attributes; the
// thread's handle is released at once. With `timeCritical` the thread runs
// at time-critical priority. The thread keeps the module loaded while it
// runs, so the host may unload the plug-in right after Quit. Returns false
// when no thread could be started. `thread` names which of the system's
// threads it is (platform/threads.h). [any thread]
bool StartThread(Thread thread, void (*body)(), bool timeCritical);

}  // namespace platform
