// Measurements of what the stand-in player played, for the demo and the
// end-to-end tests: audio files in and WAV files out, the tracks they play, the figures
// read from a recording (the first sound, runs of frames copied exactly
// from the track, a tone's frequency, the speed at which a stretch of the
// recording plays its track) and the lines of the player's and the
// companion's logs. Portable C++, built in both trees: natively for the
// demo's `measure` command, for Win32 inside the end-to-end driver.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace measure {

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

// ---- what the recording holds ---------------------------------------------

// The first frame at or after `from` holding a sample whose magnitude
// exceeds `threshold` (the onset gate's test, with 1000); -1 if none.
std::int64_t FirstAbove(const Wav& wav, int threshold, std::int64_t from = 0);
// The largest magnitude of any sample in [from, to).
int PeakIn(const Wav& wav, std::int64_t from, std::int64_t to);
// How many frames from `from` on are 0 in every channel.
std::int64_t ZeroRun(const Wav& wav, std::int64_t from);
// How many frames of `played` from `playedFrom` on equal the frames of
// `track` from `trackFrom` on, exactly, in every channel.
std::int64_t MatchRun(const Wav& played, std::int64_t playedFrom, const Wav& track,
                      std::int64_t trackFrom);
// The first track frame s in [lo, hi) at which `frames` frames of `played`
// from `playedFrom` on appear exactly; -1 if they appear nowhere there.
std::int64_t Locate(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                    const Wav& track, std::int64_t lo, std::int64_t hi);

// The frequency in Hz of the strongest tone between loHz and hiHz in one
// channel over [from, from + frames): the peak of a scan of the spectrum,
// refined by the slope of the tone's phase across eight parts of the
// stretch. Over a second of a steady tone, or of one played through the
// plug-in's varispeed blocks, it is within 1e-6 of the frequency.
double ToneFrequency(const Wav& wav, int channel, std::int64_t from, std::int64_t frames,
                     double loHz, double hiHz);

// How fast a stretch of the recording plays its track: the speed r (track
// frames per recorded frame) and the track position c that make
// played[playedFrom + j] closest to the track linearly interpolated at
// c + r j over `frames` frames (least squares on channel 0), searched from
// loSpeed to hiSpeed with c near trackAt. `residual` is the error's energy
// over the recording's: well under 0.05 when the fit explains the stretch.
// On a second of varispeed blocks the speed comes out within 1e-5 of
// step / 16384.
struct SpeedFit {
  bool ok = false;
  double speed = 0;
  double trackAt = 0;
  double residual = 1;
};
SpeedFit FitSpeed(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                  const Wav& track, double trackAt, double loSpeed, double hiSpeed);

// ---- what the panel's numbers give -----------------------------------------
// The oracle the measurements are compared with, written from the rules of
// the pitch and the resampler rather than taken from their code.

// The resampler's step for a pitch (hundredths of a per cent): source frames
// per output frame in Q14, both divisions truncating.
std::int32_t StepForPitch(std::int32_t pitch);
// The frames that `frames` source frames (one block, or blocks of any
// lengths) yield at a constant step, starting from the read position the
// block before carried (`carry`, Q14): every output frame whose source
// position lies before the end, ceil((frames * 16384 - carry) / step). The
// position carried on goes to `carryOut` (0 at normal speed, which drops
// it). The deck plays at step / 16384.
std::int64_t FramesOut(std::int64_t frames, std::int32_t step, std::int32_t carry = 0,
                       std::int32_t* carryOut = nullptr);
// The pitch a knob at pixel row y sets.
constexpr std::int32_t PitchForKnob(std::int32_t y) { return 1740 - 30 * y; }
// The host's block.
constexpr std::int32_t kBlockFrames = 576;

// ---- logs ------------------------------------------------------------------

// A line of the player's event log: its stamp and the text after it.
struct Event {
  long t = 0;
  std::string text;
};
std::vector<Event> ReadEvents(const std::string& path);
// Lines of a text file, line ends removed.
std::vector<std::string> ReadLines(const std::string& path);
// The index of the first event at or after `from` whose text contains
// `part`; -1 if none.
long FindEvent(const std::vector<Event>& events, const std::string& part, long from = 0);
// The number after "-> " in a request's line (its answer); `fallback` if none.
long AnswerOf(const std::string& text, long fallback = -99999);
// The number after "w=" in a request's line; `fallback` if none.
long WParamOf(const std::string& text, long fallback = -99999);
// The number after `key` (such as "code=") in a line; `fallback` if none.
long NumberAfter(const std::string& text, const std::string& key, long fallback = -99999);

}  // namespace measure
