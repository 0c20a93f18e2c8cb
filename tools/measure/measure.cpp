#include "measure.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

namespace measure {

namespace {

std::uint32_t Get(const std::string& b, size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i)
    v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + i])) << (8 * i);
  return v;
}

void Put(std::string* b, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) b->push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

std::int16_t Clamp16(double v) {
  long r = std::lround(v);
  return static_cast<std::int16_t>(std::max(-32768L, std::min(32767L, r)));
}

}  // namespace

bool ReadWav(const std::string& path, Wav* wav, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    if (error) *error = "cannot read " + path;
    return false;
  }
  std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (b.size() < 12 || b.compare(0, 4, "RIFF") != 0 || b.compare(8, 4, "WAVE") != 0) {
    if (error) *error = path + ": not a RIFF WAVE file";
    return false;
  }
  bool haveFormat = false;
  size_t at = 12;
  while (at + 8 <= b.size()) {
    std::string id = b.substr(at, 4);
    size_t size = Get(b, at + 4, 4);
    size_t body = at + 8;
    size_t available = std::min(size, b.size() - body);
    if (id == "fmt " && available >= 16) {
      unsigned format = Get(b, body, 2);
      // The extensible format names its sample format in a GUID whose
      // first two bytes are the plain format's number.
      if (format == 0xFFFE && available >= 26) format = Get(b, body + 24, 2);
      wav->channels = static_cast<int>(Get(b, body + 2, 2));
      wav->rate = static_cast<int>(Get(b, body + 4, 4));
      unsigned bits = Get(b, body + 14, 2);
      if (format != 1 || bits != 16 || wav->channels < 1 || wav->rate < 1) {
        if (error) *error = path + ": not 16-bit PCM";
        return false;
      }
      haveFormat = true;
    } else if (id == "data") {
      if (!haveFormat) {
        if (error) *error = path + ": data before the format";
        return false;
      }
      // A header left unfinished (a size of 0 or past the end) reads as
      // everything up to the end of the file.
      if (size == 0 || size > b.size() - body) available = b.size() - body;
      size_t frames = available / (2 * static_cast<size_t>(wav->channels));
      wav->samples.resize(frames * static_cast<size_t>(wav->channels));
      for (size_t i = 0; i < wav->samples.size(); ++i)
        wav->samples[i] = static_cast<std::int16_t>(Get(b, body + 2 * i, 2));
      return true;
    }
    at = body + size + (size & 1);
  }
  if (error) *error = path + ": no data chunk";
  return false;
}

bool WriteWav(const std::string& path, const Wav& wav) {
  std::string b;
  std::uint32_t data = static_cast<std::uint32_t>(wav.samples.size() * 2);
  b += "RIFF";
  Put(&b, 36 + data, 4);
  b += "WAVEfmt ";
  Put(&b, 16, 4);
  Put(&b, 1, 2);
  Put(&b, static_cast<std::uint32_t>(wav.channels), 2);
  Put(&b, static_cast<std::uint32_t>(wav.rate), 4);
  Put(&b, static_cast<std::uint32_t>(wav.rate * wav.channels * 2), 4);
  Put(&b, static_cast<std::uint32_t>(wav.channels * 2), 2);
  Put(&b, 16, 2);
  b += "data";
  Put(&b, data, 4);
  for (std::int16_t s : wav.samples) Put(&b, static_cast<std::uint16_t>(s), 2);
  std::ofstream out(path, std::ios::binary);
  out.write(b.data(), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out);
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

}  // namespace measure
