// The panel window on Windows: the modeless dialog, its initialisation and
// message routing, the docking hook on the host window's thread, the timer,
// and the settings file. Each handler hands the event to the core and
// carries out what it returns, then the redraws the core asked for.
#include <windows.h>

#include <cstdio>

#include "host/dsp_records.h"
#include "host/host_player.h"
#include "link/link.h"
#include "panel/dialog_win32.h"
#include "panel/input.h"
#include "panel/layout.h"
#include "panel/life.h"
#include "panel/shell_win32.h"
#include "redraw/redraw.h"

namespace panel {
namespace {

// [panel thread] The module the template and artwork come from, and the
// window-procedure hook on the host window's thread (that thread is the
// panel's: the host creates the panel from its interface thread).
HINSTANCE moduleInstance = nullptr;
HHOOK hook = nullptr;

HWND Panel() { return reinterpret_cast<HWND>(veloriant::link::PanelWindow()); }

// The host window, as the panel's user-data word holds it.
HWND HostOf(HWND panel) {
  return reinterpret_cast<HWND>(GetWindowLongPtrA(panel, GWLP_USERDATA));
}

static_assert((DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS) == 133,
              "the panel answers WM_GETDLGCODE with 133");

void CarryOutRedraws(HWND panel) {
  const std::uint32_t pending = redraw::Take();
  for (std::uint32_t bit = 1; bit != 0 && bit <= pending; bit <<= 1) {
    if ((pending & bit) == 0) continue;
    const Rect r = AreaRect(static_cast<redraw::Area>(bit));
    const RECT rect{r.left, r.top, r.right, r.bottom};
    InvalidateRect(panel, &rect, FALSE);
  }
}

// The panel flush under the host window and directly behind it, neither
// sized nor activated.
void Dock(HWND panel, HWND host) {
  RECT r;
  GetWindowRect(host, &r);
  const Point p = DockPosition(Rect{r.left, r.top, r.right, r.bottom});
  SetWindowPos(panel, host, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
}

LRESULT CALLBACK HostHook(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* m = reinterpret_cast<const CWPSTRUCT*>(lParam);
    HWND panel = Panel();
    if (panel != nullptr && m->hwnd == HostOf(panel)) {
      switch (m->message) {
        case WM_MOVE:
        case WM_SIZE:
        case WM_SETFOCUS: Dock(panel, m->hwnd); break;
        // The panel's title strip follows the host's activation.
        case WM_ACTIVATE:
        case WM_KILLFOCUS: SendMessageA(panel, m->message, m->wParam, m->lParam); break;
        default: break;
      }
    }
  }
  return CallNextHookEx(hook, code, wParam, lParam);
}

// The buttons go at the pixel rectangles the artwork is drawn for: the
// template's dialog units give those only with 6 x 14 base units, and a
// machine whose dialog font measures otherwise would have its buttons off
// their faces.
void PlaceButtons(HWND panel) {
  for (const Button& b : kButtons) {
    HWND button = GetDlgItem(panel, b.id);
    if (button == nullptr) continue;
    SetWindowPos(button, nullptr, b.pixels.left, b.pixels.top, b.pixels.right - b.pixels.left,
                 b.pixels.bottom - b.pixels.top, SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void Initialise(HWND panel) {
  HWND host = reinterpret_cast<HWND>(HostPlayer::HostWindow());
  veloriant::link::SetPanelWindow(reinterpret_cast<platform::Window>(panel));
  SetWindowLongPtrA(panel, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(host));
  hook = SetWindowsHookExA(WH_CALLWNDPROC, &HostHook, moduleInstance,
                           GetWindowThreadProcessId(host, nullptr));
  SetWindowTextA(panel, veloriant::link::kPanelTitle);
  SetTimer(panel, kTimerId, kTimerPeriodMs, nullptr);
  RECT r;
  GetWindowRect(host, &r);
  const Point p = DockPosition(Rect{r.left, r.top, r.right, r.bottom});
  SetWindowPos(panel, nullptr, p.x, p.y, kPanelWidth, kPanelHeight, SWP_NOZORDER);
  PlaceButtons(panel);
  LoadArtwork(moduleInstance, panel);
  HookButtons(panel);
  if (WindowShade() != 0) {
    SendMessageA(panel, WM_COMMAND, MAKEWPARAM(kIdTitleBar, BN_DOUBLECLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(panel, kIdTitleBar)));
  }
}

void Fold(HWND panel) {
  SetFocus(panel);
  RECT r;
  GetWindowRect(panel, &r);
  const std::int32_t height = ToggleShade(r.bottom - r.top);
  SetWindowPos(panel, nullptr, 0, 0, kPanelWidth, height,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Command(HWND panel, WPARAM wParam) {
  // Ctrl as it is at this moment, not as the click's message recorded it.
  const bool ctrlHeld = (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
  switch (OnCommand(static_cast<std::uint32_t>(wParam), ctrlHeld, GetTickCount())) {
    case CommandResult::ShowAbout:
      EnableWindow(panel, FALSE);
      ShowAbout(HostOf(panel));
      EnableWindow(panel, TRUE);
      break;
    case CommandResult::ToggleShade: Fold(panel); break;
    case CommandResult::None: break;
  }
}

void Timer(HWND panel) {
  pitch::HeldBends held;
  held.minus = IsPushed(GetDlgItem(panel, kIdBendDown));
  held.plus = IsPushed(GetDlgItem(panel, kIdBendUp));
  held.minusMinus = IsPushed(GetDlgItem(panel, kIdBendDownLarge));
  held.plusPlus = IsPushed(GetDlgItem(panel, kIdBendUpLarge));
  const TimerResult r = OnTimer(held);
  EnableWindow(GetDlgItem(panel, kIdMarkCue), r.markCueEnabled ? TRUE : FALSE);
  EnableWindow(GetDlgItem(panel, kIdCounter2), r.counter2Enabled ? TRUE : FALSE);
  SetWindowPos(panel, HostOf(panel), 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  ReportReadyCounters(GetTickCount());
}

void Mouse(HWND panel, MouseEvent event, LPARAM lParam) {
  const CaptureAction a =
      OnMouse(event, static_cast<std::uint32_t>(lParam), GetCapture() == panel);
  if (a == CaptureAction::Take) SetCapture(panel);
  if (a == CaptureAction::Release) ReleaseCapture();
}

// The dialog procedure: non-zero reports a message handled; everything
// else goes on to the default dialog handling.
INT_PTR Route(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      Initialise(panel);
      return FALSE;  // no default keyboard focus
    case WM_PAINT:
      PaintPanel(panel);
      return FALSE;  // the default handling marks the window painted
    case WM_DRAWITEM:
      DrawButton(panel, reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ERASEBKGND:
    case WM_NCPAINT: return TRUE;  // every pixel is the painter's
    // Returned as the procedure's value, not as a message result: the
    // message counts as handled.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTALLKEYS | DLGC_WANTCHARS;
    case WM_COMMAND: Command(panel, wParam); return FALSE;
    case WM_CONTEXTMENU: {
      HWND clicked = reinterpret_cast<HWND>(wParam);
      if (clicked != nullptr && GetParent(clicked) == panel) OnContextMenu(GetDlgCtrlID(clicked));
      return FALSE;
    }
    case WM_LBUTTONDOWN: Mouse(panel, MouseEvent::LeftDown, lParam); return FALSE;
    case WM_MOUSEMOVE: Mouse(panel, MouseEvent::Move, lParam); return FALSE;
    case WM_LBUTTONUP: Mouse(panel, MouseEvent::LeftUp, lParam); return FALSE;
    case WM_ACTIVATE: redraw::Request(redraw::TitleActivation); return FALSE;
    case WM_TIMER:
      if (wParam == kTimerId) Timer(panel);
      return FALSE;
    case WM_DESTROY:
      if (hook != nullptr) UnhookWindowsHookEx(hook);
      hook = nullptr;
      ReleaseArtwork();
      return FALSE;
    default: break;
  }
  if (veloriant::link::IsLinkMessage(message)) {
    // The result is the message's own (PING's answer must reach its
    // sender), so it goes through the dialog's result word.
    const std::intptr_t result = veloriant::link::HandleMessage(
        message, static_cast<std::uintptr_t>(wParam), static_cast<std::intptr_t>(lParam));
    SetWindowLongPtrA(panel, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
    return TRUE;
  }
  return FALSE;
}

INT_PTR CALLBACK DialogProc(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  const INT_PTR handled = Route(panel, message, wParam, lParam);
  if (message != WM_DESTROY) CarryOutRedraws(panel);
  return handled;
}

SettingsPath PathFor(const DspModule* module) {
  char name[kPathBufferSize];
  const DWORD length =
      GetModuleFileNameA(static_cast<HMODULE>(module->hDllInstance), name, kPathBufferSize);
  return SettingsPathFor(name, length);
}

const char* Section(const DspModule* module) {
  return module->description != nullptr ? module->description : kSettingsSection;
}

}  // namespace

void ReadSettings(const DspModule* module) {
  const SettingsPath settings = PathFor(module);
  if (!settings.present) return;
  SetWindowShade(static_cast<std::int32_t>(
      GetPrivateProfileIntA(Section(module), kWindowShadeKey, WindowShade(), settings.path)));
}

void OpenPanel(const DspModule* module) {
  moduleInstance = static_cast<HINSTANCE>(module->hDllInstance);
  HWND panel = CreateDialogParamA(moduleInstance, MAKEINTRESOURCEA(kPanelTemplate), nullptr,
                                  &DialogProc, 0);
  ShowWindow(panel, SW_SHOW);
}

void WriteSettings(const DspModule* module) {
  const SettingsPath settings = PathFor(module);
  if (!settings.present) return;
  char value[16];
  std::snprintf(value, sizeof value, "%d", static_cast<int>(WindowShade()));
  WritePrivateProfileStringA(Section(module), kWindowShadeKey, value, settings.path);
}

void ClosePanel() {
  HWND panel = Panel();
  if (panel != nullptr) DestroyWindow(panel);
  veloriant::link::SetPanelWindow(0);
}

}  // namespace panel
