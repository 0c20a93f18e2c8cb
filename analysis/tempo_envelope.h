// The analyser's front end: mono frames at any rate in, an onset-strength
// envelope out, band by band. The audio is decimated to about 11 kHz, cut
// into Hann-windowed frames every 10 ms and reduced to the log-compressed
// spectral flux of four bands; only those figures are kept, never the audio.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis/fft.h"
#include "analysis/tempo_harmony.h"

namespace analysis {

// The bands' upper edges in Hz; the last band runs to the top of the
// decimated spectrum. Low: kick and bass; low-mid: bass notes, snare body,
// toms; mid: snare crack, claps, chords; high: hats, cymbals, shakers.
constexpr int kBands = 4;

class OnsetEnvelope {
 public:
  // Takes at most `maxInputFrames` input frames (all when negative) and
  // drops the rest.
  explicit OnsetEnvelope(int sampleRate, std::int64_t maxInputFrames = -1);

  void Feed(const float* mono, std::int64_t frames);
  bool full() const { return maxInputFrames_ >= 0 && inputFrames_ >= maxInputFrames_; }

  // Envelope frames per second, and the frames produced so far.
  double framesPerSecond() const { return fps_; }
  std::int64_t size() const { return frameCount_; }
  // Band b's flux in envelope frame t.
  float flux(std::int64_t t, int b) const { return At(t)[b]; }
  // The frame's spectral power (for silence and the first sound).
  float power(std::int64_t t) const { return At(t)[kBands]; }
  // The frame's harmonic change (see tempo_harmony.h), 0..1.
  float harmony(std::int64_t t) const { return At(t)[kBands + 1]; }
  // Input frames taken so far, at the input rate.
  std::int64_t inputFrames() const { return inputFrames_; }
  int sampleRate() const { return sampleRate_; }
  // The time in seconds of a sharp onset whose flux peaks in frame t (which
  // may be fractional): the frame's last sample less the frame's latency.
  double OnsetTime(double t) const;

 private:
  void Frame();

  // The frames are kept in chunks of a fixed size, kBands fluxes, the
  // power and the harmonic change each: growing never copies what is there,
  // so a long track's envelope takes its own size and no more (8.64 MB an
  // hour at 100 frames a second), never the twice or thrice a growing
  // vector passes through.
  static constexpr int kChunkShift = 15;
  static constexpr std::int64_t kChunkFrames = std::int64_t{1} << kChunkShift;
  static constexpr int kFrameFloats = kBands + 2;
  const float* At(std::int64_t t) const {
    return chunks_[static_cast<std::size_t>(t >> kChunkShift)].data() +
           static_cast<std::size_t>(t & (kChunkFrames - 1)) * kFrameFloats;
  }

  struct Biquad {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    float z1 = 0, z2 = 0;
    float Run(float x) {
      const float y = b0 * x + z1;
      z1 = b1 * x - a1 * y + z2;
      z2 = b2 * x - a2 * y;
      return y;
    }
  };

  int sampleRate_;
  int decimation_;
  double rate_;       // the decimated rate
  int size_;          // the analysis frame, a power of two
  int hop_;           // decimated samples between frames
  double fps_;
  float peakFall_;     // the running peak's fall per frame
  float peak_ = 0.0f;  // the loudest bin's magnitude lately
  Biquad lowpass_[2];
  int phase_ = 0;     // input samples since the last decimated one
  std::int64_t inputFrames_ = 0;
  std::int64_t maxInputFrames_;

  std::vector<float> ring_;   // the last `size_` decimated samples
  int ringPos_ = 0;
  int sinceFrame_ = 0;
  std::vector<float> window_;
  std::vector<float> frame_;
  std::vector<std::complex<float>> spectrum_;
  std::vector<float> binPower_;
  std::vector<float> logMag_, prevLogMag_;
  int bandStart_[kBands + 1];  // band b's bins: [bandStart_[b], bandStart_[b + 1])
  RealFft fft_;

  HarmonicChange harmonicChange_;
  std::vector<std::vector<float>> chunks_;  // kChunkFrames × kFrameFloats each
  std::int64_t frameCount_ = 0;
};

}  // namespace analysis
