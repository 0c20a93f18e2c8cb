#include "tempo/tap_tempo.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "pitch/pitch.h"
#include "redraw/redraw.h"

namespace tempo {
namespace {

// A gap longer than this ends a run; the tap after it starts the next one.
constexpr std::uint32_t kPauseMs = 3000;
// A run shows (and reports) its tempo from beat 11 on: by then the history
// holds only this run's entries, none of them from its first, rough beats.
constexpr std::int32_t kShownFromBeat = 11;
constexpr std::int32_t kHistoryMask = 7;
constexpr double kMsPerMinute = 60000.0;
// The companion's tempo codes are tempo x 100; the scale is the float 0.01
// (0.0099999998), so that a code of tempo x 100 - 1 shows one less.
constexpr float kCodeScale = 0.01f;
constexpr char kNoTempoText[] = "BPM";

TapTempo counters[2];

// Truncation toward zero that is defined for every double: a value that is
// not a number reads as 0, one beyond the 32-bit range saturates.
std::int32_t TruncToInt32(double v) {
  if (!std::isfinite(v)) return 0;
  constexpr double lo = std::numeric_limits<std::int32_t>::min();
  constexpr double hi = std::numeric_limits<std::int32_t>::max();
  if (v < lo) v = lo;
  if (v > hi) v = hi;
  return static_cast<std::int32_t>(v);
}

void ShowNumber(TapTempo& t, double tempo) {
  std::snprintf(t.text, sizeof t.text, "%03i", static_cast<int>(TruncToInt32(tempo)));
}

void ShowNoTempo(TapTempo& t) {
  std::snprintf(t.text, sizeof t.text, "%s", kNoTempoText);
}

}  // namespace

void TapTempo::Tap(std::uint32_t now) {
  if (restart == 1) {
    // Beat 0 of a new run.
    firstTap = now;
    lastTap = now;
    restart = 0;
    ShowNoTempo(*this);
    return;
  }
  if (now - lastTap > kPauseMs) {
    // This tap only ends the old run; `value` and `lastTap` stay until the
    // next run reaches its beat 1. The button shows "BPM" at once.
    count = 0;
    restart = 1;
    ShowNoTempo(*this);
    redraw::Request(redraw::Readout);
    return;
  }
  count += 1;
  lastTap = now;
  // Each entry is the mean tempo of the whole run so far; `value` the mean
  // of the last eight entries, summed in index order.
  const double elapsed = static_cast<double>(now - firstTap);
  history[historyIndex] = static_cast<float>(kMsPerMinute / (elapsed / count));
  historyIndex = (historyIndex + 1) & kHistoryMask;
  double sum = 0.0;
  for (float h : history) sum += h;
  value = static_cast<float>(sum * 0.125);
  if (count >= kShownFromBeat) {
    ready = 1;
    ShowNumber(*this, value);
  } else {
    ShowNoTempo(*this);
  }
  redraw::Request(redraw::Readout);
}

void TapTempo::SetFromCompanion(std::uint32_t wParam) {
  // wParam + 1 in 32 bits: a code with all bits set wraps to 0.
  const std::uint32_t code = wParam + 1u;
  const double p = static_cast<double>(code) * static_cast<double>(kCodeScale);
  value = static_cast<float>(p);
  // The text from the unrounded product, not from `value`.
  ShowNumber(*this, p);
}

TapTempo& Counter(int deck) { return counters[deck == 1 ? 0 : 1]; }

std::int32_t MatchPitch(float value1, float value2) {
  const double ratio = static_cast<double>(value1) / static_cast<double>(value2);
  constexpr double scale = pitch::kPitchScale;
  return TruncToInt32(ratio * scale - scale);
}

void MatchTempo() {
  pitch::SetFromMatch(MatchPitch(Counter(1).value, Counter(2).value));
}

void ResetForTests() {
  counters[0] = TapTempo{};
  counters[1] = TapTempo{};
}

}  // namespace tempo
