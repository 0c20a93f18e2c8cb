/*
 * The surroundings a plug-in DLL needs: two windows that take its messages, and the loading and
 * freeing of the DLL itself. Requests to the host window go through HostProc to the book, whose
 * transport state gives the answer; messages to the companion window are only recorded, by
 * CompanionProc. CreateHost comes before LoadPlugin, which hands the host window to the module.
 * Messages from other threads are handled only while the windows' own thread takes messages, so
 * the waits here go through PumpUntil.
 */
#include "panel_host.h"

#include <cstdio>
#include <mutex>

#include "host/host_player.h"
#include "host_book.h"
#include "link/messages.h"

#ifndef VELORIANT_DLL
#error "VELORIANT_DLL names the built plug-in"
#endif

namespace panelhost {
namespace {

// The companion's log; the transport and the requests are the book's.
std::mutex books;
HWND host = nullptr;
HWND companionWindow = nullptr;
support::HostBook book;
std::vector<Message> companionLog;
const char kTrack[] = "C:\\Music\\demo-track.wav";

// Answers the player's user message and three of its button commands from the book, and paints the
// face. A WM_COMMAND with a non-zero lParam comes from a child control, so it is not taken for a
// button command.
LRESULT CALLBACK HostProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  const bool button = m == WM_COMMAND && lp == 0 &&
                      (wp == HostPlayer::WINAMP_BUTTON2 || wp == HostPlayer::WINAMP_BUTTON3 ||
                       wp == HostPlayer::WINAMP_BUTTON4);
  if (m == HostPlayer::kUserMessage || button) return book.Serve(m, wp, lp, GetTickCount()).result;
  if (m == WM_PAINT) {
    // A player's face, so that a screenshot shows what the panel docks to.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    HBRUSH back = CreateSolidBrush(RGB(28, 32, 44));
    FillRect(dc, &r, back);
    DeleteObject(back);
    RECT display{8, 8, r.right - 8, 48};
    HBRUSH lcd = CreateSolidBrush(RGB(6, 10, 14));
    FillRect(dc, &display, lcd);
    DeleteObject(lcd);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(120, 230, 110));
    // The old font goes back before EndPaint. A stock font needs no deleting, unlike the brushes
    // made here.
    HGDIOBJ old = SelectObject(dc, GetStockObject(ANSI_VAR_FONT));
    TextOutA(dc, 14, 12, "00:12", 5);
    TextOutA(dc, 14, 28, "demo-track.wav", 14);
    // The seek bar, and a row of transport buttons.
    RECT bar{8, 56, r.right - 8, 60};
    HBRUSH groove = CreateSolidBrush(RGB(60, 66, 84));
    FillRect(dc, &bar, groove);
    DeleteObject(groove);
    // A fifth of the bar is drawn as played: for a client width of 275, (275 - 16) / 5 = 51, so it
    // runs from 8 to 59.
    RECT played{8, 56, 8 + (r.right - 16) / 5, 60};
    HBRUSH done = CreateSolidBrush(RGB(120, 230, 110));
    FillRect(dc, &played, done);
    DeleteObject(done);
    const char* glyphs[] = {"|<", ">", "II", "[]", ">|"};
    HBRUSH face = CreateSolidBrush(RGB(70, 76, 96));
    SetTextColor(dc, RGB(220, 224, 232));
    SetTextAlign(dc, TA_CENTER | TA_TOP);
    for (int i = 0; i < 5; ++i) {
      // Each button is 32 wide with a gap of 4: the first spans 8 to 40, the last (i = 4) 152 to
      // 184.
      RECT b{8 + i * 36, 68, 8 + i * 36 + 32, 86};
      FillRect(dc, &b, face);
      TextOutA(dc, (b.left + b.right) / 2, 71, glyphs[i], lstrlenA(glyphs[i]));
    }
    DeleteObject(face);
    SetTextAlign(dc, TA_LEFT | TA_TOP);
    SetTextColor(dc, RGB(150, 160, 180));
    TextOutA(dc, 10, r.bottom - 22, "Stand-in player", 15);
    SelectObject(dc, old);
    EndPaint(w, &ps);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

LRESULT CALLBACK CompanionProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  // Both ends of the range are recorded. Everything else, such as the messages of the window's own
  // creation, stays out of the log that tests compare.
  if (m >= 1097 && m <= 1399) {
    std::lock_guard<std::mutex> lock(books);
    companionLog.push_back(Message{m, wp, lp});
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}

// A second call with the same name fails in RegisterClassA and leaves the first registration in
// force, so a window can be created again after it was destroyed.
void Register(const char* name, WNDPROC proc) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = name;
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  RegisterClassA(&wc);
}

// Expects an absolute Unix path, since the drive is put in front unconditionally: "/b/x.dll"
// becomes "Z:\b\x.dll".
std::string WindowsPath(const char* unixPath) {
  std::string p = "Z:";
  for (const char* c = unixPath; *c != '\0'; ++c) p += *c == '/' ? '\\' : *c;
  return p;
}

void WriteText(const std::string& path, const std::string& text) {
  // Binary mode keeps the "\r\n" of an ini text as given; text mode would turn it into "\r\r\n".
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

}  // namespace

HWND CreateHost(int x, int y, int width, int height, DWORD style) {
  Register("VeloriantTestHost", &HostProc);
  // The book is filled before the window exists, because HostProc serves from it as soon as a
  // request can arrive.
  book.Reset(GetTickCount());
  book.SetPlaylist({kTrack}, 0);
  host = CreateWindowExA(0, "VeloriantTestHost", "Test host", style | WS_VISIBLE, x, y, width,
                         height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  SetForegroundWindow(host);
  // Lets the new window take its first paint and activation messages before a test relies on it.
  PumpFor(50);
  return host;
}

void DestroyHost() {
  if (host != nullptr) DestroyWindow(host);
  host = nullptr;
}

HWND Host() { return host; }

void SetState(std::int32_t s, std::int32_t positionMs) { book.Enter(s, positionMs, GetTickCount()); }

std::int32_t State() { return book.State(); }

std::vector<Request> Log() {
  std::vector<Request> out;
  for (const support::Served& r : book.Log())
    out.push_back(Request{r.answer.op, r.answer.arg, static_cast<std::int32_t>(r.answer.result)});
  return out;
}

void ClearLog() { book.ClearLog(); }

HWND CreateCompanion() {
  Register(veloriant::link::kWindowClass, &CompanionProc);
  // Created without WS_VISIBLE, so it never shows on screen but can still be found and sent
  // messages.
  companionWindow = CreateWindowExA(0, veloriant::link::kWindowClass, "companion", WS_OVERLAPPED, 0, 0,
                                    10, 10, nullptr, nullptr, GetModuleHandleA(nullptr),
                                    nullptr);
  ClearCompanionLog();
  return companionWindow;
}

void DestroyCompanion() {
  if (companionWindow != nullptr) DestroyWindow(companionWindow);
  companionWindow = nullptr;
}

// Returns a copy made under the lock, so a caller can walk it while new messages are recorded.
std::vector<Message> CompanionLog() {
  std::lock_guard<std::mutex> lock(books);
  return companionLog;
}

void ClearCompanionLog() {
  std::lock_guard<std::mutex> lock(books);
  companionLog.clear();
}

// On failure the record comes back partly filled: no instance if the DLL did not load, no header
// if the export was not found. Callers test module, which is set last of the three pointers.
Plugin LoadPlugin(const std::string& ini) {
  static int serial = 0;
  Plugin p;
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  char name[64];
  // The process id and a counter keep folders apart between runs and between loads: the second
  // load in process 300 uses "veloriant-panel-300-2\".
  std::snprintf(name, sizeof name, "veloriant-panel-%lu-%d\\", GetCurrentProcessId(), ++serial);
  p.folder = std::string(temp) + name;
  CreateDirectoryA(p.folder.c_str(), nullptr);
  const std::string dll = p.folder + "dsp_veloriant.dll";
  CopyFileA(WindowsPath(VELORIANT_DLL).c_str(), dll.c_str(), FALSE);
  // Written before the DLL is loaded, so the setting is there whenever the plug-in reads it. An
  // empty text writes no file at all.
  if (!ini.empty()) WriteText(p.folder + "plugin.ini", ini);
  p.instance = LoadLibraryA(dll.c_str());
  if (p.instance == nullptr) return p;
  auto get = reinterpret_cast<DspGetHeaderFunction>(
      reinterpret_cast<void*>(GetProcAddress(p.instance, kDspHeaderExport)));
  if (get == nullptr) return p;
  p.header = get();
  p.module = p.header->getModule(0);
  p.module->hwndParent = host;
  p.module->hDllInstance = p.instance;
  return p;
}

// May be called again on the same record: the instance is null by then, the module is no longer
// found, and the answer is true.
bool UnloadPlugin(Plugin& p) {
  const std::string dll = p.folder + "dsp_veloriant.dll";
  if (p.instance != nullptr) FreeLibrary(p.instance);
  p.instance = nullptr;
  // A cue worker keeps the module loaded until it is done; its requests
  // are served while we wait.
  const bool gone = PumpUntil([&] { return GetModuleHandleA(dll.c_str()) == nullptr; }, 10000);
  // The order matters: Windows will not delete a DLL file while it is loaded, and RemoveDirectoryA
  // removes only an empty folder.
  DeleteFileA(dll.c_str());
  DeleteFileA((p.folder + "plugin.ini").c_str());
  RemoveDirectoryA(p.folder.c_str());
  return gone;
}

// A file that cannot be opened reads as empty text, the same as an empty file. Line ends are kept
// as they are on disk.
std::string ReadText(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return text;
  char buffer[512];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) text.append(buffer, n);
  std::fclose(f);
  return text;
}

// "#32770" is the system's class for dialog boxes, so the title is what tells the panel from other
// dialogs.
HWND FindPanel() { return FindWindowA("#32770", veloriant::link::kPanelTitle); }

void PumpFor(DWORD ms) {
  const DWORD start = GetTickCount();
  // The bound lies a second past the wait, so that the condition normally ends it: for 300 ms the
  // condition holds at 300, the bound at 1300.
  PumpUntil([&] { return GetTickCount() - start >= ms; }, ms + 1000);
}

}  // namespace panelhost
