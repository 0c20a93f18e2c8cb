#include "analysis/tempo_envelope.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace analysis {

namespace {

// About 11 kHz is plenty for onsets (kicks to hats) and makes the rest of
// the work a quarter of what 44.1 kHz would cost.
constexpr double kAnalysisRate = 11025.0;
// 10 ms between envelope frames; the whole-track fit interpolates between
// them, so a finer hop buys little precision for its cost.
constexpr double kHopSeconds = 0.010;
// About 46 ms of sound per frame: long enough to resolve a kick's low band.
constexpr double kFrameSeconds = 0.0464;
constexpr double kBandEdgesHz[kBands - 1] = {150.0, 500.0, 2000.0};
// log(1 + gain * magnitude / peak), the peak being the loudest bin of the
// last few seconds: a track's level does not matter, and within a frame a
// bin 40 dB under the loudest rises by a twentieth as much (a snare's noise
// in the kick's band does not pass for a kick).
constexpr float kLogGain = 100.0f;
// The peak's fall per second, and its floor (a -60 dBFS sine's bin) so that
// dither in a silence is not blown up into onsets.
constexpr double kPeakFallPerSecond = 0.5;
constexpr float kPeakFloorShare = 0.001f;
// Where in the frame a click sits when its flux peaks, as a share of the
// frame back from its end (measured on click tracks: log compression makes
// the flux peak as soon as the click is well inside the window).
constexpr double kOnsetLatency = 0.36;

// log2 of x >= 1 to about 1e-4, from the float's exponent and a polynomial
// of its mantissa: the envelope needs hundreds of thousands of logs a minute.
inline float FastLog2(float x) {
  std::uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  const float exponent = static_cast<float>(static_cast<int>(bits >> 23) - 127);
  bits = (bits & 0x007FFFFFu) | 0x3F800000u;
  float m;
  std::memcpy(&m, &bits, sizeof m);
  const float p = -1.7417939f +
                  (2.8212026f + (-1.4699568f + (0.44717955f - 0.056570851f * m) * m) * m) * m;
  return exponent + p;
}

int PowerOfTwoNear(double x) {
  int n = 4;
  while (n * 1.5 < x) n *= 2;
  return n;
}

}  // namespace

OnsetEnvelope::OnsetEnvelope(int sampleRate, std::int64_t maxInputFrames)
    : sampleRate_(sampleRate > 0 ? sampleRate : 1),
      decimation_(std::max(1, static_cast<int>(std::lround(sampleRate_ / kAnalysisRate)))),
      rate_(static_cast<double>(sampleRate_) / decimation_),
      size_(PowerOfTwoNear(rate_ * kFrameSeconds)),
      hop_(std::max(1, static_cast<int>(std::lround(rate_ * kHopSeconds)))),
      fps_(rate_ / hop_),
      peakFall_(static_cast<float>(std::pow(kPeakFallPerSecond, 1.0 / fps_))),
      maxInputFrames_(maxInputFrames),
      fft_(size_),
      harmonicChange_(rate_ / size_, size_ / 2 + 1, fps_) {
  if (decimation_ > 1) {
    // Fourth-order Butterworth low-pass (two biquads) at 40 % of the
    // decimated rate, against aliasing.
    const double pi = std::acos(-1.0);
    const double w0 = 2.0 * pi * 0.4 * rate_ / sampleRate_;
    const double qs[2] = {0.54119610, 1.3065630};
    for (int i = 0; i < 2; ++i) {
      const double alpha = std::sin(w0) / (2.0 * qs[i]);
      const double c = std::cos(w0);
      const double a0 = 1.0 + alpha;
      Biquad& f = lowpass_[i];
      f.b0 = static_cast<float>((1.0 - c) / 2.0 / a0);
      f.b1 = static_cast<float>((1.0 - c) / a0);
      f.b2 = f.b0;
      f.a1 = static_cast<float>(-2.0 * c / a0);
      f.a2 = static_cast<float>((1.0 - alpha) / a0);
    }
  }
  ring_.assign(static_cast<std::size_t>(size_), 0.0f);
  window_.resize(static_cast<std::size_t>(size_));
  const double pi = std::acos(-1.0);
  for (int i = 0; i < size_; ++i)
    window_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * (i + 0.5) / size_));
  frame_.resize(static_cast<std::size_t>(size_));
  const int bins = size_ / 2 + 1;
  spectrum_.resize(static_cast<std::size_t>(bins));
  logMag_.assign(static_cast<std::size_t>(bins), 0.0f);
  binPower_.assign(static_cast<std::size_t>(bins), 0.0f);
  prevLogMag_.assign(static_cast<std::size_t>(bins), 0.0f);
  // Each band's bins, from bin 1 (the DC bin is in none) to the top.
  bandStart_[0] = 1;
  int band = 0;
  for (int k = 1; k < bins; ++k) {
    const double hz = k * rate_ / size_;
    while (band < kBands - 1 && hz >= kBandEdgesHz[band]) bandStart_[++band] = k;
  }
  while (band < kBands) bandStart_[++band] = bins;
}

double OnsetEnvelope::OnsetTime(double t) const {
  return ((t + 1.0) * hop_) / rate_ - kOnsetLatency * size_ / rate_;
}

void OnsetEnvelope::Feed(const float* mono, std::int64_t frames) {
  if (maxInputFrames_ >= 0) frames = std::min(frames, maxInputFrames_ - inputFrames_);
  if (!mono || frames <= 0) return;
  inputFrames_ += frames;
  // The filters' state in locals for the run: a store into the ring could
  // be a store into a member, so members would go through memory per sample.
  Biquad low0 = lowpass_[0], low1 = lowpass_[1];
  int phase = phase_;
  for (std::int64_t i = 0; i < frames; ++i) {
    float x = mono[i];
    if (!std::isfinite(x)) x = 0.0f;
    if (decimation_ > 1) {
      x = low1.Run(low0.Run(x));
      if (++phase < decimation_) continue;
      phase = 0;
    }
    ring_[static_cast<std::size_t>(ringPos_)] = x;
    ringPos_ = (ringPos_ + 1) & (size_ - 1);  // size_ is a power of two
    if (++sinceFrame_ >= hop_) {
      sinceFrame_ = 0;
      Frame();
    }
  }
  lowpass_[0] = low0;
  lowpass_[1] = low1;
  phase_ = phase;
}

void OnsetEnvelope::Frame() {
  // The ring from its oldest sample on, in two runs.
  const int tail = size_ - ringPos_;
  for (int i = 0; i < tail; ++i) frame_[i] = ring_[ringPos_ + i] * window_[i];
  for (int i = tail; i < size_; ++i) frame_[i] = ring_[i - tail] * window_[i];
  fft_.Forward(frame_.data(), spectrum_.data());
  float flux[kBands] = {};
  float power = 0.0f;
  float loudest = 0.0f;
  const int bins = size_ / 2 + 1;
  // Powers by hand: std::norm goes through the magnitude, a hypot call.
  for (int k = 1; k < bins; ++k) {
    const float re = spectrum_[k].real(), im = spectrum_[k].imag();
    binPower_[k] = re * re + im * im;
    loudest = std::max(loudest, binPower_[k]);
  }
  peak_ = std::max(peak_ * peakFall_, std::sqrt(loudest));
  const float gain = kLogGain / std::max(peak_, kPeakFloorShare * size_ / 4.0f);
  // The log magnitudes first, a loop with nothing carried from bin to bin,
  // then the sums in the bins' order, each band's in a register.
  const float* bp = binPower_.data();
  float* lm = logMag_.data();
  for (int k = 1; k < bins; ++k) lm[k] = FastLog2(1.0f + gain * std::sqrt(bp[k]));
  const float* prev = prevLogMag_.data();
  for (int b = 0; b < kBands; ++b) {
    float sum = 0.0f;
    for (int k = bandStart_[b]; k < bandStart_[b + 1]; ++k) {
      power += bp[k];
      const float rise = lm[k] - prev[k];
      sum += rise > 0.0f ? rise : 0.0f;  // adding a fall as zero leaves the sum as it was
    }
    flux[b] = sum;
  }
  logMag_.swap(prevLogMag_);
  const std::size_t at = static_cast<std::size_t>(frameCount_ & (kChunkFrames - 1)) * kFrameFloats;
  if (at == 0) chunks_.emplace_back(static_cast<std::size_t>(kChunkFrames * kFrameFloats));
  float* f = chunks_.back().data() + at;
  std::copy(flux, flux + kBands, f);
  f[kBands] = power;
  f[kBands + 1] = harmonicChange_.Frame(binPower_.data());
  ++frameCount_;
}

}  // namespace analysis
