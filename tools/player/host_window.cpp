// The main window: its class and procedure, its own buttons and menu, the
// playlist and the transport as the buttons drive it. Its face is painted
// in face.cpp; the plug-in's requests are answered in requests.cpp.
#include <windows.h>
#include <commdlg.h>

#include <string>
#include <vector>

#include "controls.h"
#include "event_log.h"
#include "face.h"
#include "host/host_player.h"
#include "playback.h"
#include "player.h"
#include "plugin_host.h"
#include "requests.h"
#include "script.h"

namespace player {

namespace {

constexpr char kClassName[] = "VeloriantStandInPlayer";
constexpr char kTitle[] = "Veloriant player";

// Timers of the main window: the readouts' refresh and the script's clock
// (a window timer also ticks inside modal loops, such as a plug-in's about
// box, so the script goes on while one is open).
constexpr UINT_PTR kRefreshTimer = 1;
constexpr UINT kRefreshMs = 50;
constexpr UINT_PTR kScriptTimer = 2;
constexpr UINT kScriptMs = 10;

// The own buttons' row.
constexpr int kButtonTop = 90;
constexpr int kButtonHeight = 18;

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
// Entries of the playlist. Replaced names are kept alive: a plug-in may
// still hold the address it was given.
std::vector<std::string> playlist;
std::vector<std::string> retiredNames;
int current = 0;
bool quitting = false;
int exitCode = 0;

void Refresh() {
  if (window != nullptr) InvalidateRect(window, nullptr, FALSE);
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
  if (message == HostPlayer::kUserMessage) return AnswerIpc(wParam, lParam);
  switch (message) {
    case WM_COMMAND:
      return AnswerCommand(wParam, lParam);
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
      DrawFaceButton(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return TRUE;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd, &ps);
      PaintFace(hwnd, dc, playlist, current);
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
  CreateFaceFonts();
  for (const OwnButton& b : kButtons)
    CreateWindowExA(0, "BUTTON", CommandName(b.id), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, b.x,
                    kButtonTop, b.width, kButtonHeight, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(b.id)), instance, nullptr);
  CreateWindowExA(0, "BUTTON", "x", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, kWindowWidth - 16, 2,
                  12, 10, window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdClose)),
                  instance, nullptr);
  InstallSenderHook(window);
  SetTimer(window, kRefreshTimer, kRefreshMs, nullptr);
  SetTimer(window, kScriptTimer, kScriptMs, nullptr);
  return window;
}

HWND MainWindow() { return window; }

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

int CurrentEntry() { return current; }

const char* EntryName(INT_PTR index) {
  return index >= 0 && index < static_cast<INT_PTR>(playlist.size())
             ? playlist[static_cast<size_t>(index)].c_str()
             : nullptr;
}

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
