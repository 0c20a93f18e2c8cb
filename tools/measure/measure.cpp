#include "measure.h"

#include "audiofile/audio_file.h"
#include "audiofile/read_all.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <utility>

namespace measure {

namespace {

std::int16_t Clamp16(double v) {
  long r = std::lround(v);
  return static_cast<std::int16_t>(std::max(-32768L, std::min(32767L, r)));
}

}  // namespace

bool ReadWav(const std::string& path, Wav* wav, std::string* error) {
  audiofile::Pcm16 pcm;
  std::string why;
  if (!audiofile::ReadAll(path, &pcm, &why)) {
    if (error) *error = path + ": " + why;
    return false;
  }
  wav->rate = pcm.rate;
  wav->channels = pcm.channels;
  wav->samples = std::move(pcm.samples);
  return true;
}

bool WriteWav(const std::string& path, const Wav& wav) {
  audiofile::WavWriter writer;
  return writer.Create(path, wav.rate, wav.channels, nullptr) &&
         writer.Append(wav.samples.data(), wav.Frames());
}

void AppendSilence(Wav* wav, std::int64_t frames) {
  wav->samples.insert(wav->samples.end(), static_cast<size_t>(frames * wav->channels), 0);
}

void AppendTone(Wav* wav, std::int64_t frames, double hz, double amplitude) {
  for (std::int64_t i = 0; i < frames; ++i) {
    std::int16_t s = Clamp16(amplitude * std::cos(2 * kPi * hz * static_cast<double>(i) / wav->rate));
    for (int c = 0; c < wav->channels; ++c) wav->samples.push_back(s);
  }
}

void AppendNoise(Wav* wav, std::int64_t frames, int amplitude, std::uint32_t seed) {
  for (std::int64_t i = 0; i < frames; ++i) {
    for (int c = 0; c < wav->channels; ++c) {
      seed = seed * 1664525u + 1013904223u;
      int v = static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(2 * amplitude + 1)) - amplitude;
      if (i == 0) v = amplitude;
      wav->samples.push_back(static_cast<std::int16_t>(v == 0 ? 1 : v));
    }
  }
}

Wav DemoTrack(int rate) {
  Wav w;
  w.rate = rate;
  w.channels = 2;
  const std::int64_t lead = static_cast<std::int64_t>(kDemoOnsetMs * rate / 1000);
  const std::int64_t total = lead + static_cast<std::int64_t>(13.5 * rate);
  const std::int64_t beat = static_cast<std::int64_t>(kDemoBeatMs * rate / 1000);
  std::uint32_t seed = 0x5EEDu;
  for (std::int64_t i = 0; i < total; ++i) {
    double v;
    if (i < lead) {
      // A mains hum at 100, about -50 dBFS: silence to the ear and to the
      // onset gate, yet not digital zero, so a muted stretch stands out in
      // the played WAV.
      v = 100 * std::sin(2 * kPi * 50 * static_cast<double>(i) / rate);
    } else {
      double t = static_cast<double>(i - lead) / rate;
      v = 6000 * std::cos(2 * kPi * kDemoToneHz * t);
      // A kick on every beat: a sine falling from 160 to 50 Hz that dies
      // away in a tenth of a second; it starts at 0, so the first sound is
      // the tone's full first sample.
      double tau = static_cast<double>((i - lead) % beat) / rate;
      if (tau < 0.25) {
        double phase = 2 * kPi * (50 * tau + 110 * 0.03 * (1 - std::exp(-tau / 0.03)));
        v += 16000 * std::sin(phase) * std::exp(-tau / 0.04);
      }
    }
    // A faint hiss (up to 8) over everything: the tone and the kicks repeat
    // every beat, the hiss never, so any stretch of the track is found in
    // the recording at one place only. It keeps the lead-in under 1000.
    for (int c = 0; c < 2; ++c) {
      seed = seed * 1664525u + 1013904223u;
      double hiss = static_cast<double>((seed >> 8) % 17) - 8;
      w.samples.push_back(Clamp16(i == lead ? v : v + hiss));
    }
  }
  return w;
}

Wav KickTrack(double bpm, double seconds, double leadMs, std::uint32_t seed) {
  Wav w;
  w.rate = 44100;
  w.channels = 2;
  const std::int64_t frames = static_cast<std::int64_t>(seconds * w.rate);
  const double period = 60000.0 / bpm;
  std::uint32_t noise = seed;
  w.samples.reserve(static_cast<size_t>(frames * 2));
  for (std::int64_t i = 0; i < frames; ++i) {
    noise = noise * 1664525u + 1013904223u;
    double v = static_cast<double>(static_cast<std::int32_t>(noise >> 26) - 32);
    double ms = i * 1000.0 / w.rate;
    if (ms >= leadMs) {
      double into = std::fmod(ms - leadMs, period) / 1000.0;
      if (into < 0.08) v += 20000 * std::exp(-into * 40) * std::sin(2 * kPi * 60 * into);
    }
    std::int16_t s = Clamp16(std::max(-32767.0, std::min(32767.0, v)));
    w.samples.push_back(s);
    w.samples.push_back(s);
  }
  return w;
}

}  // namespace measure
