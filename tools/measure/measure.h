// Measurements of what the stand-in player played, for the demo and the
// end-to-end tests, in four parts: audio files in, WAV files out and the
// tracks they play (here); the figures read from a recording (recording.h); what the
// panel's numbers give, the oracle they are compared with (oracle.h); and
// the lines of the player's and the companion's logs (events.h). Portable
// C++, built in both trees: natively for the demo's `measure` command, for
// Win32 inside the end-to-end driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

constexpr double kPi = 3.14159265358979323846;

// 16-bit PCM, interleaved frames.
struct Wav {
  int rate = 44100;
  int channels = 2;
  std::vector<std::int16_t> samples;

  std::int64_t Frames() const {
    return channels > 0 ? static_cast<std::int64_t>(samples.size()) / channels : 0;
  }
  std::int16_t At(std::int64_t frame, int channel) const {
    return samples[static_cast<size_t>(frame * channels + channel)];
  }
  double Ms(std::int64_t frame) const { return frame * 1000.0 / rate; }
  std::int64_t FrameAt(double ms) const { return static_cast<std::int64_t>(ms * rate / 1000.0 + 0.5); }
};

// Reads a whole track through the audio file reader (WAV of any sample
// format, MP3, Ogg Vorbis), as 16-bit frames with its own rate and channels.
bool ReadWav(const std::string& path, Wav* wav, std::string* error);
// Writes the canonical 44-byte header and the samples.
bool WriteWav(const std::string& path, const Wav& wav);

// ---- tracks ----------------------------------------------------------------

void AppendSilence(Wav* wav, std::int64_t frames);
// A cosine, so that its first frame is at full amplitude: the first sound of
// a track that starts with it is exactly where it starts. Same in every
// channel.
void AppendTone(Wav* wav, std::int64_t frames, double hz, double amplitude);
// Noise that never repeats a stretch and holds no 0 sample, so that a
// stretch of a recording can be placed in the track by exact comparison and
// a muted frame never passes for a played one. The first frame is at full
// amplitude (the first sound). Different in each channel.
void AppendNoise(Wav* wav, std::int64_t frames, int amplitude, std::uint32_t seed);

// The demo's track: 2.5 s of near-silence (a hum at 100, under the onset
// gate's threshold of 1000, so a muted run-up shows in the recording), then
// 13.5 s of 120 BPM kicks over a steady 440 Hz tone, all under a faint hiss
// that makes every stretch of it unique. Stereo at `rate`; its first sound
// is its first frame of tone, at exactly 2.5 s.
Wav DemoTrack(int rate);
constexpr double kDemoOnsetMs = 2500.0;
constexpr double kDemoToneHz = 440.0;
constexpr double kDemoBeatMs = 500.0;

// The two-deck tracks: a kick (a 60 Hz burst that decays in 80 ms, peaking
// near 20000) on every beat from `leadMs` on, over a hiss of ±32 (far under
// the onset gate's threshold of 1000); stereo at 44.1 kHz.
Wav KickTrack(double bpm, double seconds, double leadMs, std::uint32_t seed);

}  // namespace measure
