// The stand-in player: a small Win32 player that hosts a DSP plug-in the
// way the real host does, for the tests, the demo and anyone developing
// against the plug-in. See README.md for the command line and the script.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "event_log.h"
#include "playback.h"
#include "player.h"
#include "plugin_host.h"
#include "script.h"

namespace {

constexpr int kUsageExitCode = 1;
constexpr int kScriptErrorExitCode = 2;
// Where the main window opens unless told otherwise: near the screen's
// corner, so the window and the panel under it are both in view.
constexpr int kDefaultX = 40;
constexpr int kDefaultY = 40;

struct Options {
  const char* plugin = nullptr;
  const char* script = nullptr;
  const char* log = nullptr;
  const char* out = nullptr;
  bool fast = false;
  bool keepOpen = false;
  int x = kDefaultX;
  int y = kDefaultY;
  std::vector<std::string> files;
};

int Usage(const char* why) {
  std::fprintf(stderr,
               "player: %s\n"
               "usage: player.exe [--plugin dsp.dll] [--script script.txt] [--log events.log]\n"
               "                  [--out played.wav] [--fast] [--keep-open] [--pos x y]\n"
               "                  track1.wav|.mp3|.ogg ...\n",
               why);
  return kUsageExitCode;
}

bool ParseOptions(int argc, char** argv, Options* o, std::string* error) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char** into) {
      if (i + 1 >= argc) {
        *error = a + " needs a value";
        return false;
      }
      *into = argv[++i];
      return true;
    };
    if (a == "--plugin") {
      if (!value(&o->plugin)) return false;
    } else if (a == "--script") {
      if (!value(&o->script)) return false;
    } else if (a == "--log") {
      if (!value(&o->log)) return false;
    } else if (a == "--out") {
      if (!value(&o->out)) return false;
    } else if (a == "--fast") {
      o->fast = true;
    } else if (a == "--keep-open") {
      o->keepOpen = true;
    } else if (a == "--pos") {
      if (i + 2 >= argc) {
        *error = "--pos needs x and y";
        return false;
      }
      o->x = std::atoi(argv[++i]);
      o->y = std::atoi(argv[++i]);
    } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
      *error = "unknown option " + a;
      return false;
    } else {
      o->files.push_back(a);
    }
  }
  return true;
}

// The main loop. With a script it wakes at least as often as the script's
// next action is due.
void RunMessageLoop() {
  for (;;) {
    DWORD timeout = INFINITE;
    if (script::Running()) timeout = static_cast<DWORD>(script::MillisUntilDue());
    MsgWaitForMultipleObjects(0, nullptr, FALSE, timeout, QS_ALLINPUT);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return;
      TranslateMessage(&message);
      DispatchMessageA(&message);
    }
    script::Pump();
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!ParseOptions(argc, argv, &options, &error)) return Usage(error.c_str());
  if (!eventlog::Open(options.log)) return Usage("cannot create the log");
  if (options.script != nullptr && !script::Load(options.script, &error)) {
    std::fprintf(stderr, "player: %s: %s\n", options.script, error.c_str());
    return kScriptErrorExitCode;
  }

  HWND window = player::CreateMainWindow(GetModuleHandleA(nullptr), options.x, options.y);
  if (window == nullptr) return Usage("cannot create the main window");
  playback::Configure(options.fast, options.out, window);
  player::SetPlaylist(options.files);
  // Shown without taking the activation: Wine hands an activated top-level
  // window to the window manager, and hiding a managed window then waits two
  // seconds for a manager that a virtual display does not have. A click
  // activates it as usual.
  ShowWindow(window, SW_SHOWNOACTIVATE);
  UpdateWindow(window);
  eventlog::Line(eventlog::Millis(), "START %s%s entries=%d", options.fast ? "fast" : "paced",
                 options.out != nullptr ? " recording" : "", static_cast<int>(options.files.size()));

  // As the real host does at start: the main window exists, then the DSP is
  // loaded and started on this thread.
  if (options.plugin != nullptr) {
    if (!pluginhost::Load(options.plugin, window, &error)) {
      eventlog::Line(eventlog::Millis(), "ERROR %s", error.c_str());
      std::fprintf(stderr, "player: %s\n", error.c_str());
      DestroyWindow(window);
      return kUsageExitCode;
    }
    pluginhost::Init();
  }
  if (options.script != nullptr) script::Start(options.keepOpen);

  RunMessageLoop();

  // Closing as the host does: playback stops first, then the DSP is stopped
  // and unloaded, all on this thread.
  player::Stop();
  pluginhost::Unload();
  playback::Shutdown();
  DestroyWindow(window);
  int code = std::max(player::ExitCode(), script::FailedExitCode());
  eventlog::Line(eventlog::Millis(), "EXIT %d", code);
  eventlog::Close();
  return code;
}
