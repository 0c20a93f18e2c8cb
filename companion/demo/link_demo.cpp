// The two-deck demo's helper, native: makes its tracks, turns the user's
// tracks into the 16-bit WAV the stand-in player plays, and measures the
// beat period of what each deck played.
//
//   link-demo track <out.wav> <bpm> <seconds> <lead ms>
//   link-demo decode <in: WAV, MP3 or Ogg> <out.wav>
//   link-demo beats <played.wav> <from s before the end> <to s before the end>
//       prints "<period ms> <kicks>"; 0 0 when it finds too few kicks
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "beats.h"
#include "measure.h"
#include "audiofile/audio_file.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: link-demo track <out.wav> <bpm> <seconds> <lead ms>\n"
               "       link-demo decode <in> <out.wav>\n"
               "       link-demo beats <played.wav> <from s> <to s>\n");
  return 2;
}

int Decode(const char* in, const char* out) {
  audiofile::Reader reader;
  std::string error;
  if (!reader.Open(in, &error)) {
    std::fprintf(stderr, "link-demo: %s: %s\n", in, error.c_str());
    return 1;
  }
  const audiofile::Info& info = reader.info();
  measure::Wav w;
  w.rate = info.sampleRate;
  // The player plays mono or stereo: more channels are taken down to two.
  w.channels = info.channels == 1 ? 1 : 2;
  std::vector<std::int16_t> block(static_cast<size_t>(4096 * info.channels));
  for (;;) {
    std::int64_t n = reader.ReadInt16(block.data(), 4096);
    if (n < 0) {
      std::fprintf(stderr, "link-demo: %s: %s\n", in, reader.error().c_str());
      return 1;
    }
    if (n == 0) break;
    for (std::int64_t i = 0; i < n; ++i)
      for (int c = 0; c < w.channels; ++c) w.samples.push_back(block[static_cast<size_t>(i * info.channels + c)]);
  }
  std::printf("%s: %s, %d Hz, %d channel(s), %.1f s\n", in, info.codec.c_str(), info.sampleRate, info.channels,
              w.Ms(w.Frames()) / 1000);
  return measure::WriteWav(out, w) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "track" && argc == 6) {
    measure::Wav w = beats::KickTrack(std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), 7);
    return measure::WriteWav(argv[2], w) ? 0 : 1;
  }
  if (cmd == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  if (cmd == "beats" && argc == 5) {
    measure::Wav w;
    std::string error;
    if (!measure::ReadWav(argv[2], &w, &error)) {
      std::fprintf(stderr, "link-demo: %s: %s\n", argv[2], error.c_str());
      return 1;
    }
    const std::int64_t end = w.Frames();
    int count = 0;
    double period = beats::BeatPeriodMs(w, end - static_cast<std::int64_t>(std::atof(argv[3]) * w.rate),
                                        end - static_cast<std::int64_t>(std::atof(argv[4]) * w.rate), &count);
    std::printf("%.4f %d\n", period, count);
    return 0;
  }
  return Usage();
}
