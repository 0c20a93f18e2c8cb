#include <condition_variable>
#include <mutex>
#include <new>
#include <vector>

#include "audiofile/audio_file.h"
#include "analysis/tempo_analysis.h"

namespace analysis {

namespace {
// Frames per read: large enough that a read costs little, small enough that
// an hour's file never needs more than a block of memory.
constexpr std::int64_t kBlockFrames = 16384;

// The envelope's frames a second (10 ms hops), for the estimate's share.
constexpr double kEnvelopeFramesPerSecond = 100.0;
// The estimate's work on an envelope frame: its onset bands, their
// autocorrelations and FFT buffers, in bytes (measured: about 60 MB for an
// hour of envelope, 360 000 frames).
constexpr std::int64_t kEstimateBytesPerFrame = 170;
// The memory the estimates of files analysed at once (veloriant-bpm -j)
// may take together: a file waits for its estimate while the others' would
// pass this. One estimate alone always runs. With the half-hour window, one
// takes up to about 30 MB, so a 32-bit process stays far from its 2 GB at
// any -j.
constexpr std::int64_t kEstimateBudgetBytes = 256ll << 20;

std::mutex budgetLock;
std::condition_variable budgetFreed;
std::int64_t budgetUsed = 0;  // under budgetLock

// Holds a share of the budget while it lives.
class BudgetShare {
 public:
  explicit BudgetShare(std::int64_t bytes) : bytes_(bytes) {
    std::unique_lock<std::mutex> held(budgetLock);
    budgetFreed.wait(held, [&] { return budgetUsed == 0 || budgetUsed + bytes_ <= kEstimateBudgetBytes; });
    budgetUsed += bytes_;
  }
  ~BudgetShare() {
    {
      std::lock_guard<std::mutex> held(budgetLock);
      budgetUsed -= bytes_;
    }
    budgetFreed.notify_all();
  }
  BudgetShare(const BudgetShare&) = delete;
  BudgetShare& operator=(const BudgetShare&) = delete;

 private:
  std::int64_t bytes_;
};

FileTempo Analyse(const std::string& path, const TempoOptions& options) {
  FileTempo out;
  audiofile::Reader reader;
  if (!reader.Open(path, &out.error)) return out;
  const audiofile::Info& info = reader.info();
  if (info.sampleRate < kMinSampleRate) {
    out.error = "sample rate " + std::to_string(info.sampleRate) + " Hz: too low to analyse";
    return out;
  }
  TempoAnalyser analyser(info.sampleRate, options);
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames));
  std::int64_t frames = 0;
  // Past the window the file is not read: a day-long file costs what its
  // first half hour does.
  while (!analyser.full()) {
    const std::int64_t n = reader.ReadMono(block.data(), kBlockFrames);
    if (n < 0) {
      out.error = reader.error();
      return out;
    }
    if (n == 0) break;
    analyser.Feed(block.data(), n);
    frames += n;
  }
  const double rate = info.sampleRate;
  const double window = options.maxSeconds * rate;
  out.analysedSeconds = (frames < window ? frames : window) / rate;
  // Read to its end, the file's length is what it held (an announced one
  // may be an estimate, as an ADTS stream's is); stopped at the window, it
  // is what the file says, as far as that goes.
  out.seconds = (analyser.full() && info.frames > frames ? info.frames : frames) / rate;
  if (reader.damagedAt() >= 0) out.damagedAtSeconds = reader.damagedAt() / rate;
  {
    BudgetShare share(static_cast<std::int64_t>(out.analysedSeconds * kEnvelopeFramesPerSecond) * kEstimateBytesPerFrame);
    // Read: the analysis's own verdict ("too short") is in out.tempo.
    out.tempo = analyser.Finish();
  }
  out.tempo.tagBpm = info.tagBpm;  // the analysis knows no tags
  out.ok = true;
  return out;
}

}  // namespace

FileTempo AnalyseFile(const std::string& path, const TempoOptions& options) {
  try {
    return Analyse(path, options);
  } catch (const std::bad_alloc&) {
    FileTempo out;
    out.error = "not enough memory to analyse it";
    return out;
  }
}

}  // namespace analysis
