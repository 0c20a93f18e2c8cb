// Tap tempo counters and the tempo match. Two counters measure beats per
// minute from clicks on the panel's BPM buttons: counter 1 holds the tempo to
// match, counter 2 this track's own tempo (tapped only at normal speed). The
// match sets the pitch so that the track plays at counter 1's tempo. Either
// value may also come from the companion program.
//
// Every operation runs on the panel thread: the clicks, the companion's
// messages (sent to the panel window) and the panel timer. The counters live
// as long as the module.
#pragma once

#include <cstdint>

namespace tempo {

// Beats per minute from taps. Times are readings of the platform's
// millisecond tick counter, compared by unsigned subtraction, so a wrap of
// the counter does no harm.
struct TapTempo {
  std::int32_t count = 0;     // beats of the current run; its first tap is beat 0
  std::int32_t restart = 0;   // 1: the next tap begins a new run
  std::uint32_t lastTap = 0;  // tick of the run's latest tap
  std::uint32_t firstTap = 0; // tick of the run's beat 0
  // The last eight running tempos, a ring; not cleared at a new run, so from
  // the eighth beat of a run on it holds only that run's entries.
  float history[8] = {};
  std::int32_t historyIndex = 0;
  float value = 0.0f;         // the tempo, BPM
  char text[256] = "BPM";     // what the button shows, 3 characters wide
  std::int32_t ready = 0;     // 1 once a tapped value is good enough to report

  // [panel thread] A plain click on the counter's button at tick `now`.
  // Asks for a redraw of the readout area, whose full repaint of the panel
  // also brings the button's new text to the screen.
  void Tap(std::uint32_t now);

  // [panel thread] A tempo code (tempo x 100) from the companion. Leaves the
  // run, the history and `ready` alone.
  void SetFromCompanion(std::uint32_t wParam);

  float Value() const { return value; }
  const char* Text() const { return text; }
  bool IsReady() const { return ready != 0; }
  // [panel thread] The timer's report of a ready counter is done (or dropped).
  void ClearReady() { ready = 0; }
  std::uint32_t LastTap() const { return lastTap; }
};

// The counter of a deck: 1 is counter 1; any other number names counter 2,
// as the companion's deck numbers do.
TapTempo& Counter(int deck);

// The pitch that plays counter 2's tempo at counter 1's, truncated toward
// zero; 0 when that is not a number (counter 2 at 0.0), and a finite result
// beyond the 32-bit range saturated. Not yet clamped to the pitch range.
std::int32_t MatchPitch(float value1, float value2);

// [panel thread] The match button: MatchPitch of the two counters into the
// pitch state's SetFromMatch, which clamps it and moves the knob. What plays
// follows at the next tick; a running glide goes on from the matched pitch.
void MatchTempo();

// Tests only: both counters back to their state at load.
void ResetForTests();

}  // namespace tempo
