// Harmonic change, frame by frame, for telling a bar from a beat: chords
// and bass notes mostly change on bar lines, so this signal repeats at the
// bar, where the onsets repeat at every beat and its subdivisions. Each
// frame's power spectrum is folded onto the twelve pitch classes; the change
// is the distance between the profiles of the last quarter second and the
// quarter second before it. Only one figure per frame is kept.
#pragma once

#include <vector>

namespace analysis {

class HarmonicChange {
 public:
  // The spectra's bin spacing and count, and the frames per second.
  HarmonicChange(double binHz, int bins, double fps);

  // One frame's bin powers (`bins` of them, bin 0 ignored) in; the change
  // centred a quarter second back, 0..1 (0 while the first half second
  // fills). [the analysing thread]
  float Frame(const float* binPower);

 private:
  static constexpr int kClasses = 12;
  std::vector<int> classOf_;       // each bin's pitch class, -1 outside the range used
  int half_;                       // frames in each of the two spans compared
  std::vector<float> ring_;        // the last 2 * half_ profiles
  int ringPos_ = 0;
  int frames_ = 0;
  double recent_[kClasses] = {};   // the sums over the newer span
  double older_[kClasses] = {};    // and over the older one
};

}  // namespace analysis
