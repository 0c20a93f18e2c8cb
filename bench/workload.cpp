#include "workload.h"

#include <algorithm>
#include <cmath>

#include "audio/gate.h"
#include "audio/resampler.h"

namespace bench {

std::vector<std::int16_t> MakeInput(std::int32_t nch) {
  std::vector<std::int16_t> block(static_cast<std::size_t>(kBlockFrames * nch));
  std::uint32_t noise = 12345;
  for (std::int32_t f = 0; f < kBlockFrames; ++f)
    for (std::int32_t c = 0; c < nch; ++c) {
      noise = noise * 1664525u + 1013904223u;
      const double t = f / 44100.0;
      const double tone = 9000.0 * std::sin(2 * 3.14159265358979 * 440.0 * t + c) +
                          6000.0 * std::sin(2 * 3.14159265358979 * 554.4 * t);
      const double hiss = static_cast<double>(noise >> 22) - 512.0;
      block[static_cast<std::size_t>(f * nch + c)] =
          static_cast<std::int16_t>(std::lround(tone + hiss));
    }
  return block;
}

void PrepareVeloriant(std::int32_t nch, std::int32_t step) {
  audio::ReleaseForQuit();
  audio::ResetForInit();
  audio::SetOnsetHandler(nullptr);
  audio::gateState.store(audio::GateOpen);
  audio::step.store(step);
  const std::vector<std::int16_t> input = MakeInput(nch);
  std::vector<std::int16_t> host(input.size() * 2);
  for (int k = 0; k < 4; ++k) PlayBlock(host, input, nch);
}

std::int32_t PlayBlock(std::vector<std::int16_t>& host,
                       const std::vector<std::int16_t>& input,
                       std::int32_t nch) {
  std::copy(input.begin(), input.end(), host.begin());
  return audio::ModifySamples(nullptr, host.data(), kBlockFrames, 16, nch,
                              44100);
}

}  // namespace bench
