// Reads audio files to their end through the reader, block by block, and
// prints for each: the frames read, the frames announced (-1: unknown), the
// rate, the channels, the codec, the tag tempo and whether it was cut
// short. Exits non-zero when a file cannot be read. For the peak-memory
// check and for looking at a file by hand.
#include <cstdio>
#include <vector>

#include "analysis/audio_file.h"

int main(int argc, char** argv) {
  int failed = 0;
  std::vector<float> mono(4096);
  for (int i = 1; i < argc; ++i) {
    audiofile::Reader r;
    std::string err;
    if (!r.Open(argv[i], &err)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err.c_str());
      ++failed;
      continue;
    }
    long long frames = 0, n;
    while ((n = r.ReadMono(mono.data(), 4096)) > 0) frames += n;
    if (n < 0) {
      std::fprintf(stderr, "%s: %s\n", argv[i], r.error().c_str());
      ++failed;
    }
    const audiofile::Info& info = r.info();
    std::printf("%lld\t%lld\t%d\t%d\t%s\t%g\t%s\t%s\n", frames,
                static_cast<long long>(info.frames), info.sampleRate, info.channels,
                info.codec.c_str(), info.tagBpm, r.truncated() ? "truncated" : "whole", argv[i]);
  }
  return failed ? 1 : 0;
}
