// The benchmark's workload, shared by the native benchmark and the i686
// timing harness so that both time the same thing: blocks of the same
// signal, played through ModifySamples with the gate open and the fade-in
// over, as during steady playback; and the memory floor beside it, the
// least any resampler of this shape must do per block.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

// The classic decoder block.
constexpr std::int32_t kBlockFrames = 576;

// Normal speed, the ends of the pitch range, and +10 % (the headline row).
constexpr std::int32_t kSteps[] = {8192, 16384, 18022, 32768};
constexpr std::int32_t kHeadlineStep = 18022;
// Block lengths for the rows at the headline step: from the shortest block
// the resampler reads to far longer than any host sends.
constexpr std::int32_t kBlockLengths[] = {2, 3, 5, 8, 16, 64, 576, 2048, 8192};

// How a block is played: the read loops the resampler chose for this CPU,
// its scalar loops (the reference), or the memory floor: the block copied
// in and the output's frames written, nothing computed. Sse2: the vector
// loops of CPUs without AVX2, timed at the headline step for the record.
enum class Path { Vector, Scalar, Floor, Sse2 };
constexpr Path kPaths[] = {Path::Vector, Path::Scalar, Path::Floor};
const char* PathName(Path path);

// Audio like music: two tones and a little noise, loud enough that the
// meter has work to do. Identical on every platform.
std::vector<std::int16_t> MakeInput(std::int32_t nch, std::int32_t frames = kBlockFrames);

// A player of blocks at one step: a fresh Init, the gate open, the loops of
// `path`, and enough blocks played that the stereo fade-in is over.
class Player {
 public:
  Player(Path path, std::int32_t nch, std::int32_t step, std::int32_t frames);
  ~Player();
  // One host call: the decoder's block written into the host's buffer (room
  // for twice the frames), then ModifySamples on it (or the floor's copies).
  // Returns the frames out.
  std::int32_t PlayBlock();
  const std::int16_t* Output() const { return host_.data(); }

 private:
  Path path_;
  std::int32_t nch_;
  std::int32_t frames_;
  std::int32_t floorFrames_;  // what the floor writes: the count at the step
  std::vector<std::int16_t> input_, host_, work_;
};

}  // namespace bench
