#include "blocks.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "host/dsp_records.h"
#include "validate.h"

namespace blocks {

std::atomic<long> beat{0};
std::atomic<bool> parked{false};

namespace {

// Block sizes a host hands over: nothing, fewer than two frames, the classic
// decoder sizes, and the sizes around the 131071-frame reach of a 32-bit Q14
// read position, beyond it too.
constexpr std::int32_t kSpecialFrames[] = {0, 1, 2, 3, 576, 1152, 4096, 131071, 131072, 200000};
constexpr std::int32_t kMaxFrames = 200000;
// Sample widths: the usual ones and odd ones no decoder produces.
constexpr std::int32_t kWidths[] = {8, 16, 24, 32, 0, 1, 7, 12, 15, 17, 31, 33};
constexpr int kWidthCount = sizeof kWidths / sizeof kWidths[0];
constexpr std::int32_t kMaxChannels = 8;
constexpr std::int64_t kMaxBlockBytes =
    (std::int64_t{kMaxFrames} * 33 / 8) * kMaxChannels;  // the widest block above
// The room the host leaves for a longer block is filled with this byte.
constexpr std::uint8_t kRoomByte = 0xA5;

enum Request { kRun, kPark, kExit };

DspModule* module = nullptr;
std::uint32_t seed = 0;
HANDLE thread = nullptr;
HANDLE parkedEvent = nullptr;
HANDLE resumeEvent = nullptr;
std::atomic<int> request{kRun};

// The host buffer: a committed region whose last page is inaccessible; each
// block is placed so that it ends exactly where that page begins.
std::uint8_t* region = nullptr;
std::uint8_t* guardPage = nullptr;
std::uint32_t pageSize = 4096;
std::vector<std::uint8_t> shadow;  // the block as handed in

CRITICAL_SECTION figuresLock;
Figures figures;
bool seen[kWidthCount][kMaxChannels + 1] = {};

char doing[160] = "starting";

std::int64_t BlockBytes(std::int32_t frames, std::int32_t bps, std::int32_t nch) {
  return (std::int64_t{frames} * bps / 8) * nch;
}

// Samples of one of the contents a track can hold, and some it should not.
void Fill16(std::int16_t* s, std::int64_t count, validate::Rng& rng) {
  const int kind = static_cast<int>(rng() % 7);
  const std::uint32_t period = 1 + rng() % 512;
  const std::int64_t onset = count > 0 ? static_cast<std::int64_t>(rng() % static_cast<std::uint32_t>(count)) : 0;
  for (std::int64_t i = 0; i < count; ++i) {
    std::int16_t v;
    switch (kind) {
      case 0: v = static_cast<std::int16_t>(rng()); break;                         // noise
      case 1: v = 0; break;                                                       // silence
      case 2: v = (i / period) % 2 ? 32767 : -32768; break;                       // full-scale square
      case 3: v = -32768; break;
      case 4: v = i >= onset ? static_cast<std::int16_t>(rng() % 20000 - 10000) : 0; break;  // a first sound
      case 5: v = (i % 4 == 0) ? 1000 : (i % 4 == 2) ? -1001 : 0; break;         // at the onset threshold
      default: v = static_cast<std::int16_t>((i * 97) % 65536 - 32768); break;    // sawtooth
    }
    s[i] = v;
  }
}

void FillBytes(std::uint8_t* p, std::int64_t count, validate::Rng& rng) {
  std::int64_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const std::uint32_t r = rng();
    std::memcpy(p + i, &r, 4);
  }
  for (; i < count; ++i) p[i] = static_cast<std::uint8_t>(rng());
}

void Record(std::int32_t frames, std::int32_t n, int widthIndex, std::int32_t nch, bool resampled,
            bool isShort) {
  EnterCriticalSection(&figuresLock);
  ++figures.blocks;
  figures.frames += frames;
  figures.framesOut += n;
  if (resampled) {
    ++figures.resampled;
    if (n == 1) ++figures.silentAnswers;
  } else if (isShort) {
    ++figures.short_;
  } else {
    ++figures.passedThrough;
  }
  if (frames > figures.largest) figures.largest = frames;
  if (nch >= 0 && nch <= kMaxChannels && !seen[widthIndex][nch]) {
    seen[widthIndex][nch] = true;
    ++figures.formats;
  }
  LeaveCriticalSection(&figuresLock);
}

void OneBlock(validate::Rng& rng, long index) {
  std::int32_t frames;
  const std::uint32_t pick = rng() % 100;
  if (pick < 40)
    frames = kSpecialFrames[rng() % 10];
  else if (pick < 95)
    frames = static_cast<std::int32_t>(rng() % 4097);
  else
    frames = static_cast<std::int32_t>(rng() % (kMaxFrames + 1));
  int widthIndex = 1;  // 16 bits
  std::int32_t nch;
  if (rng() % 10 < 6) {
    nch = 1 + static_cast<std::int32_t>(rng() % 2);
  } else {
    widthIndex = static_cast<int>(rng() % kWidthCount);
    nch = static_cast<std::int32_t>(rng() % (kMaxChannels + 1));
  }
  const std::int32_t bps = kWidths[widthIndex];
  const bool sixteen = bps == 16 && (nch == 1 || nch == 2);

  // The host's buffer has room for twice the frames; it ends at the guard.
  const std::int64_t len = BlockBytes(frames, bps, nch);
  const std::int64_t bytes = 2 * len;
  std::uint8_t* block = guardPage - bytes;
  if (sixteen)
    Fill16(reinterpret_cast<std::int16_t*>(block), len / 2, rng);
  else
    FillBytes(block, len, rng);
  std::memset(block + len, kRoomByte, static_cast<std::size_t>(bytes - len));
  const bool mustPass = !sixteen || frames < 2;
  if (mustPass) std::memcpy(shadow.data(), block, static_cast<std::size_t>(bytes));

  std::snprintf(doing, sizeof doing, "block %ld: %d frames, %d bits, %d channels", index, frames,
                bps, nch);
  const int n = module->ModifySamples(module, reinterpret_cast<short*>(block), frames, bps, nch,
                                      44100);

  if (mustPass) {
    if (n != frames)
      validate::Failure("%s: returned %d frames, not the %d it was given", doing, n, frames);
    if (std::memcmp(shadow.data(), block, static_cast<std::size_t>(bytes)) != 0)
      validate::Failure("%s: a block that passes through came back changed", doing);
  } else {
    // At most two source frames per output frame and at least half of one,
    // whatever the step does during the block, from a carried position of
    // less than two frames: from half the frames (rounded down) to twice
    // them, which the host's room holds; one frame while the gate is armed.
    const int fewest = frames / 2;
    const int most = 2 * frames;
    if (n != 1 && (n < fewest || n > most))
      validate::Failure("%s: returned %d frames, outside %d..%d (or 1 while armed)", doing, n,
                        fewest, most);
  }
  Record(frames, n, widthIndex, nch, !mustPass, sixteen && frames < 2);
}

DWORD WINAPI Main(LPVOID) {
  validate::Rng rng(seed);
  long index = 0;
  for (;;) {
    const int r = request.load();
    if (r == kExit) break;
    if (r == kPark) {
      std::snprintf(doing, sizeof doing, "parked");
      parked = true;
      SetEvent(parkedEvent);
      WaitForSingleObject(resumeEvent, INFINITE);
      parked = false;
      continue;
    }
    OneBlock(rng, index++);
    ++beat;
  }
  parked = true;
  return 0;
}

}  // namespace

bool Start(DspModule* m, std::uint32_t s) {
  module = m;
  seed = s;
  InitializeCriticalSection(&figuresLock);
  SYSTEM_INFO si;
  GetSystemInfo(&si);
  pageSize = si.dwPageSize;
  const std::size_t body = ((2 * kMaxBlockBytes + pageSize - 1) / pageSize) * pageSize;
  region = static_cast<std::uint8_t*>(
      VirtualAlloc(nullptr, body + pageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  if (region == nullptr) return false;
  guardPage = region + body;
  DWORD old;
  if (!VirtualProtect(guardPage, pageSize, PAGE_NOACCESS, &old)) return false;
  shadow.resize(static_cast<std::size_t>(2 * kMaxBlockBytes));
  parkedEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  resumeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
  thread = CreateThread(nullptr, 0, &Main, nullptr, 0, nullptr);
  return thread != nullptr;
}

void Park() {
  request = kPark;
  if (!validate::PumpUntil(parkedEvent, 60000))
    validate::Failure("the playback thread did not come back from its block within 60 s (%s)",
                      doing);
}

void Unpark() {
  request = kRun;
  SetEvent(resumeEvent);
}

void AwaitBlocks(long count, DWORD boundMs) {
  const long until = beat.load() + count;
  const DWORD start = GetTickCount();
  while (beat.load() < until && GetTickCount() - start < boundMs) validate::Pump(1);
}

void Stop() {
  request = kExit;
  SetEvent(resumeEvent);
  while (WaitForSingleObject(thread, 0) == WAIT_TIMEOUT) validate::Pump(5);
  CloseHandle(thread);
}

Figures Get() {
  EnterCriticalSection(&figuresLock);
  Figures f = figures;
  for (int w = 0; w < kWidthCount; ++w) {
    for (int c = 0; c <= kMaxChannels; ++c) {
      if (!seen[w][c]) continue;
      if (c > f.nchMax) f.nchMax = c;
    }
  }
  // The widths in ascending order.
  for (int bps = 0; bps <= 64; ++bps) {
    for (int w = 0; w < kWidthCount; ++w) {
      if (kWidths[w] != bps) continue;
      bool any = false;
      for (int c = 0; c <= kMaxChannels; ++c) any = any || seen[w][c];
      if (any) f.bpsSeen += (f.bpsSeen.empty() ? "" : " ") + std::to_string(bps);
    }
  }
  LeaveCriticalSection(&figuresLock);
  return f;
}

const char* Doing() { return doing; }

bool InGuard(std::uintptr_t address) {
  const auto g = reinterpret_cast<std::uintptr_t>(guardPage);
  return guardPage != nullptr && address >= g && address < g + pageSize;
}

}  // namespace blocks
