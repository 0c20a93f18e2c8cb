// The session's platform on Windows: window messages, the log file.
#include "wire_win32.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <thread>

#include "link/messages.h"
#include "log_line.h"
#include "wire.h"

namespace vlink {

namespace {

// The auto-cue request returns after the panel's own wait of about 200 ms.
constexpr UINT kAutoCueTimeoutMs = 2000;

HWND ownWindow = nullptr;
FILE* logFile = nullptr;
// Taken while the statics are initialised, so log stamps count from about the program's start. The
// unsigned difference in Log stays right across one wrap of the tick.
DWORD startTick = GetTickCount();

BOOL CALLBACK CollectPanel(HWND w, LPARAM out) {
  char title[32];
  // For another process's window this reads the caption Windows keeps and sends no message, so a
  // hung program does not stall the listing.
  if (GetWindowTextA(w, title, sizeof title) > 0 && std::strcmp(title, veloriant::link::kPanelTitle) == 0) {
    RECT r;
    GetWindowRect(w, &r);
    FoundPanel f;
    f.panel = reinterpret_cast<std::uintptr_t>(w);
    f.host = static_cast<std::uintptr_t>(GetWindowLongPtrW(w, GWLP_USERDATA));
    f.x = r.left;
    f.y = r.top;
    reinterpret_cast<std::vector<FoundPanel>*>(out)->push_back(f);
  }
  // TRUE goes on to the next window, since several panels can be open.
  return TRUE;
}

}  // namespace

// Appends, so lines of earlier runs stay. A file that cannot be opened leaves `logFile` null.
void OpenLog(const std::wstring& path) { logFile = _wfopen(path.c_str(), L"a"); }
void SetOwnWindow(HWND w) { ownWindow = w; }

namespace wire {

bool Send(Window to, std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam, std::uint32_t timeoutMs,
          std::intptr_t* result) {
  DWORD_PTR r = 0;
  LRESULT ok = SendMessageTimeoutW(reinterpret_cast<HWND>(to), msg, wParam, lParam, SMTO_NORMAL | SMTO_ABORTIFHUNG,
                                   timeoutMs, &r);
  // A handler may answer 0 as well, so only the return value tells a failed send from that answer.
  if (result != nullptr) *result = ok ? static_cast<std::intptr_t>(r) : 0;
  return ok != 0;
}

bool IsWindow(Window w) { return w != 0 && ::IsWindow(reinterpret_cast<HWND>(w)); }
// The sender gets 0 as its result; what the window procedure returns afterwards no longer reaches
// it.
void ReplyNow() { ReplyMessage(0); }
void PostWork() { PostMessageW(ownWindow, kMsgWork, 0, 0); }

std::vector<FoundPanel> ListPanels() {
  std::vector<FoundPanel> found;
  EnumWindows(&CollectPanel, reinterpret_cast<LPARAM>(&found));
  return found;
}

std::uint32_t Tick() { return GetTickCount(); }

double NowMs() {
  // The frequency is fixed while the system runs, so it is read once. At 10,000,000 counts a
  // second `perMs` is 10,000, and 25,000 counts are 2.5 ms.
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER c;
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / perMs;
}

bool SetButtonPushed(Window panel, std::int32_t id, bool pushed, std::uint32_t timeoutMs) {
  HWND button = GetDlgItem(reinterpret_cast<HWND>(panel), id);
  if (button == nullptr) return false;
  DWORD_PTR r = 0;
  if (SendMessageTimeoutW(button, BM_SETSTATE, pushed ? TRUE : FALSE, 0, SMTO_NORMAL | SMTO_ABORTIFHUNG, timeoutMs,
                          &r) != 0)
    return true;
  // A panel stuck now lets go once it runs again.
  if (!pushed) PostMessageW(button, BM_SETSTATE, FALSE, 0);
  // Also the answer when a release was posted: it is queued then, not yet done.
  return false;
}
Window OwnWindow() { return reinterpret_cast<Window>(ownWindow); }

void Log(const char* format, ...) {
  char stamp[24];
  // The longest stamp is 2 + 10 + 1 characters and the terminator, 14 of the 24 bytes.
  std::snprintf(stamp, sizeof stamp, "t=%lu ", static_cast<unsigned long>(GetTickCount() - startTick));
  va_list args;
  va_start(args, format);
  logline::WriteV(logFile, stamp, format, args);
  va_end(args);
}

void StartAutoCue(Window panel, std::uint32_t deckId) {
  // [auto-cue sender thread] Holds two handles by value and nothing else; a
  // panel that has gone makes the send fail.
  const HWND to = reinterpret_cast<HWND>(panel), window = ownWindow;
  std::thread([to, window, deckId] {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(to, veloriant::link::MSG_LINK_AUTOCUE, reinterpret_cast<WPARAM>(window), 0,
                        SMTO_NORMAL | SMTO_ABORTIFHUNG, kAutoCueTimeoutMs, &r);
    // Posted whether the send was answered, failed or timed out, so a failed request is reported
    // back like an answered one.
    PostMessageW(window, kMsgAutoCueSent, deckId, 0);
  }).detach();
}

}  // namespace wire

}  // namespace vlink
