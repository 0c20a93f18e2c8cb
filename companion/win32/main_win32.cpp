// veloriant-link.exe: the companion's start. One at a time: a second start
// brings the first one's window to the front and exits.
//
//   veloriant-link.exe [--log file] [--cache file] [--pos x y]
//
// --log writes a line per event (decks found, names, analyses, answers,
// and each deck's state once a second); --cache keeps the analysis cache in
// another file than the one in the application-data folder.
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

#include "analysis_cache.h"
#include "analysis_worker.h"
#include "files.h"
#include "link/messages.h"
#include "link_win32.h"
#include "track_tempo.h"
#include "wide.h"
#include "window_win32.h"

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
  Log("SECOND start: bringing the running companion to the front");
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
  LinkState& s = State();
  s.startTick = GetTickCount();
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT;
  std::string cacheFile;
  for (int i = 1; i < argc; ++i) {
    std::wstring a = argv[i];
    if (a == L"--log" && i + 1 < argc) OpenLog(argv[++i]);
    else if (a == L"--cache" && i + 1 < argc) cacheFile = Utf8(argv[++i]);
    else if (a == L"--pos" && i + 2 < argc) x = _wtoi(argv[++i]), y = _wtoi(argv[++i]);
  }
  LocalFree(argv);

  // Held for the life of the process; the system drops it when we end.
  CreateMutexW(nullptr, TRUE, L"Local\\VeloriantLink.single");
  if (GetLastError() == ERROR_ALREADY_EXISTS) return BringFirstToFront();

  const std::string folder = AppDataFolder();
  s.cacheFile = !cacheFile.empty() ? cacheFile : folder.empty() ? std::string() : folder + kCacheFileName;
  s.settingsFile = folder.empty() ? std::string() : folder + "settings.txt";
  LoadSettings();
  CacheLoad load = LoadCache(s.cacheFile);
  s.cache = std::move(load.cache);
  Log("START cache=%s entries=%u skipped=%d fold=%s", s.cacheFile.c_str(),
      static_cast<unsigned>(s.cache.entries.size()), load.skipped, s.fold ? "on" : "off");
  if (!load.setAside.empty())
    Log("CACHE set aside as %s: it held what is not entries (%d lines, or another version's format)", load.setAside.c_str(),
        load.skipped);
  if (!load.readable) Log("ERROR cannot read %s: it is left as it is", s.cacheFile.c_str());

  if (!RegisterWindowClass(instance)) return 1;
  s.window = CreateMainWindow(instance, x, y);
  if (s.window == nullptr) return 1;
  StartWorker(&AnalyseWithAnalyser, [] { PostMessageW(State().window, kMsgAnalysed, 0, 0); });
  ShowWindow(s.window, show == SW_HIDE ? SW_SHOWNORMAL : show);
  UpdateWindow(s.window);
  ScanDecks();

  MSG m;
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    TranslateMessage(&m);
    DispatchMessageW(&m);
  }
  StopWorker(false);
  Log("EXIT");
  return 0;
}
