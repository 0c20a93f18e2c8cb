// The panel's composition: which picture rectangle goes where, and which
// texts in which colour, in drawing order.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "panel/layout.h"
#include "panel/paint.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

using panel::Composition;
using panel::PaintOp;
using panel::PanelView;
using panel::Picture;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;

const char* Name(Picture p) {
  switch (p) {
    case Picture::Panel: return "panel";
    case Picture::Pressed: return "pressed";
    case Picture::Knob: return "knob";
    case Picture::Shade: return "shade";
    case Picture::TitleInactive: return "titleInactive";
    case Picture::ShadeInactive: return "shadeInactive";
  }
  return "?";
}

// "panel 35,23-74,42 @35,23" for a copy; "text 'BPM' @54,87 label #000000
// centred" for a text.
std::string Describe(const PaintOp& op) {
  char line[128];
  if (op.kind == PaintOp::Copy) {
    std::snprintf(line, sizeof line, "%s %d,%d-%d,%d @%d,%d", Name(op.picture), op.source.left,
                  op.source.top, op.source.right, op.source.bottom, op.x, op.y);
  } else {
    std::snprintf(line, sizeof line, "text '%s' @%d,%d %s #%06X%s", op.text, op.x, op.y,
                  op.font == panel::Font::Label ? "label" : "readout", op.colour,
                  op.centred ? " centred" : "");
  }
  return line;
}

std::vector<std::string> Describe(const Composition& c) {
  std::vector<std::string> out;
  for (std::int32_t i = 0; i < c.count; ++i) out.push_back(Describe(c.ops[i]));
  return out;
}

// The panel as initialised: every button at its pixel rectangle, up,
// enabled, the panel in the foreground, unfolded.
PanelView Panel() {
  PanelView v;
  for (const panel::Button& b : panel::kButtons) {
    v.Button(b.id).exists = true;
    v.Button(b.id).rect = b.pixels;
  }
  return v;
}

std::string Face(const char* picture, std::int32_t id) {
  const panel::Rect r = panel::FindButton(id)->pixels;
  char line[96];
  std::snprintf(line, sizeof line, "%s %d,%d-%d,%d @%d,%d", picture, r.left, r.top, r.right,
                r.bottom, r.left, r.top);
  return line;
}

class PanelPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    pitch::ResetForTests();
    tempo::ResetForTests();
    redraw::Take();
  }
};

// The whole list for the panel as it opens: background, knob at the centre,
// no readout before the first tick, then every face in id order with the
// counters' texts after their faces.
TEST_F(PanelPaintTest, ComposesTheOpenedPanelInOrder) {
  std::vector<std::string> expected = {"panel 0,0-275,116 @0,0", "knob 0,0-19,9 @11,58"};
  for (std::int32_t id = panel::kFirstControlId; id <= panel::kLastControlId; ++id) {
    if (panel::FindButton(id) == nullptr) continue;
    expected.push_back(Face("panel", id));
    if (id == panel::kIdCounter1) expected.push_back("text 'BPM' @54,87 label #000000 centred");
    if (id == panel::kIdCounter2) expected.push_back("text 'BPM' @97,87 label #000000 centred");
  }
  EXPECT_THAT(Describe(panel::ComposePanel(Panel())), ElementsAreArray(expected));
}

// The knob at the ends of the track, the readout's first six characters in
// white at (142, 87), and the drawn top edge stored for the hit test. A
// request beyond the track is drawn at its end.
TEST_F(PanelPaintTest, KnobAndReadout) {
  struct Case {
    std::int32_t pitch;
    std::int32_t knobTop;
    const char* readout;
  };
  const Case cases[] = {{5000, 22, "50.00%"}, {-5000, 95, "-50.00"}, {0, 58, "0.00% "},
                        {1000, 25, "10.00%"}, {9999, 22, "99.99%"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    pitch::ResetForTests();
    pitch::SetFromMatch(c.pitch);
    pitch::Tick({});
    const std::vector<std::string> ops = Describe(panel::ComposePanel(Panel()));
    ASSERT_GE(ops.size(), 3u);
    EXPECT_EQ(ops[1], "knob 0,0-19,9 @11," + std::to_string(c.knobTop));
    EXPECT_EQ(ops[2], std::string("text '") + c.readout + "' @142,87 readout #FFFFFF");
    EXPECT_EQ(pitch::KnobTop(), c.knobTop);
  }
}

// A pushed button's face comes from the pressed picture; a pushed counter's
// text moves with the pressed glyphs. The title bar pressed on the active
// panel shows the pressed picture too (its credit line).
TEST_F(PanelPaintTest, PushedFaces) {
  PanelView v = Panel();
  v.Button(panel::kIdBendUpLarge).pushed = true;
  v.Button(panel::kIdCounter1).pushed = true;
  v.Button(panel::kIdTitleBar).pushed = true;
  const std::vector<std::string> ops = Describe(panel::ComposePanel(v));
  EXPECT_THAT(ops, Contains(Face("pressed", panel::kIdBendUpLarge)));
  EXPECT_THAT(ops, Contains(Face("pressed", panel::kIdCounter1)));
  EXPECT_THAT(ops, Contains("text 'BPM' @56,89 label #000000 centred"));
  EXPECT_THAT(ops, Contains(Face("pressed", panel::kIdTitleBar)));
  EXPECT_THAT(ops, Contains(Face("panel", panel::kIdBendUp)));
  EXPECT_THAT(ops, Not(Contains(Face("panel", panel::kIdBendUpLarge))));
}

// Not in the foreground: the dimmed strip over the background, the title
// bar's face from it too, pushed or not, but the "?" face from the panel
// picture like any button's. Folded, the bar replaces the panel and the
// faces still go over it.
TEST_F(PanelPaintTest, InactiveAndFolded) {
  struct Case {
    const char* name;
    std::int32_t height;
    bool foreground;
    std::vector<std::string> head;
    const char* titleFace;
  };
  const Case cases[] = {
      {"unfolded, inactive", 116, false,
       {"panel 0,0-275,116 @0,0", "titleInactive 0,0-275,14 @0,0"}, "titleInactive"},
      {"folded, active", 14, true, {"shade 0,0-275,14 @0,0"}, "panel"},
      {"folded, inactive", 14, false,
       {"shade 0,0-275,14 @0,0", "shadeInactive 0,0-275,14 @0,0"}, "titleInactive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool titlePushed : {false, true}) {
      PanelView v = Panel();
      v.height = c.height;
      v.foreground = c.foreground;
      v.Button(panel::kIdTitleBar).pushed = titlePushed;
      const std::vector<std::string> ops = Describe(panel::ComposePanel(v));
      ASSERT_GE(ops.size(), c.head.size());
      EXPECT_EQ(std::vector<std::string>(ops.begin(), ops.begin() + c.head.size()), c.head);
      const char* title = titlePushed && c.foreground ? "pressed" : c.titleFace;
      // The last two faces are the title bar's and then the "?"'s, over
      // whatever strip lies beneath.
      ASSERT_GE(ops.size(), 2u);
      EXPECT_EQ(ops[ops.size() - 2], Face(title, panel::kIdTitleBar));
      EXPECT_EQ(ops.back(), Face("panel", panel::kIdAbout));
    }
  }
}

// Counter 2's text is gray while its button is disabled (a speed change in
// force); counter 1's never is. The texts are the counters' own, cut to
// three characters.
TEST_F(PanelPaintTest, CounterTexts) {
  tempo::Counter(1).SetFromCompanion(12800);    // "128"
  tempo::Counter(2).SetFromCompanion(1234500);  // "12345" -> "123"
  PanelView v = Panel();
  v.Button(panel::kIdCounter1).enabled = false;
  v.Button(panel::kIdCounter2).enabled = false;
  std::vector<std::string> ops = Describe(panel::ComposePanel(v));
  EXPECT_THAT(ops, Contains("text '128' @54,87 label #000000 centred"));
  EXPECT_THAT(ops, Contains("text '123' @97,87 label #606060 centred"));

  v.Button(panel::kIdCounter2).enabled = true;
  ops = Describe(panel::ComposePanel(v));
  EXPECT_THAT(ops, Contains("text '123' @97,87 label #000000 centred"));
}

// One owner-drawn button: its face from its place in the panel to the
// item's rectangle, the counter text placed from the item's corner.
TEST_F(PanelPaintTest, OneButton) {
  struct Case {
    const char* name;
    std::int32_t id;
    bool pushed, enabled, foreground;
    std::vector<std::string> ops;
  };
  const Case cases[] = {
      {"raised", panel::kIdFineUp, false, true, true, {"panel 78,23-117,42 @0,0"}},
      {"pushed", panel::kIdFineUp, true, true, true, {"pressed 78,23-117,42 @0,0"}},
      {"counter 2 disabled", panel::kIdCounter2, false, false, true,
       {"panel 78,82-117,107 @0,0", "text 'BPM' @19,5 label #606060 centred"}},
      {"counter 1 pushed", panel::kIdCounter1, true, true, true,
       {"pressed 35,82-74,107 @0,0", "text 'BPM' @21,7 label #000000 centred"}},
      {"title, inactive", panel::kIdTitleBar, false, true, false, {"titleInactive 5,0-265,14 @0,0"}},
      {"title pushed, inactive", panel::kIdTitleBar, true, true, false,
       {"titleInactive 5,0-265,14 @0,0"}},
      {"about, inactive", panel::kIdAbout, false, true, false, {"panel 263,0-274,12 @0,0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    panel::ButtonView b;
    b.exists = true;
    b.rect = panel::FindButton(c.id)->pixels;
    b.pushed = c.pushed;
    b.enabled = c.enabled;
    const panel::Rect item{0, 0, b.rect.right - b.rect.left, b.rect.bottom - b.rect.top};
    EXPECT_THAT(Describe(panel::ComposeButton(c.id, b, c.foreground, item)),
                ElementsAreArray(c.ops));
  }
}

}  // namespace
