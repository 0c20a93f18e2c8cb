#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

using tempo::TapTempo;

class TapTempoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tempo::ResetForTests();
    pitch::ResetForTests();
    redraw::Take();
  }
};

struct Beat {
  float value;
  const char* text;
};

// Taps `beats.size()` beats after the run's beat 0, `gap` ms apart, starting
// at `t`; checks value and text after each. Returns the last tap's time.
std::uint32_t TapRun(TapTempo& c, std::uint32_t t, std::uint32_t gap,
                     const std::vector<Beat>& beats) {
  c.Tap(t);  // beat 0
  EXPECT_EQ(c.LastTap(), t);
  EXPECT_EQ(redraw::Take(), 0u);
  for (std::size_t i = 0; i < beats.size(); ++i) {
    SCOPED_TRACE("beat " + std::to_string(i + 1));
    t += gap;
    c.Tap(t);
    EXPECT_EQ(c.Value(), beats[i].value);
    EXPECT_STREQ(c.Text(), beats[i].text);
    EXPECT_EQ(c.IsReady(), i + 1 >= 11);
    EXPECT_EQ(c.LastTap(), t);
    EXPECT_EQ(redraw::Take(), redraw::Readout);
  }
  return t;
}

// After loading, the first tap ends a run that never was; the history starts
// at zeros, so the mean climbs 15, 30 ... to 120 at beat 8; the number shows
// from beat 11. A pause then keeps the value until the next run's beat 1, and
// a run at 600 ms falls in steps of 2.5 to 100. Times start anywhere, the
// tick counter's wrap across 2^32 included.
TEST_F(TapTempoTest, RunsAfterLoading) {
  const std::uint32_t starts[] = {10000u, 0xFFFFF000u, 0xFFFFFFFFu - 9000u};
  for (std::uint32_t start : starts) {
    SCOPED_TRACE(start);
    tempo::ResetForTests();
    TapTempo& c = tempo::Counter(1);

    c.Tap(start);  // the pause branch: lastTap is still 0
    EXPECT_STREQ(c.Text(), "BPM");
    EXPECT_EQ(c.LastTap(), 0u);
    EXPECT_EQ(c.Value(), 0.0f);
    EXPECT_EQ(redraw::Take(), redraw::Readout);

    std::uint32_t t = TapRun(c, start + 500, 500,
                             {{15, "BPM"},  {30, "BPM"},  {45, "BPM"},  {60, "BPM"},
                              {75, "BPM"},  {90, "BPM"},  {105, "BPM"}, {120, "BPM"},
                              {120, "BPM"}, {120, "BPM"}, {120, "120"}, {120, "120"}});
    c.ClearReady();
    EXPECT_FALSE(c.IsReady());

    const std::uint32_t last = t;
    t += 5000;
    c.Tap(t);  // ends the run
    EXPECT_STREQ(c.Text(), "BPM");
    EXPECT_EQ(c.Value(), 120.0f);
    EXPECT_EQ(c.LastTap(), last);
    EXPECT_EQ(redraw::Take(), redraw::Readout);

    TapRun(c, t + 700, 600,
           {{117.5f, "BPM"}, {115, "BPM"}, {112.5f, "BPM"}, {110, "BPM"}, {107.5f, "BPM"},
            {105, "BPM"}, {102.5f, "BPM"}, {100, "BPM"}, {100, "BPM"}, {100, "BPM"},
            {100, "100"}});
    EXPECT_EQ(tempo::Counter(2).Value(), 0.0f);  // the counters are independent
  }
}

// Uneven taps: each running tempo is stored as a float and the eight are
// summed in double precision; keeping the entries as doubles, or summing in
// floats, gives 120.09421539... instead.
TEST_F(TapTempoTest, HistoryIsFloatsSummedInDouble) {
  TapTempo& c = tempo::Counter(2);
  c.Tap(20000);
  std::uint32_t t = 20000 + 100;
  c.Tap(t);
  for (std::uint32_t gap : {499u, 495u, 481u, 513u, 514u, 506u, 483u, 519u, 487u, 501u, 488u}) {
    t += gap;
    c.Tap(t);
  }
  EXPECT_EQ(c.Value(), 120.09420776367188f);
  EXPECT_STREQ(c.Text(), "120");
}

// A gap of exactly 3000 ms continues the run; one more ends it.
TEST_F(TapTempoTest, PauseBoundary) {
  struct Case {
    std::uint32_t gap;
    bool continues;
  };
  for (const Case& c : {Case{3000, true}, Case{3001, false}}) {
    SCOPED_TRACE(c.gap);
    tempo::ResetForTests();
    TapTempo& t = tempo::Counter(1);
    t.Tap(0xFFFFFF00u);  // ends the loading "run"
    t.Tap(0xFFFFFF00u + 1000);  // beat 0, so the next gap crosses 2^32
    t.Tap(0xFFFFFF00u + 1000 + c.gap);
    EXPECT_EQ(t.count, c.continues ? 1 : 0);
    EXPECT_EQ(t.restart, c.continues ? 0 : 1);
    EXPECT_EQ(t.Value(), c.continues ? 2.5f : 0.0f);  // 20 BPM over 8 entries
  }
}

TEST_F(TapTempoTest, SetFromCompanion) {
  struct Case {
    std::uint32_t code;
    float value;
    const char* text;
  };
  const Case cases[] = {
      {12800, 128.01f, "128"},
      {12799, 128.0f, "127"},  // the unrounded product is 127.99999...
      {9550, 95.50999450683594f, "095"},  // a double 0.01 would give 95.51000213...
      {0, 0.01f, "000"},
      {0xFFFFFFFFu, 0.0f, "000"},  // the code + 1 wraps to 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    TapTempo& t = tempo::Counter(1);
    t.SetFromCompanion(c.code);
    EXPECT_EQ(t.Value(), c.value);
    EXPECT_STREQ(t.Text(), c.text);
  }
}

// The companion's value replaces the tempo, not the run: the next tap goes on
// from the history and the run's beat count.
TEST_F(TapTempoTest, CompanionLeavesTheRunAlone) {
  TapTempo& c = tempo::Counter(2);
  c.Tap(10000);
  std::uint32_t t = 10500;
  c.Tap(t);
  for (int beat = 1; beat <= 11; ++beat) c.Tap(t += 500);
  ASSERT_TRUE(c.IsReady());
  c.SetFromCompanion(9550);
  EXPECT_EQ(c.Value(), 95.50999450683594f);
  EXPECT_TRUE(c.IsReady());
  EXPECT_EQ(c.LastTap(), t);
  c.Tap(t += 500);
  EXPECT_EQ(c.count, 12);
  EXPECT_EQ(c.Value(), 120.0f);
  EXPECT_STREQ(c.Text(), "120");
}

TEST_F(TapTempoTest, MatchPitch) {
  struct Case {
    const char* name;
    float value1, value2;
    std::int32_t pitch;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"128 to 120", 128.0f, 120.0f, 666},
      {"120 to 128", 120.0f, 128.0f, -625},
      {"equal", 95.51f, 95.51f, 0},
      {"counter 2 at 0", 120.0f, 0.0f, 0},
      {"both at 0", 0.0f, 0.0f, 0},
      {"counter 1 at 0", 0.0f, 120.0f, -10000},
      {"counter 1 infinite", inf, 120.0f, 0},
      {"beyond the 32-bit range", 42949672.0f, 0.01f, std::numeric_limits<std::int32_t>::max()},
      {"far below it", -3e38f, 1e-30f, std::numeric_limits<std::int32_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tempo::MatchPitch(c.value1, c.value2), c.pitch);
  }
}

// The match clamps into the pitch range and moves the knob; what plays
// follows at the next tick, and a running glide goes on from the match.
TEST_F(TapTempoTest, MatchTempoSetsThePitch) {
  struct Case {
    const char* name;
    bool set1, set2;
    std::uint32_t code1, code2;
    std::int32_t pitch;
  };
  const Case cases[] = {
      {"128 to 120", true, true, 12799, 11999, 666},
      {"120 to 128", true, true, 11999, 12799, -625},
      {"counter 2 never set", true, false, 12799, 0, 0},
      {"counter 1 never set", false, true, 0, 11999, -5000},
      {"a huge quotient", true, true, 0xFFFFFFFEu, 0, 9999},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tempo::ResetForTests();
    pitch::ResetForTests();
    if (c.set1) tempo::Counter(1).SetFromCompanion(c.code1);
    if (c.set2) tempo::Counter(2).SetFromCompanion(c.code2);
    pitch::SetFromMatch(123);
    pitch::Tick({});
    redraw::Take();
    tempo::MatchTempo();
    EXPECT_EQ(pitch::BasePitch(), c.pitch);
    EXPECT_EQ(pitch::KnobY(), 58 - c.pitch / 30);
    EXPECT_EQ(pitch::EffectivePitch(), 123);
    EXPECT_EQ(redraw::Take() & redraw::SliderStrip, redraw::SliderStrip);
    pitch::Tick({});
    EXPECT_EQ(pitch::EffectivePitch(), c.pitch);
  }
}

TEST_F(TapTempoTest, MatchDuringAGlide) {
  tempo::Counter(1).SetFromCompanion(12799);
  tempo::Counter(2).SetFromCompanion(11999);
  pitch::SetFromMatch(300);
  pitch::ToggleFastReturn();
  pitch::Tick({});
  tempo::MatchTempo();
  EXPECT_EQ(pitch::ReturnFactor(), pitch::kFastReturn);
  pitch::Tick({});
  EXPECT_EQ(pitch::BasePitch(), 646);  // 666 * 0.97000003, truncated
  for (int i = 0; i < 1000; ++i) pitch::Tick({});
  EXPECT_EQ(pitch::BasePitch(), 0);
}

TEST_F(TapTempoTest, DeckNumbers) {
  EXPECT_EQ(&tempo::Counter(1), &tempo::Counter(1));
  EXPECT_NE(&tempo::Counter(1), &tempo::Counter(2));
  EXPECT_EQ(&tempo::Counter(7), &tempo::Counter(2));
}

}  // namespace
