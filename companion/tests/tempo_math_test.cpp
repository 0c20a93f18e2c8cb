/*
 * Checks the tempo arithmetic against tables of inputs and expected results. Tempos are in BPM;
 * PlayingTempo takes speed as an integer offset, while DeckClock holds it as a plain factor. The
 * phase cases build two DeckClocks through Clock(), pass them to PhaseBetween with one common
 * tick, and expect the deck's lead over the master in beats and in ms. Inputs without an answer,
 * such as NaN or a zero beat period, have to be refused or handed back unchanged.
 */
#include "tempo_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vlink {
namespace {

TEST(TempoMath, PlayingTempoIsOwnTimesTheSpeed) {
  EXPECT_DOUBLE_EQ(PlayingTempo(120.0, 0), 120.0);
  // The speed counts hundredths of a percent: 500 is +5 %, so 120 * (1 + 500 / 10000) = 126.
  EXPECT_DOUBLE_EQ(PlayingTempo(120.0, 500), 126.0);
  EXPECT_DOUBLE_EQ(PlayingTempo(126.0, -476), 126.0 * 0.9524);
  EXPECT_DOUBLE_EQ(PlayingTempo(100.0, -5000), 50.0);
  EXPECT_DOUBLE_EQ(PlayingTempo(100.0, 9999), 199.99);
}

TEST(TempoMath, FoldTakesTheOctaveNearestTheReference) {
  // Nearness is a ratio, not a difference, so the turning point is a factor of sqrt(2). Below a
  // reference of 200 that is about 141.4: 145 stays, but 141 doubles, since 282 / 200 = 1.410 is
  // less than 200 / 141 = 1.418.
  struct Case {
    double bpm, reference, folded;
  } cases[] = {
      {120, 126, 120}, {63, 126, 126}, {252, 126, 126}, {480, 120, 120},
      {174, 87, 87},   {87, 174, 174},                    // an octave apart exactly
      {60, 170, 240},  {240, 85, 120},                    // 240 / 170 < 170 / 120
      {140, 100, 140}, {150, 100, 75},                    // either side of half an octave
      {145, 200, 145}, {141, 200, 282}, {135, 190, 135}, {130, 190, 260},
      {100, 0, 100},   {100, -5, 100},  {0, 120, 0},      // nothing to fold
  };
  for (const Case& c : cases)
    EXPECT_NEAR(FoldToOctave(c.bpm, c.reference), c.folded, 1e-9) << c.bpm << " near " << c.reference;
  // NaN fails every ordered comparison, so a check for reference <= 0 alone would let it through.
  double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FoldToOctave(100, nan), 100);
}

TEST(TempoMath, CodesAreRoundedHundredthsOfTempoTheCounterCanHold) {
  struct Case {
    double bpm;
    bool ok;
    std::uint32_t code;
  } cases[] = {
      {120.0, true, 12000},   {126.004, true, 12600}, {125.996, true, 12600}, {0.004, false, 0},
      {999.99, true, 99999},  {1000.0, false, 0},     {0.0, false, 0},        {-120, false, 0},
      {std::numeric_limits<double>::infinity(), false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a true return that leaves code unwritten fails.
    std::uint32_t code = 7;
    EXPECT_EQ(TempoCode(c.bpm, &code), c.ok) << c.bpm;
    if (c.ok) {
      EXPECT_EQ(code, c.code) << c.bpm;
    }
  }
}

DeckClock Clock(double outputMs, double firstBeat, double period, bool playing = false, double speed = 1.0,
                std::uint32_t tick = 0) {
  DeckClock c;
  c.playing = playing;
  c.outputMs = outputMs;
  c.readTick = tick;
  c.speed = speed;
  c.firstBeatMs = firstBeat;
  c.beatPeriodMs = period;
  return c;
}

TEST(TempoMath, PhaseBetweenTwoGridsInBeatsAndMs) {
  // Whole beats drop out and the rest is the shorter way round: 300 ms ahead of a 500 ms beat is
  // 0.6, reported as -0.4. Playing clocks first advance to now: in the wrapped case by 48 ms and
  // 16 ms, both reaching 10048.
  struct Case {
    const char* what;
    DeckClock master, deck;
    std::uint32_t now;
    double beats, ms;
  } cases[] = {
      {"in step", Clock(10000, 0, 500), Clock(20000, 0, 500), 0, 0, 0},
      {"the deck 100 ms ahead", Clock(10000, 0, 500), Clock(10100, 0, 500), 0, 0.2, 100},
      {"the deck 100 ms behind", Clock(10000, 0, 500), Clock(9900, 0, 500), 0, -0.2, -100},
      {"its grid starts later", Clock(10000, 0, 500), Clock(10100, 100, 500), 0, 0, 0},
      {"wraps past half a beat", Clock(10000, 0, 500), Clock(10300, 0, 500), 0, -0.4, -200},
      {"different tempos, matched speeds", Clock(10000, 0, 500, true, 1.0, 0),
       Clock(20 * 60000 / 126.0, 0, 60000 / 126.0, true, 120.0 / 126, 0), 0, 0, 0},
      // Read 40 ms apart while playing: carried to the same instant.
      {"readings apart in time", Clock(10000, 0, 500, true, 1.0, 1000), Clock(10060, 0, 500, true, 1.0, 1040),
       1100, 0.04, 20},
      // The master plays at +25 %: its beat lasts 400 ms of real time.
      {"ms at the master's playing beat", Clock(10000, 0, 500, false, 1.25), Clock(10100, 0, 500, false, 1.25),
       0, 0.2, 80},
      {"the tick wrapped between readings", Clock(10000, 0, 500, true, 1.0, 0xFFFFFFF0u),
       Clock(10032, 0, 500, true, 1.0, 0x10u), 0x20u, 0, 0},
  };
  for (const Case& c : cases) {
    Phase p = PhaseBetween(c.master, c.deck, c.now);
    ASSERT_TRUE(p.ok) << c.what;
    EXPECT_NEAR(p.beats, c.beats, 1e-9) << c.what;
    EXPECT_NEAR(p.ms, c.ms, 1e-6) << c.what;
  }
  // A zero period or speed leaves no beat length to divide by, even on stopped decks.
  EXPECT_FALSE(PhaseBetween(Clock(0, 0, 0), Clock(0, 0, 500), 0).ok) << "no grid";
  EXPECT_FALSE(PhaseBetween(Clock(0, 0, 500), Clock(0, 0, 500, false, 0), 0).ok) << "no speed";
}

}  // namespace
}  // namespace vlink
