// The painter on Windows: GDI carrying out the composition the core
// decides (panel/paint.h).
#include <windows.h>

#include "panel/layout.h"
#include "panel/paint.h"
#include "panel/shell_win32.h"

namespace panel {
namespace {

constexpr int kPictureCount = 6;

// The artwork, the label font and the off-screen picture live exactly as
// long as the panel window. [panel thread]
HBITMAP pictures[kPictureCount] = {};
HBITMAP offscreen = nullptr;
HFONT labelFont = nullptr;

HBITMAP PictureBitmap(Picture picture) { return pictures[static_cast<int>(picture)]; }

Rect RectOf(const RECT& r) { return Rect{r.left, r.top, r.right, r.bottom}; }

// A button as the core's view of it: its rectangle relative to the panel's
// window rectangle, and its state as the button itself reports it.
ButtonView ViewOf(HWND panel, HWND button) {
  RECT panelRect;
  RECT rect;
  GetWindowRect(panel, &panelRect);
  GetWindowRect(button, &rect);
  OffsetRect(&rect, -panelRect.left, -panelRect.top);
  ButtonView view;
  view.exists = true;
  view.rect = RectOf(rect);
  view.pushed = IsPushed(button);
  view.enabled = IsWindowEnabled(button) != FALSE;
  return view;
}

// Draws the steps into `target`; `art` is a memory context for the pictures.
void CarryOut(const Composition& c, HDC target, HDC art) {
  SetBkMode(target, TRANSPARENT);
  for (std::int32_t i = 0; i < c.count; ++i) {
    const PaintOp& op = c.ops[i];
    if (op.kind == PaintOp::Copy) {
      HGDIOBJ old = SelectObject(art, PictureBitmap(op.picture));
      BitBlt(target, op.x, op.y, op.source.right - op.source.left,
             op.source.bottom - op.source.top, art, op.source.left, op.source.top, SRCCOPY);
      SelectObject(art, old);
    } else {
      HGDIOBJ font = op.font == Font::Label ? static_cast<HGDIOBJ>(labelFont)
                                            : GetStockObject(ANSI_VAR_FONT);
      HGDIOBJ old = SelectObject(target, font);
      SetTextColor(target, op.colour);
      SetTextAlign(target, (op.centred ? TA_CENTER : TA_LEFT) | TA_TOP | TA_NOUPDATECP);
      TextOutA(target, op.x, op.y, op.text, lstrlenA(op.text));
      SelectObject(target, old);
    }
  }
}

}  // namespace

bool IsPushed(HWND button) {
  return (SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0;
}

void LoadArtwork(HINSTANCE moduleInstance, HWND panel) {
  for (int i = 0; i < kPictureCount; ++i) {
    pictures[i] = LoadBitmapA(
        moduleInstance, MAKEINTRESOURCEA(PictureResource(static_cast<Picture>(i))));
  }
  labelFont = CreateFontA(kLabelFontHeight, 0, 0, 0, kLabelFontWeight, FALSE, FALSE, FALSE,
                          DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, kLabelFontFace);
  HDC screen = GetDC(panel);
  offscreen = CreateCompatibleBitmap(screen, kPanelWidth, kPanelHeight);
  ReleaseDC(panel, screen);
}

void ReleaseArtwork() {
  for (HBITMAP& picture : pictures) {
    if (picture != nullptr) DeleteObject(picture);
    picture = nullptr;
  }
  if (offscreen != nullptr) DeleteObject(offscreen);
  offscreen = nullptr;
  if (labelFont != nullptr) DeleteObject(labelFont);
  labelFont = nullptr;
}

void PaintPanel(HWND panel) {
  PanelView view;
  RECT panelRect;
  GetWindowRect(panel, &panelRect);
  view.height = panelRect.bottom - panelRect.top;
  view.foreground = GetForegroundWindow() == panel;
  for (std::int32_t id = kFirstControlId; id <= kLastControlId; ++id) {
    HWND button = GetDlgItem(panel, id);
    if (button != nullptr) view.Button(id) = ViewOf(panel, button);
  }
  const Composition c = ComposePanel(view);

  // The whole panel's context, not the paint request's clipped one: the
  // final copy covers the buttons as well as the area asked for.
  HDC screen = GetDC(panel);
  HDC off = CreateCompatibleDC(screen);
  HDC art = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(off, offscreen);
  CarryOut(c, off, art);
  BitBlt(screen, 0, 0, kPanelWidth, kPanelHeight, off, 0, 0, SRCCOPY);
  SelectObject(off, old);
  DeleteDC(art);
  DeleteDC(off);
  ReleaseDC(panel, screen);
}

void DrawButton(HWND panel, const DRAWITEMSTRUCT* item) {
  const ButtonView view = ViewOf(panel, item->hwndItem);
  const Composition c = ComposeButton(static_cast<std::int32_t>(item->CtlID), view,
                                      GetForegroundWindow() == panel, RectOf(item->rcItem));
  HDC art = CreateCompatibleDC(item->hDC);
  CarryOut(c, item->hDC, art);
  DeleteDC(art);
}

}  // namespace panel
