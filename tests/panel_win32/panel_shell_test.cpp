// The plug-in DLL under Wine, driven as a player drives it: loaded through
// its export, started with a real host window, clicked with real button
// messages, and read back from the outside: the panel's geometry, its
// pixels against the DLL's own pictures, the settings file, and what the
// host and the companion were sent.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "host/dsp_records.h"
#include "host/host_player.h"
#include "link/messages.h"
#include "panel/layout.h"
#include "panel_host.h"

namespace {

using panelhost::Op;
using panelhost::PumpFor;
using panelhost::PumpUntil;

constexpr int kHostX = 120;
constexpr int kHostY = 40;
constexpr int kHostWidth = 275;
constexpr int kHostHeight = 116;

// A picture as 0x00RRGGBB words, read through a 32-bit DIB so that what a
// display holds and what the DLL's resources hold compare exactly.
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[y * width + x]; }
};

Image Grab(HDC source, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC mem = CreateCompatibleDC(source);
  HBITMAP dib = CreateDIBSection(mem, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, dib);
  BitBlt(mem, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  const std::uint32_t* p = static_cast<const std::uint32_t*>(bits);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = p[i] & 0xFFFFFF;
  SelectObject(mem, old);
  DeleteObject(dib);
  DeleteDC(mem);
  return image;
}

// What the panel shows now: its whole surface, buttons included.
Image Capture(HWND panel) {
  RECT r;
  GetWindowRect(panel, &r);
  HDC dc = GetDC(panel);
  Image image = Grab(dc, r.right - r.left, r.bottom - r.top);
  ReleaseDC(panel, dc);
  return image;
}

// One of the DLL's pictures as the display shows it.
Image Art(HMODULE dll, int resource) {
  HBITMAP bitmap = LoadBitmapA(dll, MAKEINTRESOURCEA(resource));
  BITMAP info{};
  GetObjectA(bitmap, sizeof info, &info);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(mem, bitmap);
  Image image = Grab(mem, info.bmWidth, info.bmHeight);
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  DeleteObject(bitmap);
  return image;
}

// Pixels of `shown` in `area` that differ from `art` at the same place less
// (dx, dy).
int Mismatches(const Image& shown, panel::Rect area, const Image& art, int dx = 0, int dy = 0) {
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (shown.At(x, y) != art.At(x - dx, y - dy)) ++n;
    }
  }
  return n;
}

int Brightness(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF);
}

// The darkest pixel of an area that is not the picture's own, as
// (r + g + b): the darkest pixel of a text drawn over the picture.
int DarkestText(const Image& shown, panel::Rect area, const Image& art) {
  int darkest = 3 * 255 + 1;
  for (int y = area.top; y < area.bottom; ++y) {
    for (int x = area.left; x < area.right; ++x) {
      if (shown.At(x, y) != art.At(x, y)) darkest = std::min(darkest, Brightness(shown.At(x, y)));
    }
  }
  return darkest;
}

panel::Rect Pixels(int id) { return panel::FindButton(id)->pixels; }

// The panel's window rectangle.
RECT Geometry(HWND w) {
  RECT r;
  GetWindowRect(w, &r);
  return r;
}

class PanelShellTest : public ::testing::Test {
 protected:
  // One host window and one companion for the whole run: a visible window
  // takes Wine a while to take down without a window manager.
  static void SetUpTestSuite() {
    panelhost::CreateHost(kHostX, kHostY, kHostWidth, kHostHeight);
    panelhost::CreateCompanion();
  }
  static void TearDownTestSuite() {
    panelhost::DestroyCompanion();
    panelhost::DestroyHost();
  }
  void SetUp() override {
    host_ = panelhost::Host();
    SetWindowPos(host_, nullptr, kHostX, kHostY, kHostWidth, kHostHeight, SWP_NOZORDER);
    panelhost::SetState(HostPlayer::kStopped, 0);
    panelhost::ClearLog();
    panelhost::ClearCompanionLog();
    SetForegroundWindow(host_);
  }
  void TearDown() override {
    if (started_) Quit();
    // A cue worker waiting on the host ends when the host stops.
    panelhost::SetState(HostPlayer::kStopped, 0);
    EXPECT_TRUE(panelhost::UnloadPlugin(plugin_));
  }

  void Load(const std::string& ini = "") {
    plugin_ = panelhost::LoadPlugin(ini);
    ASSERT_NE(plugin_.module, nullptr);
  }
  // Init, and the panel on screen, painted.
  void Start() {
    ASSERT_EQ(plugin_.module->Init(plugin_.module), 0);
    started_ = true;
    panel_ = panelhost::FindPanel();
    ASSERT_NE(panel_, nullptr);
    Settle();
  }
  void Quit() {
    plugin_.module->Quit(plugin_.module);
    started_ = false;
    panel_ = nullptr;
  }
  // A few timer ticks and every pending paint done.
  void Settle() {
    PumpFor(120);
    RedrawWindow(panel_, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
  std::string Ini() { return panelhost::ReadText(plugin_.folder + "plugin.ini"); }
  HWND Button(int id) { return GetDlgItem(panel_, id); }

  // A click as the mouse makes it on a button: down and up inside it.
  void Click(int id) {
    SendMessageA(Button(id), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(Button(id), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  }
  // A double-click: the second press arrives as a double-click message.
  void DoubleClick(int id) {
    Click(id);
    SendMessageA(Button(id), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(3, 3));
    SendMessageA(Button(id), WM_LBUTTONUP, 0, MAKELPARAM(3, 3));
  }

  // The effective pitch, as the companion hears it with the track's name.
  std::int32_t Pitch() {
    panelhost::ClearCompanionLog();
    SendMessageA(panel_, veloriant::link::MSG_LINK_GET_TRACK, 0, 0);
    std::int32_t pitch = INT32_MIN;
    for (const panelhost::Message& m : panelhost::CompanionLog()) {
      if (m.message == veloriant::link::MSG_LINK_PITCH) pitch = static_cast<std::int32_t>(m.wParam);
    }
    return pitch;
  }
  // The base pitch set through the tempo match: counter 1's tempo over
  // counter 2's (codes are tempo x 100 - 1, which the counters read back
  // whole).
  void MatchTo(int bpm1, int bpm2) {
    SendMessageA(panel_, veloriant::link::MSG_LINK_SET_BPM1, bpm1 * 100 - 1, 0);
    SendMessageA(panel_, veloriant::link::MSG_LINK_SET_BPM2, bpm2 * 100 - 1, 0);
    Click(panel::kIdMatchTempo);
    Settle();
  }
  void Mouse(UINT message, int x, int y) {
    SendMessageA(panel_, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON,
                 MAKELPARAM(x, y));
  }

  HWND host_ = nullptr;
  HWND panel_ = nullptr;
  panelhost::Plugin plugin_;
  bool started_ = false;
};

// The closer of the about box: waits on its own thread for a box titled
// "Veloriant 1.00", notes its text, owner and whether the panel was
// disabled under it, and presses OK.
struct AboutCloser {
  std::atomic<bool> seen{false};
  std::string text;
  HWND owner = nullptr;
  bool panelEnabled = true;
  std::thread thread;

  explicit AboutCloser(HWND panel) {
    thread = std::thread([this, panel] {
      for (int i = 0; i < 1000; ++i) {
        HWND box = FindWindowA("#32770", "Veloriant 1.00");
        if (box != nullptr && IsWindowVisible(box)) {
          char buffer[256] = {};
          GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
          text = buffer;
          owner = GetWindow(box, GW_OWNER);
          if (panel != nullptr) panelEnabled = IsWindowEnabled(panel) != FALSE;
          seen = true;
          PostMessageA(box, WM_COMMAND, IDOK, 0);
          return;
        }
        Sleep(10);
      }
    });
  }
  void Join() { thread.join(); }
};

TEST_F(PanelShellTest, RecordsAndAboutBox) {
  Load();
  DspHeader* h = plugin_.header;
  EXPECT_EQ(h->version, 0x20);
  EXPECT_STREQ(h->description, "Veloriant");
  EXPECT_EQ(h->getModule(0), plugin_.module);
  EXPECT_EQ(h->getModule(0), h->getModule(0));
  EXPECT_EQ(h->getModule(1), nullptr);
  EXPECT_EQ(h->getModule(-1), nullptr);
  EXPECT_STREQ(plugin_.module->description, "Veloriant");
  EXPECT_EQ(plugin_.module->userData, nullptr);

  // Configure before the plug-in is started: the box, owned by the host.
  {
    AboutCloser closer(nullptr);
    plugin_.module->Config(plugin_.module);
    closer.Join();
    ASSERT_TRUE(closer.seen);
    EXPECT_EQ(closer.owner, host_);
    EXPECT_NE(closer.text.find("Veloriant"), std::string::npos);
    EXPECT_NE(closer.text.find("https://"), std::string::npos);
  }
  EXPECT_EQ(panelhost::FindPanel(), nullptr);

  // The "?" button: the same box, with the panel disabled under it.
  Start();
  {
    AboutCloser closer(panel_);
    Click(panel::kIdAbout);
    closer.Join();
    ASSERT_TRUE(closer.seen);
    EXPECT_EQ(closer.owner, host_);
    EXPECT_FALSE(closer.panelEnabled);
  }
  EXPECT_TRUE(IsWindowEnabled(panel_));
}

TEST_F(PanelShellTest, DocksUnderTheHostAndFollowsIt) {
  Load();
  Start();
  const RECT h = Geometry(host_);
  RECT p = Geometry(panel_);
  EXPECT_EQ(p.left, h.left);
  EXPECT_EQ(p.top, h.bottom);
  EXPECT_EQ(p.right - p.left, 275);
  EXPECT_EQ(p.bottom - p.top, 116);
  EXPECT_EQ(reinterpret_cast<HWND>(GetWindowLongPtrA(panel_, GWLP_USERDATA)), host_);
  EXPECT_EQ(GetWindow(panel_, GW_OWNER), nullptr);
  EXPECT_NE(GetWindowLongA(panel_, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
  // The buttons sit on their faces.
  for (const panel::Button& b : panel::kButtons) {
    RECT r = Geometry(Button(b.id));
    OffsetRect(&r, -p.left, -p.top);
    EXPECT_EQ(r.left, b.pixels.left) << b.id;
    EXPECT_EQ(r.top, b.pixels.top) << b.id;
    EXPECT_EQ(r.right, b.pixels.right) << b.id;
    EXPECT_EQ(r.bottom, b.pixels.bottom) << b.id;
  }

  // The host moves, then is sized: the panel follows, flush under it.
  SetWindowPos(host_, nullptr, 200, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  p = Geometry(panel_);
  EXPECT_EQ(p.left, 200);
  EXPECT_EQ(p.top, 90 + kHostHeight);
  SetWindowPos(host_, nullptr, 0, 0, kHostWidth, 150, SWP_NOMOVE | SWP_NOZORDER);
  p = Geometry(panel_);
  EXPECT_EQ(p.left, 200);
  EXPECT_EQ(p.top, 90 + 150);
  EXPECT_EQ(p.bottom - p.top, 116);

  // The timer keeps it directly behind the host window.
  Settle();
  EXPECT_EQ(GetWindow(host_, GW_HWNDNEXT), panel_);
}

TEST_F(PanelShellTest, TitleDoubleClickFoldsAndUnfolds) {
  Load();
  Start();
  const std::int32_t pitch = Pitch();
  DoubleClick(panel::kIdTitleBar);
  RECT p = Geometry(panel_);
  EXPECT_EQ(p.bottom - p.top, 14);
  EXPECT_EQ(p.right - p.left, 275);
  EXPECT_EQ(p.top, Geometry(host_).bottom);
  EXPECT_EQ(Pitch(), pitch);  // no command beyond the fold
  DoubleClick(panel::kIdTitleBar);
  p = Geometry(panel_);
  EXPECT_EQ(p.bottom - p.top, 116);
  EXPECT_EQ(p.top, Geometry(host_).bottom);
}

// The setting: read at Init, any value but 0 opens folded, Quit writes what
// the panel is; Init after Quit reopens as it was left.
TEST_F(PanelShellTest, WindowShadeSetting) {
  struct Case {
    const char* name;
    const char* ini;
    int openedHeight;
    bool toggle;
    const char* written;
  };
  const Case cases[] = {
      {"1, then unfolded", "[Veloriant]\r\nWindowShade=1\r\n", 14, true, "0"},
      {"2 stays folded", "[Veloriant]\r\nWindowShade=2\r\n", 14, false, "1"},
      {"no file", "", 116, false, "0"},
      {"no file, then folded", "", 116, true, "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Load(c.ini);
    Start();
    EXPECT_EQ(Geometry(panel_).bottom - Geometry(panel_).top, c.openedHeight);
    if (c.toggle) DoubleClick(panel::kIdTitleBar);
    Quit();
    EXPECT_EQ(panelhost::FindPanel(), nullptr);
    EXPECT_NE(Ini().find(std::string("WindowShade=") + c.written), std::string::npos) << Ini();

    // Started again in the same load: the panel as it was left.
    Start();
    const int reopened = Geometry(panel_).bottom - Geometry(panel_).top;
    EXPECT_EQ(reopened, c.written[0] == '1' ? 14 : 116);
    Quit();
    EXPECT_TRUE(panelhost::UnloadPlugin(plugin_));
  }
}

// The knob at the ends of its track, and at the centre, exactly as the
// knob picture; the slider strip elsewhere as the panel picture.
TEST_F(PanelShellTest, KnobPixels) {
  Load();
  Start();
  const Image panelArt = Art(plugin_.instance, panel::kArtPanel);
  const Image knob = Art(plugin_.instance, panel::kArtKnob);
  struct Case {
    int bpm1, bpm2;
    int knobTop;
  };
  const Case cases[] = {{180, 120, 22}, {60, 120, 95}, {120, 120, 58}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.knobTop);
    MatchTo(c.bpm1, c.bpm2);
    const Image shown = Capture(panel_);
    const panel::Rect at{11, c.knobTop, 30, c.knobTop + 9};
    EXPECT_EQ(Mismatches(shown, at, knob, 11, c.knobTop), 0);
    // Rows of the strip away from the knob are the plate and track.
    const int other = c.knobTop == 58 ? 22 : 58;
    EXPECT_EQ(Mismatches(shown, panel::Rect{11, other, 30, other + 9}, panelArt), 0);
  }
  EXPECT_EQ(Pitch(), 0);
}

TEST_F(PanelShellTest, FacesFollowTheButtonsAndTheActivation) {
  Load();
  Start();
  const Image panelArt = Art(plugin_.instance, panel::kArtPanel);
  const Image pressed = Art(plugin_.instance, panel::kArtPressed);
  const Image titleInactive = Art(plugin_.instance, panel::kArtTitleInactive);
  const Image shade = Art(plugin_.instance, panel::kArtShade);
  const Image shadeInactive = Art(plugin_.instance, panel::kArtShadeInactive);
  const panel::Rect plusPlus = Pixels(panel::kIdBendUpLarge);
  const panel::Rect title = Pixels(panel::kIdTitleBar);
  const panel::Rect about = Pixels(panel::kIdAbout);
  const panel::Rect leftOfTitle{0, 0, title.left, 14};

  SetForegroundWindow(panel_);
  Settle();
  Image shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, plusPlus, panelArt), 0);
  EXPECT_EQ(Mismatches(shown, title, panelArt), 0);

  // "++" held: its pressed face, and the bend plays; released, raised again.
  SendMessageA(Button(panel::kIdBendUpLarge), BM_SETSTATE, TRUE, 0);
  Settle();
  shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, plusPlus, pressed), 0);
  EXPECT_GT(Pitch(), 0);
  SendMessageA(Button(panel::kIdBendUpLarge), BM_SETSTATE, FALSE, 0);
  Settle();
  shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, plusPlus, panelArt), 0);
  EXPECT_EQ(Pitch(), 0);

  // Another window in the foreground (with the focus left on a panel
  // button, which the panel must not take back): the dimmed title strip,
  // the title bar's face from it, the "?" from the panel picture.
  Click(panel::kIdFineUp);
  Click(panel::kIdFineDown);
  ASSERT_EQ(GetForegroundWindow(), panel_);
  SetForegroundWindow(host_);
  Settle();
  ASSERT_EQ(GetForegroundWindow(), host_);
  shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, leftOfTitle, titleInactive), 0);
  EXPECT_EQ(Mismatches(shown, title, titleInactive), 0);
  EXPECT_EQ(Mismatches(shown, about, panelArt), 0);
  EXPECT_GT(Mismatches(shown, title, panelArt), 0);

  // Folded and inactive: the dimmed bar outside the two faces; active
  // again, the bright bar.
  DoubleClick(panel::kIdTitleBar);
  SetForegroundWindow(host_);
  Settle();
  shown = Capture(panel_);
  ASSERT_EQ(shown.height, 14);
  EXPECT_EQ(Mismatches(shown, leftOfTitle, shadeInactive), 0);
  EXPECT_EQ(Mismatches(shown, about, panelArt), 0);
  SetForegroundWindow(panel_);
  Settle();
  shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, leftOfTitle, shade), 0);
  EXPECT_EQ(Mismatches(shown, title, panelArt), 0);
}

// Counter 2's text is gray while a speed change is in force, black at 0.
TEST_F(PanelShellTest, Counter2TextGrayWhilePitched) {
  Load();
  Start();
  const panel::Rect counter2 = Pixels(panel::kIdCounter2);
  const panel::Rect counter1 = Pixels(panel::kIdCounter1);
  const Image face = Art(plugin_.instance, panel::kArtPanel);
  EXPECT_LT(DarkestText(Capture(panel_), counter2, face), 3 * 0x30);

  Click(panel::kIdFineUp);
  Settle();
  EXPECT_EQ(Pitch(), 1);
  EXPECT_FALSE(IsWindowEnabled(Button(panel::kIdCounter2)));
  Image shown = Capture(panel_);
  const int gray = DarkestText(shown, counter2, face);
  EXPECT_GE(gray, 3 * 0x50);
  EXPECT_LE(gray, 3 * 0x70);
  EXPECT_LT(DarkestText(shown, counter1, face), 3 * 0x30);  // counter 1 stays black

  Click(panel::kIdReset);
  Settle();
  EXPECT_TRUE(IsWindowEnabled(Button(panel::kIdCounter2)));
  EXPECT_LT(DarkestText(Capture(panel_), counter2, face), 3 * 0x30);
}

// Each click of a double-click counts on a button; on the title bar the
// double-click folds.
TEST_F(PanelShellTest, DoubleClickCountsTwice) {
  Load();
  Start();
  DoubleClick(panel::kIdFineUp);
  EXPECT_EQ(Pitch(), 2);
  DoubleClick(panel::kIdFineDown);
  EXPECT_EQ(Pitch(), -1);  // 2 -> 0 -> -1, each press truncated toward zero
  EXPECT_EQ(Geometry(panel_).bottom - Geometry(panel_).top, 116);
}

TEST_F(PanelShellTest, KnobDrags) {
  Load();
  Start();
  // The knob at 1000 is drawn at 25; a click on it sets what 25 stands for.
  MatchTo(132, 120);
  EXPECT_EQ(Pitch(), 1000);
  Mouse(WM_LBUTTONDOWN, 15, 29);
  EXPECT_EQ(GetCapture(), panel_);
  Mouse(WM_LBUTTONUP, 15, 29);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(Pitch(), 990);

  // From the centre, 10 px up: +3.00 %.
  Click(panel::kIdReset);
  Settle();
  Mouse(WM_LBUTTONDOWN, 20, 62);
  Mouse(WM_MOUSEMOVE, 20, 52);
  EXPECT_EQ(Pitch(), 300);
  // 400 px above the panel: the top of the range, the knob at the top.
  Mouse(WM_MOUSEMOVE, 20, 62 - 400);
  EXPECT_EQ(Pitch(), 9999);
  Mouse(WM_LBUTTONUP, 20, 62 - 400);
  Settle();
  const Image shown = Capture(panel_);
  EXPECT_EQ(Mismatches(shown, panel::Rect{11, 22, 30, 31}, Art(plugin_.instance, panel::kArtKnob),
                       11, 22),
            0);

  // Beside the knob a press does nothing; a move without the capture
  // neither.
  Mouse(WM_LBUTTONDOWN, 40, 25);
  EXPECT_EQ(GetCapture(), nullptr);
  Mouse(WM_MOUSEMOVE, 20, 70);
  EXPECT_EQ(Pitch(), 9999);
}

// The Ctrl key as the system reports it while the command is handled.
void PressCtrl(bool down) {
  INPUT in{};
  in.type = INPUT_KEYBOARD;
  in.ki.wVk = VK_CONTROL;
  in.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &in, sizeof in);
}

std::vector<std::int32_t> Jumps() {
  std::vector<std::int32_t> out;
  for (const panelhost::Request& r : panelhost::Log()) {
    if (r.op == Op::JumpTo) out.push_back(r.arg);
  }
  return out;
}

int Count(Op op) {
  int n = 0;
  for (const panelhost::Request& r : panelhost::Log()) n += r.op == op;
  return n;
}

TEST_F(PanelShellTest, NudgesWithAndWithoutCtrl) {
  Load();
  Start();
  // Paused at a cue point taken by the pause button.
  panelhost::SetState(HostPlayer::kPlaying, 10000);
  Click(panel::kIdPause);
  ASSERT_EQ(panelhost::State(), HostPlayer::kPaused);
  std::int32_t cue = 0;
  for (const panelhost::Request& r : panelhost::Log()) {
    if (r.op == Op::OutputTime) cue = r.result;
  }
  ASSERT_GE(cue, 10000);
  panelhost::ClearLog();

  PressCtrl(true);
  PumpUntil([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0; }, 2000);
  Click(panel::kIdNudgeForward);
  PressCtrl(false);
  PumpUntil([] { return (GetAsyncKeyState(VK_CONTROL) & 0x8000) == 0; }, 2000);
  // The run-up plays and parks the host just past the new point.
  ASSERT_TRUE(PumpUntil([] { return Count(Op::SetVolume) == 1; }));
  Click(panel::kIdNudgeForward);
  ASSERT_TRUE(PumpUntil([] { return Count(Op::SetVolume) == 2; }));
  Click(panel::kIdNudgeBack);
  ASSERT_TRUE(PumpUntil([] { return Count(Op::SetVolume) == 3; }));
  EXPECT_EQ(Jumps(), (std::vector<std::int32_t>{cue + 10 - 500, cue + 60 - 500, cue + 10 - 500}));
}

TEST_F(PanelShellTest, TimerEnablesMarkAndCounter2) {
  Load();
  Start();
  struct Case {
    std::int32_t hostState;
    int fineUps;
    bool markCue, counter2;
  };
  const Case cases[] = {{HostPlayer::kPaused, 0, true, true},
                        {HostPlayer::kPlaying, 0, false, true},
                        {HostPlayer::kStopped, 1, false, false},
                        {HostPlayer::kPaused, 1, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hostState * 10 + c.fineUps);
    Click(panel::kIdReset);
    for (int i = 0; i < c.fineUps; ++i) Click(panel::kIdFineUp);
    panelhost::SetState(c.hostState, 5000);
    Settle();
    EXPECT_EQ(IsWindowEnabled(Button(panel::kIdMarkCue)) != FALSE, c.markCue);
    EXPECT_EQ(IsWindowEnabled(Button(panel::kIdCounter2)) != FALSE, c.counter2);
  }
}

// Thirteen taps make counter 1 ready (the first only ends the run since
// load, the second is beat 0); the timer reports it once, more than a
// second after the last tap.
TEST_F(PanelShellTest, ReadyCounterReportedOnce) {
  Load();
  Start();
  DWORD lastTap = 0;
  for (int i = 0; i < 13; ++i) {
    lastTap = GetTickCount();
    Click(panel::kIdCounter1);
    PumpFor(100);
  }
  auto reports = [] {
    std::vector<panelhost::Message> out;
    for (const panelhost::Message& m : panelhost::CompanionLog()) {
      if (m.message == veloriant::link::MSG_LINK_BPM_READY) out.push_back(m);
    }
    return out;
  };
  ASSERT_TRUE(PumpUntil([&] { return !reports().empty(); }));
  EXPECT_GE(GetTickCount() - lastTap, 1000u);
  PumpFor(300);
  const auto sent = reports();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(reinterpret_cast<HWND>(sent[0].wParam), panel_);
  EXPECT_EQ(sent[0].lParam, 1);
}

// The companion's messages reach the link through the panel's procedure,
// with their results.
TEST_F(PanelShellTest, LinkMessagesAnswered) {
  Load();
  Start();
  EXPECT_EQ(SendMessageA(panel_, veloriant::link::MSG_LINK_PING, 0, 0), veloriant::link::kPingAnswer);
  char title[32] = {};
  GetWindowTextA(panel_, title, sizeof title);
  EXPECT_STREQ(title, "_veloriant");
  // A right click on a counter asks the companion for its tempo: the
  // button's own context-menu request goes up to the panel. On any other
  // button it asks nothing.
  struct Case {
    int id;
    UINT last;  // the last message the companion is sent, 0 for none
    LPARAM deck;
  };
  const Case cases[] = {{panel::kIdCounter1, veloriant::link::MSG_LINK_ASK_BPM1, 1},
                        {panel::kIdCounter2, veloriant::link::MSG_LINK_ASK_BPM2, 2},
                        {panel::kIdCue, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    panelhost::ClearCompanionLog();
    SendMessageA(Button(c.id), WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(3, 3));
    SendMessageA(Button(c.id), WM_RBUTTONUP, 0, MAKELPARAM(3, 3));
    const auto log = panelhost::CompanionLog();
    if (c.last == 0) {
      EXPECT_TRUE(log.empty());
      continue;
    }
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().message, c.last);
    EXPECT_EQ(reinterpret_cast<HWND>(log.back().wParam), panel_);
    EXPECT_EQ(log.back().lParam, c.deck);
  }
}

// The onset handler is in place from the module's load: an auto-cue armed
// from the panel and a loud block through ModifySamples pause the host on
// the sound and take its output time.
TEST_F(PanelShellTest, AutoCueFindsTheSoundThroughTheDll) {
  Load();
  Start();
  panelhost::SetState(HostPlayer::kPlaying, 3000);
  Click(panel::kIdAutoCue);
  ASSERT_EQ(panelhost::State(), HostPlayer::kPlaying);
  panelhost::ClearLog();
  // The first block after arming only arms; the next one meets the sound.
  std::vector<short> block(2 * 576 * 2, 0);
  EXPECT_EQ(plugin_.module->ModifySamples(plugin_.module, block.data(), 576, 16, 2, 44100), 1);
  EXPECT_EQ(Count(Op::OutputTime), 0);
  for (std::size_t i = 0; i < 576 * 2; ++i) block[i] = 8000;
  plugin_.module->ModifySamples(plugin_.module, block.data(), 576, 16, 2, 44100);
  ASSERT_TRUE(PumpUntil([] { return Count(Op::PauseToggle) == 1 && Count(Op::SetVolume) == 1; }));
  EXPECT_EQ(Count(Op::OutputTime), 1);
  EXPECT_EQ(panelhost::State(), HostPlayer::kPaused);
}

}  // namespace
