// The lines of the player's event log and of the companion's log, and the
// numbers in them.
#pragma once

#include <string>
#include <vector>

namespace measure {

// A line of the player's event log: its stamp and the text after it.
struct Event {
  long t = 0;
  std::string text;
};
std::vector<Event> ReadEvents(const std::string& path);
// The index of the first event at or after `from` whose text contains
// `part`; -1 if none.
long FindEvent(const std::vector<Event>& events, const std::string& part, long from = 0);
// The number after "-> " in a request's line (its answer); `fallback` if none.
long AnswerOf(const std::string& text, long fallback = -99999);
// The number after "w=" in a request's line; `fallback` if none.
long WParamOf(const std::string& text, long fallback = -99999);
// The number after `key` (such as "code=") in a line; `fallback` if none.
long NumberAfter(const std::string& text, const std::string& key, long fallback = -99999);

}  // namespace measure
