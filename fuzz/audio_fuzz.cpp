// libFuzzer target for the resampler and the onset gate. The input is read
// as a program of operations on the audio engine, as the host and the panel
// would issue them:
//
//   op byte % 8
//   0..2  a block: format (byte, from kFormats: 16-bit mono and stereo, other
//         channel counts, other and odd sample widths), frame count (byte:
//         below 64 the count itself, below 252 a 16-bit count up to 8192,
//         else one of kLargeFrames), content kind and parameter (two bytes;
//         kind 0 repeats up to 64 samples taken from the input)
//   3     a step within the served range (16-bit value)
//   4     any step at all (32-bit value; the resampler serves the nearer end)
//   5     Arm, as the auto-cue does
//   6     Quit (ReleaseForQuit) or Init (ResetForInit, after a Quit if none
//         came since the last Init, as the host does; a block after a Quit
//         brings the Init before it)
//   7     the next allocation fails; or the onset handler only counts; or it
//         also moves the step in the middle of the block
//
// After every block: the count is what the step gives from the carried read
// position (exactly, when the step stayed put and the position is known;
// within half to twice the frames otherwise), 1 while the gate is armed and
// only then; the gate moves only as
// its rules allow; an armed or arming block is silent; formats that pass
// through, blocks too short to resample and blocks whose work buffer could
// not be had come back byte-identical with their own frame count. The host
// buffer is an exact-size allocation with room for twice the frames, so
// AddressSanitizer sees any write past it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/gate.h"
#include "audio/resampler.h"
#include "fake_platform.h"

namespace {

struct Format {
  std::int32_t bps;
  std::int32_t nch;
};
constexpr Format kFormats[] = {
    {16, 2}, {16, 1}, {16, 2}, {16, 1}, {16, 0}, {16, 3}, {16, 6}, {16, 8},
    {8, 2},  {8, 1},  {24, 2}, {32, 2}, {32, 1}, {15, 2}, {17, 1}, {0, 2},
    {1, 1},  {7, 5},  {33, 4}, {-16, 2},
};
constexpr std::int32_t kLargeFrames[] = {131071, 131072, 131073, 200000};

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : p_(data), end_(data + size) {}
  bool Empty() const { return p_ == end_; }
  std::uint8_t U8() { return p_ == end_ ? 0 : *p_++; }
  std::uint16_t U16() { return static_cast<std::uint16_t>(U8() | (U8() << 8)); }
  std::uint32_t U32() { return U16() | (static_cast<std::uint32_t>(U16()) << 16); }
  // Up to `max` bytes, fewer at the end of the input.
  std::vector<std::uint8_t> Bytes(std::size_t max) {
    const std::size_t n = std::min<std::size_t>(max, static_cast<std::size_t>(end_ - p_));
    std::vector<std::uint8_t> v(p_, p_ + n);
    p_ += n;
    return v;
  }

 private:
  const std::uint8_t* p_;
  const std::uint8_t* end_;
};

[[noreturn]] void Fail(const char* what, std::int32_t frames, std::int32_t bps,
                       std::int32_t nch, std::int64_t got, std::int64_t want) {
  std::fprintf(stderr, "audio_fuzz: %s (frames %d, bps %d, nch %d: got %lld, want %lld)\n",
               what, frames, bps, nch, static_cast<long long>(got),
               static_cast<long long>(want));
  std::abort();
}

// What the harness knows of the engine's state between blocks.
struct Books {
  std::int64_t capacity = 0;  // bytes the work buffer holds, as the rules size it
  int failNext = 0;           // allocations still to fail
  bool quitSinceInit = false;
  int handlerMode = 0;        // 0 counts; 1 also moves the step
  std::int32_t handlerStep = audio::kUnityStep;
  // The read position carried to the next block, while the harness can know
  // it: a step moved in the middle of a block leaves it unknown until a
  // block at normal speed drops it or Init zeroes it.
  bool carryKnown = true;
  std::int64_t carryPos = 0;
};
Books books;
int onsets = 0;

void CountingOnset() { ++onsets; }
void SteppingOnset() {
  ++onsets;
  audio::step.store(books.handlerStep, std::memory_order_relaxed);
}

std::int32_t Served(std::int32_t step) {
  return step < audio::kMinStep ? audio::kMinStep
         : step > audio::kMaxStep ? audio::kMaxStep
                                  : step;
}

// The count of a block of `frames` (two or more) read at one step from the
// carried position `carry` (Q14): every output frame whose source position
// lies before work frame `frames`. Also gives the position carried on.
std::int64_t CountAtStep(std::int64_t frames, std::int64_t step, std::int64_t carry,
                         std::int64_t* carryOut) {
  std::int64_t n = 0;
  std::int64_t pos = carry;
  do {
    pos += step;
    ++n;
  } while ((pos >> 14) < frames);
  *carryOut = step == audio::kUnityStep ? 0 : pos - frames * 16384;
  return n;
}

// The block's input: `bytes` bytes of little-endian 16-bit samples of the
// chosen kind (an odd last byte is a marker).
void FillInput(std::uint8_t* block, std::size_t bytes, int kind, std::uint8_t param,
               const std::vector<std::uint8_t>& pattern) {
  for (std::size_t s = 0; 2 * s + 1 < bytes; ++s) {
    std::int16_t v = 0;
    switch (kind) {
      case 0:
        if (pattern.size() >= 2) {
          const std::size_t at = (2 * s) % (pattern.size() & ~std::size_t{1});
          v = static_cast<std::int16_t>(pattern[at] | (pattern[at + 1] << 8));
        }
        break;
      case 1: v = 0; break;
      case 2: v = -32768; break;
      case 3: v = (s / (1 + param)) % 2 ? 32767 : -32768; break;  // full-scale square
      case 4: {
        // Around the onset threshold: 1000 must not open an armed gate, 1001 must.
        const std::int16_t levels[] = {1000, -1000, 1001, -1001, 0, 999};
        v = levels[(s + param) % 6];
        break;
      }
      default: v = static_cast<std::int16_t>(param * 257 - 32768); break;
    }
    const auto u = static_cast<std::uint16_t>(v);
    block[2 * s] = static_cast<std::uint8_t>(u & 0xFF);
    block[2 * s + 1] = static_cast<std::uint8_t>(u >> 8);
  }
  if (bytes % 2 != 0) block[bytes - 1] = 0x5A;
}

void RunBlock(Reader& in) {
  const Format f = kFormats[in.U8() % (sizeof kFormats / sizeof kFormats[0])];
  const std::uint8_t sizeCode = in.U8();
  std::int32_t frames;
  if (sizeCode < 64)
    frames = sizeCode;
  else if (sizeCode < 252)
    frames = in.U16() % 8193;
  else
    frames = kLargeFrames[sizeCode % 4];
  const int kind = in.U8() % 6;
  const std::uint8_t param = in.U8();
  const std::vector<std::uint8_t> pattern = kind == 0 ? in.Bytes(128) : std::vector<std::uint8_t>{};

  // The host's buffer: room for twice the frames, and not a byte more.
  const std::int64_t len = (static_cast<std::int64_t>(frames) * f.bps / 8) * f.nch;
  const std::size_t bytes = len > 0 ? static_cast<std::size_t>(2 * len) : 0;
  std::uint8_t* host = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  // The first half is the input, the second the room, which the resampler
  // may write; nothing beyond.
  FillInput(host, bytes / 2, kind, param, pattern);
  std::memset(host + bytes / 2, 0xA5, bytes - bytes / 2);
  const std::vector<std::uint8_t> before(host, host + bytes);

  const std::int32_t gateBefore = audio::gateState.load();
  const std::int32_t peakBefore = audio::peak.load();
  const std::int32_t stepBefore = audio::step.load();
  const int onsetsBefore = onsets;

  // The work buffer grows for every format before the format is looked at;
  // a failed allocation leaves none, and the block passes untouched.
  bool allocationFailed = false;
  if (len > books.capacity) {
    books.capacity = 0;
    if (books.failNext > 0) {
      --books.failNext;
      allocationFailed = true;
    } else {
      books.capacity = len;
    }
  }

  const std::int32_t n = audio::ModifySamples(nullptr, reinterpret_cast<std::int16_t*>(host),
                                              frames, f.bps, f.nch, 44100);

  const std::int32_t gateAfter = audio::gateState.load();
  const std::int32_t peakAfter = audio::peak.load();
  const bool resampled =
      f.bps == 16 && (f.nch == 1 || f.nch == 2) && frames >= 2 && !allocationFailed;

  if (peakAfter < 0 || peakAfter > 32768) Fail("peak out of range", frames, f.bps, f.nch, peakAfter, 32768);
  if (!resampled) {
    if (n != frames) Fail("pass-through count", frames, f.bps, f.nch, n, frames);
    if (bytes > 0 && std::memcmp(before.data(), host, bytes) != 0)
      Fail("pass-through block changed", frames, f.bps, f.nch, 0, 0);
    if (gateAfter != gateBefore || peakAfter != peakBefore || onsets != onsetsBefore)
      Fail("pass-through block moved the gate", frames, f.bps, f.nch, gateAfter, gateBefore);
  } else {
    const bool stepMoved = audio::step.load() != stepBefore;
    std::int64_t carryAfter = 0;
    const std::int64_t want =
        CountAtStep(frames, Served(stepBefore), books.carryPos, &carryAfter);
    const bool exact = !stepMoved && books.carryKnown;
    books.carryKnown = !stepMoved && (books.carryKnown || Served(stepBefore) == audio::kUnityStep);
    books.carryPos = carryAfter;
    const bool armedAfter = gateAfter == audio::GateArmed;
    if (armedAfter) {
      if (n != 1) Fail("armed block count", frames, f.bps, f.nch, n, 1);
    } else if (!exact) {
      if (n < frames / 2 || n > 2 * frames)
        Fail("count outside what the steps allow", frames, f.bps, f.nch, n, 2 * frames);
    } else if (n != want) {
      Fail("count at the step", frames, f.bps, f.nch, n, want);
    }
    if (n > 2 * frames) Fail("count above twice the frames", frames, f.bps, f.nch, n, 2 * frames);
    // The gate's moves: only Arm leaves the open state; an arming gate is
    // armed, with peak 0, at the end of the block and cannot have opened;
    // an armed gate opens only on sound, calling the handler once.
    const int calls = onsets - onsetsBefore;
    switch (gateBefore) {
      case audio::GateOpen:
        if (gateAfter != audio::GateOpen || calls != 0)
          Fail("open gate moved", frames, f.bps, f.nch, gateAfter, audio::GateOpen);
        break;
      case audio::GateArming:
        if (gateAfter != audio::GateArmed || peakAfter != 0 || calls != 0)
          Fail("arming gate not armed at the block end", frames, f.bps, f.nch, gateAfter,
               audio::GateArmed);
        break;
      case audio::GateArmed:
        if (gateAfter == audio::GateOpen) {
          if (calls != 1) Fail("onset handler calls", frames, f.bps, f.nch, calls, 1);
        } else if (gateAfter != audio::GateArmed || calls != 0) {
          Fail("armed gate moved", frames, f.bps, f.nch, gateAfter, audio::GateArmed);
        } else if (peakAfter > audio::kOnsetThreshold) {
          Fail("armed gate stayed shut above the threshold", frames, f.bps, f.nch, peakAfter,
               audio::kOnsetThreshold);
        }
        break;
      default:
        Fail("gate state", frames, f.bps, f.nch, gateBefore, 0);
    }
    // A block that began armed and stayed so, or began arming, is silence
    // in every frame it wrote.
    if ((gateBefore == audio::GateArmed && armedAfter) || gateBefore == audio::GateArming) {
      const auto* out = reinterpret_cast<const std::int16_t*>(host);
      const std::int64_t written = exact ? want : 1;
      for (std::int64_t s = 0; s < written * f.nch; ++s)
        if (out[s] != 0) Fail("gated block not silent", frames, f.bps, f.nch, out[s], 0);
    }
  }
  std::free(host);
}

// Back to a freshly loaded module: no buffer, every carried frame 0, fade
// pending, gate open, normal speed.
void FreshEngine() {
  audio::ReleaseForQuit();
  audio::gateState = audio::GateOpen;
  audio::peak = 0;
  audio::step = audio::kUnityStep;
  audio::SetOnsetHandler(nullptr);
  std::int16_t silence[8] = {};
  audio::ModifySamples(nullptr, silence, 2, 16, 2, 44100);
  audio::ReleaseForQuit();
  audio::ResetForInit();
  fake::Reset();
  books = Books{};
  onsets = 0;
  audio::SetOnsetHandler(&CountingOnset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FreshEngine();
  Reader in(data, size);
  while (!in.Empty()) {
    switch (in.U8() % 8) {
      case 0:
      case 1:
      case 2:
        // The host feeds blocks only between Init and Quit: a block after a
        // Quit comes after the next Init.
        if (books.quitSinceInit) {
          audio::ResetForInit();
          books.quitSinceInit = false;
          books.carryKnown = true;
          books.carryPos = 0;
        }
        RunBlock(in);
        break;
      case 3: audio::step = static_cast<std::int32_t>(audio::kMinStep + in.U16() % 24577); break;
      case 4: audio::step = static_cast<std::int32_t>(in.U32()); break;
      case 5: audio::Arm(); break;
      case 6:
        if (in.U8() % 2 == 0) {
          audio::ReleaseForQuit();
          books.capacity = 0;
          books.quitSinceInit = true;
        } else {
          if (!books.quitSinceInit) audio::ReleaseForQuit();
          audio::ResetForInit();
          books.capacity = 0;
          books.quitSinceInit = false;
          books.carryKnown = true;
          books.carryPos = 0;
        }
        break;
      default:
        switch (in.U8() % 3) {
          case 0:
            ++books.failNext;
            fake::FailAllocations(books.failNext);
            break;
          case 1: audio::SetOnsetHandler(&CountingOnset); break;
          default:
            books.handlerStep = static_cast<std::int32_t>(in.U32());
            audio::SetOnsetHandler(&SteppingOnset);
            break;
        }
        break;
    }
  }
  audio::ReleaseForQuit();
  if (fake::LiveAllocations() != 0) Fail("work buffer left allocated", 0, 0, 0, fake::LiveAllocations(), 0);
  return 0;
}
