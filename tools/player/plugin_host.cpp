/*
 * Takes a DSP module from a library file through load, start, stop and unload, with the state kept
 * in file-level variables. Load fills in the module, Init starts it and hands it to the playback
 * thread, and Quit and Unload undo those steps in reverse. A module can be loaded without being
 * started, and may be started and stopped repeatedly while loaded.
 */
#include "plugin_host.h"

#include "event_log.h"
#include "playback.h"

namespace pluginhost {

namespace {

// Interface thread only.
std::string modulePath;
HWND mainWindow = nullptr;
HMODULE library = nullptr;
DspModule* module = nullptr;
bool started = false;

// Leaves nothing half loaded: the library is freed and both pointers cleared, so Loaded() is false
// after a failed Load. modulePath stays set, so LoadAgain can retry the same file.
bool Fail(std::string* error, const std::string& why) {
  if (error != nullptr) *error = why;
  if (library != nullptr) FreeLibrary(library);
  library = nullptr;
  module = nullptr;
  return false;
}

}  // namespace

bool Load(const std::string& path, HWND window, std::string* error) {
  // A full path, so that the module's own file name (where a plug-in keeps
  // its settings) is what it is on a real installation.
  char full[MAX_PATH];
  DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
  // A result of 0 means failure, and one of MAX_PATH (260) or more is the size needed, with no
  // usable path in the buffer; both fall back to the path as given.
  modulePath = length > 0 && length < MAX_PATH ? full : path;
  mainWindow = window;
  library = LoadLibraryA(modulePath.c_str());
  if (library == nullptr) return Fail(error, "cannot load " + modulePath);
  auto getHeader = reinterpret_cast<DspGetHeaderFunction>(
      reinterpret_cast<void*>(GetProcAddress(library, kDspHeaderExport)));
  if (getHeader == nullptr) return Fail(error, modulePath + " has no " + kDspHeaderExport);
  DspHeader* header = getHeader();
  if (header == nullptr || header->version != kDspHeaderVersion || header->getModule == nullptr)
    return Fail(error, modulePath + ": not a DSP header of the version played");
  module = header->getModule(0);
  if (module == nullptr) return Fail(error, modulePath + " offers no module");
  module->hwndParent = mainWindow;
  module->hDllInstance = library;
  eventlog::Line(eventlog::Millis(), "PLUGIN load %s \"%s\"", modulePath.c_str(),
                 module->description != nullptr ? module->description : "");
  return true;
}

bool LoadAgain(std::string* error) {
  if (library != nullptr) return true;
  return Load(modulePath, mainWindow, error);
}

void Init() {
  if (module == nullptr || started) return;
  std::int64_t t = eventlog::Millis();
  int result = module->Init(module);
  eventlog::Line(t, "PLUGIN Init -> %d", result);
  // A nonzero result leaves the module loaded but not started, so playback never calls it and Quit
  // skips it.
  if (result != 0) return;
  started = true;
  playback::SetDsp(module);
}

void Quit() {
  if (module == nullptr || !started) return;
  playback::SetDsp(nullptr);
  std::int64_t t = eventlog::Millis();
  module->Quit(module);
  started = false;
  eventlog::Line(t, "PLUGIN Quit");
}

void Unload() {
  if (library == nullptr) return;
  // Must precede FreeLibrary, since the module's code lives in the library.
  Quit();
  FreeLibrary(library);
  library = nullptr;
  module = nullptr;
  eventlog::Line(eventlog::Millis(), "PLUGIN unload");
}

void Config() {
  if (module == nullptr) return;
  std::int64_t t = eventlog::Millis();
  eventlog::Line(t, "PLUGIN Config");
  module->Config(module);
  eventlog::Line(eventlog::Millis(), "PLUGIN Config returned");
}

bool Loaded() { return module != nullptr; }
bool Started() { return started; }

}  // namespace pluginhost
