// The buttons' replaced window procedure and the about box on Windows.
#include <windows.h>

#include "panel/dialog_win32.h"
#include "panel/input.h"
#include "panel/layout.h"
#include "panel/shell_win32.h"

namespace panel {
namespace {

// Each replaced button's own procedure, by control id. [panel thread]
constexpr int kProcTableSize = 1000;
WNDPROC oldButtonProc[kProcTableSize] = {};

LRESULT CALLBACK ButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
  const int id = GetDlgCtrlID(button);
  if (id < 0 || id >= kProcTableSize || oldButtonProc[id] == nullptr) {
    return DefWindowProcA(button, message, wParam, lParam);
  }
  // A push button turns the second click of a double-click into a
  // double-click notification and no command; as a button-down it presses
  // the button again and clicks like the first.
  if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
  return CallWindowProcA(oldButtonProc[id], button, message, wParam, lParam);
}

}  // namespace

void HookButtons(HWND panel) {
  for (int id = kFirstControlId; id <= kLastControlId; ++id) {
    // The title bar keeps its double-click: it folds the panel.
    if (id == kIdTitleBar) continue;
    HWND button = GetDlgItem(panel, id);
    if (button == nullptr) continue;
    oldButtonProc[id] = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
        button, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ButtonProc)));
  }
}

void ShowAbout(void* owner) {
  MessageBoxA(static_cast<HWND>(owner), kAboutText, kAboutTitle, MB_OK);
}

}  // namespace panel
