// The resampler's rows for the i686 build, run under Wine, where Google
// Benchmark is not at hand: the same workload as the native benchmark (the
// vector and scalar loops and the memory floor at every step, the SSE2
// loops at the headline step, and both loops over block lengths there), each row timed over
// repeated runs of a fixed number of blocks, reported as the median output
// frames per second. One line per row, read back by the native benchmark's
// summary.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "workload.h"

namespace {

constexpr int kRepetitions = 9;
// Each run lasts about this long; the block count is found once per row.
constexpr double kRunSeconds = 0.03;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Frames per second of one run of `blocks` host calls.
double TimeRun(bench::Player& player, long blocks) {
  std::int64_t frames = 0;
  const Clock::time_point start = Clock::now();
  for (long b = 0; b < blocks; ++b) frames += player.PlayBlock();
  const double elapsed = Seconds(Clock::now() - start);
  return elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
}

double MedianRate(bench::Path path, std::int32_t nch, std::int32_t step, std::int32_t frames) {
  bench::Player player(path, nch, step, frames);
  long blocks = 16;
  while (TimeRun(player, blocks) * kRunSeconds > static_cast<double>(blocks) * frames &&
         blocks < (1L << 26))
    blocks *= 2;
  std::vector<double> rates;
  for (int r = 0; r < kRepetitions; ++r) rates.push_back(TimeRun(player, blocks));
  std::sort(rates.begin(), rates.end());
  return rates[rates.size() / 2];
}

void Row(bench::Path path, std::int32_t nch, std::int32_t step, std::int32_t frames) {
  std::printf("i686 %s %s step:%d frames:%d frames_per_second=%.4e median_of=%d\n",
              bench::PathName(path), nch == 2 ? "stereo" : "mono", static_cast<int>(step),
              static_cast<int>(frames), MedianRate(path, nch, step, frames), kRepetitions);
  std::fflush(stdout);
}

}  // namespace

int main() {
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps)
      for (const bench::Path path : bench::kPaths) Row(path, nch, step, bench::kBlockFrames);
  for (const std::int32_t nch : {2, 1}) Row(bench::Path::Sse2, nch, bench::kHeadlineStep, bench::kBlockFrames);
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t frames : bench::kBlockLengths)
      if (frames != bench::kBlockFrames)
        for (const bench::Path path : {bench::Path::Vector, bench::Path::Scalar})
          Row(path, nch, bench::kHeadlineStep, frames);
  return 0;
}
