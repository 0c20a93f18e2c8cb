// One line of a diagnostic log: the companion's --log file, the stand-in
// companion's log. Written whole and flushed at once, so that a reader
// following the file (a test waiting for a line) never sees half a line.
// Needs nothing but the C library, so that a tool may use it without the
// rest of Link's core.
// [any thread] Lines of one file from several threads are the caller's to
// order.
#pragma once

#include <cstdarg>
#include <cstdio>

namespace logline {

// Writes `stamp` (nothing when null), the text of `format` and a newline to
// `file`; nothing when `file` is null.
void WriteV(std::FILE* file, const char* stamp, const char* format, std::va_list args);
void Write(std::FILE* file, const char* stamp, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace logline
