// The tempo arithmetic of the companion's answers and meters: a deck's
// playing tempo, folding a tempo into the octave of another, the link's
// tempo codes, and the beat phase between two decks.
// [any thread] Pure functions.
#pragma once

#include <cstdint>

namespace vlink {

// own × (1 + pitch / 10000): the pitch in hundredths of a per cent of speed.
double PlayingTempo(double ownBpm, std::int32_t pitch);
// The speed factor of a pitch.
double SpeedOf(std::int32_t pitch);

// `bpm` times or divided by 2 as often as brings it nearest `reference` on
// a log scale (a tie keeps the lower octave); unchanged when either is not
// a positive finite tempo.
double FoldToOctave(double bpm, double reference);

// round(bpm × 100) for MSG_LINK_SET_BPM1 / MSG_LINK_SET_BPM2; false (and
// nothing to send) for a tempo that is not positive, not finite or too
// large for the panel's counter (which shows three digits).
bool TempoCode(double bpm, std::uint32_t* code);
// Above this a tempo is not one a counter can show.
constexpr double kMaxCodeBpm = 999.99;

// One deck's clock as last read from its host, with its beat grid.
struct DeckClock {
  bool playing = false;
  double outputMs = 0;       // the host's output time when read
  std::uint32_t readTick = 0;
  double speed = 1.0;        // track ms per real ms
  double firstBeatMs = 0;    // the analysed grid, in track ms
  double beatPeriodMs = 0;
};

struct Phase {
  bool ok = false;
  double beats = 0;  // -0.5..0.5: > 0 when the deck's beats come before the master's
  double ms = 0;     // the same in real milliseconds, at the master's playing beat
};

// How far apart the two decks' beats are at tick `now`: each position
// carried from its reading to `now` at its speed while playing.
Phase PhaseBetween(const DeckClock& master, const DeckClock& deck, std::uint32_t now);

}  // namespace vlink
