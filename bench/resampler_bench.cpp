// The resampler beside two common resamplers, in one run on the same input:
// libsamplerate's SRC_LINEAR (16-bit converted to float and back, both
// conversions counted) and speexdsp's resampler at quality 0 (16-bit in and
// out), each streaming 576-frame blocks at the speed ratio of each step.
// Reported as output frames per second, medians over repetitions, and as
// our speed over theirs. With --i686-rows=FILE the rows that the i686 build
// measured under Wine (resampler_timing.exe) are printed beside ours.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "workload.h"

namespace {

constexpr int kRepetitions = 7;
constexpr double kMinSeconds = 0.04;
constexpr const char* kCounter = "frames_per_second";

// Output frames per iteration may differ slightly between contenders at the
// same ratio (block seams, filter delay), so all are counted as produced.
void Finish(benchmark::State& state, std::int64_t frames) {
  state.counters[kCounter] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

void Veloriant(benchmark::State& state, std::int32_t nch, std::int32_t step) {
  const std::vector<std::int16_t> input = bench::MakeInput(nch);
  std::vector<std::int16_t> host(input.size() * 2);
  bench::PrepareVeloriant(nch, step);
  std::int64_t frames = 0;
  for (auto _ : state) {
    frames += bench::PlayBlock(host, input, nch);
    benchmark::DoNotOptimize(host.data());
    benchmark::ClobberMemory();
  }
  audio::ReleaseForQuit();
  Finish(state, frames);
}

void SrcLinear(benchmark::State& state, std::int32_t nch, std::int32_t step) {
  const std::vector<std::int16_t> input = bench::MakeInput(nch);
  const std::size_t room = static_cast<std::size_t>(2 * bench::kBlockFrames + 16) * nch;
  std::vector<float> in(input.size()), out(room);
  std::vector<std::int16_t> host(room);
  int error = 0;
  SRC_STATE* src = src_new(SRC_LINEAR, nch, &error);
  if (src == nullptr) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = out.data();
  data.input_frames = bench::kBlockFrames;
  data.output_frames = static_cast<long>(room / nch);
  data.src_ratio = static_cast<double>(audio::kUnityStep) / step;
  std::int64_t frames = 0;
  for (auto _ : state) {
    src_short_to_float_array(input.data(), in.data(), static_cast<int>(input.size()));
    if (src_process(src, &data) != 0) {
      state.SkipWithError("src_process failed");
      break;
    }
    src_float_to_short_array(out.data(), host.data(),
                             static_cast<int>(data.output_frames_gen * nch));
    frames += data.output_frames_gen;
    benchmark::DoNotOptimize(host.data());
    benchmark::ClobberMemory();
  }
  src_delete(src);
  Finish(state, frames);
}

void SpeexQ0(benchmark::State& state, std::int32_t nch, std::int32_t step) {
  const std::vector<std::int16_t> input = bench::MakeInput(nch);
  const std::size_t room = static_cast<std::size_t>(2 * bench::kBlockFrames + 16) * nch;
  std::vector<std::int16_t> host(room);
  int error = 0;
  // Input rate : output rate = step : unity, the same speed ratio as ours.
  SpeexResamplerState* speex = speex_resampler_init(
      static_cast<spx_uint32_t>(nch), static_cast<spx_uint32_t>(step),
      static_cast<spx_uint32_t>(audio::kUnityStep), 0, &error);
  if (speex == nullptr) {
    state.SkipWithError(speex_resampler_strerror(error));
    return;
  }
  std::int64_t frames = 0;
  for (auto _ : state) {
    spx_uint32_t inFrames = bench::kBlockFrames;
    spx_uint32_t outFrames = static_cast<spx_uint32_t>(room / nch);
    speex_resampler_process_interleaved_int(speex, input.data(), &inFrames,
                                            host.data(), &outFrames);
    frames += outFrames;
    benchmark::DoNotOptimize(host.data());
    benchmark::ClobberMemory();
  }
  speex_resampler_destroy(speex);
  Finish(state, frames);
}

const char* Layout(std::int32_t nch) { return nch == 2 ? "stereo" : "mono"; }

std::string Name(const char* who, std::int32_t nch, std::int32_t step) {
  return std::string(who) + "/" + Layout(nch) + "/step:" + std::to_string(step);
}


// Keeps the median rows for the summary while the console shows them all.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, for logs
  std::map<std::string, double> medians;  // benchmark name → frames/s

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        auto it = run.counters.find(kCounter);
        if (it != run.counters.end())
          medians[run.run_name.function_name] = it->second.value;
      }
    ConsoleReporter::ReportRuns(runs);
  }
};

// Lines of the form "i686 veloriant stereo step:18022 frames_per_second=..."
std::map<std::string, double> ReadI686Rows(const char* path) {
  std::map<std::string, double> rows;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return rows;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    char layout[16];
    int step = 0;
    double fps = 0;
    if (std::sscanf(line, "i686 veloriant %15s step:%d frames_per_second=%lf",
                    layout, &step, &fps) == 3)
      rows[std::string("veloriant/") + layout + "/step:" + std::to_string(step)] = fps;
  }
  std::fclose(file);
  return rows;
}

std::string Mega(const std::map<std::string, double>& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", it->second / 1e6);
  return text;
}

double Ratio(const std::map<std::string, double>& m, const std::string& ours,
             const std::string& theirs) {
  auto a = m.find(ours), b = m.find(theirs);
  if (a == m.end() || b == m.end() || b->second <= 0) return 0;
  return a->second / b->second;
}

}  // namespace

int main(int argc, char** argv) {
  const char* i686Path = nullptr;
  std::vector<char*> args;
  for (int k = 0; k < argc; ++k) {
    if (std::strncmp(argv[k], "--i686-rows=", 12) == 0)
      i686Path = argv[k] + 12;
    else
      args.push_back(argv[k]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps) {
      using Fn = void (*)(benchmark::State&, std::int32_t, std::int32_t);
      const std::pair<const char*, Fn> contenders[] = {
          {"veloriant", &Veloriant}, {"src_linear", &SrcLinear}, {"speex_q0", &SpeexQ0}};
      for (const auto& c : contenders)
        benchmark::RegisterBenchmark(Name(c.first, nch, step).c_str(), c.second, nch, step)
            ->Repetitions(kRepetitions)
            ->ReportAggregatesOnly(true)
            ->MinTime(kMinSeconds)
            ->Unit(benchmark::kMicrosecond);
    }

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  const std::map<std::string, double>& m = reporter.medians;
  const std::map<std::string, double> i686 =
      i686Path != nullptr ? ReadI686Rows(i686Path) : std::map<std::string, double>{};

  std::printf("\nOutput frames per second, millions (medians of %d runs, %d-frame blocks)\n",
              kRepetitions, bench::kBlockFrames);
  std::printf("%-7s %6s %10s %11s %11s %9s %8s %8s\n", "layout", "step", "veloriant",
              "i686/Wine", "SRC_LINEAR", "speex q0", "x SRC", "x speex");
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps) {
      const std::string ours = Name("veloriant", nch, step);
      std::printf("%-7s %6d %10s %11s %11s %9s %8.2f %8.2f\n", Layout(nch), step,
                  Mega(m, ours).c_str(), Mega(i686, ours).c_str(),
                  Mega(m, Name("src_linear", nch, step)).c_str(),
                  Mega(m, Name("speex_q0", nch, step)).c_str(),
                  Ratio(m, ours, Name("src_linear", nch, step)),
                  Ratio(m, ours, Name("speex_q0", nch, step)));
    }
  const std::string headline = Name("veloriant", 2, bench::kHeadlineStep);
  std::printf("speedup vs libsamplerate SRC_LINEAR: %.2f\n",
              Ratio(m, headline, Name("src_linear", 2, bench::kHeadlineStep)));
  std::printf("speedup vs speexdsp q0: %.2f\n",
              Ratio(m, headline, Name("speex_q0", 2, bench::kHeadlineStep)));
  return 0;
}
