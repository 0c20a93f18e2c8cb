#include "event_log.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>

namespace eventlog {

namespace {

// Written at Open and Close on the interface thread; the lock orders the
// lines of the threads that log (interface and playback).
HANDLE file = INVALID_HANDLE_VALUE;
CRITICAL_SECTION lock;
LARGE_INTEGER start;
LARGE_INTEGER frequency;

}  // namespace

bool Open(const char* path) {
  InitializeCriticalSection(&lock);
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (path == nullptr) return true;
  file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  return file != INVALID_HANDLE_VALUE;
}

std::int64_t Millis() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (now.QuadPart - start.QuadPart) * 1000 / frequency.QuadPart;
}

void Line(std::int64_t ms, const char* format, ...) {
  char text[1024];
  int used = std::snprintf(text, sizeof text, "t=%lld ", static_cast<long long>(ms));
  va_list args;
  va_start(args, format);
  int more = std::vsnprintf(text + used, sizeof text - used - 1, format, args);
  va_end(args);
  if (more < 0) more = 0;
  used += more;
  if (used > static_cast<int>(sizeof text) - 2) used = sizeof text - 2;
  text[used++] = '\n';
  EnterCriticalSection(&lock);
  DWORD done = 0;
  if (file == INVALID_HANDLE_VALUE) {
    LeaveCriticalSection(&lock);
    return;
  }
  // No buffering of our own: once WriteFile returns, the line belongs to
  // the system and survives the process.
  WriteFile(file, text, static_cast<DWORD>(used), &done, nullptr);
  LeaveCriticalSection(&lock);
}

void Close() {
  if (file == INVALID_HANDLE_VALUE) return;
  EnterCriticalSection(&lock);
  CloseHandle(file);
  file = INVALID_HANDLE_VALUE;
  LeaveCriticalSection(&lock);
}

}  // namespace eventlog
