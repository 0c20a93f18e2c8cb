// The main window: its face (a small dark player with a position and a
// play-state readout, the file name and the transport buttons), the
// playlist, and the requests the plug-in sends it, answered here on the
// interface thread and logged one line each.
#include <windows.h>
#include <commdlg.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "event_log.h"
#include "host/host_player.h"
#include "playback.h"
#include "player.h"
#include "plugin_host.h"
#include "script.h"

namespace player {

namespace {

constexpr char kClassName[] = "VeloriantStandInPlayer";
constexpr char kTitle[] = "Veloriant player";

// Own controls. The transport buttons carry the host's own command
// numbers, so a click on one is the very WM_COMMAND a plug-in sends.
constexpr int kIdOpen = 1001;
constexpr int kIdConfig = 1002;
constexpr int kIdClose = 1003;
constexpr int kIdPlay = static_cast<int>(HostPlayer::WINAMP_BUTTON2);
constexpr int kIdPause = static_cast<int>(HostPlayer::WINAMP_BUTTON3);
constexpr int kIdStop = static_cast<int>(HostPlayer::WINAMP_BUTTON4);

// IPC_SETVOLUME with this argument asks for the volume instead of setting it.
constexpr int kVolumeQuery = -666;
// IPC_GETOUTPUTTIME's argument: 0 the position, 1 the length in seconds,
// 2 the length in ms.
constexpr WPARAM kTimePosition = 0;
constexpr WPARAM kTimeLengthSeconds = 1;
constexpr WPARAM kTimeLengthMs = 2;

// Timers of the main window: the readouts' refresh and the script's clock
// (a window timer also ticks inside modal loops, such as a plug-in's about
// box, so the script goes on while one is open).
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 50;
constexpr UINT_PTR kScriptTimer = 2;
constexpr UINT kScriptMs = 10;

// The face.
constexpr int kTitleHeight = 14;
constexpr RECT kDisplay = {8, 18, 267, 82};
constexpr int kButtonTop = 90;
constexpr int kButtonHeight = 18;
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

struct OwnButton {
  int id;
  int x, width;
};
constexpr OwnButton kButtons[] = {
    {kIdOpen, 8, 30}, {kIdPlay, 42, 30}, {kIdPause, 76, 30}, {kIdStop, 110, 30},
    {kIdConfig, 229, 38},
};

// Interface thread only.
HWND window = nullptr;
HFONT bigFont = nullptr;
HFONT smallFont = nullptr;
// Entries of the playlist. Replaced names are kept alive: a plug-in may
// still hold the address it was given.
std::vector<std::string> playlist;
std::vector<std::string> retiredNames;
int current = 0;
bool quitting = false;
int exitCode = 0;
// What the thread hook saw of the message now entering the window
// procedure: whether the current thread sent it. A message the hook did not
// see was posted.
struct Seen {
  bool valid;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  bool sameThread;
};
Seen seen = {};
HHOOK senderHook = nullptr;

const char* IpcName(LPARAM code) {
  switch (code) {
    case HostPlayer::IPC_ISPLAYING: return "ISPLAYING";
    case HostPlayer::IPC_GETOUTPUTTIME: return "GETOUTPUTTIME";
    case HostPlayer::IPC_JUMPTOTIME: return "JUMPTOTIME";
    case HostPlayer::IPC_SETVOLUME: return "SETVOLUME";
    case HostPlayer::IPC_GETLISTPOS: return "GETLISTPOS";
    case HostPlayer::IPC_GETPLAYLISTFILE: return "GETPLAYLISTFILE";
    default: return "?";
  }
}

const char* CommandName(int id) {
  switch (id) {
    case kIdPlay: return "PLAY";
    case kIdPause: return "PAUSE";
    case kIdStop: return "STOP";
    case kIdOpen: return "OPEN";
    case kIdConfig: return "CONFIG";
    case kIdClose: return "CLOSE";
    default: return "?";
  }
}

// The hook sees every message sent to a window of this thread just before
// its window procedure does, and its wParam says whether this thread sent
// it: unlike InSendMessage, that is right also for a message the panel
// sends us while it handles one from another thread.
LRESULT CALLBACK SenderHook(int code, WPARAM sameThread, LPARAM data) {
  if (code == HC_ACTION) {
    const auto* sent = reinterpret_cast<const CWPSTRUCT*>(data);
    if (sent->hwnd == window && (sent->message == HostPlayer::kUserMessage ||
                                 sent->message == HostPlayer::kCommandMessage))
      seen = {true, sent->message, sent->wParam, sent->lParam, sameThread != 0};
  }
  return CallNextHookEx(senderHook, code, sameThread, data);
}

enum class Sender { Interface, Other, Posted };

Sender TakeSender(UINT message, WPARAM wParam, LPARAM lParam) {
  Sender sender = Sender::Posted;
  if (seen.valid && seen.message == message && seen.wParam == wParam && seen.lParam == lParam)
    sender = seen.sameThread ? Sender::Interface : Sender::Other;
  seen.valid = false;
  return sender;
}

const char* SenderName(Sender sender) {
  switch (sender) {
    case Sender::Interface: return "UI";
    case Sender::Other: return "other";
    default: return "posted";
  }
}

// A request from the playback thread itself (a DSP that stops or seeks
// from inside ModifySamples) is answered before we wait for that thread,
// which cannot finish while it waits for us. Another thread that happens to
// send meanwhile only gets its (fixed) answer a little early.
void ReleaseSenderBeforeWaiting(Sender sender, LRESULT result) {
  if (sender == Sender::Other && playback::InsideDsp()) ReplyMessage(result);
}

void Refresh() {
  if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
}

LRESULT AnswerIpc(WPARAM wParam, LPARAM code, Sender sender) {
  std::int64_t t = eventlog::Millis();
  const char* from = SenderName(sender);
  long long argument = static_cast<long long>(static_cast<INT_PTR>(wParam));
  LRESULT result = 0;
  switch (code) {
    case HostPlayer::IPC_ISPLAYING:
      result = playback::State();
      break;
    case HostPlayer::IPC_GETOUTPUTTIME:
      if (wParam == kTimePosition) {
        result = playback::OutputTime();
      } else if (wParam == kTimeLengthSeconds || wParam == kTimeLengthMs) {
        int length = playback::LengthMs();
        result = length < 0 ? -1 : (wParam == kTimeLengthSeconds ? length / 1000 : length);
      } else {
        result = -1;
      }
      break;
    case HostPlayer::IPC_JUMPTOTIME: {
      if (playback::Busy()) {
        // Asked while a seek or stop is waiting for the playback thread:
        // done after it, in order.
        eventlog::Line(t, "IPC 106 JUMPTOTIME w=%lld from=%s -> deferred", argument, from);
        PostMessageA(window, HostPlayer::kUserMessage, wParam, code);
        return 0;
      }
      int ms = static_cast<int>(static_cast<INT_PTR>(wParam));
      int expected = playback::State() == HostPlayer::kStopped
                         ? -1
                         : (ms >= playback::LengthMs() ? 1 : 0);
      eventlog::Line(t, "IPC 106 JUMPTOTIME w=%lld from=%s -> %d", argument, from, expected);
      ReleaseSenderBeforeWaiting(sender, expected);
      result = playback::JumpTo(ms);
      Refresh();
      return result;
    }
    case HostPlayer::IPC_SETVOLUME:
      if (static_cast<int>(static_cast<INT_PTR>(wParam)) == kVolumeQuery) {
        result = playback::Volume();
      } else {
        playback::SetVolume(static_cast<int>(static_cast<INT_PTR>(wParam)));
        Refresh();
      }
      break;
    case HostPlayer::IPC_GETLISTPOS:
      result = current;
      break;
    case HostPlayer::IPC_GETPLAYLISTFILE: {
      INT_PTR index = static_cast<INT_PTR>(wParam);
      const char* name = index >= 0 && index < static_cast<INT_PTR>(playlist.size())
                             ? playlist[static_cast<size_t>(index)].c_str()
                             : nullptr;
      eventlog::Line(t, "IPC 211 GETPLAYLISTFILE w=%lld from=%s -> %s%s%s", argument, from,
                     name != nullptr ? "\"" : "null", name != nullptr ? name : "",
                     name != nullptr ? "\"" : "");
      return reinterpret_cast<LRESULT>(name);
    }
    default:
      break;
  }
  eventlog::Line(t, "IPC %ld %s w=%lld from=%s -> %ld", static_cast<long>(code), IpcName(code),
                 argument, from, static_cast<long>(result));
  return result;
}

void OpenFile() {
  char path[MAX_PATH] = "";
  OPENFILENAMEA dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = window;
  dialog.lpstrFilter = "Audio files (*.wav, *.mp3, *.ogg)\0*.wav;*.mp3;*.ogg\0All files\0*.*\0";
  dialog.lpstrFile = path;
  dialog.nMaxFile = MAX_PATH;
  dialog.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
  if (!GetOpenFileNameA(&dialog)) return;
  Stop();
  SetPlaylist({path});
  Play();
}

bool IsTransport(int id) { return id == kIdPlay || id == kIdStop || id == kIdOpen; }

LRESULT AnswerCommand(WPARAM wParam, LPARAM lParam, Sender sender) {
  std::int64_t t = eventlog::Millis();
  int id = LOWORD(wParam);
  // A menu, an accelerator or a plain click: notification codes 0 and 1.
  if (HIWORD(wParam) > 1) return 0;
  const char* from = lParam != 0 && sender == Sender::Interface ? "button" : SenderName(sender);
  if (IsTransport(id) && playback::Busy()) {
    eventlog::Line(t, "CMD %d %s from=%s -> deferred", id, CommandName(id), from);
    PostMessageA(window, WM_COMMAND, wParam, lParam);
    return 0;
  }
  eventlog::Line(t, "CMD %d %s from=%s", id, CommandName(id), from);
  if (IsTransport(id)) ReleaseSenderBeforeWaiting(sender, 0);
  switch (id) {
    case kIdPlay: Play(); break;
    case kIdPause: PauseToggle(); break;
    case kIdStop: Stop(); break;
    case kIdOpen: OpenFile(); break;
    case kIdConfig: pluginhost::Config(); break;
    case kIdClose: RequestQuit(0); break;
    default: break;
  }
  return 0;
}

void Fill(HDC dc, const RECT& r, COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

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
      MoveToEx(dc, cx - 3, cy - 3, nullptr);
      LineTo(dc, cx + 4, cy + 4);
      MoveToEx(dc, cx + 3, cy - 3, nullptr);
      LineTo(dc, cx - 4, cy + 4);
      SelectObject(dc, old);
      DeleteObject(pen);
      break;
    }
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

void DrawOwnButton(const DRAWITEMSTRUCT* item) {
  HDC dc = item->hDC;
  RECT r = item->rcItem;
  bool pressed = (item->itemState & ODS_SELECTED) != 0;
  Fill(dc, r, kFace);
  // A raised face, sunk while pressed.
  COLORREF topLeft = pressed ? kFaceDark : kFaceLight;
  COLORREF bottomRight = pressed ? kFaceLight : kFaceDark;
  Fill(dc, {r.left, r.top, r.right, r.top + 1}, topLeft);
  Fill(dc, {r.left, r.top, r.left + 1, r.bottom}, topLeft);
  Fill(dc, {r.left, r.bottom - 1, r.right, r.bottom}, bottomRight);
  Fill(dc, {r.right - 1, r.top, r.right, r.bottom}, bottomRight);
  DrawGlyph(dc, static_cast<int>(item->CtlID), r, pressed ? 1 : 0);
}

std::string BaseName(const std::string& path) {
  size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void Paint(HDC target) {
  RECT client;
  GetClientRect(window, &client);
  HDC dc = CreateCompatibleDC(target);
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
  int position = playback::OutputTime();
  char text[128];
  if (position < 0) {
    std::snprintf(text, sizeof text, "--:--.---");
  } else {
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
  DrawTextA(dc, name.c_str(), -1, &nameRect, DT_LEFT | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);

  SelectObject(dc, oldFont);
  BitBlt(target, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
  SelectObject(dc, oldPicture);
  DeleteObject(picture);
  DeleteDC(dc);
}

void ShowMenu(int x, int y) {
  HMENU menu = CreatePopupMenu();
  AppendMenuA(menu, MF_STRING, kIdOpen, "Open...");
  AppendMenuA(menu, MF_STRING | (pluginhost::Loaded() ? 0 : MF_GRAYED), kIdConfig,
              "Configure DSP plug-in...");
  AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuA(menu, MF_STRING, kIdClose, "Exit");
  TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN, x, y, 0, window, nullptr);
  DestroyMenu(menu);
}

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage)
    return AnswerIpc(wParam, lParam, TakeSender(message, wParam, lParam));
  switch (message) {
    case WM_COMMAND:
      return AnswerCommand(wParam, lParam, TakeSender(message, wParam, lParam));
    case playback::kEndOfTrackMessage:
      if (playback::TakeEndOfTrack(wParam)) {
        eventlog::Line(eventlog::Millis(), "EOF entry=%d", current);
        Refresh();
      }
      return 0;
    case WM_TIMER:
      if (wParam == kRefreshTimer) Refresh();
      if (wParam == kScriptTimer) script::Pump();
      return 0;
    case WM_NCHITTEST: {
      // The title strip moves the window, as a caption would.
      LRESULT hit = DefWindowProcA(hwnd, message, wParam, lParam);
      POINT p = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
      ScreenToClient(hwnd, &p);
      if (hit == HTCLIENT && p.y < kTitleHeight) return HTCAPTION;
      return hit;
    }
    case WM_MOVE:
      // Where the window moved to, the panel may have been a moment ago:
      // the whole face is drawn again, buttons too, once it has followed.
      RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
      return 0;
    case WM_CONTEXTMENU:
      ShowMenu(static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_DRAWITEM:
      DrawOwnButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      Paint(dc);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_CLOSE:
      RequestQuit(0);
      return 0;
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

}  // namespace

HWND CreateMainWindow(HINSTANCE instance, int x, int y) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.lpszClassName = kClassName;
  RegisterClassA(&windowClass);
  // A popup: no frame, so the window rectangle is the 275-pixel face itself.
  // No system menu either: Wine hands a popup with one to the window
  // manager (see main.cpp on why that is avoided).
  window = CreateWindowExA(0, kClassName, kTitle, WS_POPUP | WS_CLIPCHILDREN, x, y,
                           kWindowWidth, kWindowHeight, nullptr, nullptr, instance, nullptr);
  if (window == nullptr) return nullptr;
  bigFont = CreateFontA(-22, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                        OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                        DEFAULT_PITCH, "Tahoma");
  smallFont = CreateFontA(-10, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                          OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, NONANTIALIASED_QUALITY,
                          DEFAULT_PITCH, "Tahoma");
  for (const OwnButton& b : kButtons)
    CreateWindowExA(0, "BUTTON", CommandName(b.id), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, b.x,
                    kButtonTop, b.width, kButtonHeight, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), instance, nullptr);
  CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, kWindowWidth - 16, 2,
                  12, 10, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdClose)),
                  instance, nullptr);
  senderHook = SetWindowsHookExA(WH_CALLWNDPROC, SenderHook, nullptr, GetCurrentThreadId());
  SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
  SetTimer(window, kScriptTimer, kScriptMs, nullptr);
  return window;
}

HWND MainWindow() { return window; }

void SetPlaylist(const std::vector<std::string>& files) {
  for (auto& name : playlist) retiredNames.push_back(std::move(name));
  playlist.clear();
  for (const std::string& file : files) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(file.c_str(), MAX_PATH, full, nullptr);
    playlist.push_back(length > 0 && length < MAX_PATH ? full : file);
  }
  current = 0;
  Refresh();
}

void Play() {
  if (playlist.empty()) return;
  std::string error;
  if (!playback::Start(playlist[static_cast<size_t>(current)], &error))
    eventlog::Line(eventlog::Millis(), "ERROR %s", error.c_str());
  Refresh();
}

void PauseToggle() {
  playback::PauseToggle();
  Refresh();
}

void Stop() {
  playback::Stop();
  Refresh();
}

int JumpTo(int ms) {
  int result = playback::JumpTo(ms);
  Refresh();
  return result;
}

void SetVolume(int volume) {
  playback::SetVolume(volume);
  Refresh();
}

bool Select(int index) {
  if (index < 0 || index >= static_cast<int>(playlist.size())) return false;
  Stop();
  current = index;
  Refresh();
  return true;
}

void MoveTo(int x, int y) {
  SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void RequestQuit(int code) {
  if (code > exitCode) exitCode = code;
  if (quitting) return;
  quitting = true;
  PostQuitMessage(exitCode);
}

bool Quitting() { return quitting; }
int ExitCode() { return exitCode; }

}  // namespace player
