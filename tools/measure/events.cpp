/*
 * Turns a log into stamped events, finds them by substring and reads the numbers that follow a key
 * in their text.
 */
#include "events.h"

#include <algorithm>
#include <cstdlib>

#include "text_lines.h"

namespace measure {

std::vector<Event> ReadEvents(const std::string& path) {
  std::vector<Event> events;
  for (const std::string& line : support::ReadLines(path)) {
    if (line.compare(0, 2, "t=") != 0) continue;
    size_t space = line.find(' ');
    Event e;
    // Parsing stops at the first non-digit, so "t=120 CMD 40046" gives stamp 120 and text "CMD
    // 40046".
    e.t = std::strtol(line.c_str() + 2, nullptr, 10);
    e.text = space == std::string::npos ? "" : line.substr(space + 1);
    events.push_back(e);
  }
  return events;
}

long FindEvent(const std::vector<Event>& events, const std::string& part, long from) {
  // A negative `from` starts at 0, so passing on a failed search's -1 searches the whole log
  // again.
  for (long i = std::max(0L, from); i < static_cast<long>(events.size()); ++i)
    if (events[static_cast<size_t>(i)].text.find(part) != std::string::npos) return i;
  return -1;
}

long NumberAfter(const std::string& text, const std::string& key, long fallback) {
  size_t at = text.find(key);
  if (at == std::string::npos) return fallback;
  const char* start = text.c_str() + at + key.size();
  char* end = nullptr;
  // Base 0 takes the base from the prefix: "0x10" reads as 16, "010" as 8.
  long v = std::strtol(start, &end, 0);
  // `end` stays at `start` when no number follows the key, which tells that from a real 0.
  return end == start ? fallback : v;
}

long AnswerOf(const std::string& text, long fallback) { return NumberAfter(text, "-> ", fallback); }
long WParamOf(const std::string& text, long fallback) { return NumberAfter(text, "w=", fallback); }

}  // namespace measure
