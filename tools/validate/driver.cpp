#include "driver.h"

#include "host.h"
#include "host/dsp_records.h"
#include "link/messages.h"
#include "panel/input.h"
#include "panel/layout.h"

namespace driver {
namespace {

using namespace panel;

HWND panelWindow = nullptr;
Figures figures;

// A bend held down until its time is up; a series of taps on one counter.
int heldBend = 0;
DWORD releaseAt = 0;
int tapCounter = 0;
int tapsLeft = 0;
DWORD nextTap = 0;
// The actions that block the interface thread (the auto-cue waits 200 ms,
// a cue on a stopped host 200 ms) are spaced out.
DWORD lastAutoCue = 0;
DWORD lastCue = 0;
DWORD lastAbout = 0;
DspModule* module = nullptr;

constexpr DWORD kAutoCueSpacingMs = 1500;
constexpr DWORD kCueSpacingMs = 300;
constexpr DWORD kAboutSpacingMs = 3000;
constexpr DWORD kTapIntervalMs = 300;
// A run of taps long enough for a counter to show a tempo and report it.
constexpr int kTapsPerSeries = 13;

HWND Button(int id) { return GetDlgItem(panelWindow, id); }

// The about box is modal: its own message loop runs on this thread until
// it is closed. A thread timer, which that loop serves, presses its OK
// after a while, as a user would.
constexpr UINT kAboutOpenMs = 150;
UINT_PTR aboutCloser = 0;

void CALLBACK CloseAbout(HWND, UINT, UINT_PTR, DWORD) {
  HWND box = FindWindowA("#32770", kAboutTitle);
  if (box == nullptr) return;
  PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  KillTimer(nullptr, aboutCloser);
  aboutCloser = 0;
}

void ArmAboutCloser() {
  if (aboutCloser == 0) aboutCloser = SetTimer(nullptr, 0, kAboutOpenMs, &CloseAbout);
}

// A click as the user makes it: only on a button that is enabled.
bool Click(int id) {
  HWND b = Button(id);
  if (b == nullptr || !IsWindowEnabled(b) || !IsWindowEnabled(panelWindow)) return false;
  validate::uiDoing = "a click";
  SendMessageA(b, BM_CLICK, 0, 0);
  ++figures.clicks;
  return true;
}

void Release() {
  if (heldBend == 0) return;
  HWND b = Button(heldBend);
  if (b != nullptr) SendMessageA(b, BM_SETSTATE, FALSE, 0);
  heldBend = 0;
}

void Hold(validate::Rng& rng) {
  Release();
  const int ids[] = {kIdBendDown, kIdBendUp, kIdBendDownLarge, kIdBendUpLarge};
  heldBend = ids[rng() % 4];
  SendMessageA(Button(heldBend), BM_SETSTATE, TRUE, 0);
  releaseAt = GetTickCount() + 30 + rng() % 400;
  ++figures.bends;
}

LPARAM At(int x, int y) {
  return MAKELPARAM(static_cast<WORD>(static_cast<short>(x)), static_cast<WORD>(static_cast<short>(y)));
}

// Grabs the knob wherever it is drawn (probing the track every 9 rows, so
// that one probe lands on its 10 rows), drags it to both ends of the track
// and beyond them, above and below the panel, and lets go.
void Drag(validate::Rng& rng) {
  validate::uiDoing = "a knob drag";
  const int x = kKnobHitLeft + static_cast<int>(rng() % (kKnobHitRight - kKnobHitLeft + 1));
  bool grabbed = false;
  for (int y = kKnobTopHighest; y <= kKnobTopLowest + kKnobHitRows && !grabbed; y += kKnobHitRows - 1) {
    SendMessageA(panelWindow, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
    grabbed = GetCapture() == panelWindow;
  }
  if (!grabbed) {
    ++figures.dragsMissed;
    return;
  }
  const int targets[] = {kKnobTopHighest, kKnobTopLowest, -400, -1, 0, kPanelHeight, 2000,
                         kKnobTopCentre, static_cast<int>(rng() % 300) - 100};
  const int moves = 2 + static_cast<int>(rng() % 6);
  for (int m = 0; m < moves; ++m) {
    const int y = targets[rng() % (sizeof targets / sizeof targets[0])];
    SendMessageA(panelWindow, WM_MOUSEMOVE, MK_LBUTTON, At(x, y));
    validate::Pump(1 + rng() % 30);
    if (GetCapture() != panelWindow) break;  // a click elsewhere took it
  }
  SendMessageA(panelWindow, WM_LBUTTONUP, 0, At(x, 50));
  if (GetCapture() == panelWindow) validate::Failure("the panel kept the mouse capture after the button came up");
  ++figures.drags;
}

void MoveHost(validate::Rng& rng) {
  validate::uiDoing = "a move of the host window";
  HWND h = host::Window();
  RECT r;
  GetWindowRect(h, &r);
  const int x = static_cast<int>(rng() % 600);
  const int y = static_cast<int>(rng() % 500);
  MoveWindow(h, x, y, r.right - r.left, r.bottom - r.top, TRUE);
  validate::Pump(1);
  RECT hr;
  RECT pr;
  GetWindowRect(h, &hr);
  GetWindowRect(panelWindow, &pr);
  if (pr.left != hr.left || pr.top != hr.bottom)
    validate::Failure("the panel is at (%ld, %ld), not docked under the host window at (%ld, %ld)",
                      pr.left, pr.top, hr.left, hr.bottom);
  ++figures.docks;
}

void HostOwn(validate::Rng& rng) {
  switch (rng() % 6) {
    case 0:
    case 1: host::UserPlay(); break;
    case 2:
    case 3: host::UserPauseToggle(); break;
    case 4: host::UserStop(); break;
    default: host::UserSeek(static_cast<std::int32_t>(rng() % 300000)); break;
  }
  ++figures.hostActions;
}

}  // namespace

void Configure(DspModule* m) {
  validate::uiDoing = "the host's configure";
  ArmAboutCloser();
  m->Config(m);
  ++figures.abouts;
}

HWND FindPanel() { return FindWindowA("#32770", veloriant::link::kPanelTitle); }

void Attach(HWND panel, DspModule* m) {
  module = m;
  panelWindow = panel;
  heldBend = 0;
  tapsLeft = 0;
}

void Act(validate::Rng& rng) {
  if (panelWindow == nullptr) return;
  const DWORD now = GetTickCount();
  if (heldBend != 0 && static_cast<LONG>(now - releaseAt) >= 0) Release();
  if (tapsLeft > 0 && static_cast<LONG>(now - nextTap) >= 0) {
    if (Click(tapCounter)) ++figures.taps;
    --tapsLeft;
    nextTap = now + kTapIntervalMs;
  }
  ++figures.actions;
  const std::uint32_t pick = rng() % 100;
  if (pick < 20) {
    const int fine[] = {kIdFineDown, kIdFineUp, kIdFineDownLarge, kIdFineUpLarge};
    Click(fine[rng() % 4]);
  } else if (pick < 24) {
    Click(kIdReset);
  } else if (pick < 29) {
    Click(rng() % 2 ? kIdSlowReturn : kIdFastReturn);
  } else if (pick < 36) {
    Drag(rng);
  } else if (pick < 44) {
    Hold(rng);
  } else if (pick < 50) {
    if (Click(rng() % 2 ? kIdCounter1 : kIdCounter2)) ++figures.taps;
  } else if (pick < 52) {
    if (tapsLeft == 0) {
      tapCounter = rng() % 2 ? kIdCounter1 : kIdCounter2;
      tapsLeft = kTapsPerSeries;
      nextTap = now;
    }
  } else if (pick < 56) {
    Click(kIdMatchTempo);
  } else if (pick < 58) {
    if (now - lastAutoCue >= kAutoCueSpacingMs) {
      validate::uiDoing = "an auto-cue";
      if (Click(kIdAutoCue)) ++figures.autoCues;
      lastAutoCue = GetTickCount();
    }
  } else if (pick < 68) {
    if (now - lastCue >= kCueSpacingMs) {
      const int cues[] = {kIdCue, kIdNudgeBack, kIdNudgeForward, kIdNudgeBack, kIdNudgeForward,
                          kIdPause, kIdMarkCue, kIdStoreCue2, kIdMirrorCue};
      validate::uiDoing = "a cue action";
      if (Click(cues[rng() % (sizeof cues / sizeof cues[0])])) ++figures.cueActions;
      lastCue = GetTickCount();
    }
  } else if (pick < 71) {
    HWND b = Button(rng() % 2 ? kIdCounter1 : kIdCounter2);
    SendMessageA(panelWindow, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(b), At(20, 20));
    ++figures.rightClicks;
  } else if (pick < 73) {
    validate::uiDoing = "a fold";
    SendMessageA(panelWindow, WM_COMMAND, MAKEWPARAM(kIdTitleBar, BN_DOUBLECLICKED),
                 reinterpret_cast<LPARAM>(Button(kIdTitleBar)));
    ++figures.folds;
  } else if (pick < 74) {
    if (now - lastAbout >= kAboutSpacingMs) {
      // The "?" button, or the host's configure, which works whether or not
      // the plug-in is started.
      validate::uiDoing = "the about box";
      ArmAboutCloser();
      if (rng() % 2) {
        Click(kIdAbout);
        ++figures.abouts;
      } else if (module != nullptr) {
        Configure(module);
      }
      lastAbout = GetTickCount();
    }
  } else if (pick < 77) {
    MoveHost(rng);
  } else if (pick < 83) {
    HostOwn(rng);
  }
  // The rest of the time the panel is left to its timer.
  validate::uiDoing = "serving messages";
}

void LetGo() {
  Release();
  tapsLeft = 0;
  if (panelWindow != nullptr && GetCapture() == panelWindow)
    SendMessageA(panelWindow, WM_LBUTTONUP, 0, At(18, 50));
}

Figures Get() { return figures; }

}  // namespace driver
