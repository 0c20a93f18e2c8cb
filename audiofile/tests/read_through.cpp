// Reads audio files to their end through the reader, block by block, and
// prints for each: the frames read, the frames announced (-1: unknown), the
// rate, the channels, the codec, the tag tempo and whether it was cut
// short. Exits non-zero when a file cannot be read. For the peak-memory
// check and for looking at a file by hand.
//
//   read_through [--wav OUT.wav] FILE...
//
// --wav writes the (last) file's decode as 16-bit PCM, its first two
// channels when it has more (front left and right): the demo's reference
// of what the stand-in player plays, made by the same build's decoders.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "audiofile/audio_file.h"

int main(int argc, char** argv) {
  int failed = 0;
  const char* wavOut = nullptr;
  constexpr std::int64_t kBlock = 4096;
  std::vector<std::int16_t> pcm(8 * kBlock), pair(2 * kBlock);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--wav") == 0 && i + 1 < argc) {
      wavOut = argv[++i];
      continue;
    }
    audiofile::Reader r;
    std::string err;
    if (!r.Open(argv[i], &err)) {
      std::fprintf(stderr, "%s: %s\n", argv[i], err.c_str());
      ++failed;
      continue;
    }
    const audiofile::Info& info = r.info();
    const int keep = std::min(info.channels, 2);
    audiofile::WavWriter out;
    if (wavOut && !out.Create(wavOut, info.sampleRate, keep, &err)) {
      std::fprintf(stderr, "%s: %s\n", wavOut, err.c_str());
      return 1;
    }
    long long frames = 0;
    std::int64_t n;
    while ((n = r.ReadInt16(pcm.data(), kBlock)) > 0) {
      frames += n;
      if (!out.isOpen()) continue;
      for (std::int64_t f = 0; f < n; ++f)
        for (int c = 0; c < keep; ++c) pair[f * keep + c] = pcm[f * info.channels + c];
      if (!out.Append(pair.data(), n)) {
        std::fprintf(stderr, "%s: cannot write\n", wavOut);
        return 1;
      }
    }
    if (n < 0) {
      std::fprintf(stderr, "%s: %s\n", argv[i], r.error().c_str());
      ++failed;
    }
    std::printf("%lld\t%lld\t%d\t%d\t%s\t%g\t%s\t%s\n", frames,
                static_cast<long long>(info.frames), info.sampleRate, info.channels,
                info.codec.c_str(), info.tagBpm, r.truncated() ? "truncated" : "whole", argv[i]);
  }
  return failed ? 1 : 0;
}
