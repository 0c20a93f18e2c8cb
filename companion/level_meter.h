// A deck's level meter: the panel's decaying peak (0..32768), read about 30
// times a second, shown in dBFS with a peak hold.
// [interface thread]
#pragma once

#include <cstdint>

namespace vlink {

// The hold stays this long, then falls back to the current level: long
// enough for the eye to read a beat's peak between two beats at 60 BPM.
constexpr std::uint32_t kPeakHoldMs = 1500;
// Below this a level reads as silence ("-inf"): the panel's peak of 1 is
// about -90 dBFS, anything quieter is no sound at all.
constexpr double kSilenceDb = -90.0;

struct LevelMeter {
  bool known = false;
  double db = kSilenceDb;      // the last reading
  double holdDb = kSilenceDb;  // the highest reading of the hold time
  std::uint32_t holdTick = 0;
};

// The peak (0..32768; larger values, which no panel sends, count as full
// scale) in dBFS, kSilenceDb for 0.
double PeakToDb(std::uint32_t peak);

// A reading taken at tick `now`.
void Update(LevelMeter* meter, std::uint32_t peak, std::uint32_t now);

}  // namespace vlink
