// The vector read loops. Each makes a group of output frames at once where
// the scalar loop would make them one by one with nothing to tell them
// apart: the gate open, the fade-in over, one step for the whole group and
// every frame of the group inside the block. Anything else (a closed gate,
// the fade-in, a step that changes inside the group) goes to the scalar
// frame code, frame by frame, and a group is tried again after each such
// frame; the block's last frames, where no group fits, are all the scalar
// code's.
//
// Bit for bit the scalar arithmetic: each channel's two products are formed
// whole in 32 bits by a multiply-add of the (cur, next) pair with the
// (16384 - frac, frac) pair, and the low 14 bits of each product (from the
// low halves of the same products) are taken off before the shift, which
// makes the sum of the two shifted products exactly. The interpolation of
// two 16-bit samples stays within 16 bits, so the saturating pack to 16
// bits is the scalar path's truncation.
//
// The step is read once for every frame of a group, as the scalar loop
// reads it, before the group is made; when all the reads agree, the group
// is what the scalar loop makes with those reads. When they differ, the
// frame goes to the scalar code, which reads the step again.
//
// The meter keeps the largest and the smallest current sample in vectors
// and gives them to `peak` whenever the scalar code is to run (which may
// call the trigger test) and at the end of the block: with the gate open
// nothing on the playback thread reads the peak in between, the largest
// magnitude is the same either way, and the panel's level request sees it
// at most a block later.
#include <cstring>

#include "audio/resample_pass.h"

#if defined(__SSE2__) || defined(_M_X64)
#define VELORIANT_X86_VECTORS 1
#include <immintrin.h>
#endif

namespace audio {
namespace pass {

#if VELORIANT_X86_VECTORS

namespace {

constexpr int kGroup = 8;  // output frames per group

inline bool Served(std::int32_t s) {
  return static_cast<std::uint32_t>(s) - static_cast<std::uint32_t>(kMinStep) <=
         static_cast<std::uint32_t>(kMaxStep - kMinStep);
}

// Read the step once for each frame of a group. GroupStep: true, with the
// step in `s`, when all reads give the same served step. StepsAre: true
// when all give `s` (already known to be served); it stops at the first
// that differs, whose frame the scalar code makes, reading the step again.
inline bool StepsAre(std::int32_t s) {
#pragma GCC unroll 8
  for (int k = 0; k < kGroup; ++k)
    if (step.load(std::memory_order_relaxed) != s) return false;
  return true;
}
inline bool GroupStep(std::int32_t* s) {
  *s = step.load(std::memory_order_relaxed);
  if (!Served(*s)) return false;
#pragma GCC unroll 8
  for (int k = 1; k < kGroup; ++k)
    if (step.load(std::memory_order_relaxed) != *s) return false;
  return true;
}

// Whole frames from the read position's frame to the group's last frame's.
inline std::int32_t LastRel(const Pass& q, std::int32_t s) {
  return (q.frac + (kGroup - 1) * s) >> kFracBits;
}

// The least LastRel: at the smallest step from a whole frame.
constexpr std::int32_t kMinLastRel = ((kGroup - 1) * kMinStep) >> kFracBits;

// After a group: the position moved by 8 steps, 8 frames made.
inline void Advance(Pass& q, std::int32_t s, int channels) {
  const std::int32_t total = q.frac + kGroup * s;
  q.index += total >> kFracBits;
  q.frac = total & kFracMask;
  q.lastStep = s;
  q.count += kGroup;
  q.out += kGroup * channels;
}

// The metered extremes of the vectors, given to the shared peak.
inline void MeterExtremes(std::int32_t largest, std::int32_t smallest) {
  detail::MeterMagnitude(largest > -smallest ? largest : -smallest);
}

// The most whole frames from the read position's frame to a group's last
// frame's at step s, whatever the fraction.
inline std::int32_t MostLastRel(std::int32_t s) {
  return (kFracMask + (kGroup - 1) * s) >> kFracBits;
}

// The loop of every vector path. `Group` makes one group of frames where
// it Fits (all its frames and all it loads inside the block); Limit is the
// frame below which a group at the step fits from any fraction. Groups
// follow each other while the gate stays open and the step stays the same;
// any other frame is the scalar code's, and once no group fits any more
// the scalar code makes the rest of the block. The group keeps the
// meter's extremes until Flush.
template <class Group>
__attribute__((always_inline)) inline void VectorLoop(Pass& p, Group& g) {
  Pass q = p;
  while (q.index < q.numsamples && Group::MightFit(q)) {
    std::int32_t s;
    if ((Group::kChannels == 1 || q.fade >= kFadeFrames) && IsOpen() && GroupStep(&s)) {
      if (!g.Fits(q, s)) break;
      g.Prepare(s);
      const std::int32_t limit = Group::Limit(q.numsamples, s);
      do {
        g.Make(q);
        Advance(q, s, Group::kChannels);
      } while (q.index < limit && IsOpen() && StepsAre(s));
      continue;
    }
    g.Flush();
    if (Group::kChannels == 2)
      StereoFrame(q);
    else
      MonoFrame(q);
  }
  g.Flush();
  while (q.index < q.numsamples) {
    if (Group::kChannels == 2)
      StereoFrame(q);
    else
      MonoFrame(q);
  }
  p = q;
}

// ---- SSE2 -------------------------------------------------------------------

// Both channels' interpolation of two frames: `pairs` holds per frame the
// (cur, next) pairs of the left and the right channel, `weights` per frame
// twice the (16384 - frac, frac) pair; the result is the frames' four
// samples as 32-bit values.
inline __m128i InterpolateSse2(__m128i pairs, __m128i weights) {
  const __m128i lowBits = _mm_set1_epi16(kFracMask);
  const __m128i ones = _mm_set1_epi16(1);
  const __m128i sums = _mm_madd_epi16(pairs, weights);
  const __m128i dropped =
      _mm_madd_epi16(_mm_and_si128(_mm_mullo_epi16(pairs, weights), lowBits), ones);
  return _mm_srai_epi32(_mm_sub_epi32(sums, dropped), kFracBits);
}

// The weights of four frames at relative positions `rel` (Q14 values): per
// 32-bit lane 16384 - frac in the low half, frac in the high half.
inline __m128i WeightsSse2(__m128i rel) {
  const __m128i frac = _mm_and_si128(rel, _mm_set1_epi32(kFracMask));
  return _mm_or_si128(_mm_sub_epi32(_mm_set1_epi32(kUnityStep), frac), _mm_slli_epi32(frac, 16));
}

inline __m128i Load32(const std::int16_t* at) {
  std::int32_t v;
  std::memcpy(&v, at, sizeof v);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Load64(const std::int16_t* at) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at));
}

inline std::int32_t Largest16(__m128i v) {
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_max_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_max_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}
inline std::int32_t Smallest16(__m128i v) {
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0x4E));
  v = _mm_min_epi16(v, _mm_shuffle_epi32(v, 0xB1));
  v = _mm_min_epi16(v, _mm_shufflelo_epi16(v, 0xB1));
  return static_cast<std::int16_t>(_mm_cvtsi128_si32(v));
}

// The SSE2 groups' common part: the meter's extremes (from 0, which changes
// no magnitude: the peak is never below 0) and the group's offsets k × s.
struct GroupSse2 {
  __m128i largest = _mm_setzero_si128();
  __m128i smallest = _mm_setzero_si128();
  bool pending = false;
  std::int32_t s = 0;
  std::int32_t multiples[kGroup] = {};
  __m128i low = _mm_setzero_si128();   // k × s, k = 0..3
  __m128i high = _mm_setzero_si128();  // k = 4..7

  // Current samples in the high halves of the 32-bit lanes, 0 in the low.
  void Meter(__m128i samples) {
    largest = _mm_max_epi16(largest, samples);
    smallest = _mm_min_epi16(smallest, samples);
  }
  void Flush() {
    if (!pending) return;
    MeterExtremes(Largest16(largest), Smallest16(smallest));
    largest = smallest = _mm_setzero_si128();
    pending = false;
  }
  void Prepare(std::int32_t step) {
    pending = true;
    if (step == s) return;
    s = step;
    for (int k = 0; k < kGroup; ++k) multiples[k] = k * s;
    low = _mm_setr_epi32(0, s, 2 * s, 3 * s);
    high = _mm_add_epi32(low, _mm_set1_epi32(4 * s));
  }
  // Whether a group at the smallest step could fit; Fits: at step s.
  static bool MightFit(const Pass& q) { return q.index + kMinLastRel < q.numsamples; }
  static bool Fits(const Pass& q, std::int32_t s) { return q.index + LastRel(q, s) < q.numsamples; }
  static std::int32_t Limit(std::int32_t n, std::int32_t s) { return n - MostLastRel(s); }
};

// Stereo: per frame one 64-bit load of the cur and next frame.
struct StereoGroupSse2 : GroupSse2 {
  static constexpr int kChannels = 2;
  void Make(Pass& q) {
    const __m128i base = _mm_set1_epi32(q.frac);
    const __m128i weightsLow = WeightsSse2(_mm_add_epi32(base, low));
    const __m128i weightsHigh = WeightsSse2(_mm_add_epi32(base, high));
    const std::int16_t* const at = q.work + 2 * static_cast<std::ptrdiff_t>(q.index);
    // Frames k and k + 1, reordered to (curL, nextL, curR, nextR) each.
    auto pairs = [&](int k) {
      const std::int32_t a = (q.frac + multiples[k]) >> kFracBits;
      const std::int32_t b = (q.frac + multiples[k + 1]) >> kFracBits;
      const __m128i both = _mm_unpacklo_epi64(Load64(at + 2 * a), Load64(at + 2 * b));
      return _mm_shufflehi_epi16(_mm_shufflelo_epi16(both, 0xD8), 0xD8);
    };
    const __m128i p01 = pairs(0), p23 = pairs(2), p45 = pairs(4), p67 = pairs(6);
    Meter(_mm_slli_epi32(p01, 16));
    Meter(_mm_slli_epi32(p23, 16));
    Meter(_mm_slli_epi32(p45, 16));
    Meter(_mm_slli_epi32(p67, 16));
    const __m128i r01 = InterpolateSse2(p01, _mm_unpacklo_epi32(weightsLow, weightsLow));
    const __m128i r23 = InterpolateSse2(p23, _mm_unpackhi_epi32(weightsLow, weightsLow));
    const __m128i r45 = InterpolateSse2(p45, _mm_unpacklo_epi32(weightsHigh, weightsHigh));
    const __m128i r67 = InterpolateSse2(p67, _mm_unpackhi_epi32(weightsHigh, weightsHigh));
    __m128i* const out = reinterpret_cast<__m128i*>(q.out);
    _mm_storeu_si128(out, _mm_packs_epi32(r01, r23));
    _mm_storeu_si128(out + 1, _mm_packs_epi32(r45, r67));
  }
};

// Mono: per frame one 32-bit load of the (cur, next) pair.
struct MonoGroupSse2 : GroupSse2 {
  static constexpr int kChannels = 1;
  void Make(Pass& q) {
    const __m128i base = _mm_set1_epi32(q.frac);
    const std::int16_t* const at = q.work + q.index;
    auto pairs = [&](int k) {
      const __m128i a = Load32(at + ((q.frac + multiples[k]) >> kFracBits));
      const __m128i b = Load32(at + ((q.frac + multiples[k + 1]) >> kFracBits));
      const __m128i c = Load32(at + ((q.frac + multiples[k + 2]) >> kFracBits));
      const __m128i d = Load32(at + ((q.frac + multiples[k + 3]) >> kFracBits));
      return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
    };
    const __m128i p0 = pairs(0), p4 = pairs(4);
    Meter(_mm_slli_epi32(p0, 16));
    Meter(_mm_slli_epi32(p4, 16));
    const __m128i r0 = InterpolateSse2(p0, WeightsSse2(_mm_add_epi32(base, low)));
    const __m128i r4 = InterpolateSse2(p4, WeightsSse2(_mm_add_epi32(base, high)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q.out), _mm_packs_epi32(r0, r4));
  }
};

}  // namespace

void StereoSse2(Pass& p) {
  StereoGroupSse2 g;
  VectorLoop(p, g);
}

void MonoSse2(Pass& p) {
  MonoGroupSse2 g;
  VectorLoop(p, g);
}

// ---- AVX2 -------------------------------------------------------------------

#define VELORIANT_AVX2 __attribute__((target("avx2")))

namespace {

VELORIANT_AVX2 inline __m256i InterpolateAvx2(__m256i pairs, __m256i weights) {
  const __m256i lowBits = _mm256_set1_epi16(kFracMask);
  const __m256i ones = _mm256_set1_epi16(1);
  const __m256i sums = _mm256_madd_epi16(pairs, weights);
  const __m256i dropped =
      _mm256_madd_epi16(_mm256_and_si256(_mm256_mullo_epi16(pairs, weights), lowBits), ones);
  return _mm256_srai_epi32(_mm256_sub_epi32(sums, dropped), kFracBits);
}

VELORIANT_AVX2 inline __m256i WeightsAvx2(__m256i rel) {
  const __m256i frac = _mm256_and_si256(rel, _mm256_set1_epi32(kFracMask));
  return _mm256_or_si256(_mm256_sub_epi32(_mm256_set1_epi32(kUnityStep), frac),
                         _mm256_slli_epi32(frac, 16));
}

// Picks per 32-bit lane the value at `at` (0..15) of the 16 in first and
// second.
VELORIANT_AVX2 inline __m256i Pick16(__m256i first, __m256i second, __m256i at) {
  return _mm256_blendv_epi8(_mm256_permutevar8x32_epi32(first, at),
                            _mm256_permutevar8x32_epi32(second, at),
                            _mm256_cmpgt_epi32(at, _mm256_set1_epi32(7)));
}

// The AVX2 groups' common part, as GroupSse2's.
struct GroupAvx2 {
  __m256i largest, smallest, offsets;
  bool pending;
  std::int32_t s;
  VELORIANT_AVX2 void Start() {
    largest = smallest = offsets = _mm256_setzero_si256();
    pending = false;
    s = 0;
  }
  VELORIANT_AVX2 void Meter(__m256i samples) {
    largest = _mm256_max_epi16(largest, samples);
    smallest = _mm256_min_epi16(smallest, samples);
  }
  VELORIANT_AVX2 void Flush() {
    if (!pending) return;
    MeterExtremes(Largest16(_mm_max_epi16(_mm256_castsi256_si128(largest),
                                          _mm256_extracti128_si256(largest, 1))),
                  Smallest16(_mm_min_epi16(_mm256_castsi256_si128(smallest),
                                           _mm256_extracti128_si256(smallest, 1))));
    largest = smallest = _mm256_setzero_si256();
    pending = false;
  }
  VELORIANT_AVX2 void Prepare(std::int32_t step) {
    pending = true;
    if (step == s) return;
    s = step;
    offsets = _mm256_mullo_epi32(_mm256_set1_epi32(s), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  // The group's relative positions, Q14 from the read position's frame.
  VELORIANT_AVX2 __m256i Positions(const Pass& q) const {
    return _mm256_add_epi32(_mm256_set1_epi32(q.frac), offsets);
  }
};

// Stereo frames are 32 bits, so the group's cur and next frames are picked
// out of the (at most 16) frames it spans by 32-bit permutes; a group that
// spans fewer than 8 needs one load of 8 frames.
struct StereoGroupAvx2 : GroupAvx2 {
  static constexpr int kChannels = 2;
  static bool MightFit(const Pass& q) {
    return q.index + kMinLastRel < q.numsamples && q.index + 8 <= q.numsamples + 2;
  }
  static bool Fits(const Pass& q, std::int32_t s) {
    const std::int32_t last = LastRel(q, s);
    // Work frames 0..numsamples + 1 may be loaded.
    return q.index + last < q.numsamples && q.index + (last >= 7 ? 16 : 8) <= q.numsamples + 2;
  }
  static std::int32_t Limit(std::int32_t n, std::int32_t s) {
    const std::int32_t byFrames = n - MostLastRel(s);
    return byFrames < n - 14 ? byFrames : n - 14;
  }
  VELORIANT_AVX2 void Make(Pass& q) {
    const __m256i rel = Positions(q);
    const __m256i curAt = _mm256_srli_epi32(rel, kFracBits);
    const __m256i nextAt = _mm256_add_epi32(curAt, _mm256_set1_epi32(1));
    const __m256i* const at =
        reinterpret_cast<const __m256i*>(q.work + 2 * static_cast<std::ptrdiff_t>(q.index));
    const __m256i first = _mm256_loadu_si256(at);
    __m256i cur, next;
    if (((q.frac + (kGroup - 1) * s) >> kFracBits) >= 7) {
      const __m256i second = _mm256_loadu_si256(at + 1);
      cur = Pick16(first, second, curAt);
      next = Pick16(first, second, nextAt);
    } else {
      cur = _mm256_permutevar8x32_epi32(first, curAt);
      next = _mm256_permutevar8x32_epi32(first, nextAt);
    }
    Meter(cur);
    const __m256i weights = WeightsAvx2(rel);
    // Per 128-bit lane: frames 0, 1 (4, 5) in the low unpack, 2, 3 (6, 7)
    // in the high one; the lane-wise pack puts them back in order.
    const __m256i r0 = InterpolateAvx2(_mm256_unpacklo_epi16(cur, next),
                                       _mm256_unpacklo_epi32(weights, weights));
    const __m256i r1 = InterpolateAvx2(_mm256_unpackhi_epi16(cur, next),
                                       _mm256_unpackhi_epi32(weights, weights));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(q.out), _mm256_packs_epi32(r0, r1));
  }
};

// Mono: the (cur, next) pair of a frame at an even offset is a 32-bit lane
// of the samples from the read position's frame on, at an odd offset one of
// the samples one further on; the group spans at most 16 samples, so each
// parity is one load and one permute.
struct MonoGroupAvx2 : GroupAvx2 {
  static constexpr int kChannels = 1;
  static bool MightFit(const Pass& q) { return q.index + 17 <= q.numsamples + 2; }
  static bool Fits(const Pass& q, std::int32_t s) {
    // Work samples 0..numsamples + 1 may be loaded.
    return q.index + LastRel(q, s) < q.numsamples && q.index + 17 <= q.numsamples + 2;
  }
  static std::int32_t Limit(std::int32_t n, std::int32_t s) {
    const std::int32_t byFrames = n - MostLastRel(s);
    return byFrames < n - 15 ? byFrames : n - 15;
  }
  VELORIANT_AVX2 void Make(Pass& q) {
    const __m256i rel = Positions(q);
    const __m256i curAt = _mm256_srli_epi32(rel, kFracBits);
    const __m256i half = _mm256_srli_epi32(curAt, 1);
    const std::int16_t* const at = q.work + q.index;
    const __m256i even = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)), half);
    const __m256i odd = _mm256_permutevar8x32_epi32(
        _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 1)), half);
    const __m256i isOdd = _mm256_slli_epi32(curAt, 31);
    const __m256i pairs =
        _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(even), _mm256_castsi256_ps(odd),
                                             _mm256_castsi256_ps(isOdd)));
    Meter(_mm256_slli_epi32(pairs, 16));
    const __m256i r = InterpolateAvx2(pairs, WeightsAvx2(rel));
    // Lane-wise pack, then the two lanes' low halves together.
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(r, r), 0x08);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(q.out), _mm256_castsi256_si128(packed));
  }
};

}  // namespace

VELORIANT_AVX2 void StereoAvx2(Pass& p) {
  StereoGroupAvx2 g;
  g.Start();
  VectorLoop(p, g);
}

VELORIANT_AVX2 void MonoAvx2(Pass& p) {
  MonoGroupAvx2 g;
  g.Start();
  VectorLoop(p, g);
}

bool Avx2Available() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

#else  // no x86 vectors: the scalar loops serve

void StereoSse2(Pass& p) { StereoScalar(p); }
void MonoSse2(Pass& p) { MonoScalar(p); }
void StereoAvx2(Pass& p) { StereoScalar(p); }
void MonoAvx2(Pass& p) { MonoScalar(p); }
bool Avx2Available() { return false; }

#endif

}  // namespace pass
}  // namespace audio
