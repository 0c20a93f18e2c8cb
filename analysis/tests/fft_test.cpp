// The real FFT against kissfft's real transform, both ways, at the sizes
// the analyser uses and at the smallest ones.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "analysis/fft.h"
extern "C" {
#include "kiss_fftr.h"
}

namespace {

// Repeatable noise in [-1, 1) plus a half-height sine, so samples stay within 1.5 of zero.
// Unsigned wrap-around is the generator's modulus; the shift drops its low bits, which repeat
// soonest.
std::vector<float> Signal(int n, unsigned seed) {
  std::vector<float> x(static_cast<std::size_t>(n));
  unsigned s = seed;
  for (int i = 0; i < n; ++i) {
    s = s * 1664525u + 1013904223u;
    x[i] = static_cast<float>((s >> 8) & 0xFFFF) / 32768.0f - 1.0f + 0.5f * std::sin(0.37f * i);
  }
  return x;
}

TEST(RealFft, MatchesKissfftForwardAndInverse) {
  for (int n : {4, 8, 16, 64, 512, 1024, 65536}) {
    SCOPED_TRACE(n);
    const std::vector<float> x = Signal(n, static_cast<unsigned>(n));
    // A real signal's spectrum mirrors itself, so n / 2 + 1 bins hold it all: 3 for n = 4.
    std::vector<kiss_fft_cpx> want(static_cast<std::size_t>(n / 2 + 1));
    kiss_fftr_cfg fwd = kiss_fftr_alloc(n, 0, nullptr, nullptr);
    kiss_fftr(fwd, x.data(), want.data());
    // Freed before any check, because a failing ASSERT returns from the test at once.
    kiss_fftr_free(fwd);

    analysis::RealFft fft(n);
    std::vector<std::complex<float>> got(static_cast<std::size_t>(n / 2 + 1));
    fft.Forward(x.data(), got.data());
    double scale = 0.0;
    for (const auto& c : want) scale = std::max(scale, std::hypot(double(c.r), double(c.i)));
    // Float rounding error follows the largest bin and the number of passes, so small bins get the
    // same absolute slack: at n = 1024, 2e-5 of the peak.
    const double tol = 2e-6 * scale * std::log2(double(n));
    for (int k = 0; k <= n / 2; ++k) {
      ASSERT_NEAR(got[k].real(), want[k].r, tol) << "bin " << k;
      ASSERT_NEAR(got[k].imag(), want[k].i, tol) << "bin " << k;
    }

    std::vector<float> back(static_cast<std::size_t>(n));
    std::vector<float> wantBack(static_cast<std::size_t>(n));
    kiss_fftr_cfg inv = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    kiss_fftri(inv, want.data(), wantBack.data());
    kiss_fftr_free(inv);
    // Takes this FFT's own spectrum, not kissfft's, so errors of both directions add up here.
    fft.Inverse(got.data(), back.data());
    for (int i = 0; i < n; ++i) {
      ASSERT_NEAR(back[i], wantBack[i], 4e-6 * n * std::log2(double(n))) << "sample " << i;
      // Neither inverse divides by n, so the round trip returns x scaled by n.
      ASSERT_NEAR(back[i] / n, x[i], 1e-4) << "sample " << i;
    }
  }
}

}  // namespace
