// Link's settings, kept beside the cache as "settings.txt": one `key=value`
// a line. Unknown keys and lines that do not parse are passed over (a later
// version's file, a hand edit), so that each setting falls back on its own.
// [any thread] Pure functions.
#pragma once

#include <string>

#include "placement.h"
#include "tempo_range.h"

namespace vlink {

struct Settings {
  bool fold = true;      // "fold": the octave fold of counter 1 answers
  int range = kDefaultRange;  // "range": "own" or "85-170", into kTempoRanges
  bool placed = false;   // "window": where the user left the window
  ScreenRect window;     // left, top, right, bottom
};

constexpr char kSettingsFileName[] = "settings.txt";

Settings ParseSettings(const std::string& text);
std::string FormatSettings(const Settings& settings);

}  // namespace vlink
