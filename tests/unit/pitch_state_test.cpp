/*
 * Drives the pitch state through knob moves, fine presses, matches, glides and held bends, and
 * checks the base pitch, what plays, the knob position, the audio step, the readout and the redraw
 * requests. Pitch is counted in hundredths of a percent, so 1000 is +10.00%, and runs from -5000
 * to 9999. A control changes the base pitch; a tick then applies a running glide, adds the held
 * bend, and brings the step and the readout up to date. This state is global and outlives a test,
 * so the fixture resets it and drains pending redraw flags first. Cases inside one test share it,
 * and many rely on what the case before left.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "audio/resampler.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"

namespace {

using pitch::HeldBends;

class PitchState : public ::testing::Test {
 protected:
  void SetUp() override {
    pitch::ResetForTests();
    // Take returns the pending redraw flags and clears them, so a test that compares flags exactly
    // must drain them just before the action it measures.
    redraw::Take();
  }
  static void Tick(HeldBends held = {}) { pitch::Tick(held); }
  static std::int32_t Step() { return audio::step.load(); }
  // What the painter draws of the readout: its first 6 characters.
  static std::string Shown() { return std::string(pitch::PitchText()).substr(0, 6); }
};

// The step is 16384 at normal speed and scales with the pitch, rounded to nearest: 1000 gives
// 16384 * 1.1 = 18022.4, so 18022, and 1 gives 16385.6, so 16386. The top end is the exception:
// 9999 would compute to 32766 but is expected to be exactly double speed, 32768.
TEST_F(PitchState, StepAndReadoutOfWhatPlays) {
  struct Case {
    std::int32_t pitch;
    std::int32_t step;
    const char* shown;
  };
  const Case cases[] = {
      {-5000, 8192, "-50.00"}, {-1110, 14565, "-11.10"}, {-108, 16207, "-1.08%"},
      {0, 16384, "0.00% "},    {1, 16386, "0.01% "},     {1000, 18022, "10.00%"},
      {1080, 18153, "10.80%"}, {9999, 32768, "99.99%"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    pitch::SetFromMatch(c.pitch);
    Tick();
    EXPECT_EQ(pitch::EffectivePitch(), c.pitch);
    EXPECT_EQ(Step(), c.step);
    EXPECT_EQ(Shown(), c.shown);
  }
  // Relies on the last case being 9999. The full text carries trailing blanks beyond the six drawn
  // characters, which is also why "0.00% " shows a blank and "-50.00" loses its percent sign.
  EXPECT_STREQ(pitch::PitchText(), "99.99%     ");
}

TEST_F(PitchState, ReadoutIsEmptyUntilTheFirstTickAndRedrawnOnlyOnChange) {
  EXPECT_STREQ(pitch::PitchText(), "");
  Tick();
  EXPECT_STREQ(pitch::PitchText(), "0.00%     ");
  EXPECT_EQ(redraw::Take(), redraw::Readout);
  EXPECT_EQ(Step(), audio::kUnityStep);
  Tick();
  EXPECT_EQ(redraw::Take(), 0u);
  // The match itself asks for the slider strip, so that flag is drained before the tick; what
  // remains must be the readout alone.
  pitch::SetFromMatch(-1110);
  redraw::Take();
  Tick();
  EXPECT_EQ(Shown(), "-11.10");
  EXPECT_EQ(redraw::Take(), redraw::Readout);
}

// Pitch -1 equals the "nothing shown yet" mark; a fine press before the
// first tick must still get a readout.
TEST_F(PitchState, FinePressBeforeTheFirstTickIsShown) {
  pitch::FineAdjust(pitch::kFineDown);
  ASSERT_EQ(pitch::BasePitch(), -1);
  Tick();
  EXPECT_EQ(Shown(), "-0.01%");
  EXPECT_EQ(Step(), 16382);
}

// Each pixel is worth 30 units around the centre at 58: y = 22 gives (58 - 22) * 30 = 1080. A
// position off the track still sets a pitch, limited to the range, and KnobY keeps the raw request
// while DrawnKnobTop limits it to 22..95. The INT32 extremes check that the subtraction and the
// multiplication do not overflow.
TEST_F(PitchState, KnobSetsThePitchWithinTheRange) {
  struct Case {
    std::int32_t y;
    std::int32_t pitch;
    std::int32_t drawnAt;
  };
  const Case cases[] = {
      {58, 0, 58},       {22, 1080, 22},     {95, -1110, 95},    {25, 990, 25},
      {-300, 9999, 22},  {400, -5000, 95},   {INT32_MIN, 9999, 22},
      {INT32_MAX, -5000, 95},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    // Starts a glide so that the knob has one to cancel. This is a toggle, so it works in each
    // round only because the previous SetFromKnob left the glide off.
    pitch::ToggleSlowReturn();
    pitch::SetFromKnob(c.y);
    EXPECT_EQ(pitch::BasePitch(), c.pitch);
    EXPECT_EQ(pitch::EffectivePitch(), c.pitch);
    EXPECT_EQ(pitch::KnobY(), c.y);
    EXPECT_EQ(pitch::DrawnKnobTop(pitch::KnobY()), c.drawnAt);
    EXPECT_EQ(pitch::ReturnFactor(), pitch::kNoReturn);
  }
  pitch::SetFromKnob(22);
  Tick();
  EXPECT_EQ(Shown(), "10.80%");
  EXPECT_EQ(Step(), 18153);
}

// A press moves the pitch in proportion to its distance from -1800, and the result is truncated
// toward zero. For the large buttons that is about 1/200: 1800 / 200 = 9 from 0, and 3200 / 200 =
// 16 from -5000. Below -1800 the distance is negative, so the buttons work in reverse there.
TEST_F(PitchState, FineAdjustSequences) {
  struct Case {
    const char* name;
    std::int32_t start;
    double k;
    std::vector<std::int32_t> after;  // the pitch after each press
  };
  const Case cases[] = {
      {"> from 0", 0, pitch::kFineUp, {1, 2, 3}},
      {"< from 3", 3, pitch::kFineDown, {1, 0}},
      {"<< from 0", 0, pitch::kFineDownLarge, {-9}},
      {">> from 0", 0, pitch::kFineUpLarge, {9}},
      {"< at the bottom of the track", -1110, pitch::kFineDown, {-1110}},
      {"<< at the bottom of the track", -1110, pitch::kFineDownLarge, {-1113}},
      {"<< below -1800 raises", -5000, pitch::kFineDownLarge, {-4984}},
      {">> at the top end", 9999, pitch::kFineUpLarge, {9999}},
      {"> past the top", 9990, pitch::kFineUp, {9999, 9999}},
      {">> below -1800 lowers, to the bottom end", -4990, pitch::kFineUpLarge, {-5000, -5000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pitch::SetFromMatch(c.start);
    for (std::int32_t expected : c.after) {
      pitch::ToggleFastReturn();
      redraw::Take();
      pitch::FineAdjust(c.k);
      EXPECT_EQ(pitch::BasePitch(), expected);
      EXPECT_EQ(pitch::EffectivePitch(), expected);
      // The division truncates toward zero, so -9 leaves the knob at 58. The position is not held
      // to the track: 9999 gives 58 - 333 = -275.
      EXPECT_EQ(pitch::KnobY(), 58 - expected / 30);
      EXPECT_EQ(pitch::ReturnFactor(), pitch::kNoReturn);
      // The strip is requested and the glide cancelled even when the press leaves the pitch
      // unchanged, as at -1110 or 9999.
      EXPECT_EQ(redraw::Take(), redraw::SliderStrip);
    }
  }
}

// Truncation toward zero: each button has a range of negative pitches where a
// press moves the pitch by less than 1 and so leaves it where it is.
TEST_F(PitchState, FinePressesWithoutEffect) {
  struct Case {
    const char* name;
    double k;
    std::int32_t lowest, highest;  // the range left unchanged
  };
  const Case cases[] = {
      {"<", pitch::kFineDown, -1800, -801},
      {">", pitch::kFineUp, -2798, -1800},
      {"<<", pitch::kFineDownLarge, -1800, -1601},
      {">>", pitch::kFineUpLarge, -1998, -1800},
  };
  auto press = [](std::int32_t from, double k) {
    pitch::SetFromMatch(from);
    pitch::FineAdjust(k);
    return pitch::BasePitch();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(press(c.lowest, c.k), c.lowest);
    EXPECT_EQ(press(c.highest, c.k), c.highest);
    // The neighbours just outside the range must move, which pins both ends exactly and not merely
    // two points inside it.
    EXPECT_NE(press(c.lowest - 1, c.k), c.lowest - 1);
    EXPECT_NE(press(c.highest + 1, c.k), c.highest + 1);
  }
}

// Many presses in one direction end at the edge of the range, where the knob,
// the readout and the step all show the same pitch.
TEST_F(PitchState, RepeatedFinePressesStopAtTheEdges) {
  struct Case {
    double k;
    std::int32_t start, edge, step, knobY;
    const char* shown;
  };
  // The negative starts lie below the range where an up press has no effect (-2798..-1800 for ">",
  // -1998..-1800 for ">>"). From -2900 each press therefore lowers the pitch until -5000; a start
  // of -2500 would never move.
  const Case cases[] = {
      {pitch::kFineUpLarge, 0, 9999, 32768, 58 - 333, "99.99%"},
      {pitch::kFineUpLarge, -3000, -5000, 8192, 58 + 166, "-50.00"},
      {pitch::kFineUp, -2900, -5000, 8192, 58 + 166, "-50.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    pitch::SetFromMatch(c.start);
    for (int i = 0; i < 5000; ++i) pitch::FineAdjust(c.k);
    Tick();
    EXPECT_EQ(pitch::BasePitch(), c.edge);
    EXPECT_EQ(pitch::EffectivePitch(), c.edge);
    EXPECT_EQ(pitch::KnobY(), c.knobY);
    EXPECT_EQ(Step(), c.step);
    EXPECT_EQ(Shown(), c.shown);
  }
}

TEST_F(PitchState, ResetReturnsToNormalSpeed) {
  pitch::SetFromKnob(30);
  pitch::ToggleSlowReturn();
  redraw::Take();
  pitch::Reset();
  EXPECT_EQ(pitch::BasePitch(), 0);
  EXPECT_EQ(pitch::EffectivePitch(), 0);
  EXPECT_EQ(pitch::KnobY(), 58);
  EXPECT_EQ(pitch::ReturnFactor(), pitch::kNoReturn);
  EXPECT_EQ(redraw::Take(), redraw::SliderStrip);
}

// Unlike the knob and the fine buttons, a match leaves what plays alone until the next tick and
// lets a running glide go on.
TEST_F(PitchState, MatchMovesTheKnobAndWhatPlaysFollowsAtTheTick) {
  pitch::SetFromKnob(58);
  Tick();
  pitch::ToggleFastReturn();
  redraw::Take();
  pitch::SetFromMatch(666);
  EXPECT_EQ(pitch::BasePitch(), 666);
  // 666 / 30 truncates to 22, so the knob sits at 58 - 22 = 36. A knob drag to 36 would give 660,
  // so the pitch cannot be recovered from the position.
  EXPECT_EQ(pitch::KnobY(), 36);
  EXPECT_EQ(pitch::EffectivePitch(), 0);
  EXPECT_EQ(pitch::ReturnFactor(), pitch::kFastReturn);
  EXPECT_EQ(redraw::Take(), redraw::SliderStrip);
  pitch::SetFromMatch(INT32_MIN);
  EXPECT_EQ(pitch::BasePitch(), -5000);
  pitch::SetFromMatch(INT32_MAX);
  EXPECT_EQ(pitch::BasePitch(), 9999);
}

TEST_F(PitchState, GlideToggles) {
  using Op = void (*)();
  const Op slow = pitch::ToggleSlowReturn, fast = pitch::ToggleFastReturn;
  struct Case {
    const char* name;
    std::vector<Op> presses;
    float factor;
  };
  const Case cases[] = {
      {"slow", {slow}, pitch::kSlowReturn},
      {"slow twice", {slow, slow}, pitch::kNoReturn},
      {"fast", {fast}, pitch::kFastReturn},
      {"fast twice", {fast, fast}, pitch::kNoReturn},
      {"slow replaced by fast", {slow, fast}, pitch::kFastReturn},
      {"fast replaced by slow", {fast, slow}, pitch::kSlowReturn},
      {"slow, slow, slow", {slow, slow, slow}, pitch::kSlowReturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Switches off the glide left by the case before; without it the first toggle could turn a
    // glide off instead of on.
    pitch::Reset();
    for (Op op : c.presses) op();
    EXPECT_EQ(pitch::ReturnFactor(), c.factor);
  }
  // The glide values are the 32-bit floats, not the decimal fractions.
  EXPECT_EQ(static_cast<double>(pitch::kSlowReturn), 0.99989998340606689453125);
  EXPECT_EQ(static_cast<double>(pitch::kFastReturn), 0.9700000286102294921875);
}

TEST_F(PitchState, FastGlidePressedTwiceWithinATickChangesNothing) {
  pitch::SetFromMatch(500);
  Tick();
  pitch::ToggleFastReturn();
  pitch::ToggleFastReturn();
  Tick();
  Tick();
  EXPECT_EQ(pitch::BasePitch(), 500);
  EXPECT_EQ(pitch::ReturnFactor(), pitch::kNoReturn);
}

// The slow glide multiplies by the float 0.99989998..., so 9999 loses 2 at
// the first application (a double 0.9999 would give 9998), then 1 each time.
// It acts on even ticks only and redraws the strip when it does.
TEST_F(PitchState, SlowGlideFromTheTop) {
  pitch::SetFromMatch(9999);
  pitch::ToggleSlowReturn();
  redraw::Take();
  // The first entry is unchanged because the fixture's reset makes the first tick an odd one,
  // where the glide rests.
  const std::int32_t expected[] = {9999, 9997, 9997, 9996, 9996, 9995, 9995, 9994};
  for (std::int32_t e : expected) {
    const std::int32_t before = pitch::BasePitch();
    Tick();
    EXPECT_EQ(pitch::BasePitch(), e);
    EXPECT_EQ(pitch::EffectivePitch(), e);
    EXPECT_EQ(pitch::KnobY(), 58 - e / 30);
    const bool moved = e != before;
    EXPECT_EQ((redraw::Take() & redraw::SliderStrip) != 0, moved);
  }
}

// Each glide reaches 0 in a known number of applications, one every second
// tick, and then switches itself off.
TEST_F(PitchState, GlidesReachZeroAndSwitchOff) {
  struct Case {
    const char* name;
    std::int32_t start;
    void (*toggle)();
    int ticksBefore;   // ticks already seen when the button is pressed
    int applications;
    int ticksAtMost;
  };
  // Truncation makes each slow application take off at least 1, so 9 needs 9 applications and 1080
  // needs 1080. The tick limit is twice the applications, which allows for starting on either kind
  // of tick.
  const Case cases[] = {
      {"slow from 9, pressed before an odd tick", 9, pitch::ToggleSlowReturn, 0, 9, 18},
      {"slow from 9, pressed before an even tick", 9, pitch::ToggleSlowReturn, 1, 9, 18},
      {"slow from the top of the track", 1080, pitch::ToggleSlowReturn, 0, 1080, 2160},
      {"fast from the top of the track", 1080, pitch::ToggleFastReturn, 0, 134, 268},
      {"fast from the bottom of the track", -1110, pitch::ToggleFastReturn, 0, 134, 268},
      {"fast from the bottom end", -5000, pitch::ToggleFastReturn, 0, 184, 368},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pitch::ResetForTests();
    pitch::SetFromMatch(c.start);
    for (int i = 0; i < c.ticksBefore; ++i) Tick();
    c.toggle();
    int applications = 0, ticks = 0;
    // The tick limit ends the loop if a glide never reaches 0, so a failure shows in the checks
    // below and not as a hang.
    while (pitch::BasePitch() != 0 && ticks < 100000) {
      const std::int32_t before = pitch::BasePitch();
      Tick();
      ++ticks;
      if (pitch::BasePitch() != before) ++applications;
      // Toward zero, never past it.
      EXPECT_LE(std::abs(pitch::BasePitch()), std::abs(before));
      EXPECT_GE(pitch::BasePitch() * (c.start > 0 ? 1 : -1), 0);
    }
    EXPECT_EQ(applications, c.applications);
    EXPECT_LE(ticks, c.ticksAtMost);
    EXPECT_EQ(pitch::ReturnFactor(), pitch::kNoReturn);
    EXPECT_EQ(pitch::KnobY(), 58);
    // Two ticks include one on which a glide would act, so a quiet strip shows that none is
    // running any more.
    redraw::Take();
    Tick();
    Tick();
    EXPECT_EQ(redraw::Take() & redraw::SliderStrip, 0u);
  }
}

TEST_F(PitchState, OnlyTheControlsStopAGlide) {
  struct Case {
    const char* name;
    std::function<void()> op;
    bool stops;
  };
  // The match case must stay last: it leaves the slow glide on, and the toggle at the start of a
  // following case would switch it off.
  const Case cases[] = {
      {"knob", [] { pitch::SetFromKnob(40); }, true},
      {"fine", [] { pitch::FineAdjust(pitch::kFineUp); }, true},
      {"reset", [] { pitch::Reset(); }, true},
      {"match", [] { pitch::SetFromMatch(300); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pitch::SetFromMatch(1000);
    pitch::ToggleSlowReturn();
    c.op();
    EXPECT_EQ(pitch::ReturnFactor(), c.stops ? pitch::kNoReturn : pitch::kSlowReturn);
  }
}

// A bend adds 6% (small) or 10% (large) of the distance from -1800: at 9999, "-" takes off 11799 *
// 0.06 = 707.94, which leaves 9291. At -5000 the distance is -3200, so "--" raises the pitch by
// 320 to -4680. Large bends win over small ones, and plus over minus of the same size.
TEST_F(PitchState, Bends) {
  struct Case {
    const char* name;
    std::int32_t base;
    HeldBends held;
    std::int32_t plays;
    std::int32_t step;
  };
  // The held flags are given by position, in the order -, +, --, ++, so reordering the fields of
  // HeldBends would silently change what these cases press.
  const Case cases[] = {
      {"-", 0, {true, false, false, false}, -108, 16207},
      {"+", 0, {false, true, false, false}, 108, 16561},
      {"--", 0, {false, false, true, false}, -180, 16089},
      {"++", 0, {false, false, false, true}, 180, 16679},
      {"-- and ++: ++ wins", 0, {false, false, true, true}, 180, 16679},
      {"- and +: + wins", 0, {true, true, false, false}, 108, 16561},
      {"+ and --: -- wins", 0, {false, true, true, false}, -180, 16089},
      {"all four: ++ wins", 0, {true, true, true, true}, 180, 16679},
      {"++ at the top end", 9999, {false, false, false, true}, 9999, 32768},
      {"+ at the top end", 9999, {false, true, false, false}, 9999, 32768},
      {"- at the top end", 9999, {true, false, false, false}, 9291, 31606},
      {"++ at the bottom end", -5000, {false, false, false, true}, -5000, 8192},
      {"+ at the bottom end", -5000, {false, true, false, false}, -5000, 8192},
      {"-- at the bottom end raises", -5000, {false, false, true, false}, -4680, 8716},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pitch::SetFromMatch(c.base);
    Tick(c.held);
    EXPECT_EQ(pitch::BasePitch(), c.base);
    EXPECT_EQ(pitch::EffectivePitch(), c.plays);
    EXPECT_EQ(Step(), c.step);
    EXPECT_GE(Step(), 8192);
    EXPECT_LE(Step(), 32768);
  }
}

TEST_F(PitchState, BendLastsOnlyWhileHeld) {
  pitch::SetFromMatch(1000);
  Tick();
  redraw::Take();
  Tick({false, false, false, true});
  EXPECT_EQ(pitch::EffectivePitch(), 1280);
  EXPECT_EQ(Shown(), "12.80%");
  // The bend redraws the readout and not the slider strip, since the base pitch and the knob stay
  // where they are.
  EXPECT_EQ(redraw::Take(), redraw::Readout);
  Tick();
  EXPECT_EQ(pitch::EffectivePitch(), 1000);
  EXPECT_EQ(pitch::BasePitch(), 1000);
  EXPECT_EQ(Shown(), "10.00%");
  EXPECT_EQ(Step(), 18022);
  EXPECT_EQ(redraw::Take(), redraw::Readout);
}

// A bend acts on the gliding pitch: both are applied in the same tick.
TEST_F(PitchState, BendDuringAGlide) {
  pitch::SetFromMatch(1000);
  pitch::ToggleFastReturn();
  Tick();
  Tick({false, true, false, false});
  // The first tick is odd and leaves 1000; the second glides to 970. The bend is then taken from
  // 970: 2770 * 0.06 = 166.2, so 1136 plays. Bending 1000 first would give a different result.
  EXPECT_EQ(pitch::BasePitch(), 970);
  EXPECT_EQ(pitch::EffectivePitch(), 1136);
}

}  // namespace
