// Synthetic tracks with known tempos for the analyser's tests: drum kits,
// bass and chords played from step patterns, at any tempo, with an optional
// quiet intro and a tempo change. Deterministic (own noise generator), so a
// track is the same natively and under Wine.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tempo_test {

constexpr int kRate = 44100;

// One instrument's line: a step per character, 'x' a full hit, 'o' a soft
// one, anything else a rest; the line repeats every bar.
struct Line {
  char instrument;  // 'K' kick, 'S' snare, 'H' closed hat, 'O' open hat,
                    // 'R' ride, 'B' bass, 'C' chord
  std::string steps;
};

struct Groove {
  int stepsPerBeat = 4;
  std::vector<Line> lines;
};

struct Track {
  double bpm = 120.0;
  double seconds = 30.0;
  double startSeconds = 0.0;   // the first beat
  double introSeconds = 0.0;   // a quiet pad before the first beat
  double changeAt = 0.0;       // seconds: from here on the tempo is bpm2
  double bpm2 = 0.0;
  float gain = 1.0f;
  Groove groove;
};

class Noise {
 public:
  explicit Noise(std::uint32_t seed) : s_(seed) {}
  float Next() {
    s_ = s_ * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(s_)) / 2147483648.0f;
  }
 private:
  std::uint32_t s_;
};

inline void AddHit(std::vector<float>& out, double when, char instrument, float level,
                   int note, Noise& noise) {
  const double pi = std::acos(-1.0);
  const std::int64_t start = static_cast<std::int64_t>(std::llround(when * kRate));
  double dur = 0.3;
  switch (instrument) {
    case 'H': dur = 0.06; break;
    case 'O': dur = 0.25; break;
    case 'R': dur = 0.6; break;
    case 'B': dur = 0.45; break;
    case 'C': dur = 0.9; break;
    default: break;
  }
  const std::int64_t n = static_cast<std::int64_t>(dur * kRate);
  double phase = 0.0;
  float last = 0.0f;
  const double bassHz = 55.0 * std::pow(2.0, ((note * 5) % 12) / 12.0);
  const double chordHz = 220.0 * std::pow(2.0, ((note * 7) % 12) / 12.0);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t k = start + i;
    if (k < 0 || k >= static_cast<std::int64_t>(out.size())) continue;
    const double t = static_cast<double>(i) / kRate;
    double v = 0.0;
    switch (instrument) {
      case 'K': {
        const double f = 50.0 + 90.0 * std::exp(-t / 0.03);
        phase += 2.0 * pi * f / kRate;
        v = 0.9 * std::sin(phase) * std::exp(-t / 0.15);
        break;
      }
      case 'S':
        v = 0.45 * noise.Next() * std::exp(-t / 0.09) + 0.3 * std::sin(2 * pi * 185.0 * t) * std::exp(-t / 0.05);
        break;
      case 'H':
      case 'O': {
        const float w = noise.Next();
        v = 0.2 * (w - last) * std::exp(-t / (instrument == 'H' ? 0.02 : 0.1));
        last = w;
        break;
      }
      case 'R':
        v = 0.06 * (std::sin(2 * pi * 3100 * t) + std::sin(2 * pi * 4270 * t) + 0.5 * noise.Next()) * std::exp(-t / 0.35);
        break;
      case 'B':
        v = 0.35 * std::sin(2 * pi * bassHz * t) * std::min(1.0, t / 0.005) * std::exp(-t / 0.3);
        break;
      case 'C':
        v = 0.07 * (std::sin(2 * pi * chordHz * t) + std::sin(2 * pi * chordHz * 1.26 * t) +
                    std::sin(2 * pi * chordHz * 1.5 * t)) *
            std::min(1.0, t / 0.02) * std::exp(-t / 0.6);
        break;
      default: break;
    }
    out[static_cast<std::size_t>(k)] += static_cast<float>(v * level);
  }
}

// The beat's time: beats run at bpm until changeAt, then at bpm2.
inline double BeatTime(const Track& tr, double beat) {
  const double p1 = 60.0 / tr.bpm;
  if (tr.bpm2 <= 0.0 || tr.changeAt <= tr.startSeconds) return tr.startSeconds + beat * p1;
  const double beatsBefore = std::floor((tr.changeAt - tr.startSeconds) / p1);
  if (beat <= beatsBefore) return tr.startSeconds + beat * p1;
  return tr.startSeconds + beatsBefore * p1 + (beat - beatsBefore) * 60.0 / tr.bpm2;
}

inline std::vector<float> Render(const Track& tr) {
  const double total = tr.seconds;
  std::vector<float> out(static_cast<std::size_t>(total * kRate), 0.0f);
  Noise noise(12345);
  const double pi = std::acos(-1.0);
  // A quiet, slowly swelling pad in the intro: sound, but no beat.
  for (std::int64_t i = 0; i < static_cast<std::int64_t>(tr.introSeconds * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate;
    out[static_cast<std::size_t>(i)] += static_cast<float>(
        0.03 * (0.6 + 0.4 * std::sin(2 * pi * 0.13 * t)) *
        (std::sin(2 * pi * 196.0 * t) + std::sin(2 * pi * 293.7 * t)));
  }
  const Groove& g = tr.groove;
  std::size_t barSteps = 0;
  for (const Line& l : g.lines) barSteps = std::max(barSteps, l.steps.size());
  const double beginBeat = 0.0;
  for (std::int64_t step = 0;; ++step) {
    const double beat = beginBeat + static_cast<double>(step) / g.stepsPerBeat;
    const double when = BeatTime(tr, beat);
    if (when >= total) break;
    for (const Line& l : g.lines) {
      const char c = l.steps[static_cast<std::size_t>(step) % l.steps.size()];
      if (c != 'x' && c != 'o') continue;
      const int note = static_cast<int>(step / static_cast<std::int64_t>(barSteps));
      AddHit(out, when, l.instrument, c == 'x' ? 1.0f : 0.45f, note, noise);
    }
  }
  for (float& v : out) v *= tr.gain;
  return out;
}

}  // namespace tempo_test
