// The platform services on Windows: the real calls, nothing decided here.
#include "platform/platform.h"

#include <windows.h>

namespace platform {

void* AllocFixed(std::size_t bytes) {
  return reinterpret_cast<void*>(GlobalAlloc(GMEM_FIXED, bytes));
}

void FreeFixed(void* block) {
  if (block != nullptr) GlobalFree(reinterpret_cast<HGLOBAL>(block));
}

std::uint32_t TickCount() { return GetTickCount(); }

void Sleep(std::uint32_t ms) { ::Sleep(ms); }

std::intptr_t SendMessageTo(Window window, std::uint32_t message,
                            std::uintptr_t wParam, std::intptr_t lParam) {
  return SendMessageA(reinterpret_cast<HWND>(window), message,
                      static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
}

Window FindWindowOfClass(const char* className) {
  return reinterpret_cast<Window>(FindWindowA(className, nullptr));
}

bool IsWindowHandle(Window window) {
  return window != 0 && IsWindow(reinterpret_cast<HWND>(window)) != FALSE;
}

namespace {

struct ThreadStart {
  void (*body)();
  HMODULE pin;  // the module holding `body`, kept loaded while it runs
};

DWORD WINAPI ThreadMain(LPVOID arg) {
  ThreadStart start = *static_cast<ThreadStart*>(arg);
  HeapFree(GetProcessHeap(), 0, arg);
  start.body();
  // Drops our reference and leaves without returning into code that the
  // host may unload as soon as the reference is gone.
  if (start.pin != nullptr) FreeLibraryAndExitThread(start.pin, 0);
  return 0;
}

}  // namespace

bool StartThread(Thread, void (*body)(), bool timeCritical) {
  auto* start = static_cast<ThreadStart*>(
      HeapAlloc(GetProcessHeap(), 0, sizeof(ThreadStart)));
  if (start == nullptr) return false;
  start->body = body;
  start->pin = nullptr;
  // A reference to the module that contains the thread's code (the plug-in
  // DLL, or the program itself in the tools).
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                     reinterpret_cast<LPCSTR>(reinterpret_cast<void*>(body)),
                     &start->pin);
  HANDLE thread = CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
  if (thread == nullptr) {
    if (start->pin != nullptr) FreeLibrary(start->pin);
    HeapFree(GetProcessHeap(), 0, start);
    return false;
  }
  if (timeCritical) SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
  CloseHandle(thread);
  return true;
}

void CheckThread(Thread) {}

}  // namespace platform
