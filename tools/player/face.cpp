/*
 * Draws the player's main window and its owner-drawn buttons with plain GDI. PaintFace composes
 * the client area in an off-screen bitmap, reading state, time and volume from playback at that
 * moment, and copies it to the target in one step. DrawFaceButton draws a single button straight
 * into the DC it is handed, choosing the glyph by control id. The fonts at file scope are shared
 * by both paths, so CreateFaceFonts has to run before the first draw. No playback figure is kept
 * between paints, so a changed value shows only after another paint.
 */
#include "face.h"

#include <cstdio>

#include "controls.h"
#include "host/host_player.h"
#include "playback.h"

namespace player {

namespace {

// Client pixels, 259 by 64; the text rows in PaintFace are offsets from its corner and have to
// stay within that height.
constexpr RECT kDisplay = {8, 18, 267, 82};
const COLORREF kBackground = RGB(30, 31, 40);
const COLORREF kTitleColour = RGB(46, 48, 64);
const COLORREF kTitleText = RGB(170, 176, 200);
const COLORREF kLcd = RGB(6, 12, 9);
const COLORREF kLcdText = RGB(0, 226, 120);
const COLORREF kLcdDim = RGB(0, 120, 66);
const COLORREF kPausedText = RGB(240, 180, 40);
const COLORREF kFace = RGB(60, 62, 76);
const COLORREF kFaceLight = RGB(104, 108, 130);
const COLORREF kFaceDark = RGB(16, 16, 22);
const COLORREF kGlyph = RGB(206, 214, 228);

// Null until CreateFaceFonts runs.
HFONT bigFont = nullptr;
HFONT smallFont = nullptr;

// FillRect leaves out the right and bottom edges, so a rectangle from top to top + 1 is a line one
// pixel thick.
void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

// The pen has the fill's colour because GDI outlines a polygon with the current pen, which would
// otherwise leave a border in another colour. Both old objects go back before the deletes, since a
// brush or pen must not be deleted while a DC holds it.
void Polygon(HDC dc, const POINT* points, int count, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HPEN pen = CreatePen(PS_SOLID, 1, colour);
  HGDIOBJ oldBrush = SelectObject(dc, brush);
  HGDIOBJ oldPen = SelectObject(dc, pen);
  ::Polygon(dc, points, count);
  SelectObject(dc, oldBrush);
  SelectObject(dc, oldPen);
  DeleteObject(brush);
  DeleteObject(pen);
}

// Centres the glyph in the button; shift moves it right and down by that many pixels, so it
// follows the sunken face.
void DrawGlyph(HDC dc, int id, const RECT& r, int shift) {
  int cx = (r.left + r.right) / 2 + shift;
  int cy = (r.top + r.bottom) / 2 + shift;
  switch (id) {
    case kIdPlay: {
      POINT p[] = {{cx - 4, cy - 5}, {cx + 5, cy}, {cx - 4, cy + 5}};
      Polygon(dc, p, 3, kGlyph);
      break;
    }
    case kIdPause:
      // Two bars 4 pixels wide and 11 high, with a gap of 3 between them.
      Fill(dc, {cx - 5, cy - 5, cx - 1, cy + 6}, kGlyph);
      Fill(dc, {cx + 2, cy - 5, cx + 6, cy + 6}, kGlyph);
      break;
    case kIdStop:
      Fill(dc, {cx - 5, cy - 5, cx + 6, cy + 6}, kGlyph);
      break;
    case kIdOpen: {
      POINT p[] = {{cx - 6, cy + 1}, {cx, cy - 6}, {cx + 6, cy + 1}};
      Polygon(dc, p, 3, kGlyph);
      Fill(dc, {cx - 6, cy + 3, cx + 7, cy + 6}, kGlyph);
      break;
    }
    case kIdClose: {
      HPEN pen = CreatePen(PS_SOLID, 1, kGlyph);
      HGDIOBJ old = SelectObject(dc, pen);
      // LineTo does not draw its end point, so ending at +4 stops the stroke at +3 and keeps the
      // cross symmetrical, 7 pixels each way.
      MoveToEx(dc, cx - 3, cy - 3, nullptr);
      LineTo(dc, cx + 4, cy + 4);
      MoveToEx(dc, cx + 3, cy - 3, nullptr);
      LineTo(dc, cx - 4, cy + 4);
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
    // Config lands here, as would any id without a glyph of its own.
    default: {
      RECT text = r;
      OffsetRect(&text, shift, shift);
      SetBkMode(dc, TRANSPARENT);
      SetTextColor(dc, kGlyph);
      HGDIOBJ old = SelectObject(dc, smallFont);
      DrawTextA(dc, "DSP", -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
    }
  }
}

// Cuts after the last separator of either kind: "music\a/b.wav" gives "b.wav", and a path without
// one comes back whole.
std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

// current is a zero-based index and must lie within playlist unless the list is empty, when it is
// not read.
void PaintFace(HWND window, HDC target, const std::vector<std::string>& playlist, int current) {
  RECT client;
  GetClientRect(window, &client);
  HDC dc = CreateCompatibleDC(target);
  // Made compatible with target, not dc: a new memory DC holds a monochrome bitmap, and one
  // matched to it would lose the colours.
  HBITMAP picture = CreateCompatibleBitmap(target, client.right, client.bottom);
  HGDIOBJ oldPicture = SelectObject(dc, picture);
  Fill(dc, client, kBackground);
  Fill(dc, {0, 0, client.right, kTitleHeight}, kTitleColour);
  Fill(dc, {0, kTitleHeight - 1, client.right, kTitleHeight}, kFaceDark);
  SetBkMode(dc, TRANSPARENT);
  HGDIOBJ oldFont = SelectObject(dc, smallFont);
  SetTextColor(dc, kTitleText);
  RECT title = {6, 0, client.right - 20, kTitleHeight};
  DrawTextA(dc, "VELORIANT PLAYER", -1, &title, DT_LEFT | DT_VCENTER | DT_SINGLELINE);

  // The display: position, state, volume, entry.
  RECT lcd = kDisplay;
  Fill(dc, lcd, kLcd);
  Fill(dc, {lcd.left, lcd.top, lcd.right, lcd.top + 1}, kFaceDark);
  Fill(dc, {lcd.left, lcd.bottom - 1, lcd.right, lcd.bottom}, kFaceLight);
  int state = playback::State();
  // Read once, so that the large clock and the millisecond line below show the same instant. A
  // negative value means there is no position to show.
  int position = playback::OutputTime();
  char text[128];
  if (position < 0) {
    std::snprintf(text, sizeof text, "--:--.---");
  } else {
    // 83456 ms shows as 01:23.456. Minutes are not wrapped into hours, so one hour reads
    // 60:00.000.
    std::snprintf(text, sizeof text, "%02d:%02d.%03d", position / 60000, position / 1000 % 60,
                  position % 1000);
  }
  SelectObject(dc, bigFont);
  SetTextColor(dc, state == HostPlayer::kStopped ? kLcdDim : kLcdText);
  RECT big = {lcd.left + 6, lcd.top + 2, lcd.left + 150, lcd.top + 30};
  DrawTextA(dc, text, -1, &big, DT_LEFT | DT_VCENTER | DT_SINGLELINE);

  SelectObject(dc, smallFont);
  const char* stateText = state == HostPlayer::kPlaying  ? "PLAYING"
                          : state == HostPlayer::kPaused ? "PAUSED"
                                                         : "STOPPED";
  SetTextColor(dc, state == HostPlayer::kPlaying  ? kLcdText
                   : state == HostPlayer::kPaused ? kPausedText
                                                  : kLcdDim);
  RECT stateRect = {lcd.left + 150, lcd.top + 3, lcd.right - 6, lcd.top + 17};
  DrawTextA(dc, stateText, -1, &stateRect, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  SetTextColor(dc, kLcdDim);
  std::snprintf(text, sizeof text, "VOL %d", playback::Volume());
  RECT volumeRect = {lcd.left + 150, lcd.top + 17, lcd.right - 6, lcd.top + 31};
  DrawTextA(dc, text, -1, &volumeRect, DT_RIGHT | DT_SINGLELINE | DT_NOCLIP);
  SetTextColor(dc, kLcdText);
  if (position < 0) {
    std::snprintf(text, sizeof text, "position -");
  } else {
    std::snprintf(text, sizeof text, "position %d ms", position);
  }
  RECT msRect = {lcd.left + 6, lcd.top + 31, lcd.right - 6, lcd.top + 44};
  DrawTextA(dc, text, -1, &msRect, DT_LEFT | DT_SINGLELINE);
  std::string name =
      playlist.empty()
          ? std::string("no file")
          : std::to_string(current + 1) + "/" + std::to_string(playlist.size()) + "  " +
                BaseName(playlist[static_cast<size_t>(current)]);
  RECT nameRect = {lcd.left + 6, lcd.top + 47, lcd.right - 6, lcd.top + 60};
  // DT_NOPREFIX keeps an ampersand in a file name from being taken as an underline mark.
  DrawTextA(dc, name.c_str(), -1, &nameRect, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

  // The font and then the bitmap are deselected before the bitmap and the DC are deleted.
  SelectObject(dc, oldFont);
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldPicture);
  DeleteObject(picture);
  DeleteDC(dc);
}

void DrawFaceButton(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  bool pressed = (item->itemState & ODS_SELECTED) != 0;
  Fill(dc, r, kFace);
  // A raised face, sunk while pressed.
  COLORREF topLeft = pressed ? kFaceDark : kFaceLight;
  COLORREF bottomRight = pressed ? kFaceLight : kFaceDark;
  Fill(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
  Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  // Drawn after the top and left edges, so the two shared corners take this colour.
  Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  DrawGlyph(dc, static_cast<int>(item->CtlID), r, pressed ? 1 : 0);
}


void CreateFaceFonts() {
  // A negative height asks for the character height, without the internal leading, rather than the
  // cell height.
  bigFont = CreateFontA(-22, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                        DEFAULT_PITCH, "Tahoma");
  smallFont = CreateFontA(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                          DEFAULT_PITCH, "Tahoma");
}

}  // namespace player
