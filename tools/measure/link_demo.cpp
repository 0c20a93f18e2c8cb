// The two-deck demo's helper, native: makes its tracks, turns the user's
// tracks into the 16-bit WAV the stand-in player plays, and measures how
// fast each deck played its track.
//
//   link-demo track <out.wav> <bpm> <seconds> <lead ms>
//   link-demo decode <in: WAV, MP3 or Ogg> <out.wav>
//   link-demo speed <played.wav> <track.wav>
//       prints one line per steady run of the recording, in its order:
//       "<from ms> <to ms> <speed> <anchors> <spread frames>"; none when
//       the recording never plays the track steadily
#include <cstdio>
#include <cstdlib>
#include <string>

#include "align.h"
#include "measure.h"
#include "audiofile/read_all.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: link-demo track <out.wav> <bpm> <seconds> <lead ms>\n"
               "       link-demo decode <in> <out.wav>\n"
               "       link-demo speed <played.wav> <track.wav>\n");
  return 2;
}

int Decode(const char* in, const char* out) {
  audiofile::Pcm16 pcm;
  std::string error;
  if (!audiofile::ReadAll(in, &pcm, &error)) {
    std::fprintf(stderr, "link-demo: %s: %s\n", in, error.c_str());
    return 1;
  }
  measure::Wav w;
  w.rate = pcm.rate;
  // The player plays mono or stereo: more channels are taken down to two.
  w.channels = pcm.channels == 1 ? 1 : 2;
  const std::int64_t frames = pcm.Frames();
  w.samples.reserve(static_cast<size_t>(frames * w.channels));
  for (std::int64_t i = 0; i < frames; ++i)
    for (int c = 0; c < w.channels; ++c) w.samples.push_back(pcm.samples[static_cast<size_t>(i * pcm.channels + c)]);
  std::printf("%s: %s, %d Hz, %d channel(s), %.1f s\n", in, pcm.codec.c_str(), pcm.rate, pcm.channels,
              w.Ms(w.Frames()) / 1000);
  return measure::WriteWav(out, w) ? 0 : 1;
}

int Speed(const char* played, const char* track) {
  measure::Wav p, t;
  std::string error;
  if (!measure::ReadWav(played, &p, &error) || !measure::ReadWav(track, &t, &error)) {
    std::fprintf(stderr, "link-demo: %s\n", error.c_str());
    return 1;
  }
  for (const measure::SteadyRun& r : measure::SteadyRuns(measure::PlaceInTrack(p, t), p.rate))
    std::printf("%.1f %.1f %.8f %d %.3f\n", r.fromMs, r.toMs, r.speed, r.anchors, r.spreadFrames);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "track" && argc == 6) {
    measure::Wav w = measure::KickTrack(std::atof(argv[3]), std::atof(argv[4]), std::atof(argv[5]), 7);
    return measure::WriteWav(argv[2], w) ? 0 : 1;
  }
  if (cmd == "decode" && argc == 4) return Decode(argv[2], argv[3]);
  if (cmd == "speed" && argc == 4) return Speed(argv[2], argv[3]);
  return Usage();
}
