// The resampler beside two common resamplers, in one run on the same input:
// libsamplerate's SRC_LINEAR (16-bit converted to float and back, both
// conversions counted) and speexdsp's resampler at quality 0 (16-bit in and
// out), each streaming 576-frame blocks at the speed ratio of each step. Our
// rows: the vector loops the resampler chose for this CPU, its scalar loops,
// and the memory floor (the block copied in and the output written, nothing
// computed); the SSE2 loops and both loops over block lengths at the
// headline step.
// Reported as output frames per second, medians over repetitions, and as
// ratios. With --i686-rows=FILE the rows that the i686 build measured under
// Wine (resampler_timing.exe) are printed beside ours.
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

// An odd number of repetitions makes the median one measured run, not the mean of two. Each run
// lasts at least kMinSeconds, so a row takes roughly 0.3 s or more.
constexpr int kRepetitions = 7;
constexpr double kMinSeconds = 0.04;
// Finish stores the rate under this key and MedianReporter looks it up by the same one.
// ReadI686Rows spells the word out in its pattern, so a rename has to reach that too.
constexpr const char* kCounter = "frames_per_second";

// Output frames per iteration may differ slightly between contenders at the
// same ratio (block seams, filter delay), so all are counted as produced.
void Finish(benchmark::State& state, std::int64_t frames) {
  // The value handed over is the total over all iterations; kIsRate makes the library divide it by
  // the run's measured time.
  state.counters[kCounter] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

// Times one set of our own loops. A single player serves the whole run, so its construction stays
// outside the timed loop, and the frames counted are what PlayBlock returns.
void Veloriant(benchmark::State& state, bench::Path path, std::int32_t nch, std::int32_t step,
               std::int32_t frames) {
  std::int64_t produced = 0;
  {
    bench::Player player(path, nch, step, frames);
    for (auto _ : state) {
      produced += player.PlayBlock();
      // Without these two lines the compiler could treat the output as unread and drop the writes
      // being timed. The first makes the pointer escape, the second forces pending stores out to
      // memory.
      benchmark::DoNotOptimize(player.Output());
      benchmark::ClobberMemory();
    }
  }
  Finish(state, produced);
}

// One converter state spans all iterations, so each block carries on from the last as in a stream,
// although the same input block is fed every time.
void SrcLinear(benchmark::State& state, std::int32_t nch, std::int32_t step) {
  const std::vector<std::int16_t> input = bench::MakeInput(nch);
  // Samples for twice the block plus 16 spare frames: 2 * 576 + 16 = 1168 frames, or 2336 samples
  // in stereo. That covers steps down to half of unity, where 576 frames in become about 1152 out.
  const std::size_t room = static_cast<std::size_t>(2 * bench::kBlockFrames + 16) * nch;
  std::vector<float> in(input.size()), out(room);
  std::vector<std::int16_t> host(room);
  int error = 0;
  SRC_STATE* src = src_new(SRC_LINEAR, nch, &error);
  if (src == nullptr) {
    state.SkipWithError(src_strerror(error));
    return;
  }
  // Zero initialisation leaves end_of_input at 0, so the library takes every block as one of a
  // continuing stream and never flushes its tail.
  SRC_DATA data{};
  data.data_in = in.data();
  data.data_out = out.data();
  data.input_frames = bench::kBlockFrames;
  data.output_frames = static_cast<long>(room / nch);
  // libsamplerate wants output rate over input rate, while the step is input advanced per output
  // frame, hence the inverse: a step of twice unity gives 0.5.
  data.src_ratio = static_cast<double>(audio::kUnityStep) / step;
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Both conversions sit inside the timed loop because the caller's audio is 16-bit at either
    // end. The count here is in samples, channels included, unlike the frame counts in data.
    src_short_to_float_array(input.data(), in.data(), static_cast<int>(input.size()));
    if (src_process(src, &data) != 0) {
      state.SkipWithError("src_process failed");
      // SkipWithError does not leave the loop by itself. Breaking, not returning, still reaches
      // src_delete.
      break;
    }
    // Only the frames generated by this call are converted; the rest of the buffer is spare room.
    // 700 stereo frames make 1400 samples.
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
    // Both counts are in-out: the call overwrites them with the frames consumed and written. They
    // must be set afresh for every block, or the next call would be offered the previous result as
    // its limits.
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

// These words are part of the row keys and also the layout words expected in the i686 file.
const char* Layout(std::int32_t nch) { return nch == 2 ? "stereo" : "mono"; }

// Builds the key that ties everything together: benchmarks are registered under it, i686 rows are
// stored under it and the summary looks both up by it. Name("vector", 2, 18022) gives
// "vector/stereo/step:18022/frames:576".
std::string Name(const char* who, std::int32_t nch, std::int32_t step,
                 std::int32_t frames = bench::kBlockFrames) {
  return std::string(who) + "/" + Layout(nch) + "/step:" + std::to_string(step) +
         "/frames:" + std::to_string(frames);
}

// Keeps the median rows for the summary while the console shows them all.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : ConsoleReporter(OO_Tabular) {}  // plain text, for logs
  std::map<std::string, double> medians;  // benchmark name → frames/s

  // With repetitions the library also passes aggregates (mean, median, deviation) as runs, and
  // only the median is kept. The key is function_name, not the full name, because the full one
  // gains suffixes for minimum time and repeats and would no longer equal Name's result.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        // A benchmark that was skipped with an error may carry no counter; it then gets no entry
        // and the summary shows it as missing.
        auto it = run.counters.find(kCounter);
        if (it != run.counters.end())
          medians[run.run_name.function_name] = it->second.value;
      }
    // The base class does the printing, so without this call the console would show no rows.
    ConsoleReporter::ReportRuns(runs);
  }
};

// Lines of the form
// "i686 vector stereo step:18022 frames:576 frames_per_second=..."
std::map<std::string, double> ReadI686Rows(const char* path) {
  // A file that cannot be opened gives an empty map, and lines that do not yield all five fields
  // are passed over. If a row occurs twice, the later one wins.
  std::map<std::string, double> rows;
  FILE* file = std::fopen(path, "r");
  if (file == nullptr) return rows;
  char line[256];
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // The %15s limits below leave one byte of each array for the terminator; change the sizes and
    // the limits together.
    char who[16], layout[16];
    int step = 0, frames = 0;
    double fps = 0;
    if (std::sscanf(line, "i686 %15s %15s step:%d frames:%d frames_per_second=%lf", who, layout,
                    &step, &frames, &fps) == 5)
      rows[Name(who, std::string(layout) == "stereo" ? 2 : 1, step, frames)] = fps;
  }
  std::fclose(file);
  return rows;
}

// Formats a rate in millions with one decimal, so 123456789 becomes "123.5". A row that was not
// measured, for instance because of a benchmark filter, becomes "-".
std::string Mega(const std::map<std::string, double>& m, const std::string& key) {
  auto it = m.find(key);
  if (it == m.end()) return "-";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", it->second / 1e6);
  return text;
}

// Values above 1 mean the first key is faster: 300 million over 120 million gives 2.5. A missing
// row or a zero divisor gives 0, which the tables print as 0.00.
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
  // Our own flag is taken out before the library parses the rest; argv[0] stays in front, where
  // Initialize expects the program name. The prefix is 12 characters long, so the path starts at
  // offset 12.
  for (int k = 0; k < argc; ++k) {
    if (std::strncmp(argv[k], "--i686-rows=", 12) == 0)
      i686Path = argv[k] + 12;
    else
      args.push_back(argv[k]);
  }
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());

  auto options = [](benchmark::internal::Benchmark* b) {
    b->Repetitions(kRepetitions)
        ->ReportAggregatesOnly(true)
        ->MinTime(kMinSeconds)
        ->Unit(benchmark::kMicrosecond);
  };
  using Peer = void (*)(benchmark::State&, std::int32_t, std::int32_t);
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps) {
      // PathName's results become keys, and the summary below asks for "vector", "scalar" and
      // "floor" literally, so the two have to agree.
      for (const bench::Path path : bench::kPaths)
        options(benchmark::RegisterBenchmark(Name(bench::PathName(path), nch, step).c_str(),
                                             &Veloriant, path, nch, step, bench::kBlockFrames));
      const std::pair<const char*, Peer> peers[] = {{"src_linear", &SrcLinear},
                                                    {"speex_q0", &SpeexQ0}};
      for (const auto& c : peers)
        options(benchmark::RegisterBenchmark(Name(c.first, nch, step).c_str(), c.second, nch, step));
    }
  for (const std::int32_t nch : {2, 1})
    options(benchmark::RegisterBenchmark(Name("sse2", nch, bench::kHeadlineStep).c_str(),
                                         &Veloriant, bench::Path::Sse2, nch, bench::kHeadlineStep,
                                         bench::kBlockFrames));
  // The standard block length is left out because the first loop already registers it under the
  // same name, provided kHeadlineStep is one of kSteps. The tables below rely on that too.
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t frames : bench::kBlockLengths)
      if (frames != bench::kBlockFrames)
        for (const bench::Path path : {bench::Path::Vector, bench::Path::Scalar})
          options(benchmark::RegisterBenchmark(
              Name(bench::PathName(path), nch, bench::kHeadlineStep, frames).c_str(), &Veloriant,
              path, nch, bench::kHeadlineStep, frames));

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // A reference into the reporter, filled during RunSpecifiedBenchmarks, so it is read only after
  // the run and while the reporter lives.
  const std::map<std::string, double>& m = reporter.medians;
  const std::map<std::string, double> i686 =
      i686Path != nullptr ? ReadI686Rows(i686Path) : std::map<std::string, double>{};

  std::printf("\nOutput frames per second, millions (medians of %d runs, %d-frame blocks);\n"
              "vector: the loops chosen for this CPU, floor: block copied in, output written\n",
              kRepetitions, bench::kBlockFrames);
  std::printf("%-6s %5s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s %6s\n", "layout", "step",
              "vector", "scalar", "floor", "i686 v", "i686 s", "i686 f", "SRC", "speex", "v/s",
              "f/v", "v/SRC", "v/spx", "i686", "i686");
  std::printf("%-6s %5s %7s %7s %7s %7s %7s %7s %7s %7s %6s %6s %6s %6s %6s %6s\n", "", "", "", "",
              "", "", "", "", "", "", "", "", "", "", "v/s", "f/v");
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t step : bench::kSteps) {
      // The same keys serve both maps, since ReadI686Rows builds its own with Name.
      const std::string v = Name("vector", nch, step), sc = Name("scalar", nch, step),
                        fl = Name("floor", nch, step);
      // The f/v column is floor over vector: the nearer to 1, the less the resampling costs beyond
      // moving the memory. Field widths match the two heading lines above and must change with
      // them.
      std::printf("%-6s %5d %7s %7s %7s %7s %7s %7s %7s %7s %6.2f %6.2f %6.2f %6.2f %6.2f %6.2f\n",
                  Layout(nch), step, Mega(m, v).c_str(), Mega(m, sc).c_str(), Mega(m, fl).c_str(),
                  Mega(i686, v).c_str(), Mega(i686, sc).c_str(), Mega(i686, fl).c_str(),
                  Mega(m, Name("src_linear", nch, step)).c_str(),
                  Mega(m, Name("speex_q0", nch, step)).c_str(), Ratio(m, v, sc), Ratio(m, fl, v),
                  Ratio(m, v, Name("src_linear", nch, step)),
                  Ratio(m, v, Name("speex_q0", nch, step)), Ratio(i686, v, sc),
                  Ratio(i686, fl, v));
    }

  std::printf("\nThe SSE2 loops (CPUs without AVX2) at step %d, over scalar\n", bench::kHeadlineStep);
  for (const std::int32_t nch : {2, 1}) {
    const std::string v = Name("sse2", nch, bench::kHeadlineStep);
    const std::string sc = Name("scalar", nch, bench::kHeadlineStep);
    std::printf("%-6s x86-64 %7s (%.2fx)  i686 %7s (%.2fx)\n", Layout(nch), Mega(m, v).c_str(),
                Ratio(m, v, sc), Mega(i686, v).c_str(), Ratio(i686, v, sc));
  }

  std::printf("\nVector over scalar by block length at step %d (same run)\n", bench::kHeadlineStep);
  std::printf("%-6s %6s %8s %8s %8s %8s\n", "layout", "frames", "x86-64", "", "i686", "");
  std::printf("%-6s %6s %8s %8s %8s %8s\n", "", "", "vector", "v/s", "vector", "v/s");
  // Unlike the registration loop, this one does not skip the standard length; its row comes from
  // the main set of benchmarks.
  for (const std::int32_t nch : {2, 1})
    for (const std::int32_t frames : bench::kBlockLengths) {
      const std::string v = Name("vector", nch, bench::kHeadlineStep, frames);
      const std::string sc = Name("scalar", nch, bench::kHeadlineStep, frames);
      std::printf("%-6s %6d %8s %8.2f %8s %8.2f\n", Layout(nch), frames, Mega(m, v).c_str(),
                  Ratio(m, v, sc), Mega(i686, v).c_str(), Ratio(i686, v, sc));
    }

  // The closing figures are for stereo at the headline step and the standard block length, which
  // Name fills in by default. Without i686 rows the last one prints 0.00x.
  const std::string headline = Name("vector", 2, bench::kHeadlineStep);
  const std::string scalar = Name("scalar", 2, bench::kHeadlineStep);
  std::printf("\nspeedup vs libsamplerate SRC_LINEAR: %.2f\n",
              Ratio(m, headline, Name("src_linear", 2, bench::kHeadlineStep)));
  std::printf("speedup vs speexdsp q0: %.2f\n",
              Ratio(m, headline, Name("speex_q0", 2, bench::kHeadlineStep)));
  std::printf("speedup vector vs scalar (x86-64): %.2fx\n", Ratio(m, headline, scalar));
  std::printf("speedup vector vs scalar (i686): %.2fx\n", Ratio(i686, headline, scalar));
  return 0;
}
