// A host for the plug-in DLL under Wine: a visible main window that answers
// the player's messages from the hosts' transport model (tools/support) on
// the real tick counter and logs each request, a companion window (class "KORVANEX") that
// records every message it is sent, and the DLL itself, copied into a
// folder of its own and loaded through its one export, the way a player
// loads it. Everything runs on the thread that creates it; the books are
// locked, so a cue worker's requests from another thread are logged too.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/dsp_records.h"
#include "transport.h"

namespace panelhost {

using Op = support::Op;

struct Request {
  Op op;
  std::int32_t arg;     // JumpTo / SetVolume argument, else 0
  std::int32_t result;  // the answer
};

// The host's main window at (x, y), `width` x `height` outside, with a
// caption; the model stopped at 0, volume 255, one playlist entry.
HWND CreateHost(int x, int y, int width, int height, DWORD style = WS_OVERLAPPEDWINDOW);
void DestroyHost();
HWND Host();

// The host's own doing (not logged).
void SetState(std::int32_t state, std::int32_t positionMs);
std::int32_t State();
std::vector<Request> Log();
void ClearLog();

// The companion's window; its log of (message, wParam, lParam).
struct Message {
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
};
HWND CreateCompanion();
void DestroyCompanion();
std::vector<Message> CompanionLog();
void ClearCompanionLog();

// The DLL, copied into a new folder of its own (where its "plugin.ini"
// lives), loaded, and its module record filled in with the host window and
// the instance, ready for Init.
struct Plugin {
  std::string folder;  // with a trailing backslash
  HMODULE instance = nullptr;
  DspHeader* header = nullptr;
  DspModule* module = nullptr;
};
// `ini`, when not empty, is written as the folder's plugin.ini first.
Plugin LoadPlugin(const std::string& ini = "");
// Frees the DLL and waits (pumping) until it is really gone; removes the
// folder. False when the module stayed loaded.
bool UnloadPlugin(Plugin& plugin);
std::string ReadText(const std::string& path);

// The panel window while it is open, else null.
HWND FindPanel();

// Pumps the calling thread's messages until `done` holds or `boundMs` has
// passed (false then). The bound only keeps a fault from hanging the run.
template <class Done>
bool PumpUntil(Done done, DWORD boundMs = 5000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (done()) return true;
    if (GetTickCount() - start > boundMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}
// Pumps for about `ms` (a wait in which the panel's timer ticks).
void PumpFor(DWORD ms);

}  // namespace panelhost
