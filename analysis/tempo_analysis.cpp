#include "analysis/tempo_analysis.h"

#include "analysis/tempo_envelope.h"
#include "analysis/tempo_estimate.h"

namespace analysis {

struct TempoAnalyser::Impl {
  Impl(int rate, const TempoOptions& o) : envelope(rate), options(o) {}
  OnsetEnvelope envelope;
  TempoOptions options;
};

TempoAnalyser::TempoAnalyser(int sampleRate, const TempoOptions& options)
    : impl_(new Impl(sampleRate, options)) {}

TempoAnalyser::~TempoAnalyser() = default;

void TempoAnalyser::Feed(const float* mono, std::int64_t frames) {
  impl_->envelope.Feed(mono, frames);
}

TempoResult TempoAnalyser::Finish() {
  return EstimateTempo(impl_->envelope, impl_->options);
}

}  // namespace analysis
