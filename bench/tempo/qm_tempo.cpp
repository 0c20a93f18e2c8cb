// The Queen Mary beat tracker as a tempo detector for the benchmark: the
// complex spectral-difference onset function, TempoTrackV2's beat period and
// beats, then one tempo from the beats.
//
//   qm_tempo [--beats] FILE   prints "<bpm>" (or "no beats") on standard
//                             output; --beats adds a line "beats: t1 t2 ..."
//                             of the tracked beats in seconds
//
// The file is read with our own reader, down-mixed to mono, at its own rate,
// as the tracker's host plug-in does.
#include <qm-dsp/dsp/onsets/DetectionFunction.h>
#include <qm-dsp/dsp/tempotracking/TempoTrackV2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "audiofile/audio_file.h"

namespace {

// The tracker's own settings: an onset-function step of 512 frames at
// 44.1 kHz (11.6 ms, scaled with the rate) over a window of twice that.
constexpr double kStepSeconds = 512.0 / 44100.0;
// The first onset values come from a window that is mostly zeros before
// the track; the tracker's host drops them too.
constexpr size_t kSkippedValues = 2;
// An interval this far from the median (3 %, and never less than 1.5 steps,
// the jitter of beats placed on whole steps) ends a stretch of held beats.
constexpr double kIntervalTolerance = 0.03;
constexpr double kMinIntervalSlack = 1.5;

// The onset function of the whole file, one value per step; false (with a
// message on standard error) when the file cannot be read.
bool OnsetFunction(const std::string& path, int* rate, size_t* step, std::vector<double>* df) {
  audiofile::Reader reader;
  std::string error;
  if (!reader.Open(path, &error)) {
    std::fprintf(stderr, "qm_tempo: %s: %s\n", path.c_str(), error.c_str());
    return false;
  }
  *rate = reader.info().sampleRate;
  *step = static_cast<size_t>(std::lround(kStepSeconds * *rate));
  const size_t frame = *step * 2;

  DFConfig config{};
  config.stepSize = static_cast<unsigned>(*step);
  config.frameLength = static_cast<unsigned>(frame);
  config.DFType = DF_COMPLEXSD;
  config.dbRise = 3;
  config.adaptiveWhitening = false;
  config.whiteningRelaxCoeff = -1;
  config.whiteningFloor = -1;
  DetectionFunction detector(config);

  // A sliding window: each step shifts in `step` new frames.
  std::vector<double> window(frame, 0.0);
  std::vector<float> block(*step);
  std::vector<double> values;
  for (;;) {
    size_t got = 0;
    while (got < *step) {
      std::int64_t n = reader.ReadMono(block.data() + got, static_cast<std::int64_t>(*step - got));
      if (n < 0) {
        std::fprintf(stderr, "qm_tempo: %s: %s\n", path.c_str(), reader.error().c_str());
        return false;
      }
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == 0) break;
    std::copy(window.begin() + *step, window.end(), window.begin());
    for (size_t i = 0; i < *step; ++i) window[*step + i] = i < got ? block[i] : 0.0;
    values.push_back(detector.processTimeDomain(window.data()));
    if (got < *step) break;
  }
  if (values.size() > kSkippedValues) df->assign(values.begin() + kSkippedValues, values.end());
  return true;
}

// One tempo from the tracked beats (in onset-function steps). The median
// interval finds the period; the longest stretch of beats whose every
// interval stays near it is where the tracker held the beat (it drifts in a
// fade-out and jumps at a break); a least-squares line through that
// stretch's beats gives the period to a fraction of a step.
double TempoFromBeats(const std::vector<double>& beats, double secondsPerStep) {
  if (beats.size() < 3) return 0.0;
  std::vector<double> intervals;
  for (size_t i = 1; i < beats.size(); ++i) intervals.push_back(beats[i] - beats[i - 1]);
  std::vector<double> sorted = intervals;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  const double tolerance = std::max(kMinIntervalSlack, kIntervalTolerance * median);

  size_t bestFirst = 0, bestCount = 0;  // a stretch of intervals [first, first + count)
  for (size_t i = 0; i < intervals.size();) {
    size_t j = i;
    while (j < intervals.size() && std::fabs(intervals[j] - median) <= tolerance) ++j;
    if (j - i > bestCount) {
      bestFirst = i;
      bestCount = j - i;
    }
    i = j + 1;
  }
  if (bestCount < 2) return 60.0 / (median * secondsPerStep);

  // Beats bestFirst .. bestFirst + bestCount against their index.
  const size_t n = bestCount + 1;
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (size_t k = 0; k < n; ++k) {
    const double y = beats[bestFirst + k];
    sx += k;
    sy += y;
    sxx += double(k) * k;
    sxy += k * y;
  }
  const double period = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return period > 0 ? 60.0 / (period * secondsPerStep) : 0.0;
}

}  // namespace

int main(int argc, char** argv) {
  const bool printBeats = argc == 3 && std::string(argv[1]) == "--beats";
  if (argc != 2 && !printBeats) {
    std::fprintf(stderr, "usage: qm_tempo [--beats] FILE\n");
    return 2;
  }
  int rate = 0;
  size_t step = 0;
  std::vector<double> df;
  if (!OnsetFunction(argv[argc - 1], &rate, &step, &df)) return 1;

  TempoTrackV2 tracker(static_cast<float>(rate), step);
  std::vector<double> beatPeriod(df.size()), tempi, beats;
  tracker.calculateBeatPeriod(df, beatPeriod, tempi);
  tracker.calculateBeats(df, beatPeriod, beats);

  const double bpm = TempoFromBeats(beats, static_cast<double>(step) / rate);
  if (bpm <= 0) {
    std::printf("no beats\n");
    return 1;
  }
  std::printf("%.3f\n", bpm);
  if (printBeats) {
    // Onset value i (after the skipped ones) comes from the window centred
    // on step i + kSkippedValues.
    std::printf("beats:");
    for (double b : beats) std::printf(" %.4f", (b + kSkippedValues) * static_cast<double>(step) / rate);
    std::printf("\n");
  }
  return 0;
}
