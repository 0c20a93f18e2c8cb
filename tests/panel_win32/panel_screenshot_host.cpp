// Shows the docked panel under a host window for a screenshot: the DLL
// loaded and started as a player does, a tempo match made so that the
// readout and both counters show values, and (with --folded) the panel
// opened folded through its setting. Writes the file named by --ready once
// the panel is painted, and quits when the file named by --done appears (or
// after half a minute).
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "link/messages.h"
#include "panel/layout.h"
#include "panel_host.h"

int main(int argc, char** argv) {
  bool folded = false;
  std::string ready, done;
  int x = 16, y = 16;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--folded") == 0) folded = true;
    if (std::strcmp(argv[i], "--ready") == 0 && i + 1 < argc) ready = argv[++i];
    if (std::strcmp(argv[i], "--done") == 0 && i + 1 < argc) done = argv[++i];
    if (std::strcmp(argv[i], "--at") == 0 && i + 2 < argc) {
      x = std::atoi(argv[++i]);
      y = std::atoi(argv[++i]);
    }
  }
  panelhost::CreateHost(x, y, 275, 116, WS_POPUP);
  panelhost::Plugin plugin =
      panelhost::LoadPlugin(folded ? "[Veloriant]\r\nWindowShade=1\r\n" : "");
  if (plugin.module == nullptr) return 1;
  plugin.module->Init(plugin.module);
  HWND panel = panelhost::FindPanel();
  if (panel == nullptr) return 1;

  // Counter 1 at 128, counter 2 at 120, matched: +6.66 %.
  SendMessageA(panel, veloriant::link::MSG_LINK_SET_BPM1, 12800, 0);
  SendMessageA(panel, veloriant::link::MSG_LINK_SET_BPM2, 12000, 0);
  SendMessageA(panel, WM_COMMAND, panel::kIdMatchTempo, 0);
  SetForegroundWindow(panel);
  panelhost::PumpFor(300);
  RedrawWindow(panel, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  panelhost::PumpFor(100);

  if (!ready.empty()) {
    FILE* f = std::fopen(ready.c_str(), "w");
    if (f != nullptr) std::fclose(f);
  }
  panelhost::PumpUntil(
      [&] { return !done.empty() && GetFileAttributesA(done.c_str()) != INVALID_FILE_ATTRIBUTES; },
      30000);
  plugin.module->Quit(plugin.module);
  panelhost::UnloadPlugin(plugin);
  panelhost::DestroyHost();
  return 0;
}
