#include "recording.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>

namespace measure {

namespace {

// One channel as doubles.
std::vector<double> Channel(const Wav& wav, int channel, std::int64_t from, std::int64_t frames) {
  std::vector<double> x(static_cast<size_t>(std::max<std::int64_t>(0, frames)));
  for (std::int64_t i = 0; i < frames; ++i) x[static_cast<size_t>(i)] = wav.At(from + i, channel);
  return x;
}

// The Hann window of `length` frames.
std::vector<double> Hann(size_t length) {
  std::vector<double> w(length);
  for (size_t n = 0; n < length; ++n)
    w[n] = 0.5 - 0.5 * std::cos(2 * kPi * static_cast<double>(n) / static_cast<double>(length - 1));
  return w;
}

// The windowed transform of x[start, start + window.size()) at one
// frequency, with time counted from x[0], so that the phases of several
// parts line up.
std::complex<double> Transform(const std::vector<double>& x, size_t start,
                               const std::vector<double>& window, double cyclesPerFrame) {
  std::complex<double> sum = 0;
  std::complex<double> turn = std::polar(1.0, -2 * kPi * cyclesPerFrame);
  std::complex<double> phasor = std::polar(1.0, -2 * kPi * cyclesPerFrame * static_cast<double>(start));
  for (size_t n = 0; n < window.size(); ++n) {
    sum += x[start + n] * window[n] * phasor;
    phasor *= turn;
    // Renormalised now and then: the product's magnitude creeps otherwise.
    if ((n & 1023) == 1023) phasor /= std::abs(phasor);
  }
  return sum;
}

}  // namespace

std::int64_t FirstAbove(const Wav& wav, int threshold, std::int64_t from) {
  for (std::int64_t f = std::max<std::int64_t>(0, from); f < wav.Frames(); ++f)
    for (int c = 0; c < wav.channels; ++c)
      if (std::abs(static_cast<int>(wav.At(f, c))) > threshold) return f;
  return -1;
}

int PeakIn(const Wav& wav, std::int64_t from, std::int64_t to) {
  int peak = 0;
  for (std::int64_t f = std::max<std::int64_t>(0, from); f < std::min(to, wav.Frames()); ++f)
    for (int c = 0; c < wav.channels; ++c) peak = std::max(peak, std::abs(static_cast<int>(wav.At(f, c))));
  return peak;
}

std::int64_t ZeroRun(const Wav& wav, std::int64_t from) {
  std::int64_t f = std::max<std::int64_t>(0, from);
  while (f < wav.Frames()) {
    bool zero = true;
    for (int c = 0; c < wav.channels; ++c) zero = zero && wav.At(f, c) == 0;
    if (!zero) break;
    ++f;
  }
  return f - from;
}

std::int64_t MatchRun(const Wav& played, std::int64_t playedFrom, const Wav& track,
                      std::int64_t trackFrom) {
  if (played.channels != track.channels || playedFrom < 0 || trackFrom < 0) return 0;
  std::int64_t n = 0;
  while (playedFrom + n < played.Frames() && trackFrom + n < track.Frames()) {
    bool same = true;
    for (int c = 0; c < played.channels; ++c)
      same = same && played.At(playedFrom + n, c) == track.At(trackFrom + n, c);
    if (!same) break;
    ++n;
  }
  return n;
}

std::int64_t Locate(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                    const Wav& track, std::int64_t lo, std::int64_t hi) {
  if (played.channels != track.channels || playedFrom < 0 || playedFrom + frames > played.Frames())
    return -1;
  hi = std::min(hi, track.Frames() - frames + 1);
  for (std::int64_t s = std::max<std::int64_t>(0, lo); s < hi; ++s) {
    if (played.At(playedFrom, 0) != track.At(s, 0)) continue;
    if (MatchRun(played, playedFrom, track, s) >= frames) return s;
  }
  return -1;
}

double ToneFrequency(const Wav& wav, int channel, std::int64_t from, std::int64_t frames,
                     double loHz, double hiHz) {
  if (from < 0 || frames < 64 || from + frames > wav.Frames()) return 0;
  std::vector<double> x = Channel(wav, channel, from, frames);
  const double rate = wav.rate;
  const size_t n = x.size();
  // Coarse: the spectrum's peak in half bins (the window's main lobe is
  // four bins wide), then a parabola through the three log magnitudes
  // around it.
  const std::vector<double> whole = Hann(n);
  const double stepHz = 0.5 * rate / static_cast<double>(n);
  double bestHz = loHz, best = -1;
  std::vector<double> mags;
  for (double f = loHz; f <= hiHz; f += stepHz) {
    double m = std::abs(Transform(x, 0, whole, f / rate));
    mags.push_back(m);
    if (m > best) {
      best = m;
      bestHz = f;
    }
  }
  size_t k = static_cast<size_t>(std::lround((bestHz - loHz) / stepHz));
  if (k > 0 && k + 1 < mags.size() && mags[k - 1] > 0 && mags[k + 1] > 0) {
    double a = std::log(mags[k - 1]), b = std::log(mags[k]), c = std::log(mags[k + 1]);
    double d = a - 2 * b + c;
    if (d < 0) bestHz += stepHz * 0.5 * (a - c) / d;
  }
  // Fine: the tone's phase advances by 2 pi (f - f0) per frame against the
  // transform at f0; its slope across eight parts gives f - f0.
  constexpr int kParts = 8;
  const size_t part = n / kParts;
  const std::vector<double> partWindow = Hann(part);
  double f0 = bestHz;
  for (int pass = 0; pass < 2; ++pass) {
    double phase[kParts], centre[kParts];
    for (int m = 0; m < kParts; ++m) {
      phase[m] = std::arg(Transform(x, m * part, partWindow, f0 / rate));
      centre[m] = static_cast<double>(m * part) + part / 2.0;
      if (m > 0) {
        double d = phase[m] - phase[m - 1];
        d -= 2 * kPi * std::round(d / (2 * kPi));
        phase[m] = phase[m - 1] + d;
      }
    }
    double mt = 0, mp = 0;
    for (int m = 0; m < kParts; ++m) {
      mt += centre[m] / kParts;
      mp += phase[m] / kParts;
    }
    double num = 0, den = 0;
    for (int m = 0; m < kParts; ++m) {
      num += (centre[m] - mt) * (phase[m] - mp);
      den += (centre[m] - mt) * (centre[m] - mt);
    }
    f0 += num / den * rate / (2 * kPi);
  }
  return f0;
}

SpeedFit FitSpeed(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                  const Wav& track, double trackAt, double loSpeed, double hiSpeed) {
  SpeedFit fit;
  if (playedFrom < 0 || frames < 256 || playedFrom + frames > played.Frames()) return fit;
  std::vector<double> p = Channel(played, 0, playedFrom, frames);
  std::vector<double> s = Channel(track, 0, 0, track.Frames());
  auto error = [&](double r, double c, size_t count) {
    double e = 0, energy = 0;
    for (size_t j = 0; j < count; ++j) {
      double x = c + r * static_cast<double>(j);
      if (x < 0 || x + 1 >= static_cast<double>(s.size())) return std::numeric_limits<double>::infinity();
      size_t i = static_cast<size_t>(x);
      double frac = x - static_cast<double>(i);
      double v = s[i] + frac * (s[i + 1] - s[i]);
      e += (p[j] - v) * (p[j] - v);
      energy += p[j] * p[j];
    }
    return energy > 0 ? e / energy : std::numeric_limits<double>::infinity();
  };
  // Coarse to fine: a short stretch tolerates a rough speed, a long one
  // pins it down; each stage searches around the one before, with steps
  // that move the stretch's far end by a fifth of a frame at most.
  struct Stage {
    size_t count;
    double speedHalfWidth, speedStep, placeHalfWidth, placeStep;
  };
  const Stage stages[] = {
      {1024, 0, 4e-4, 0.5, 0.5},
      {16384, 8e-4, 1e-5, 0.5, 0.25},
      {static_cast<size_t>(frames), 2e-5, 2e-6, 0.125, 0.125},
  };
  double bestR = 0, bestC = trackAt, best = std::numeric_limits<double>::infinity();
  for (size_t st = 0; st < 3; ++st) {
    const Stage& g = stages[st];
    size_t count = std::min(g.count, p.size());
    double rLo = st == 0 ? loSpeed : bestR - g.speedHalfWidth;
    double rHi = st == 0 ? hiSpeed : bestR + g.speedHalfWidth;
    double cMid = bestC;
    double stageBest = std::numeric_limits<double>::infinity();
    double stageR = bestR, stageC = bestC;
    for (double c = cMid - g.placeHalfWidth; c <= cMid + g.placeHalfWidth + 1e-12; c += g.placeStep) {
      for (double r = rLo; r <= rHi + 1e-12; r += g.speedStep) {
        double e = error(r, c, count);
        if (e < stageBest) {
          stageBest = e;
          stageR = r;
          stageC = c;
        }
      }
    }
    bestR = stageR;
    bestC = stageC;
    best = stageBest;
    if (st == 2) {
      // The error is a parabola in the speed near its least: its vertex
      // through the grid's three best points.
      double a = error(bestR - g.speedStep, bestC, count), c = error(bestR + g.speedStep, bestC, count);
      double d = a - 2 * best + c;
      if (d > 0 && std::isfinite(a) && std::isfinite(c)) bestR += g.speedStep * 0.5 * (a - c) / d;
    }
  }
  fit.speed = bestR;
  fit.trackAt = bestC;
  fit.residual = best;
  fit.ok = best < 0.05;
  return fit;
}

}  // namespace measure
