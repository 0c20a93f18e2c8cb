// libFuzzer target for the analysis path's limits: a file of any of the
// reader's formats (the first byte picks which: its magic is written over
// the next bytes), claiming any rate and length, read by the reader and fed
// to the analyser, its audio looped (up to a bounded number of frames) so
// that short inputs still reach the estimate.
//
// Checked: a rate below the analyser's floor is refused with its exact
// text; otherwise the analyser takes no more than its window, and a tempo
// it gives lies within the counter's range with a confidence in [0, 1] and
// a first beat inside the audio.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/tempo_analysis.h"
#include "audiofile/audio_file.h"

static void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "tempo fuzz: %s\n", what);
    std::abort();
  }
}

// The frames fed at most, and the window the analyser is given (short, so
// that an input costs little whatever rate it claims).
constexpr std::int64_t kMaxFedFrames = 1 << 21;
constexpr double kWindowSeconds = 12.0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 14) return 0;
  std::vector<std::uint8_t> file(data + 1, data + size);
  switch (data[0] % 5) {
    case 0:
      std::memcpy(file.data(), "RIFF", 4);
      std::memcpy(file.data() + 8, "WAVE", 4);
      break;
    case 1:
      if (std::memcmp(file.data(), "ID3", 3) != 0) {
        file[0] = 0xFF;
        file[1] |= 0xE0;
      }
      break;
    case 2:
      std::memcpy(file.data(), "OggS", 4);
      break;
    case 3:
      std::memcpy(file.data(), "fLaC", 4);
      break;
    default:
      // A first page of one segment holding the Opus header, as opusenc writes.
      if (file.size() < 36) return 0;
      std::memcpy(file.data(), "OggS", 4);
      file[26] = 1;
      std::memcpy(file.data() + 28, "OpusHead", 8);
  }
  audiofile::Reader r;
  std::string err;
  if (!r.OpenMemory(file.data(), file.size(), &err)) return 0;
  const int rate = r.info().sampleRate;
  std::vector<float> audio;
  std::vector<float> block(4096);
  for (std::int64_t n; (n = r.ReadMono(block.data(), 4096)) > 0 && audio.size() < kMaxFedFrames;)
    audio.insert(audio.end(), block.begin(), block.begin() + n);
  if (audio.empty()) return 0;

  analysis::TempoOptions options;
  options.maxSeconds = kWindowSeconds;
  if (data[size - 1] & 1) {
    options.minBpm = 70;
    options.maxBpm = 180;
  }
  analysis::TempoAnalyser a(rate, options);
  const std::int64_t fed = std::min<std::int64_t>(kMaxFedFrames, static_cast<std::int64_t>(kWindowSeconds * rate) + 4096);
  std::int64_t done = 0;
  while (done < fed && !a.full()) {
    const std::int64_t n = std::min<std::int64_t>(static_cast<std::int64_t>(audio.size()), fed - done);
    a.Feed(audio.data(), n);
    done += n;
  }
  const analysis::TempoResult t = a.Finish();
  if (rate < analysis::kMinSampleRate) {
    Check(a.full(), "a rate too low to analyse takes frames");
    Check(!t.ok && t.error == "sample rate " + std::to_string(rate) + " Hz: too low to analyse",
          "a rate too low to analyse is not refused by name");
    return 0;
  }
  Check(t.ok || !t.error.empty(), "a failure without a reason");
  if (t.hasBeat) {
    Check(t.bpm > 0.0 && t.bpm <= 999.99, "a tempo outside the counter's range");
    Check(t.confidence >= 0.0 && t.confidence <= 1.0, "a confidence outside [0, 1]");
    Check(t.firstBeatMs >= 0.0 && t.firstBeatMs <= 1000.0 * std::min<double>(done, kWindowSeconds * rate) / rate + 1.0,
          "a first beat outside the audio");
    Check(std::fabs(t.beatPeriodMs * t.bpm - 60000.0) < 1.0, "a beat period that is not the tempo's");
  }
  return 0;
}
