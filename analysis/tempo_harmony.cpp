#include "analysis/tempo_harmony.h"

#include <algorithm>
#include <cmath>

namespace analysis {

namespace {

// The pitches folded. The envelope's bins are about 22 Hz apart, three
// semitones at 130 Hz: below it a bin tells no note from the next; above
// 2 kHz there is more of the drums' noise than of notes.
constexpr double kLowestHz = 130.0;
constexpr double kHighestHz = 2000.0;
// Each span compared: long enough to average a drum hit away, short
// enough that two chords a beat apart at 200 BPM stay apart.
constexpr double kSpanSeconds = 0.25;

}  // namespace

HarmonicChange::HarmonicChange(double binHz, int bins, double fps)
    : classOf_(static_cast<std::size_t>(std::max(0, bins)), -1),
      half_(std::max(1, static_cast<int>(std::lround(kSpanSeconds * fps)))),
      ring_(static_cast<std::size_t>(2 * half_ * kClasses), 0.0f) {
  for (int k = 1; k < bins; ++k) {
    const double hz = k * binHz;
    if (hz < kLowestHz || hz > kHighestHz) continue;
    const int semitone = static_cast<int>(std::lround(12.0 * std::log2(hz / 440.0)));
    classOf_[static_cast<std::size_t>(k)] = ((semitone % kClasses) + kClasses) % kClasses;
  }
}

float HarmonicChange::Frame(const float* binPower) {
  float profile[kClasses] = {};
  const int bins = static_cast<int>(classOf_.size());
  for (int k = 1; k < bins; ++k)
    if (classOf_[k] >= 0) profile[classOf_[k]] += std::sqrt(binPower[k]);
  // Unit length, so that a loud frame weighs no more than a quiet one.
  double norm = 0.0;
  for (float v : profile) norm += static_cast<double>(v) * v;
  norm = std::sqrt(norm);
  for (float& v : profile) v = norm > 0.0 ? static_cast<float>(v / norm) : 0.0f;

  // The ring holds 2 * half_ profiles; the one half_ back moves from the
  // newer span to the older, the oldest leaves the older span.
  const int spans = 2 * half_;
  float* slot = &ring_[static_cast<std::size_t>(ringPos_ * kClasses)];
  const float* middle = &ring_[static_cast<std::size_t>(((ringPos_ + half_) % spans) * kClasses)];
  for (int c = 0; c < kClasses; ++c) {
    older_[c] += middle[c] - slot[c];
    recent_[c] += profile[c] - middle[c];
    slot[c] = profile[c];
  }
  ringPos_ = (ringPos_ + 1) % spans;
  if (++frames_ < spans) return 0.0f;
  double dot = 0.0, a = 0.0, b = 0.0;
  for (int c = 0; c < kClasses; ++c) {
    dot += recent_[c] * older_[c];
    a += recent_[c] * recent_[c];
    b += older_[c] * older_[c];
  }
  if (a <= 0.0 || b <= 0.0) return 0.0f;
  return static_cast<float>(std::clamp(1.0 - dot / std::sqrt(a * b), 0.0, 1.0));
}

}  // namespace analysis
