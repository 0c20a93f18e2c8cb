// The panel's command map, right clicks and the knob drag, against the
// scripted host and a companion window on the fake platform.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cue/cue.h"
#include "fake_host.h"
#include "fake_platform.h"
#include "host/host_player.h"
#include "link/link.h"
#include "link/messages.h"
#include "panel/input.h"
#include "panel/layout.h"
#include "panel/paint.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr platform::Window kPanel = 0x5A5A;

class PanelInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    pitch::ResetForTests();
    tempo::ResetForTests();
    cue::ResetForTests();
    redraw::Take();
    veloriant::link::SetPanelWindow(kPanel);
    fake::host::Install();
    // Cue workers stay queued: a command's own requests are what is compared.
    fake::SetThreadMode(fake::ThreadMode::Deferred);
  }
  void TearDown() override { veloriant::link::SetPanelWindow(0); }

  // A running companion; returns its window.
  platform::Window StartCompanion() {
    return fake::AddWindow(veloriant::link::kWindowClass,
                           [](std::uint32_t, std::uintptr_t, std::intptr_t) { return 0; });
  }
  static std::vector<std::uint32_t> Messages(platform::Window window) {
    std::vector<std::uint32_t> out;
    for (const fake::Sent& s : fake::SentTo(window)) out.push_back(s.message);
    return out;
  }
  static std::vector<std::string> HostRequests() {
    return fake::host::Describe(fake::host::Log());
  }
};

constexpr std::uint32_t Command(std::int32_t id, std::uint32_t code = 0) {
  return (code << 16) | static_cast<std::uint32_t>(id);
}

struct CommandCase {
  const char* name;
  std::uint32_t firstParameter;
  bool ctrl;
  panel::CommandResult result;
  std::vector<std::string> hostRequests;  // the scripted host's log
  std::vector<std::uint32_t> toCompanion; // message numbers, in order
  std::int32_t basePitch;                 // from 500
  float returnFactor;
  std::int32_t cuePoint;                  // from 10000 (second point 8000)
  std::int32_t cuePoint2;
  std::uint32_t tapCount1, tapCount2;     // beats counted after the command
};

// Every command from the same state: host paused at 20 s, base pitch 500,
// cue point 10000 and second point 8000, counters 1 and 2 at 128 and 120 in
// a run begun at tick 0, a companion running, the playlist on "a.wav".
// Each command must do exactly its own action and nothing else.
TEST_F(PanelInputTest, CommandMap) {
  using R = panel::CommandResult;
  using veloriant::link::MSG_LINK_ASK_BPM1;
  using veloriant::link::MSG_LINK_ASK_BPM2;
  using veloriant::link::MSG_LINK_PITCH;
  using veloriant::link::MSG_LINK_TRACK_CHAR;
  const std::vector<std::uint32_t> track = {MSG_LINK_TRACK_CHAR, MSG_LINK_TRACK_CHAR,
                                            MSG_LINK_PITCH, MSG_LINK_TRACK_CHAR,
                                            MSG_LINK_PITCH};
  std::vector<std::uint32_t> trackThenAsk = track;
  trackThenAsk.push_back(MSG_LINK_ASK_BPM2);
  const std::vector<std::string> none;
  const std::vector<std::uint32_t> quiet;
  const float noGlide = pitch::kNoReturn;
  const CommandCase cases[] = {
      {"about", Command(146), false, R::ShowAbout, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"tap counter 1", Command(138), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 2, 1},
      {"ask counter 1", Command(138), true, R::None, none, {MSG_LINK_ASK_BPM1}, 500, noGlide,
       10000, 8000, 1, 1},
      {"tap counter 2", Command(139), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 2},
      {"ask counter 2", Command(139), true, R::None,
       {"0 PlaylistPosition=0", "0 PlaylistFile(0)=ab"}, trackThenAsk, 500, noGlide, 10000,
       8000, 1, 1},
      {"auto-cue", Command(140), false, R::None,
       {"0 SetVolume(0)", "0 PlayState=3", "0 Stop", "200 Play"}, quiet, 500, noGlide, 10000,
       8000, 1, 1},
      {"match", Command(144), false, R::None, none, quiet, 666, noGlide, 10000, 8000, 1, 1},
      {"slow glide", Command(132), false, R::None, none, quiet, 500, pitch::kSlowReturn, 10000,
       8000, 1, 1},
      {"fast glide", Command(143), false, R::None, none, quiet, 500, pitch::kFastReturn, 10000,
       8000, 1, 1},
      {"fine down", Command(127), false, R::None, none, quiet, 497, noGlide, 10000, 8000, 1, 1},
      {"fine up", Command(128), false, R::None, none, quiet, 502, noGlide, 10000, 8000, 1, 1},
      {"fine down large", Command(129), false, R::None, none, quiet, 488, noGlide, 10000, 8000,
       1, 1},
      {"fine up large", Command(130), false, R::None, none, quiet, 511, noGlide, 10000, 8000, 1,
       1},
      {"reset", Command(122), false, R::None, none, quiet, 0, noGlide, 10000, 8000, 1, 1},
      {"pause", Command(142), false, R::None, {"0 PauseToggle"}, quiet, 500, noGlide, 10000,
       8000, 1, 1},
      {"store second point", Command(135), false, R::None, none, quiet, 500, noGlide, 10000,
       10000, 1, 1},
      {"mirror", Command(136), false, R::None, {"0 PlayState=3", "0 JumpTo(5500)"}, quiet, 500,
       noGlide, 6000, 8000, 1, 1},
      {"mark", Command(133), false, R::None, {"0 OutputTime=20000"}, quiet, 500, noGlide, 20000,
       8000, 1, 1},
      {"cue", Command(134), false, R::None,
       {"0 SetVolume(0)", "0 PlayState=3", "0 PlayState=3", "0 JumpTo(9500)"}, quiet, 500, noGlide, 10000, 8000,
       1, 1},
      {"nudge back", Command(131), false, R::None, {"0 PlayState=3", "0 JumpTo(9450)"}, quiet,
       500, noGlide, 9950, 8000, 1, 1},
      {"nudge back fine", Command(131), true, R::None, {"0 PlayState=3", "0 JumpTo(9490)"},
       quiet, 500, noGlide, 9990, 8000, 1, 1},
      {"nudge forward", Command(141), false, R::None, {"0 PlayState=3", "0 JumpTo(9550)"}, quiet,
       500, noGlide, 10050, 8000, 1, 1},
      {"nudge forward fine", Command(141), true, R::None, {"0 PlayState=3", "0 JumpTo(9510)"},
       quiet, 500, noGlide, 10010, 8000, 1, 1},
      // The bends act only while held (the timer reads them); the title
      // bar's plain click does nothing.
      {"bend -", Command(121), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"bend +", Command(124), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"bend --", Command(125), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"bend ++", Command(126), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"title click", Command(145), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      {"unknown id", Command(150), false, R::None, none, quiet, 500, noGlide, 10000, 8000, 1, 1},
      // Only a plain click acts: any notification code leaves a button alone.
      {"fine up, double-click code", Command(128, 5), false, R::None, none, quiet, 500, noGlide,
       10000, 8000, 1, 1},
      {"pause, code 1", Command(142, 1), false, R::None, none, quiet, 500, noGlide, 10000, 8000,
       1, 1},
      {"about, code 5", Command(146, 5), false, R::None, none, quiet, 500, noGlide, 10000, 8000,
       1, 1},
      {"counter 1, code 2, Ctrl", Command(138, 2), true, R::None, none, quiet, 500, noGlide,
       10000, 8000, 1, 1},
      // The title bar folds on a code with bit 0 or bit 2 set.
      {"title double-click", Command(145, 5), false, R::ToggleShade, none, quiet, 500, noGlide,
       10000, 8000, 1, 1},
      {"title code 1", Command(145, 1), false, R::ToggleShade, none, quiet, 500, noGlide, 10000,
       8000, 1, 1},
      {"title code 4", Command(145, 4), false, R::ToggleShade, none, quiet, 500, noGlide, 10000,
       8000, 1, 1},
      {"title code 2", Command(145, 2), false, R::None, none, quiet, 500, noGlide, 10000, 8000,
       1, 1},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    const platform::Window companionWindow = StartCompanion();
    fake::host::Set(HostPlayer::kPaused, 20000);
    fake::host::SetPlaylist({"ab"}, 0);
    pitch::SetFromMatch(500);
    pitch::Tick({});
    cue::cuePoint = 10000;
    cue::cuePoint2 = 8000;
    // Counters in a run begun at tick 0 with one beat each, valued so that
    // the match gives 128 / 120 -> +6.66 %.
    for (int deck = 1; deck <= 2; ++deck) {
      tempo::TapTempo& counter = tempo::Counter(deck);
      counter.count = 1;
      counter.value = deck == 1 ? 128.0f : 120.0f;
    }
    fake::host::ClearLog();
    fake::ClearSentLog();

    EXPECT_EQ(panel::OnCommand(c.firstParameter, c.ctrl, 500), c.result);

    EXPECT_THAT(HostRequests(), ElementsAreArray(c.hostRequests));
    EXPECT_THAT(Messages(companionWindow), ElementsAreArray(c.toCompanion));
    EXPECT_EQ(pitch::BasePitch(), c.basePitch);
    EXPECT_EQ(pitch::ReturnFactor(), c.returnFactor);
    EXPECT_EQ(cue::cuePoint.load(), c.cuePoint);
    EXPECT_EQ(cue::cuePoint2.load(), c.cuePoint2);
    EXPECT_EQ(tempo::Counter(1).count, static_cast<std::int32_t>(c.tapCount1));
    EXPECT_EQ(tempo::Counter(2).count, static_cast<std::int32_t>(c.tapCount2));
  }
}

// The companion requests carry the panel's handle and the deck; a right
// click on either counter makes the same request as its Ctrl+click, and on
// any other button none.
TEST_F(PanelInputTest, RightClickAsksTheCompanionForACounter) {
  const platform::Window companionWindow = StartCompanion();
  fake::host::SetPlaylist({"x"}, 0);

  panel::OnContextMenu(panel::kIdCounter1);
  auto sent = fake::SentTo(companionWindow);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, veloriant::link::MSG_LINK_ASK_BPM1);
  EXPECT_EQ(sent[0].wParam, kPanel);
  EXPECT_EQ(sent[0].lParam, 1);

  fake::ClearSentLog();
  panel::OnContextMenu(panel::kIdCounter2);
  sent = fake::SentTo(companionWindow);
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent.front().message, veloriant::link::MSG_LINK_TRACK_CHAR);
  EXPECT_EQ(sent.back().message, veloriant::link::MSG_LINK_ASK_BPM2);
  EXPECT_EQ(sent.back().wParam, kPanel);
  EXPECT_EQ(sent.back().lParam, 2);

  fake::ClearSentLog();
  for (const panel::Button& b : panel::kButtons) {
    if (b.id != panel::kIdCounter1 && b.id != panel::kIdCounter2) panel::OnContextMenu(b.id);
  }
  EXPECT_TRUE(fake::SentLog().empty());
}

TEST_F(PanelInputTest, RightClickOnCounter2WithoutCompanionSendsNothing) {
  panel::OnContextMenu(panel::kIdCounter2);
  panel::OnContextMenu(panel::kIdCounter1);
  EXPECT_TRUE(fake::SentLog().empty());
  EXPECT_TRUE(fake::host::Log().empty());
}

std::uint32_t Position(std::int32_t x, std::int32_t y) {
  return (static_cast<std::uint32_t>(y) << 16) | (static_cast<std::uint32_t>(x) & 0xFFFFu);
}

// The knob's drawn place is what the painter stored; compose once, as a
// paint does, before the mouse acts on it.
void Paint() { panel::ComposePanel(panel::PanelView{}); }

TEST_F(PanelInputTest, ClickOnTheKnobSetsThePitchItsDrawnPlaceStandsFor) {
  pitch::SetFromMatch(1000);
  Paint();
  ASSERT_EQ(pitch::KnobTop(), 25);  // 58 - 1000 / 30, truncated
  redraw::Take();

  EXPECT_EQ(panel::OnMouse(panel::MouseEvent::LeftDown, Position(15, 29), false),
            panel::CaptureAction::Take);
  EXPECT_EQ(pitch::BasePitch(), 990);
  EXPECT_EQ(pitch::EffectivePitch(), 990);
  EXPECT_EQ(pitch::GrabOffset(), 4);
  EXPECT_EQ(redraw::Take(), redraw::SliderStrip);
}

// The hit area: 9 <= x <= 28 and knobTop <= y <= knobTop + 9, with both
// coordinates of a button-down read unsigned (so a word with the top bit
// set is far away, not negative).
TEST_F(PanelInputTest, KnobHitArea) {
  Paint();  // knob at 58
  struct Hit {
    std::int32_t x, y;
    bool hit;
  };
  const Hit hits[] = {{9, 58, true},   {28, 67, true},  {8, 60, false},  {29, 60, false},
                      {15, 57, false}, {15, 68, false}, {0xFFF0, 60, false},
                      {15, 0xFFC0, false}};
  for (const Hit& h : hits) {
    SCOPED_TRACE(std::to_string(h.x) + "," + std::to_string(h.y));
    pitch::ResetForTests();
    Paint();
    redraw::Take();
    const panel::CaptureAction a = panel::OnMouse(panel::MouseEvent::LeftDown,
                                                  Position(h.x, h.y), false);
    EXPECT_EQ(a, h.hit ? panel::CaptureAction::Take : panel::CaptureAction::None);
    EXPECT_EQ(redraw::Take(), h.hit ? redraw::SliderStrip : 0u);
    if (h.hit) {
      EXPECT_EQ(pitch::GrabOffset(), h.y - 58);
    }
  }
}

// Drags from the centre: the knob follows the mouse less the grab offset,
// y read signed while moving, the pitch clamped but not the request; only a
// captured move acts, and a button-up releases.
TEST_F(PanelInputTest, KnobDrag) {
  struct Drag {
    const char* name;
    std::int32_t toY;
    std::int32_t pitch;
    std::int32_t drawnAt;
  };
  const Drag drags[] = {
      {"10 px up", 48 + 3, 300, 48},
      {"10 px down", 68 + 3, -300, 68},
      {"400 px above the panel", 58 + 3 - 400, 9999, 22},
      {"far below", 400, -5000, 95},
  };
  for (const Drag& d : drags) {
    SCOPED_TRACE(d.name);
    pitch::ResetForTests();
    Paint();
    ASSERT_EQ(panel::OnMouse(panel::MouseEvent::LeftDown, Position(20, 61), false),
              panel::CaptureAction::Take);
    redraw::Take();
    EXPECT_EQ(panel::OnMouse(panel::MouseEvent::Move, Position(20, d.toY), true),
              panel::CaptureAction::None);
    EXPECT_EQ(pitch::BasePitch(), d.pitch);
    EXPECT_EQ(redraw::Take(), redraw::SliderStrip);
    Paint();
    EXPECT_EQ(pitch::KnobTop(), d.drawnAt);
    EXPECT_EQ(panel::OnMouse(panel::MouseEvent::LeftUp, Position(20, d.toY), true),
              panel::CaptureAction::Release);
  }

  // Without the capture a move is only a move.
  pitch::ResetForTests();
  redraw::Take();
  panel::OnMouse(panel::MouseEvent::Move, Position(20, 30), false);
  EXPECT_EQ(pitch::BasePitch(), 0);
  EXPECT_EQ(redraw::Take(), 0u);
}

}  // namespace
