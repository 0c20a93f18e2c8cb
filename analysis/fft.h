// A compact real FFT for the tempo analyser's spectra and autocorrelations:
// power-of-two sizes, float, no library (none is packaged for MinGW).
// Same conventions as kissfft's real transform: Forward gives the n / 2 + 1
// bins of an n-point signal, Inverse takes them back unscaled (n times the
// signal), so a round trip divides by n.
#pragma once

#include <complex>
#include <vector>

namespace analysis {

class RealFft {
 public:
  // `n`: a power of two, at least 4.
  explicit RealFft(int n);

  int size() const { return n_; }

  // n real samples in, n / 2 + 1 bins out (bin 0 and bin n / 2 purely real).
  void Forward(const float* in, std::complex<float>* out);
  // n / 2 + 1 bins in, n real samples out, multiplied by n.
  void Inverse(const std::complex<float>* in, float* out);

 private:
  // The n / 2-point complex transform in place; `sign` -1 forward, +1 inverse.
  void Complex(std::complex<float>* data, int sign) const;

  int n_;
  int half_;
  std::vector<std::complex<float>> stages_;   // the twiddles of each stage in turn
  std::vector<std::complex<float>> split_;    // e^(-2 pi i k / n), k <= half / 2
  std::vector<int> reversed_;                 // bit-reversed index of each k < half
  std::vector<std::complex<float>> work_;
};

}  // namespace analysis
