/*
 * Paints the button bar and the deck rows, and turns window messages into calls on one shared
 * `session`. WindowProc offers each message to OnLinkMessage first and handles what is left. Cases
 * that break out of its switch end in a repaint; cases that return do not. Painting and
 * hit-testing take the buttons' places from the same functions, so a click lands on what is drawn.
 * RegisterWindowClass has to run before CreateMainWindow: it registers the class and makes the
 * fonts that painting uses.
 */
#include "window_win32.h"

#include <algorithm>
#include <string>
#include <vector>

#include "analysis_worker.h"
#include "deck_view.h"
#include "link/messages.h"
#include "placement.h"
#include "session.h"
#include "wide.h"
#include "wire.h"
#include "wire_win32.h"

namespace vlink {

namespace {

constexpr UINT_PTR kMeterTimer = 1;
// About 30 readings a second: a level meter that follows the beat.
constexpr UINT kMeterMs = 33;

// The layout, in pixels.
constexpr int kBarHeight = 40;
constexpr int kRowHeight = 122;
constexpr int kMargin = 10;
constexpr int kTextX = 64;
constexpr int kButtonW = 96;
constexpr int kButtonH = 26;
constexpr int kMinWidth = 620;
constexpr int kWidth = 820;
// Each deck's buttons stand in columns of three, the first at the right.
constexpr int kButtonsPerColumn = 3;
// Rounds up, so a partly filled last column counts too: 4 buttons would give (4 + 2) / 3 = 2
// columns.
constexpr int kColumns = (kDeckButtons + kButtonsPerColumn - 1) / kButtonsPerColumn;

const COLORREF kBack = RGB(24, 26, 30);
const COLORREF kRowBack = RGB(36, 39, 45);
const COLORREF kMasterBack = RGB(40, 48, 62);
const COLORREF kTrough = RGB(16, 18, 20);
const COLORREF kButton = RGB(62, 68, 80);
const COLORREF kLitLabel = RGB(10, 20, 30);
// By tone: text, dim, warn, accent, good, hot.
const COLORREF kTones[] = {RGB(230, 232, 236), RGB(150, 156, 166), RGB(255, 120, 100),
                           RGB(90, 180, 255),  RGB(80, 200, 110),  RGB(240, 200, 60)};

Session session;
HFONT fontBig, fontBold, fontText;

// The tone's number is the index into kTones, so the table has to keep the order of the Tone
// values.
COLORREF ColourOf(Tone t) { return kTones[static_cast<int>(t)]; }
RECT Rect(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }
RECT BarButton(int i) { return Rect(kMargin + i * (150 + 8), 7, 150, kButtonH); }
// Columns fill from the right edge leftwards, and downwards within each. For `which` = 4, column
// and place are both 1: the second column from the right, second button from the top.
RECT DeckButton(int row, int which, int width) {
  const int column = which / kButtonsPerColumn, place = which % kButtonsPerColumn;
  return Rect(width - kMargin - kButtonW - column * (kButtonW + 6),
              kBarHeight + row * kRowHeight + 8 + place * (kButtonH + 6), kButtonW, kButtonH);
}

void Text(HDC dc, int x, int y, Tone tone, HFONT font, const std::string& utf8) {
  SelectObject(dc, font);
  SetTextColor(dc, ColourOf(tone));
  std::wstring w = Wide(utf8);
  TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  // The window repaints about 30 times a second, so a brush left behind by each call would soon
  // use up the process's GDI handles.
  DeleteObject(b);
}

void Button(HDC dc, const RECT& r, const std::string& label, bool lit) {
  Fill(dc, r, lit ? ColourOf(Tone::kAccent) : kButton);
  SelectObject(dc, fontText);
  SetTextColor(dc, lit ? kLitLabel : ColourOf(Tone::kText));
  // DrawTextW takes a writable rectangle, so it gets a copy.
  RECT t = r;
  std::wstring w = Wide(label);
  DrawTextW(dc, w.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void PaintDeck(HDC dc, const DeckLines& d, int row, int width) {
  const int y = kBarHeight + row * kRowHeight;
  const Tone name = d.master ? Tone::kAccent : Tone::kText;
  Fill(dc, Rect(4, y + 3, width - 8, kRowHeight - 6), d.master ? kMasterBack : kRowBack);
  if (d.selected) Fill(dc, Rect(4, y + 3, 4, kRowHeight - 6), ColourOf(Tone::kAccent));
  Text(dc, kMargin + 4, y + 8, name, fontBig, std::string(1, d.letter));
  if (d.master) Text(dc, kMargin, y + 48, Tone::kAccent, fontText, "master");
  Text(dc, kTextX, y + 8, Tone::kText, fontBold, d.track);
  if (!d.note.empty()) Text(dc, kTextX + 320, y + 10, d.noteTone, fontText, d.note);
  Text(dc, kTextX, y + 32, Tone::kText, fontText, d.tempo);
  Text(dc, kTextX, y + 50, Tone::kDim, fontText, d.counters);
  if (!d.sync.empty()) Text(dc, kTextX + 250, y + 50, d.syncTone, fontBold, d.sync);

  // The meter gets the width that the text margin, the button columns and the reading after it
  // leave, but at least 120 pixels. With one button column at width 820: 820 - 64 - 102 - 30 - 84
  // = 540.
  const int meterX = kTextX, meterW = std::max(120, width - kTextX - kColumns * (kButtonW + 6) - 3 * kMargin - 84);
  const int meterY = y + 70;
  Fill(dc, Rect(meterX, meterY, meterW, 10), kTrough);
  if (d.levelKnown) {
    // `level` and `hold` are taken as fractions of the meter's width; a value above 1 would draw
    // past the trough.
    Fill(dc, Rect(meterX, meterY, static_cast<int>(d.level * meterW), 10),
         ColourOf(d.levelHot ? Tone::kHot : Tone::kGood));
    const int hx = meterX + static_cast<int>(d.hold * meterW);
    Fill(dc, RECT{hx - 1, meterY - 2, hx + 1, meterY + 12}, ColourOf(Tone::kText));
  }
  Text(dc, meterX + meterW + 8, meterY - 3, Tone::kDim, fontText, d.db);
  Text(dc, kTextX, y + 84, d.autoCueTone, fontText, d.autoCue);

  if (d.phaseShown) {
    const int px = kTextX + 250, pw = std::max(100, meterW - 250), py = y + 84;
    Fill(dc, Rect(px, py, pw, 10), kTrough);
    Fill(dc, Rect(px + pw / 2, py - 2, 1, 14), ColourOf(Tone::kDim));
    if (d.phaseKnown) {
      // The bar is one beat wide with zero at its centre, so values from -0.5 to 0.5 stay on it.
      // At `pw` = 200, a phase of 0.25 puts the mark 50 pixels right of the centre.
      const int mx = px + pw / 2 + static_cast<int>(d.phaseBeats * pw);
      Fill(dc, Rect(mx - 3, py - 3, 6, 16), ColourOf(d.inPhase ? Tone::kGood : Tone::kHot));
    }
    Text(dc, px, py + 12, Tone::kDim, fontText, d.phase);
  }
  for (int b = 0; b < kDeckButtons; ++b) Button(dc, DeckButton(row, b, width), d.buttons[b], d.lit[b]);
}

void Paint(HWND w) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const int width = client.right, height = client.bottom;
  // The frame is built in a bitmap in memory and copied over at the end, so the cleared background
  // does not flicker on the screen.
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, picture);
  SetBkMode(dc, TRANSPARENT);
  Fill(dc, client, kBack);

  const Deck* selected = Selected(&session);
  const WindowView view = ViewOf(&session.table, session.settings.fold, GetTickCount(), selected ? selected->id : 0,
                                 session.settings.range);
  for (int i = 0; i < kBarButtons; ++i) Button(dc, BarButton(i), view.buttons[i], view.lit[i]);
  if (!view.empty.empty()) Text(dc, kMargin, kBarHeight + 16, Tone::kDim, fontText, view.empty);
  for (size_t i = 0; i < view.decks.size(); ++i) PaintDeck(dc, view.decks[i], static_cast<int>(i), width);

  BitBlt(screen, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
  // back first.
  SelectObject(dc, old);
  DeleteObject(picture);
  DeleteDC(dc);
  EndPaint(w, &ps);
}

// Gives the command id of the button at a client point, or 0 when there is none; the caller takes
// 0 as a miss.
int HitTest(HWND w, int x, int y) {
  RECT client;
  GetClientRect(w, &client);
  POINT p{x, y};
  for (int i = 0; i < kBarButtons; ++i) {
    RECT r = BarButton(i);
    if (PtInRect(&r, p)) return kCmdSync + i;
  }
  // Rows are counted over the session's table here and over the view's decks in Paint, so both
  // have to list the decks in the same order.
  for (int row = 0; row < static_cast<int>(session.table.decks.size()); ++row)
    for (int b = 0; b < kDeckButtons; ++b) {
      RECT r = DeckButton(row, b, client.right);
      if (PtInRect(&r, p)) return DeckCommand(row, b);
    }
  return 0;
}

LRESULT CALLBACK WindowProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (OnLinkMessage(&session, msg, wParam, static_cast<std::uintptr_t>(lParam))) return 0;
  switch (msg) {
    case WM_CREATE:
      SetOwnWindow(w);  // before any message a panel may send us
      SetTimer(w, kMeterTimer, kMeterMs, nullptr);
      return 0;
    case WM_TIMER:
      // The break leads to a repaint at each tick, which is what keeps the meters moving.
      if (wParam == kMeterTimer) OnTick(&session);
      break;
    case kMsgWork:
      DoQueuedWork(&session);
      break;
    case kMsgAnalysed:
      TakeAnalyses(&session);
      break;
    case kMsgAutoCueSent:
      AutoCueSent(&session, static_cast<std::uint32_t>(wParam));
      return 0;
    case WM_COMMAND:
      OnCommand(&session, LOWORD(wParam));
      break;
    case WM_CHAR:
      // A key that OnKey did not take changes nothing, so the repaint is skipped.
      if (!OnKey(&session, static_cast<int>(wParam))) return 0;
      break;
    case WM_CLOSE:
      // Before the window goes: no bend is left held on any deck.
      LetGoOfAll(&session, "Link closes");
      DestroyWindow(w);
      return 0;
    case WM_ENDSESSION:
      // `wParam` is false when the shutdown was called off; the decks are then left alone.
      if (wParam) LetGoOfAll(&session, "Windows ends the session");
      return 0;
    case WM_LBUTTONUP:
      // LOWORD and HIWORD are unsigned; the casts bring back the sign, so 0xFFFF is -1 and not
      // 65535.
      if (int id = HitTest(w, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))))
        OnCommand(&session, id);
      break;
    // Comes once, when the user's drag or resize ends, so the session is not told of every step
    // between.
    case WM_EXITSIZEMOVE: {
      RECT r;
      GetWindowRect(w, &r);
      WindowPlaced(&session, ScreenRect{r.left, r.top, r.right, r.bottom});
      return 0;
    }
    // Reports the background as erased, since Paint covers the whole client area itself.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(w);
      return 0;
    case WM_GETMINMAXINFO:
      // The limits apply to the outer window, frame included, so the client area can be a little
      // smaller than these sums.
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = kMinWidth;
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y = kBarHeight + kRowHeight + 40;
      return 0;
    case WM_DESTROY:
      // Also reached when the window is destroyed without WM_CLOSE, so the decks are let go here
      // too. The property has to be removed before the window is gone.
      LetGoOfAll(&session, "Link closes");
      RemovePropW(w, kInstanceProperty);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, msg, wParam, lParam);
  }
  InvalidateRect(w, nullptr, FALSE);
  return 0;
}

HFONT Font(int height, int weight) {
  // A negative height asks for the height of the characters; a positive one would mean the cell
  // with its leading.
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

// The players now on the screen: each panel and its host's window.
std::vector<ScreenRect> Players() {
  std::vector<ScreenRect> out;
  for (const FoundPanel& f : wire::ListPanels())
    for (std::uintptr_t h : {f.panel, f.host}) {
      RECT r;
      // A word of 0, a hidden window or one that has gone since the listing adds no rectangle, so
      // the result can be empty.
      if (h != 0 && IsWindowVisible(reinterpret_cast<HWND>(h)) && GetWindowRect(reinterpret_cast<HWND>(h), &r))
        out.push_back(ScreenRect{r.left, r.top, r.right, r.bottom});
    }
  return out;
}

}  // namespace

Session& LinkSession() { return session; }

bool RegisterWindowClass(HINSTANCE instance) {
  fontBig = Font(34, FW_BOLD);
  fontBold = Font(15, FW_BOLD);
  fontText = Font(13, FW_NORMAL);
  WNDCLASSW c = {};
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.lpfnWndProc = &WindowProc;
  c.hInstance = instance;
  c.hCursor = LoadCursor(nullptr, IDC_ARROW);
  c.hIcon = LoadIcon(nullptr, IDI_APPLICATION);
  std::wstring cls = Wide(veloriant::link::kWindowClass);
  // `cls` has to live until RegisterClassW returns, because the class structure only points at its
  // text.
  c.lpszClassName = cls.c_str();
  return RegisterClassW(&c) != 0;
}

HWND CreateMainWindow(HINSTANCE instance, bool at, int x, int y) {
  RECT r = Rect(0, 0, kWidth, kBarHeight + 2 * kRowHeight + 6);
  // Grows the client size by the frame, which moves left and top below zero; the size is therefore
  // taken as differences.
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  int width = r.right - r.left, height = r.bottom - r.top;
  if (!at) {
    const std::vector<ScreenRect> players = Players();
    // The work area of the screen the (first) player is on.
    MONITORINFO screen = {};
    screen.cbSize = sizeof screen;
    // With no players the point is (0, 0), which lies on the primary screen.
    POINT corner{players.empty() ? 0 : players[0].left, players.empty() ? 0 : players[0].top};
    GetMonitorInfoW(MonitorFromPoint(corner, MONITOR_DEFAULTTOPRIMARY), &screen);
    const RECT& work = screen.rcWork;
    // The desktop spans all screens, and its origin is negative when one stands left of or above
    // the primary.
    const int dx = GetSystemMetrics(SM_XVIRTUALSCREEN), dy = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const ScreenRect desktop{dx, dy, dx + GetSystemMetrics(SM_CXVIRTUALSCREEN), dy + GetSystemMetrics(SM_CYVIRTUALSCREEN)};
    const Settings& s = session.settings;
    bool placed = false;
    ScreenRect p = PlaceWindow(s.placed ? &s.window : nullptr, players, desktop,
                               ScreenRect{work.left, work.top, work.right, work.bottom}, width, height, &placed);
    // When PlaceWindow finds no place, the system picks the position, but the width and height it
    // returned are still used.
    at = placed;
    x = p.left, y = p.top, width = p.right - p.left, height = p.bottom - p.top;
  }
  std::wstring cls = Wide(veloriant::link::kWindowClass);
  HWND w = CreateWindowExW(0, cls.c_str(), L"Veloriant Link", WS_OVERLAPPEDWINDOW, at ? x : CW_USEDEFAULT,
                           at ? y : CW_USEDEFAULT, width, height, nullptr, nullptr, instance, nullptr);
  // The value only has to be non-null, since GetPropW gives null for a window without the
  // property.
  if (w != nullptr) SetPropW(w, kInstanceProperty, reinterpret_cast<HANDLE>(1));
  return w;
}

}  // namespace vlink
