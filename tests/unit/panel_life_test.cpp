// The panel window's decisions: the settings file's path, the fold, the
// timer's housekeeping and the docking place.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "fake_host.h"
#include "fake_platform.h"
#include "host/host_player.h"
#include "link/link.h"
#include "link/messages.h"
#include "panel/life.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace {

TEST(PanelSettingsPath, BesideTheModule) {
  struct Case {
    const char* name;
    std::string moduleFile;
    bool present;
    std::string path;
  };
  const std::string dir249 = "C:\\" + std::string(245, 'd') + "\\";  // 249 characters
  const std::string dir250 = "C:\\" + std::string(246, 'd') + "\\";  // 250 characters
  const Case cases[] = {
      {"plugins folder", "C:\\Player\\Plugins\\dsp_veloriant.dll", true,
       "C:\\Player\\Plugins\\plugin.ini"},
      {"root", "C:\\dsp_veloriant.dll", true, "C:\\plugin.ini"},
      {"no backslash", "dsp_veloriant.dll", true, "plugin.ini"},
      {"forward slashes are not cut", "C:/a/b.dll", true, "plugin.ini"},
      // The path fills the buffer exactly: 249 + 10 characters and the
      // terminator.
      {"longest directory", dir249 + "v.dll", true, dir249 + "plugin.ini"},
      {"directory one too long", dir250 + "v.dll", false, ""},
      // A name that filled the buffer may have been cut: no path, though
      // its directory alone would fit.
      {"name filled the buffer", "C:\\P\\" + std::string(254, 'n'), false, ""},
      {"name one shorter", "C:\\P\\" + std::string(253, 'n'), true, "C:\\P\\plugin.ini"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const panel::SettingsPath p = panel::SettingsPathFor(
        c.moduleFile.c_str(), static_cast<std::uint32_t>(c.moduleFile.size()));
    EXPECT_EQ(p.present, c.present);
    if (c.present) {
      EXPECT_EQ(std::string(p.path), c.path);
    }
  }
  // The platform reports the whole buffer (260) for a name cut without its
  // terminator.
  const std::string full(260, 'x');
  EXPECT_FALSE(panel::SettingsPathFor(full.c_str(), 260).present);
}

class PanelWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::Reset();
    pitch::ResetForTests();
    tempo::ResetForTests();
    panel::ResetForTests();
    redraw::Take();
    veloriant::link::SetPanelWindow(kPanel);
    fake::host::Install();
  }
  void TearDown() override { veloriant::link::SetPanelWindow(0); }
  static constexpr platform::Window kPanel = 0x7777;
};

// The fold is read from the height alone; the setting follows it, whatever
// value the file held.
TEST_F(PanelWindowTest, ShadeToggle) {
  struct Case {
    std::int32_t shadeBefore, height, newHeight, shadeAfter;
  };
  const Case cases[] = {{0, 116, 14, 1}, {1, 14, 116, 0}, {2, 116, 14, 1}, {0, 14, 116, 0},
                        {5, 30, 14, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    panel::SetWindowShade(c.shadeBefore);
    EXPECT_EQ(panel::ToggleShade(c.height), c.newHeight);
    EXPECT_EQ(panel::WindowShade(), c.shadeAfter);
    EXPECT_EQ(redraw::Take(), redraw::TitleFold);
  }
}

TEST_F(PanelWindowTest, DocksUnderTheHost) {
  const panel::Point p = panel::DockPosition(panel::Rect{120, 40, 395, 156});
  EXPECT_EQ(p.x, 120);
  EXPECT_EQ(p.y, 156);
}

// "M+" is offered only on a paused host, BPM 2 only at normal speed as it
// plays (a held bend counts).
TEST_F(PanelWindowTest, TimerEnablesButtons) {
  struct Case {
    const char* name;
    std::int32_t hostState;
    std::int32_t basePitch;
    pitch::HeldBends held;
    bool markCue, counter2;
  };
  pitch::HeldBends plus;
  plus.plus = true;
  const Case cases[] = {
      {"paused at 0", HostPlayer::kPaused, 0, {}, true, true},
      {"playing at 0", HostPlayer::kPlaying, 0, {}, false, true},
      {"stopped", HostPlayer::kStopped, 0, {}, false, true},
      {"paused, pitch set", HostPlayer::kPaused, 300, {}, true, false},
      {"bend held", HostPlayer::kPlaying, 0, plus, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pitch::ResetForTests();
    fake::host::Set(c.hostState, 1000);
    pitch::SetFromMatch(c.basePitch);
    const panel::TimerResult r = panel::OnTimer(c.held);
    EXPECT_EQ(r.markCueEnabled, c.markCue);
    EXPECT_EQ(r.counter2Enabled, c.counter2);
    // The tick ran: what plays follows the controls.
    EXPECT_EQ(pitch::EffectivePitch() != 0, !c.counter2);
  }
}

// A ready counter is reported at the first tick more than 1000 ms after its
// last tap, once, counter 1 before counter 2; with no companion the report
// is dropped and not repeated when one appears.
TEST_F(PanelWindowTest, ReadyCountersAreReportedOnce) {
  std::vector<std::pair<std::uintptr_t, std::intptr_t>> reports;
  const platform::Window companionWindow = fake::AddWindow(
      veloriant::link::kWindowClass, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
        if (m == veloriant::link::MSG_LINK_BPM_READY) reports.emplace_back(w, l);
        return 0;
      });
  tempo::Counter(1).ready = 1;
  tempo::Counter(1).lastTap = 5000;
  tempo::Counter(2).ready = 1;
  tempo::Counter(2).lastTap = 5010;

  for (std::uint32_t now = 5025; now <= 6000; now += 25) panel::ReportReadyCounters(now);
  EXPECT_TRUE(reports.empty());  // 1000 ms is not more than 1000 ms

  panel::ReportReadyCounters(6001);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], std::make_pair(std::uintptr_t{kPanel}, std::intptr_t{1}));
  EXPECT_TRUE(tempo::Counter(2).IsReady());

  for (std::uint32_t now = 6011; now <= 9000; now += 25) panel::ReportReadyCounters(now);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], std::make_pair(std::uintptr_t{kPanel}, std::intptr_t{2}));
  EXPECT_FALSE(tempo::Counter(1).IsReady());
  EXPECT_FALSE(tempo::Counter(2).IsReady());

  // The tick counter wraps: the difference is taken unsigned.
  tempo::Counter(1).ready = 1;
  tempo::Counter(1).lastTap = 0xFFFFFF00u;
  panel::ReportReadyCounters(0x000002F0u);  // 1008 ms later
  EXPECT_EQ(reports.size(), 3u);

  // Dropped without a companion, and not repeated once it is back.
  fake::RemoveWindow(companionWindow);
  tempo::Counter(2).ready = 1;
  tempo::Counter(2).lastTap = 20000;
  fake::ClearSentLog();
  panel::ReportReadyCounters(21001);
  EXPECT_FALSE(tempo::Counter(2).IsReady());
  EXPECT_TRUE(fake::SentTo(companionWindow).empty());
  fake::AddWindow(veloriant::link::kWindowClass, [&](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
    if (m == veloriant::link::MSG_LINK_BPM_READY) reports.emplace_back(w, l);
    return 0;
  });
  for (std::uint32_t now = 21026; now <= 23000; now += 25) panel::ReportReadyCounters(now);
  EXPECT_EQ(reports.size(), 3u);
}

}  // namespace
