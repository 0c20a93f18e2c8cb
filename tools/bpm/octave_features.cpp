// octave_features FILE...: every octave candidate the analyser weighs for
// each file, one line each: the file's name, the candidate's tempo, its
// features, then the meter and swing rules' four measures (meter, swing,
// thirds, compound), tab-separated. fit_octave.py fits the decision's
// weights to them.
#include <cstdio>
#include <vector>

#include "audiofile/audio_file.h"
#include "analysis/tempo_envelope.h"
#include "analysis/tempo_estimate.h"

int main(int argc, char** argv) {
  int failed = 0;
  std::vector<float> block(16384);
  for (int i = 1; i < argc; ++i) {
    audiofile::Reader reader;
    std::string error;
    if (!reader.Open(argv[i], &error)) {
      std::fprintf(stderr, "octave_features: %s: %s\n", argv[i], error.c_str());
      ++failed;
      continue;
    }
    analysis::OnsetEnvelope envelope(reader.info().sampleRate);
    for (std::int64_t n; (n = reader.ReadMono(block.data(), static_cast<std::int64_t>(block.size()))) > 0;)
      envelope.Feed(block.data(), n);
    std::vector<analysis::OctaveCandidate> candidates;
    analysis::EstimateTempo(envelope, {}, &candidates);
    const char* name = argv[i];
    for (const char* p = argv[i]; *p; ++p)
      if (*p == '/') name = p + 1;
    for (const analysis::OctaveCandidate& c : candidates) {
      std::printf("%s\t%.4f", name, c.bpm);
      for (double f : c.features) std::printf("\t%.5f", f);
      std::printf("\t%.5f\t%.5f\t%.5f\t%.5f", c.meter, c.swing, c.thirds, c.compound);
      std::printf("\n");
    }
  }
  return failed ? 1 : 0;
}
