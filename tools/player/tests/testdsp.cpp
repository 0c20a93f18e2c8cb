// A DSP plug-in for the player's own tests. It does to each block what
// TESTDSP_MODE asks, records every call it gets (and what the player
// answers it) in the file TESTDSP_LOG, and opens a small stand-in panel: a
// top-level window titled "_veloriant" with a few buttons, which records the
// clicks, right clicks and mouse drags that the player's script makes on it.
//
// TESTDSP_MODE: comma-separated words
//   pass | half | double | one   frames returned per block: n, n/2 (every
//                                other frame), 2n (each frame twice), 1
//   speed=<r>                    plays r / 10000 source frames per output
//                                frame (a deck off normal speed): each output
//                                frame is the source frame at or before its
//                                position, carried across blocks
//   ipc                          asks the output time and the play state
//                                from inside every ModifySamples
//   nested                       also sends its panel a message from the
//                                playback thread, which the panel answers
//                                by asking the player (from its own thread)
//   slow=<ms>                    sleeps that long inside every ModifySamples
//   pauseat=<k>                  sends pause from inside call k (0-based)
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/dsp_records.h"
#include "host/host_player.h"
#include "link/messages.h"

namespace {

// Messages the stand-in panel answers, sent by the script's `link`:
// forward an IPC request (wParam, lParam as given) to the player; forward a
// transport command (wParam); report whether a button (wParam) is pushed.
constexpr UINT kForwardIpc = WM_APP + 0x100;
constexpr UINT kForwardCommand = WM_APP + 0x101;
constexpr UINT kQueryPushed = WM_APP + 0x102;

constexpr int kSubclassedButton = 128;  // double-click becomes a second press
constexpr int kTitleButton = 145;       // owner-drawn: reports double-clicks
constexpr int kPlainButtons[] = {121, 134, 138};

enum class Shape { Pass, Half, Double, One, Speed };

Shape shape = Shape::Pass;
bool askHost = false;
bool nested = false;
int slowMs = 0;
long pauseAt = -1;
double speed = 1.0;
// The source position of the next output frame in speed mode, counted in
// the frames handed to us so far (a seek does not show here: the blocks
// stay contiguous).
double nextSource = 0;

DspModule module;
HWND panel = nullptr;
HHOOK hook = nullptr;
WNDPROC buttonProc = nullptr;
DWORD initThread = 0;
bool started = false;
long calls = 0;
long long framesSeen = 0;
CRITICAL_SECTION logLock;
HANDLE logFile = INVALID_HANDLE_VALUE;

void Record(const char* format, ...) {
  if (logFile == INVALID_HANDLE_VALUE) return;
  char line[512];
  va_list args;
  va_start(args, format);
  int used = std::vsnprintf(line, sizeof line - 1, format, args);
  va_end(args);
  if (used < 0) return;
  if (used > static_cast<int>(sizeof line) - 2) used = sizeof line - 2;
  line[used++] = '\n';
  EnterCriticalSection(&logLock);
  DWORD done;
  WriteFile(logFile, line, static_cast<DWORD>(used), &done, nullptr);
  LeaveCriticalSection(&logLock);
}

void ReadSettings() {
  const char* mode = std::getenv("TESTDSP_MODE");
  std::string words = mode != nullptr ? mode : "pass";
  size_t at = 0;
  while (at <= words.size()) {
    size_t end = words.find(',', at);
    if (end == std::string::npos) end = words.size();
    std::string w = words.substr(at, end - at);
    if (w == "half") shape = Shape::Half;
    if (w == "double") shape = Shape::Double;
    if (w == "one") shape = Shape::One;
    if (w == "pass") shape = Shape::Pass;
    if (w == "ipc") askHost = true;
    if (w == "nested") nested = true;
    if (w.compare(0, 5, "slow=") == 0) slowMs = std::atoi(w.c_str() + 5);
    if (w.compare(0, 8, "pauseat=") == 0) pauseAt = std::atol(w.c_str() + 8);
    if (w.compare(0, 6, "speed=") == 0) {
      shape = Shape::Speed;
      speed = std::atoi(w.c_str() + 6) / 10000.0;
    }
    at = end + 1;
  }
}

HWND Host() { return static_cast<HWND>(module.hwndParent); }

LRESULT Ask(WPARAM argument, LPARAM code) {
  return SendMessageA(Host(), HostPlayer::kUserMessage, argument, code);
}

LRESULT CALLBACK ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // As the real panel does: each click of a fast series is a press.
  if (message == WM_LBUTTONDBLCLK) message = WM_LBUTTONDOWN;
  return CallWindowProcA(buttonProc, hwnd, message, wParam, lParam);
}

LRESULT CALLBACK PanelProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_COMMAND:
      Record("COMMAND w=%lu ctrl=%d", static_cast<unsigned long>(wParam),
             (GetAsyncKeyState(VK_CONTROL) & 0x8000) ? 1 : 0);
      return 0;
    case WM_CONTEXTMENU:
      Record("CONTEXTMENU id=%d", GetDlgCtrlID(reinterpret_cast<HWND>(wParam)));
      return 0;
    case WM_LBUTTONDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONUP:
      Record("MOUSE %s %d %d",
             message == WM_LBUTTONDOWN ? "down" : message == WM_MOUSEMOVE ? "move" : "up",
             static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam)));
      return 0;
    case WM_DRAWITEM: {
      const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
      FillRect(item->hDC, &item->rcItem, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
      return TRUE;
    }
    case kForwardIpc: {
      LRESULT result = Ask(wParam, lParam);
      if (lParam == HostPlayer::IPC_GETPLAYLISTFILE)
        Record("NAME w=%ld %s", static_cast<long>(wParam),
               result != 0 ? reinterpret_cast<const char*>(result) : "(null)");
      return result;
    }
    case kForwardCommand:
      return SendMessageA(Host(), HostPlayer::kCommandMessage, wParam, 0);
    case kQueryPushed: {
      HWND button = GetDlgItem(hwnd, static_cast<int>(wParam));
      return (SendMessageA(button, BM_GETSTATE, 0, 0) & BST_PUSHED) != 0 ? 1 : 0;
    }
    default:
      return DefWindowProcA(hwnd, message, wParam, lParam);
  }
}

LRESULT CALLBACK HostHook(int code, WPARAM wParam, LPARAM lParam) {
  const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
  if (code == HC_ACTION && sent->hwnd == Host() && sent->message == WM_MOVE)
    Record("HOSTMOVE %d %d", static_cast<short>(LOWORD(sent->lParam)),
           static_cast<short>(HIWORD(sent->lParam)));
  return CallNextHookEx(hook, code, wParam, lParam);
}

void OpenPanel() {
  HINSTANCE instance = static_cast<HINSTANCE>(module.hDllInstance);
  WNDCLASSA c = {};
  c.lpfnWndProc = PanelProc;
  c.hInstance = instance;
  c.lpszClassName = "PlayerTestPanel";
  RegisterClassA(&c);
  RECT host;
  GetWindowRect(Host(), &host);
  panel = CreateWindowExA(0, c.lpszClassName, veloriant::link::kPanelTitle, WS_POPUP, host.left, host.bottom, 275,
                          116, nullptr, nullptr, instance, nullptr);
  // Shown without activation, so that Wine keeps it from the (absent)
  // window manager and destroys it without waiting for one.
  SetWindowPos(panel, nullptr, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
  int x = 4;
  for (int id : kPlainButtons) {
    CreateWindowExA(0, "BUTTON", "b", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 60, 30, 16, panel,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
    x += 34;
  }
  HWND sub = CreateWindowExA(0, "BUTTON", ">", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, x, 60, 30,
                             16, panel, reinterpret_cast<HMENU>(kSubclassedButton), instance,
                             nullptr);
  buttonProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(sub, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ButtonProc)));
  CreateWindowExA(0, "BUTTON", "title", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 260, 14, panel,
                  reinterpret_cast<HMENU>(kTitleButton), instance, nullptr);
  hook = SetWindowsHookExA(WH_CALLWNDPROC, HostHook, nullptr,
                           GetWindowThreadProcessId(Host(), nullptr));
}

void Config(DspModule* m) {
  int result = MessageBoxA(static_cast<HWND>(m->hwndParent), "Player test DSP", "About", MB_OK);
  Record("CONFIG -> %d", result);
}

int Init(DspModule* m) {
  static bool lockReady = false;
  if (!lockReady) InitializeCriticalSection(&logLock);
  lockReady = true;
  const char* path = std::getenv("TESTDSP_LOG");
  if (path != nullptr && logFile == INVALID_HANDLE_VALUE)
    logFile = CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ReadSettings();
  initThread = GetCurrentThreadId();
  RECT host;
  GetWindowRect(static_cast<HWND>(m->hwndParent), &host);
  HMODULE self = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&module), &self);
  Record("INIT host=%ldx%ld instance=%d", host.right - host.left, host.bottom - host.top,
         self == static_cast<HMODULE>(m->hDllInstance) ? 1 : 0);
  OpenPanel();
  started = true;
  return 0;
}

int ModifySamples(DspModule*, short* samples, int n, int bps, int nch, int srate) {
  long call = calls++;
  framesSeen += n;
  Record("B %ld n=%d bps=%d nch=%d rate=%d started=%d ui=%d", call, n, bps, nch, srate,
         started ? 1 : 0, GetCurrentThreadId() == initThread ? 1 : 0);
  if (slowMs > 0) Sleep(static_cast<DWORD>(slowMs));
  int result = n;
  switch (shape) {
    case Shape::Pass: break;
    case Shape::Half:
      for (int j = 0; j < n / 2; ++j)
        for (int c = 0; c < nch; ++c) samples[j * nch + c] = samples[2 * j * nch + c];
      result = n / 2;
      break;
    case Shape::Double:
      for (int j = n - 1; j >= 0; --j)
        for (int c = 0; c < nch; ++c)
          samples[(2 * j + 1) * nch + c] = samples[2 * j * nch + c] = samples[j * nch + c];
      result = 2 * n;
      break;
    case Shape::One: result = 1; break;
    case Shape::Speed: {
      // The buffer holds 2n frames, so speeds down to 0.5 fit.
      static std::vector<short> in;
      in.assign(samples, samples + static_cast<size_t>(n) * nch);
      double blockStart = static_cast<double>(framesSeen - n);
      result = 0;
      while (nextSource < blockStart + n && result < 2 * n) {
        int from = static_cast<int>(nextSource - blockStart);
        for (int c = 0; c < nch; ++c) samples[result * nch + c] = in[static_cast<size_t>(from) * nch + c];
        ++result;
        nextSource += speed;
      }
      break;
    }
  }
  if (askHost) {
    long long decodedMs = framesSeen * 1000 / srate;
    LRESULT out = Ask(0, HostPlayer::IPC_GETOUTPUTTIME);
    LRESULT state = Ask(0, HostPlayer::IPC_ISPLAYING);
    Record("Q %ld dec=%lld out=%ld state=%ld", call, decodedMs, static_cast<long>(out),
           static_cast<long>(state));
  }
  if (nested) SendMessageA(panel, kForwardIpc, 0, HostPlayer::IPC_ISPLAYING);
  if (call == pauseAt)
    SendMessageA(Host(), HostPlayer::kCommandMessage, HostPlayer::WINAMP_BUTTON3, 0);
  return result;
}

void Quit(DspModule*) {
  Record("QUIT ui=%d", GetCurrentThreadId() == initThread ? 1 : 0);
  started = false;
  if (hook != nullptr) UnhookWindowsHookEx(hook);
  hook = nullptr;
  if (panel != nullptr) DestroyWindow(panel);
  panel = nullptr;
  // The class belongs to this module, which the player may unload next.
  UnregisterClassA("PlayerTestPanel", static_cast<HINSTANCE>(module.hDllInstance));
}

DspModule* GetModule(int index) {
  if (index != 0) return nullptr;
  module.description = "Player test DSP";
  module.Config = Config;
  module.Init = Init;
  module.ModifySamples = ModifySamples;
  module.Quit = Quit;
  return &module;
}

DspHeader header = {kDspHeaderVersion, "Player test DSP", GetModule};

}  // namespace

extern "C" __declspec(dllexport) DspHeader* winampDSPGetHeader2() { return &header; }
