// The benchmark's workload, shared by the native benchmark and the i686
// timing harness so that both time the same thing: 576-frame blocks of the
// same signal, played through ModifySamples with the gate open and the
// fade-in over, as during steady playback.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// The classic decoder block.
constexpr std::int32_t kBlockFrames = 576;

// Normal speed, the ends of the pitch range, and +10 % (the headline row).
constexpr std::int32_t kSteps[] = {8192, 16384, 18022, 32768};
constexpr std::int32_t kHeadlineStep = 18022;

// One block of music-like audio: two tones and a little noise, loud enough
// that the meter has work to do. Identical on every platform.
std::vector<std::int16_t> MakeInput(std::int32_t nch);

// Puts the engine into steady playback at `step`: a fresh Init, the gate
// open, and enough blocks played that the stereo fade-in is over.
void PrepareVeloriant(std::int32_t nch, std::int32_t step);

// One host call: the decoder's block written into the host's buffer (room
// for twice the frames), then ModifySamples on it. Returns the frames out.
std::int32_t PlayBlock(std::vector<std::int16_t>& host,
                       const std::vector<std::int16_t>& input,
                       std::int32_t nch);

}  // namespace bench
