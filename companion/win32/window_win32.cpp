#include "window_win32.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "analysis_worker.h"
#include "answers.h"
#include "link/messages.h"
#include "link_win32.h"
#include "tempo_math.h"
#include "wide.h"

namespace vlink {

namespace {

constexpr UINT_PTR kMeterTimer = 1;
// About 30 readings a second: a level meter that follows the beat.
constexpr UINT kMeterMs = 33;
// Twice a second, on the meters' tick (a second timer would starve behind
// a busy first one): a pitch change reaches the window within a second even
// when a poll comes just before it.
constexpr DWORD kPollMs = 500;
DWORD lastPoll = 0;

// The layout, in pixels.
constexpr int kBarHeight = 40;
constexpr int kRowHeight = 122;
constexpr int kMargin = 10;
constexpr int kTextX = 64;
constexpr int kButtonW = 96;
constexpr int kButtonH = 26;
constexpr int kMinWidth = 520;
// The level meter's scale: -60 dBFS at the left edge, 0 at the right.
constexpr double kMeterFloorDb = -60.0;

const COLORREF kBack = RGB(24, 26, 30);
const COLORREF kRowBack = RGB(36, 39, 45);
const COLORREF kMasterBack = RGB(40, 48, 62);
const COLORREF kText = RGB(230, 232, 236);
const COLORREF kDim = RGB(150, 156, 166);
const COLORREF kWarn = RGB(255, 120, 100);
const COLORREF kAccent = RGB(90, 180, 255);
const COLORREF kLevel = RGB(80, 200, 110);
const COLORREF kLevelHot = RGB(240, 200, 60);
const COLORREF kButton = RGB(62, 68, 80);

HFONT fontBig, fontBold, fontText;

RECT Rect(int x, int y, int w, int h) { return RECT{x, y, x + w, y + h}; }

RECT BarButton(int i, int width) {
  (void)width;
  return Rect(kMargin + i * (150 + 8), 7, 150, kButtonH);
}

RECT DeckButton(int row, int which, int width) {
  return Rect(width - kMargin - kButtonW, kBarHeight + row * kRowHeight + 8 + which * (kButtonH + 6), kButtonW,
              kButtonH);
}

void Text(HDC dc, int x, int y, COLORREF colour, HFONT font, const std::string& utf8) {
  SelectObject(dc, font);
  SetTextColor(dc, colour);
  std::wstring w = Wide(utf8);
  TextOutW(dc, x, y, w.c_str(), static_cast<int>(w.size()));
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH b = CreateSolidBrush(colour);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void Button(HDC dc, const RECT& r, const char* label, bool lit) {
  Fill(dc, r, lit ? kAccent : kButton);
  SelectObject(dc, fontText);
  SetTextColor(dc, lit ? RGB(10, 20, 30) : kText);
  RECT t = r;
  std::wstring w = Wide(label);
  DrawTextW(dc, w.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

std::string BaseName(const std::string& path) {
  size_t at = path.find_last_of("\\/");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string Format(const char* format, double v) {
  char s[64];
  std::snprintf(s, sizeof s, format, v);
  return s;
}

std::string Tempo(double bpm) { return bpm > 0 ? Format("%.2f", bpm) : std::string("—"); }

void PaintDeck(HDC dc, const Deck& d, int row, int width, bool isMaster, const Deck* master) {
  const int y = kBarHeight + row * kRowHeight;
  Fill(dc, Rect(4, y + 3, width - 8, kRowHeight - 6), isMaster ? kMasterBack : kRowBack);
  Text(dc, kMargin + 4, y + 8, isMaster ? kAccent : kText, fontBig, std::string(1, d.letter));
  if (isMaster) Text(dc, kMargin, y + 48, kAccent, fontText, "master");

  // The track and what stands in the way of its tempo.
  std::string track = d.trackKnown ? (d.track.empty() ? "(no track)" : BaseName(d.track)) : "…";
  Text(dc, kTextX, y + 8, kText, fontBold, track);
  std::string note;
  COLORREF noteColour = kWarn;
  if (!d.trackProblem.empty()) note = d.trackProblem;
  else if (d.analysing) note = "analysing…", noteColour = kDim;
  else if (!d.analysisNote.empty()) note = d.analysisNote;
  if (!note.empty()) Text(dc, kTextX + 320, y + 10, noteColour, fontText, note);

  // Pitch and tempos.
  const double own = OwnTempo(d);
  std::string pitch = d.pitchKnown ? Format("%+.2f %%", d.pitch / 100.0) : std::string("—");
  std::string line = "pitch " + pitch + "    own " + Tempo(own) + (d.analysed || own <= 0 ? "" : " (tapped)") +
                     "    playing " + Tempo(own > 0 ? PlayingTempo(own, d.pitch) : 0) + " BPM";
  Text(dc, kTextX, y + 32, kText, fontText, line);
  Text(dc, kTextX, y + 50, kDim, fontText,
       "counters: 1 = " + Tempo(d.counter1) + "   2 = " + Tempo(d.counter2));

  // The level meter with its hold.
  const int meterX = kTextX, meterW = std::max(120, width - kTextX - kButtonW - 3 * kMargin - 90);
  const int meterY = y + 70;
  Fill(dc, Rect(meterX, meterY, meterW, 10), RGB(16, 18, 20));
  auto toX = [&](double db) {
    double f = (std::max(db, kMeterFloorDb) - kMeterFloorDb) / -kMeterFloorDb;
    return meterX + static_cast<int>(f * meterW);
  };
  if (d.level.known) {
    Fill(dc, RECT{meterX, meterY, toX(d.level.db), meterY + 10}, d.level.db > -6 ? kLevelHot : kLevel);
    int hx = toX(d.level.holdDb);
    Fill(dc, RECT{hx - 1, meterY - 2, hx + 1, meterY + 12}, kText);
  }
  std::string db = !d.level.known ? "—" : d.level.db <= kSilenceDb ? "-inf dBFS" : Format("%.1f dBFS", d.level.db);
  Text(dc, meterX + meterW + 8, meterY - 3, kDim, fontText, db);

  // The auto-cue.
  std::string cue = d.autoCue == AutoCueState::kSearching ? "auto-cue: looking for the first sound…"
                    : d.autoCue == AutoCueState::kCued   ? Format("auto-cue: cued at %.3f s", d.cueMs / 1000.0)
                                                         : "auto-cue: —";
  Text(dc, kTextX, y + 84, d.autoCue == AutoCueState::kCued ? kLevel : kDim, fontText, cue);

  // The phase to the master: a bar from half a beat behind to half ahead.
  if (master != nullptr && !isMaster) {
    const int px = kTextX + 250, pw = std::max(100, meterW - 250), py = y + 84;
    Fill(dc, Rect(px, py, pw, 10), RGB(16, 18, 20));
    Fill(dc, Rect(px + pw / 2, py - 2, 1, 14), kDim);
    std::string label = "phase: —";
    Phase p = PhaseToMaster(*master, d, GetTickCount());
    if (p.ok) {
      int mx = px + pw / 2 + static_cast<int>(p.beats * pw);
      Fill(dc, Rect(mx - 3, py - 3, 6, 16), std::fabs(p.ms) < 10 ? kLevel : kLevelHot);
      char s[96];
      std::snprintf(s, sizeof s, "phase: %+.0f ms, %+.2f beat %s %c", p.ms, p.beats,
                    p.ms >= 0 ? "ahead of" : "behind", master->letter);
      label = s;
    }
    Text(dc, px, py + 12, kDim, fontText, label);
  }

  Button(dc, DeckButton(row, kDeckMaster, width), isMaster ? "master" : "make master", isMaster);
  Button(dc, DeckButton(row, kDeckAnalyse, width), "analyse", false);
  Button(dc, DeckButton(row, kDeckAutoCue, width), "auto-cue", d.autoCue == AutoCueState::kSearching);
}

void Paint(HWND w) {
  PAINTSTRUCT ps;
  HDC screen = BeginPaint(w, &ps);
  RECT client;
  GetClientRect(w, &client);
  const int width = client.right, height = client.bottom;
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(dc, picture);
  SetBkMode(dc, TRANSPARENT);
  Fill(dc, client, kBack);

  LinkState& s = State();
  Button(dc, BarButton(0, width), "sync to master", false);
  Button(dc, BarButton(1, width), s.fold ? "fold ×2/½: on" : "fold ×2/½: off", s.fold);
  Deck* master = Master(&s.table);
  if (s.table.decks.empty())
    Text(dc, kMargin, kBarHeight + 16, kDim, fontText,
         "No decks yet: start a player with the Veloriant plug-in; its panel is found within a second.");
  for (size_t i = 0; i < s.table.decks.size(); ++i)
    PaintDeck(dc, s.table.decks[i], static_cast<int>(i), width, &s.table.decks[i] == master, master);

  BitBlt(screen, 0, 0, width, height, dc, 0, 0, SRCCOPY);
  SelectObject(dc, old);
  DeleteObject(picture);
  DeleteDC(dc);
  EndPaint(w, &ps);
}

void Command(int id) {
  LinkState& s = State();
  if (id == kCmdSync) return Sync();
  if (id == kCmdFold) return ToggleFold();
  if (id < kCmdDeckBase) return;
  const int row = (id - kCmdDeckBase) / kCmdDeckStride, which = (id - kCmdDeckBase) % kCmdDeckStride;
  if (row >= static_cast<int>(s.table.decks.size())) return;
  const std::uint32_t deck = s.table.decks[static_cast<size_t>(row)].id;
  if (which == kDeckMaster) ChooseMaster(deck);
  else if (which == kDeckAnalyse) AnalyseAgain(deck);
  else if (which == kDeckAutoCue) StartAutoCue(deck);
}

int HitTest(HWND w, int x, int y) {
  RECT client;
  GetClientRect(w, &client);
  POINT p{x, y};
  for (int i = 0; i < 2; ++i) {
    RECT r = BarButton(i, client.right);
    if (PtInRect(&r, p)) return kCmdSync + i;
  }
  for (int row = 0; row < static_cast<int>(State().table.decks.size()); ++row)
    for (int b = 0; b < 3; ++b) {
      RECT r = DeckButton(row, b, client.right);
      if (PtInRect(&r, p)) return kCmdDeckBase + row * kCmdDeckStride + b;
    }
  return 0;
}

LRESULT CALLBACK WindowProc(HWND w, UINT msg, WPARAM wParam, LPARAM lParam) {
  LRESULT result = 0;
  if (HandleLinkMessage(msg, wParam, lParam, &result)) return result;
  switch (msg) {
    case WM_CREATE:
      SetTimer(w, kMeterTimer, kMeterMs, nullptr);
      lastPoll = GetTickCount();
      return 0;
    case WM_TIMER:
      if (wParam == kMeterTimer) {
        ReadMeters();
        if (GetTickCount() - lastPoll >= kPollMs) {
          lastPoll = GetTickCount();
          EveryPoll();
        }
        InvalidateRect(w, nullptr, FALSE);
      }
      return 0;
    case kMsgWork:
      DoQueuedWork();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case kMsgAnalysed:
      TakeAnalyses();
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case kMsgAutoCueSent:
      AutoCueSent(static_cast<std::uint32_t>(wParam));
      return 0;
    case WM_COMMAND:
      Command(LOWORD(wParam));
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP:
      if (int id = HitTest(w, static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)))) Command(id);
      InvalidateRect(w, nullptr, FALSE);
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      Paint(w);
      return 0;
    case WM_GETMINMAXINFO:
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.x = kMinWidth;
      reinterpret_cast<MINMAXINFO*>(lParam)->ptMinTrackSize.y = kBarHeight + kRowHeight + 40;
      return 0;
    case WM_DESTROY:
      RemovePropW(w, kInstanceProperty);
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(w, msg, wParam, lParam);
  }
}

HFONT Font(int height, int weight) {
  return CreateFontW(-height, 0, 0, 0, weight, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH, L"Tahoma");
}

}  // namespace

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
  c.lpszClassName = cls.c_str();
  return RegisterClassW(&c) != 0;
}

HWND CreateMainWindow(HINSTANCE instance, int x, int y) {
  std::wstring cls = Wide(veloriant::link::kWindowClass);
  RECT r = Rect(0, 0, 720, kBarHeight + 2 * kRowHeight + 6);
  AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
  HWND w = CreateWindowExW(0, cls.c_str(), L"Veloriant Link", WS_OVERLAPPEDWINDOW, x, y, r.right - r.left,
                           r.bottom - r.top, nullptr, nullptr, instance, nullptr);
  if (w != nullptr) SetPropW(w, kInstanceProperty, reinterpret_cast<HANDLE>(1));
  return w;
}

}  // namespace vlink
