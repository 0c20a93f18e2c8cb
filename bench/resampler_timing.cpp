// The resampler's rows for the i686 build, run under Wine, where Google
// Benchmark is not at hand: the same workload as the native benchmark, each
// row timed over repeated runs of a fixed number of blocks, reported as the
// median output frames per second. One line per row, read back by the native
// benchmark's summary.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "audio/resampler.h"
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
double TimeRun(std::vector<std::int16_t>& host,
               const std::vector<std::int16_t>& input, std::int32_t nch,
               long blocks) {
  std::int64_t frames = 0;
  const Clock::time_point start = Clock::now();
  for (long b = 0; b < blocks; ++b) frames += bench::PlayBlock(host, input, nch);
  const double elapsed = Seconds(Clock::now() - start);
  return elapsed > 0 ? static_cast<double>(frames) / elapsed : 0;
}

double MedianRate(std::int32_t nch, std::int32_t step) {
  const std::vector<std::int16_t> input = bench::MakeInput(nch);
  std::vector<std::int16_t> host(input.size() * 2);
  bench::PrepareVeloriant(nch, step);
  long blocks = 64;
  while (TimeRun(host, input, nch, blocks) * kRunSeconds >
             static_cast<double>(blocks) * bench::kBlockFrames &&
         blocks < (1L << 24))
    blocks *= 2;
  std::vector<double> rates;
  for (int r = 0; r < kRepetitions; ++r)
    rates.push_back(TimeRun(host, input, nch, blocks));
  std::sort(rates.begin(), rates.end());
  audio::ReleaseForQuit();
  return rates[rates.size() / 2];
}

}  // namespace

int main() {
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps)
      std::printf("i686 veloriant %s step:%d frames_per_second=%.4e median_of=%d\n",
                  nch == 2 ? "stereo" : "mono", static_cast<int>(step),
                  MedianRate(nch, step), kRepetitions);
  return 0;
}
