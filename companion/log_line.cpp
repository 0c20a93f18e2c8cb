/*
 * Writes one log line and flushes it, with the variadic form forwarding to the va_list one.
 */
#include "log_line.h"

namespace logline {

void WriteV(std::FILE* file, const char* stamp, const char* format, std::va_list args) {
  if (file == nullptr) return;
  if (stamp != nullptr) std::fputs(stamp, file);
  // Uses up args: a caller needing them again must va_copy first.
  std::vfprintf(file, format, args);
  std::fputc('\n', file);
  std::fflush(file);
}

void Write(std::FILE* file, const char* stamp, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  WriteV(file, stamp, format, args);
  va_end(args);
}

}  // namespace logline
