#include <vector>

#include "audiofile/audio_file.h"
#include "analysis/tempo_analysis.h"

namespace analysis {

namespace {
// Frames per read: large enough that a read costs little, small enough that
// an hour's file never needs more than a block of memory.
constexpr std::int64_t kBlockFrames = 16384;
}  // namespace

FileTempo AnalyseFile(const std::string& path, const TempoOptions& options) {
  FileTempo out;
  audiofile::Reader reader;
  if (!reader.Open(path, &out.error)) return out;
  const audiofile::Info& info = reader.info();
  out.tempo.tagBpm = info.tagBpm;
  TempoAnalyser analyser(info.sampleRate, options);
  std::vector<float> block(static_cast<std::size_t>(kBlockFrames));
  std::int64_t frames = 0;
  for (;;) {
    const std::int64_t n = reader.ReadMono(block.data(), kBlockFrames);
    if (n < 0) {
      out.error = reader.error();
      return out;
    }
    if (n == 0) break;
    analyser.Feed(block.data(), n);
    frames += n;
  }
  out.seconds = static_cast<double>(frames) / info.sampleRate;
  // Read: the analysis's own verdict ("too short") is in out.tempo.
  out.tempo = analyser.Finish();
  out.tempo.tagBpm = info.tagBpm;  // the analysis knows no tags
  out.ok = true;
  return out;
}

}  // namespace analysis
