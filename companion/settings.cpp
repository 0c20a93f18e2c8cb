/*
 * Turns the settings text into a Settings and back. Parsing starts from the defaults and goes line
 * by line, splitting at the first "=" and trimming both sides. Formatting leaves out a default
 * range and a window never placed, so both read back as defaults.
 */
#include "settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vlink {

namespace {

// A window larger than this each way is no window a user left anywhere.
constexpr long kMaxSide = 20000;

// The "\r" in the set lets files with CRLF line ends parse, since lines are split at "\n" alone.
std::string Trim(const std::string& s) {
  const char* space = " \t\r";
  size_t from = s.find_first_not_of(space);
  if (from == std::string::npos) return std::string();
  return s.substr(from, s.find_last_not_of(space) - from + 1);
}

// The whole trimmed text must be a number: "12px" stops strtol early and fails. `*v` may be
// overwritten even then. The bounds keep ParseWindow's subtractions and casts to int from
// overflowing.
bool ParseInt(const std::string& s, long* v) {
  std::string t = Trim(s);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  *v = std::strtol(t.c_str(), &end, 10);
  return errno == 0 && end == t.c_str() + t.size() && *v > -1000000 && *v < 1000000;
}

bool ParseWindow(const std::string& value, ScreenRect* r) {
  long n[4];
  size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    size_t comma = i < 3 ? value.find(',', start) : value.size();
    // The fourth field runs to the end of the value, so "1,2,3,4,5" leaves "4,5", which ParseInt
    // refuses.
    if (comma == std::string::npos || !ParseInt(value.substr(start, comma - start), &n[i])) return false;
    start = comma + 1;
  }
  if (n[2] <= n[0] || n[3] <= n[1] || n[2] - n[0] > kMaxSide || n[3] - n[1] > kMaxSide) return false;
  *r = ScreenRect{static_cast<int>(n[0]), static_cast<int>(n[1]), static_cast<int>(n[2]), static_cast<int>(n[3])};
  return true;
}

}  // namespace

Settings ParseSettings(const std::string& text) {
  Settings s;
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;  // an editor's byte-order mark
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
    if (key == "fold" && (value == "0" || value == "1")) {
      s.fold = value == "1";
    } else if (key == "range") {
      ParseRangeKey(value, &s.range);
    } else if (key == "window") {
      ScreenRect r;
      if (ParseWindow(value, &r)) s.placed = true, s.window = r;
    }
  }
  return s;
}

std::string FormatSettings(const Settings& settings) {
  std::string text = settings.fold ? "fold=1\n" : "fold=0\n";
  if (settings.range != kDefaultRange) text += "range=" + RangeKey(settings.range) + "\n";
  if (settings.placed) {
    char line[80];
    const ScreenRect& r = settings.window;
    // Four ints of at most 11 characters, the key, commas, newline and terminator take 56 bytes at
    // most.
    std::snprintf(line, sizeof line, "window=%d,%d,%d,%d\n", r.left, r.top, r.right, r.bottom);
    text += line;
  }
  return text;
}

}  // namespace vlink
