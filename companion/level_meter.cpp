/*
 * Turns a linear peak into dBFS and keeps a held maximum that rises at once.
 */
#include "level_meter.h"

#include <algorithm>
#include <cmath>

namespace vlink {

namespace {
constexpr double kFullScale = 32768.0;
}

double PeakToDb(std::uint32_t peak) {
  if (peak == 0) return kSilenceDb;
  double db = 20.0 * std::log10(std::min(static_cast<double>(peak), kFullScale) / kFullScale);
  return std::max(db, kSilenceDb);
}

void Update(LevelMeter* meter, std::uint32_t peak, std::uint32_t now) {
  meter->db = PeakToDb(peak);
  // Unsigned subtraction keeps the hold's age right when the tick counter wraps past zero.
  if (!meter->known || meter->db >= meter->holdDb || now - meter->holdTick > kPeakHoldMs) {
    meter->holdDb = meter->db;
    meter->holdTick = now;
  }
  meter->known = true;
}

}  // namespace vlink
