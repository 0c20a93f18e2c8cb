#include "analysis/fft.h"

#include <cmath>
#include <utility>

namespace analysis {

RealFft::RealFft(int n) : n_(n), half_(n / 2) {
  const double pi = std::acos(-1.0);
  // Each stage's twiddles in a row: e^(-2 pi i j / len) for j < len / 2.
  for (int len = 2; len <= half_; len <<= 1)
    for (int j = 0; j < len / 2; ++j)
      stages_.push_back(std::polar(1.0f, static_cast<float>(-2.0 * pi * j / len)));
  split_.resize(static_cast<std::size_t>(half_ / 2 + 1));
  for (int k = 0; k <= half_ / 2; ++k)
    split_[k] = std::polar(1.0f, static_cast<float>(-2.0 * pi * k / n_));
  int bits = 0;
  while ((1 << bits) < half_) ++bits;
  reversed_.resize(static_cast<std::size_t>(half_));
  for (int k = 0; k < half_; ++k) {
    int r = 0;
    for (int b = 0; b < bits; ++b)
      if (k & (1 << b)) r |= 1 << (bits - 1 - b);
    reversed_[k] = r;
  }
  work_.resize(static_cast<std::size_t>(half_));
}

void RealFft::Complex(std::complex<float>* data, int sign) const {
  for (int k = 0; k < half_; ++k)
    if (k < reversed_[k]) std::swap(data[k], data[reversed_[k]]);
  // Plain float arithmetic: std::complex's product checks for infinities
  // on every multiply, which costs a third of the analyser's time.
  float* d = reinterpret_cast<float*>(data);
  const float* w = reinterpret_cast<const float*>(stages_.data());
  const float s = static_cast<float>(sign) * -1.0f;  // +1: forward twiddles as stored
  for (int len = 2; len <= half_; len <<= 1) {
    const int h = len / 2;
    for (int start = 0; start < half_; start += len) {
      float* a = d + 2 * start;
      float* b = d + 2 * (start + h);
      for (int j = 0; j < h; ++j) {
        const float wr = w[2 * j], wi = s * w[2 * j + 1];
        const float br = b[2 * j] * wr - b[2 * j + 1] * wi;
        const float bi = b[2 * j] * wi + b[2 * j + 1] * wr;
        const float ar = a[2 * j], ai = a[2 * j + 1];
        a[2 * j] = ar + br;
        a[2 * j + 1] = ai + bi;
        b[2 * j] = ar - br;
        b[2 * j + 1] = ai - bi;
      }
    }
    w += 2 * h;
  }
}

// The even samples as real parts and the odd ones as imaginary parts of one
// half-size complex transform, then split into the real signal's bins.
void RealFft::Forward(const float* in, std::complex<float>* out) {
  for (int k = 0; k < half_; ++k) work_[k] = {in[2 * k], in[2 * k + 1]};
  Complex(work_.data(), -1);
  const std::complex<float> z0 = work_[0];
  out[0] = {z0.real() + z0.imag(), 0.0f};
  out[half_] = {z0.real() - z0.imag(), 0.0f};
  const float* z = reinterpret_cast<const float*>(work_.data());
  float* o = reinterpret_cast<float*>(out);
  const float* w = reinterpret_cast<const float*>(split_.data());
  for (int k = 1; k <= half_ / 2; ++k) {
    // even = (Z[k] + conj Z[half - k]) / 2, odd = -i (Z[k] - conj Z[half - k]) / 2
    const float ar = z[2 * k], ai = z[2 * k + 1];
    const float br = z[2 * (half_ - k)], bi = -z[2 * (half_ - k) + 1];
    const float er = 0.5f * (ar + br), ei = 0.5f * (ai + bi);
    const float dr = ar - br, di = ai - bi;
    const float odr = 0.5f * di, odi = -0.5f * dr;
    // Bin k from the split twiddle, bin half - k from its mirror image.
    const float tr = w[2 * k] * odr - w[2 * k + 1] * odi;
    const float ti = w[2 * k] * odi + w[2 * k + 1] * odr;
    o[2 * k] = er + tr;
    o[2 * k + 1] = ei + ti;
    o[2 * (half_ - k)] = er - tr;
    o[2 * (half_ - k) + 1] = -(ei - ti);
  }
}

void RealFft::Inverse(const std::complex<float>* in, float* out) {
  for (int k = 0; k <= half_ / 2; ++k) {
    const std::complex<float> a = in[k];
    const std::complex<float> b = std::conj(in[half_ - k]);
    const std::complex<float> even = a + b;
    const std::complex<float> odd = (a - b) * std::conj(split_[k]);
    const std::complex<float> i_odd(-odd.imag(), odd.real());
    work_[k] = even + i_odd;
    if (k != 0 && k != half_ - k)
      work_[half_ - k] = std::conj(even - i_odd);
  }
  Complex(work_.data(), +1);
  for (int k = 0; k < half_; ++k) {
    out[2 * k] = work_[k].real();
    out[2 * k + 1] = work_[k].imag();
  }
}

}  // namespace analysis
