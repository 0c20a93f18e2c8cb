/*
 * Streams mono blocks into an onset envelope and leaves the tempo work to the final call, which
 * hands that envelope to the estimator.
 */
#include "analysis/tempo_analysis.h"

#include <cmath>

#include "analysis/tempo_envelope.h"
#include "analysis/tempo_estimate.h"

namespace analysis {

struct TempoAnalyser::Impl {
  // A limit of 0 makes the envelope full from the start; a negative one would mean no limit.
  Impl(int rate, const TempoOptions& o)
      : envelope(rate, rate < kMinSampleRate ? 0 : static_cast<std::int64_t>(std::ceil(o.maxSeconds * rate))),
        options(o) {}
  OnsetEnvelope envelope;
  TempoOptions options;
};

TempoAnalyser::TempoAnalyser(int sampleRate, const TempoOptions& options)
    : impl_(new Impl(sampleRate, options)) {}

// Defined here, where Impl is complete, as unique_ptr needs to delete it.
TempoAnalyser::~TempoAnalyser() = default;

void TempoAnalyser::Feed(const float* mono, std::int64_t frames) {
  impl_->envelope.Feed(mono, frames);
}

bool TempoAnalyser::full() const { return impl_->envelope.full(); }

TempoResult TempoAnalyser::Finish() {
  // The envelope stores rates of 0 or less as 1, so the message then says 1 Hz.
  if (impl_->envelope.sampleRate() < kMinSampleRate) {
    TempoResult r;
    r.error = "sample rate " + std::to_string(impl_->envelope.sampleRate()) + " Hz: too low to analyse";
    return r;
  }
  return EstimateTempo(impl_->envelope, impl_->options);
}

}  // namespace analysis
