/*
 * Checks the settings text and the choice of the window's place, each with a table of cases run in
 * a loop. Settings are parsed, compared with the case, then formatted and parsed again. Placement
 * is given the remembered place, the players' rectangles and the screens, and must say both where
 * the window goes and whether it chose a place at all.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include "placement.h"

namespace vlink {
namespace {

TEST(Settings, EachKeyFallsBackOnItsOwnAndTheTextSurvivesARoundTrip) {
  struct Case {
    const char* what;
    const char* text;
    bool fold, placed;
    int left, bottom;
    int range;  // into kTempoRanges; 0: the analyser's own
  } cases[] = {
      {"empty: the defaults", "", true, false, 0, 0, 0},
      {"an older file", "fold=0\n", false, false, 0, 0, 0},
      {"both, with CR LF and spaces", "fold = 0\r\n window=10, 20, 730, 320\r\n", false, true, 10, 320, 0},
      {"an editor's byte-order mark", "\xEF\xBB\xBF" "fold=0\n", false, false, 0, 0, 0},
      {"unknown keys and junk passed over", "[Link]\ncolour=blue\nfold=0\nnonsense\n", false, false, 0, 0, 0},
      {"a bad value keeps the default", "fold=off\nwindow=1,2,3\n", true, false, 0, 0, 0},
      {"no fold=0 hidden in another key", "nofold=0\n", true, false, 0, 0, 0},
      {"an empty or inside-out window", "window=100,100,100,200\nwindow=5,5,1,1\n", true, false, 0, 0, 0},
      {"a later bad line keeps the good one", "window=-900,0,-180,300\nwindow=junk\n", true, true, -900, 300, 0},
      {"a range", "fold=1\nrange=85-170\n", true, false, 0, 0, 3},
      {"each range by its key", "range = 100-200\r\n", true, false, 0, 0, 4},
      {"the analyser's own", "range=60-120\nrange=own\n", true, false, 0, 0, 0},
      {"no such range: the last good one", "range=70-140\nrange=80-160\nrange=\n", true, false, 0, 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Lines are judged one by one and a later good one wins, so "range=60-120" followed by
    // "range=own" gives 0, while a bad value leaves what was there before.
    Settings s = ParseSettings(c.text);
    EXPECT_EQ(s.fold, c.fold);
    EXPECT_EQ(s.placed, c.placed);
    EXPECT_EQ(s.range, c.range);
    if (c.placed) {
      EXPECT_EQ(s.window.left, c.left);
      EXPECT_EQ(s.window.bottom, c.bottom);
    }
    // Compared with the parsed settings and not with the text, since junk and unknown keys are not
    // carried over.
    Settings back = ParseSettings(FormatSettings(s));
    EXPECT_EQ(back.fold, s.fold);
    EXPECT_EQ(back.placed, s.placed);
    EXPECT_EQ(back.range, s.range);
    EXPECT_EQ(back.window.left, s.window.left);
    EXPECT_EQ(back.window.top, s.window.top);
    EXPECT_EQ(back.window.right, s.window.right);
    EXPECT_EQ(back.window.bottom, s.window.bottom);
  }
}

// Edges that only touch do not overlap: a panel starting at row 116 is clear of a player ending
// there.
bool Overlaps(const ScreenRect& a, const ScreenRect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(Placement, BesideOrBelowThePlayersNeverOverThemAndWhereTheUserLeftIt) {
  const ScreenRect screen{0, 0, 1024, 768};
  // Two players at the top left, each with its panel docked under it.
  const std::vector<ScreenRect> two = {{0, 0, 275, 116}, {0, 116, 275, 236}, {280, 0, 555, 116}, {280, 116, 555, 236}};
  const std::vector<ScreenRect> wide = {{0, 0, 600, 116}, {0, 116, 600, 236}};
  const std::vector<ScreenRect> full = {{0, 0, 1024, 700}};
  // Both left and gone lie wholly outside the desktop, 0 to 2048 across.
  const ScreenRect left{-900, 0, -180, 300}, gone{3000, 0, 3720, 300}, here{40, 300, 760, 600};
  const ScreenRect second{1100, 100, 1820, 400};  // on a second screen, right of the first
  struct Case {
    const char* what;
    const ScreenRect* remembered;
    std::vector<ScreenRect> players;
    int width, height;
    bool placed;
    int x, y;
  } cases[] = {
      {"no players, no place: the system's default", nullptr, {}, 720, 300, false, 0, 0},
      {"right of two players when it fits", nullptr, two, 400, 300, true, 563, 0},
      {"below them when it does not", nullptr, two, 720, 300, true, 0, 244},
      {"below a wide pair", nullptr, wide, 720, 300, true, 0, 244},
      {"where the user left it, over the players too", &here, two, 720, 300, true, 40, 300},
      {"a place on a screen that has gone is forgotten", &gone, two, 720, 300, true, 0, 244},
      {"a place off the left edge is forgotten", &left, two, 720, 300, true, 0, 244},
      {"a place on the second screen is kept", &second, two, 720, 300, true, 1100, 100},
  };
  const ScreenRect desktop{0, 0, 2048, 768};  // two screens side by side
  // The gap kept is 8. Right of the two players is 555 + 8 = 563: a width of 400 ends at 963 and
  // fits in 1024, but 720 would end at 1283, so the window goes below, at 236 + 8 = 244.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Starts as the opposite of what the first case expects, so PlaceWindow has to set it.
    bool placed = true;
    ScreenRect r = PlaceWindow(c.remembered, c.players, desktop, screen, c.width, c.height, &placed);
    EXPECT_EQ(placed, c.placed);
    if (!c.placed) continue;
    EXPECT_EQ(r.left, c.x);
    EXPECT_EQ(r.top, c.y);
    // A place the user chose may cover the players, so only places worked out here must keep clear
    // of them.
    if (c.remembered == nullptr) {
      EXPECT_EQ(r.right - r.left, c.width);
      EXPECT_EQ(r.bottom - r.top, c.height);
      for (const ScreenRect& p : c.players) EXPECT_FALSE(Overlaps(r, p));
    }
  }
  // No room anywhere: on the screen, over as little of them as can be.
  bool placed = false;
  // The player fills the whole width, and below it the window would run from 708 to 1008, off a
  // screen 768 high. Moved up to fit, its top is 768 - 300 = 468.
  ScreenRect r = PlaceWindow(nullptr, full, desktop, screen, 720, 300, &placed);
  EXPECT_TRUE(placed);
  EXPECT_GE(r.left, 0);
  EXPECT_LE(r.bottom, 768);
  EXPECT_EQ(r.top, 468) << "below them, moved up onto the screen: 232 rows covered, the least";
}

}  // namespace
}  // namespace vlink
