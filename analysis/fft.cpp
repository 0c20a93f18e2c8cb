#include "fft.h"

#include <cmath>
#include <utility>

namespace analysis {

RealFft::RealFft(int n) : n_(n), half_(n / 2) {
  const double pi = std::acos(-1.0);
  twiddle_.resize(static_cast<std::size_t>(half_ / 2 > 0 ? half_ / 2 : 1));
  for (int k = 0; k < half_ / 2; ++k)
    twiddle_[k] = std::polar(1.0f, static_cast<float>(-2.0 * pi * k / half_));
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
  for (int len = 2; len <= half_; len <<= 1) {
    const int stride = half_ / len;
    const int h = len / 2;
    for (int start = 0; start < half_; start += len) {
      for (int j = 0; j < h; ++j) {
        std::complex<float> w = twiddle_[j * stride];
        if (sign > 0) w = std::conj(w);
        const std::complex<float> a = data[start + j];
        const std::complex<float> b = data[start + j + h] * w;
        data[start + j] = a + b;
        data[start + j + h] = a - b;
      }
    }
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
  for (int k = 1; k <= half_ / 2; ++k) {
    const std::complex<float> a = work_[k];
    const std::complex<float> b = std::conj(work_[half_ - k]);
    const std::complex<float> even = 0.5f * (a + b);
    const std::complex<float> odd = std::complex<float>(0.0f, -0.5f) * (a - b);
    // Bin k from the split twiddle, bin half - k from its mirror image.
    const std::complex<float> t = split_[k] * odd;
    out[k] = even + t;
    out[half_ - k] = std::conj(even - t);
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
