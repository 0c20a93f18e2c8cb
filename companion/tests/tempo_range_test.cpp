/*
 * Checks how an analysed beat grid is shown under a chosen tempo range. A key is parsed to an
 * index, and ShownGrid uses that index to fold the tempo by octaves and then apply the user's
 * correction. The period has to follow the tempo, while first beat and confidence pass through.
 */
#include "tempo_range.h"

#include <gtest/gtest.h>

namespace vlink {
namespace {

TEST(TempoRange, AnalysedTempoBroughtIntoTheRangeThenCorrected) {
  // Both ends belong to a range: 280 halves once to 140 and stays, 280.2 halves twice to 70.05. A
  // correction of 1 doubles and -1 halves after the fold, and may leave the range: 180 folds to
  // 90, then returns to 180.
  struct Case {
    const char* range;
    double bpm;
    int correction;
    double shown;
  } cases[] = {
      {"own", 65.0, 0, 65.0},
      {"own", 65.0, 1, 130.0},
      {"own", 200.0, -1, 100.0},
      {"60-120", 174.0, 0, 87.0},
      {"60-120", 120.0, 0, 120.0},
      {"60-120", 59.9, 0, 119.8},
      {"70-140", 35.0, 0, 70.0},
      {"70-140", 280.0, 0, 140.0},
      {"70-140", 280.2, 0, 70.05},
      {"85-170", 65.0, 0, 130.0},
      {"85-170", 170.0, 0, 170.0},
      {"85-170", 85.0, 0, 85.0},
      {"85-170", 180.0, 0, 90.0},
      {"85-170", 180.0, 1, 180.0},
      {"85-170", 90.0, -1, 45.0},
      {"100-200", 99.0, 0, 198.0},
      {"100-200", 400.0, 0, 200.0},
      {"100-200", 0.0, 0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.range) + " " + std::to_string(c.bpm) + " " + std::to_string(c.correction));
    int range = -1;
    ASSERT_TRUE(ParseRangeKey(c.range, &range));
    EXPECT_EQ(RangeKey(range), c.range);
    analysis::BeatGrid g;
    g.bpm = c.bpm;
    g.beatPeriodMs = c.bpm > 0 ? 60000 / c.bpm : 0;
    g.firstBeatMs = 123.0;
    g.confidence = 0.7;
    const analysis::BeatGrid shown = ShownGrid(g, range, c.correction);
    EXPECT_NEAR(shown.bpm, c.shown, 1e-9);
    EXPECT_NEAR(shown.beatPeriodMs, c.shown > 0 ? 60000 / c.shown : 0, 1e-9) << "the period moves with the tempo";
    EXPECT_EQ(shown.firstBeatMs, 123.0) << "the first beat is a beat of either grid";
    EXPECT_EQ(shown.confidence, 0.7);
  }
}

TEST(TempoRange, KeysAndLabels) {
  EXPECT_EQ(RangeKey(kDefaultRange), "own");
  EXPECT_EQ(RangeLabel(kDefaultRange), "range: as analysed");
  int range = -1;
  ASSERT_TRUE(ParseRangeKey("85-170", &range));
  EXPECT_EQ(RangeLabel(range), "range: 85–170 BPM");
  for (const char* bad : {"", "85", "85-171", "170-85", "own ", "60-120x"}) {
    // Reset to a valid index before each bad key, so that any write shows.
    range = 2;
    EXPECT_FALSE(ParseRangeKey(bad, &range)) << bad;
    EXPECT_EQ(range, 2) << "a text that is no range changes nothing";
  }
  // A narrower range would have gaps: with 100 to 150, a tempo of 160 halves to 80 and doubles
  // back to 160.
  for (int r = 1; r < kTempoRangeCount; ++r)
    EXPECT_EQ(kTempoRanges[r].high, 2 * kTempoRanges[r].low) << "an octave each, so one fold fits any tempo";
}

}  // namespace
}  // namespace vlink
