// veloriant-link.exe: the companion's start. One at a time: a second start
// brings the first one's window to the front and exits.
//
//   veloriant-link.exe [--log file] [--cache file] [--pos x y]
//
// --log writes a line per event (decks found, names, analyses, answers,
// and each deck's state once a second); --cache keeps the analysis cache in
// another file than the one in the application-data folder; --pos opens the
// window there (else where the user left it, else beside the players).
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "analysis_cache.h"
#include "analysis_worker.h"
#include "files.h"
#include "link/messages.h"
#include "session.h"
#include "track_tempo.h"
#include "wide.h"
#include "window_win32.h"
#include "wire.h"
#include "wire_win32.h"

namespace {

using namespace vlink;

// How long a second start looks for the first one's window, which may
// still be opening.
constexpr DWORD kFindFirstMs = 3000;

BOOL CALLBACK FindFirst(HWND w, LPARAM out) {
  wchar_t cls[32];
  if (GetClassNameW(w, cls, 32) > 0 && Wide(veloriant::link::kWindowClass) == cls && GetPropW(w, kInstanceProperty)) {
    *reinterpret_cast<HWND*>(out) = w;
    return FALSE;
  }
  return TRUE;
}

int BringFirstToFront() {
  wire::Log("SECOND start: bringing the running companion to the front");
  const DWORD start = GetTickCount();
  do {
    HWND first = nullptr;
    EnumWindows(&FindFirst, reinterpret_cast<LPARAM>(&first));
    if (first != nullptr) {
      if (IsIconic(first)) ShowWindow(first, SW_RESTORE);
      SetForegroundWindow(first);
      return 0;
    }
    Sleep(50);
  } while (GetTickCount() - start < kFindFirstMs);
  return 0;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int show) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  bool at = false;
  int x = 0, y = 0;
  std::string cacheFile;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--log" && i + 1 < argc) OpenLog(argv[++i]);
    else if (a == L"--cache" && i + 1 < argc) cacheFile = Utf8(argv[++i]);
    else if (a == L"--pos" && i + 2 < argc) at = true, x = _wtoi(argv[++i]), y = _wtoi(argv[++i]);
  }
  LocalFree(argv);

  // Held for the life of the process; the system drops it when we end.
  CreateMutexW(nullptr, TRUE, L"Local\\VeloriantLink.single");
  if (GetLastError() == ERROR_ALREADY_EXISTS) return BringFirstToFront();

  const std::string folder = AppDataFolder();
  Session& s = LinkSession();
  StartSession(&s, !cacheFile.empty() ? cacheFile : folder.empty() ? std::string() : folder + kCacheFileName,
               folder.empty() ? std::string() : folder + kSettingsFileName);

  if (!RegisterWindowClass(instance)) return 1;
  static HWND window = CreateMainWindow(instance, at, x, y);
  if (window == nullptr) return 1;
  StartWorker(&AnalyseWithAnalyser, [] { PostMessageW(window, kMsgAnalysed, 0, 0); });
  ShowWindow(window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  UpdateWindow(window);
  ScanDecks(&s);

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  StopWorker(false);
  wire::Log("EXIT");
  return 0;
}
