#include "pitch/pitch.h"

#include <atomic>
#include <cstdio>

#include "audio/resampler.h"
#include "platform/threads.h"
#include "redraw/redraw.h"

namespace pitch {
namespace {

// Fine steps and bends scale the distance from -18.00 %, so that the buttons
// act in proportion to the speed, and in reverse below -18.00 %.
constexpr double kScalePivot = 1800.0;

// step = 2^29 / (2^15 * 10000 / (pitch + 10000)): Q14 of the speed factor,
// through a truncated intermediate. Both divisions are 32-bit and truncate,
// which gives the deck's own step values (1000 -> 18022, 9999 -> 32768).
constexpr std::int32_t kStepNumerator = 536870912;
constexpr std::int32_t kStepDivisor = 327680000;

// The pitch "shown" before the first tick. The pitch starts at 0, so the
// first tick formats the readout; should a fine press have set -1 before
// that tick, the still empty text gets it formatted all the same.
constexpr std::int32_t kNothingShown = -1;

constexpr std::size_t kPitchTextSize = 256;

struct State {
  std::int32_t basePitch = 0;
  std::int32_t effectivePitch = 0;
  std::int32_t knobY = kKnobTopCentre;
  std::int32_t knobTop = kKnobTopCentre;
  std::int32_t grabOffset = 4;  // about the knob's middle row, until a grab
  float returnFactor = kNoReturn;
  std::int32_t tickCount = 0;
  std::int32_t shownPitch = kNothingShown;
  char pitchText[kPitchTextSize] = "";
};

State s;

std::int32_t ClampPitch(std::int64_t p) {
  return p < kMinPitch ? kMinPitch : p > kMaxPitch ? kMaxPitch
                                                   : static_cast<std::int32_t>(p);
}

// A fine step or bend of `pitch` by `k`: truncated toward zero, as the deck
// always has. Clamped while still a double, so that a step past either end
// stays playable and the conversion is always defined; clamping before or
// after the truncation gives the same integer, the bounds being whole.
std::int32_t Scaled(std::int32_t pitch, double k) {
  double v = (pitch + kScalePivot) * k - kScalePivot;
  if (v < kMinPitch) v = kMinPitch;
  if (v > kMaxPitch) v = kMaxPitch;
  return static_cast<std::int32_t>(v);
}

// The knob position for a pitch: the division truncates toward zero.
std::int32_t KnobYFor(std::int32_t pitch) {
  return kKnobTopCentre - pitch / kPitchPerPixel;
}

// Only called with a pitch within the range, so neither division can fail:
// the step is then 8192..32768.
std::int32_t StepFor(std::int32_t pitch) {
  return kStepNumerator / (kStepDivisor / (pitch + kPitchScale));
}

}  // namespace

void SetFromKnob(std::int32_t y) {
  s.knobY = y;
  // Widened: a requested edge far beyond the track must not overflow.
  s.basePitch = ClampPitch(std::int64_t{kPitchPerPixel} *
                           (std::int64_t{kKnobTopCentre} - y));
  s.effectivePitch = s.basePitch;
  s.returnFactor = kNoReturn;
}

void FineAdjust(double k) {
  s.basePitch = Scaled(s.basePitch, k);
  s.effectivePitch = s.basePitch;
  s.knobY = KnobYFor(s.basePitch);
  redraw::Request(redraw::SliderStrip);
  s.returnFactor = kNoReturn;
}

void Reset() {
  s.basePitch = 0;
  s.effectivePitch = 0;
  s.knobY = kKnobTopCentre;
  redraw::Request(redraw::SliderStrip);
  s.returnFactor = kNoReturn;
}

void SetFromMatch(std::int32_t value) {
  s.basePitch = ClampPitch(value);
  s.knobY = KnobYFor(s.basePitch);
  redraw::Request(redraw::SliderStrip);
}

// A glide button tells whether its own glide runs from the factor's value,
// compared in double precision against a window around the float it holds;
// anything else (no glide, or the other glide) starts its own.
void ToggleSlowReturn() {
  const double f = s.returnFactor;
  s.returnFactor = (f > 0.99989 && f < 0.99999) ? kNoReturn : kSlowReturn;
}

void ToggleFastReturn() {
  const double f = s.returnFactor;
  s.returnFactor = (f > 0.96 && f < 0.98) ? kNoReturn : kFastReturn;
}

void Tick(const HeldBends& held) {
  platform::CheckThread(platform::Thread::Panel);
  // Counted in unsigned arithmetic: the count may wrap after years of ticks
  // without undefined behaviour, and its parity survives the wrap.
  const std::uint32_t tick = static_cast<std::uint32_t>(s.tickCount) + 1u;
  s.tickCount = static_cast<std::int32_t>(tick);

  // A glide acts every second tick (every 50 ms). It moves the pitch toward
  // zero, so it never leaves the range.
  if (s.returnFactor != kNoReturn && (tick & 1u) == 0) {
    s.basePitch = static_cast<std::int32_t>(
        s.basePitch * static_cast<double>(s.returnFactor));
    s.knobY = KnobYFor(s.basePitch);
    redraw::Request(redraw::SliderStrip);
    if (s.basePitch == 0) s.returnFactor = kNoReturn;
  }

  // A bend lasts exactly as long as its button is held; the last one held in
  // this order wins. Scaled keeps a bend from the edge of the range playable,
  // so the readout shows the pitch the step plays.
  s.effectivePitch = s.basePitch;
  if (held.minus) s.effectivePitch = Scaled(s.basePitch, kBendDown);
  if (held.plus) s.effectivePitch = Scaled(s.basePitch, kBendUp);
  if (held.minusMinus) s.effectivePitch = Scaled(s.basePitch, kBendDownLarge);
  if (held.plusPlus) s.effectivePitch = Scaled(s.basePitch, kBendUpLarge);

  if (s.effectivePitch != s.shownPitch || s.pitchText[0] == '\0') {
    s.shownPitch = s.effectivePitch;
    std::snprintf(s.pitchText, sizeof s.pitchText, "%2.2f%%     ",
                  s.effectivePitch * 0.01);
    redraw::Request(redraw::Readout);
  }

  audio::step.store(StepFor(s.effectivePitch), std::memory_order_relaxed);
}

std::int32_t EffectivePitch() { return s.effectivePitch; }
std::int32_t BasePitch() { return s.basePitch; }
const char* PitchText() { return s.pitchText; }
std::int32_t KnobY() { return s.knobY; }
std::int32_t KnobTop() { return s.knobTop; }
float ReturnFactor() { return s.returnFactor; }
void SetKnobTop(std::int32_t top) { s.knobTop = top; }
std::int32_t GrabOffset() { return s.grabOffset; }
void SetGrabOffset(std::int32_t offset) { s.grabOffset = offset; }

void ResetForTests() { s = State{}; }

}  // namespace pitch
