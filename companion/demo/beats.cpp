/*
 * Synthesises a track with kicks at a known tempo, and recovers the beat period from a recording's
 * channel 0. The generator depends on its arguments alone, so a repeated seed repeats the hiss.
 * The measurement first collects onset times, then fits them against their index; the slope is the
 * period.
 */
#include "beats.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace beats {

namespace {
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
// Above the hiss and the tail of a kick, under its first peak.
constexpr int kKickThreshold = 4000;
}  // namespace

measure::Wav KickTrack(double bpm, double seconds, double leadMs, std::uint32_t seed) {
  measure::Wav w;
  w.rate = kRate;
  w.channels = 2;
  const std::int64_t frames = static_cast<std::int64_t>(seconds * kRate);
  const double period = 60000.0 / bpm;
  std::uint32_t noise = seed;
  w.samples.reserve(static_cast<size_t>(frames * 2));
  for (std::int64_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    // The top six bits give 0 to 63, shifted to -32 to 31.
    double v = static_cast<double>(static_cast<std::int32_t>(noise >> 26) - 32);
    double ms = i * 1000.0 / kRate;
    if (ms >= leadMs) {
      double into = std::fmod(ms - leadMs, period) / 1000.0;
      if (into < 0.08) v += 20000 * std::exp(-into * 40) * std::sin(2 * kPi * 60 * into);
    }
    auto s = static_cast<std::int16_t>(std::lround(std::max(-32767.0, std::min(32767.0, v))));
    w.samples.push_back(s);
    w.samples.push_back(s);
  }
  return w;
}

double BeatPeriodMs(const measure::Wav& w, std::int64_t from, std::int64_t to, int* count) {
  std::vector<double> times;
  const std::int64_t gap = w.rate / 10;
  // An onset reads the frame before it, so the scan cannot start at frame 0.
  from = std::max<std::int64_t>(from, 1);
  to = std::min(to, w.Frames());
  // A kick already sounding where the window opens is no onset: one counts
  // only after a gap of quiet inside the window.
  std::int64_t loudAt = from;
  for (std::int64_t i = from; i < to; ++i) {
    int a = std::abs(static_cast<int>(w.At(i, 0)));
    if (a <= kKickThreshold) continue;
    if (i - loudAt >= gap) {
      int p = std::abs(static_cast<int>(w.At(i - 1, 0)));
      // Linear interpolation places the crossing: p = 3000 and a = 5000 give 0.5, half a frame
      // after i - 1.
      double frac = a != p ? static_cast<double>(kKickThreshold - p) / (a - p) : 0;
      times.push_back(w.Ms(i - 1) + frac * 1000.0 / w.rate);
    }
    // Moves with each loud sample, so the burst's own zero crossings never look like a gap.
    loudAt = i;
  }
  *count = static_cast<int>(times.size());
  if (times.size() < 3) {
    *count = 0;
    return 0;
  }
  double n = static_cast<double>(times.size()), sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t k = 0; k < times.size(); ++k) {
    double x = static_cast<double>(k);
    sx += x;
    sy += times[k];
    sxx += x * x;
    sxy += x * times[k];
  }
  // Onsets at 0, 500 and 1000 ms give (3 * 2500 - 3 * 1500) / (3 * 5 - 9) = 500, which is 120 BPM.
  return (n * sxy - sx * sy) / (n * sxx - sx * sx);
}

}  // namespace beats
