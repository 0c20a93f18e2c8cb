// A host player window for the Win32 tests: a real (message-only) window
// that answers the player's messages from the shared transport model on the
// real tick counter, and logs every request. Its window procedure runs on
// whichever thread created it and pumps; the books are locked, so any
// thread may read them. A second window stands for the companion's notify
// window and counts the auto-cue reports it is sent.
#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "transport.h"

namespace testhost {

// The requests as the shared transport model (tools/support) answers them.
using Op = support::Op;
using Request = support::Answer;

// Creates both windows on the calling thread: the host stopped at 0 at
// volume 255. Returns the host window.
HWND Create();
HWND NotifyWindow();
void Destroy();

// The host's own doing (not logged). The position runs on with the tick
// counter while playing.
void Set(std::int32_t state, std::int32_t positionMs);
// Pins the answer to an output-time request at `ms` whatever the position
// (a host whose output never gets anywhere).
void PinOutputTime(std::int32_t ms);

std::int32_t State();
std::int32_t Position();
std::int32_t Volume();
std::vector<Request> Log();
int Count(Op op);
// Auto-cue reports the notify window received, and whether each had both
// parameters 0.
int NotifyReports();
bool NotifyReportsWellFormed();

// Pumps the calling thread's messages (serving requests sent to its windows)
// until `done` holds or `boundMs` has passed; false on the latter. The bound
// only keeps a fault from hanging the run.
template <class Done>
bool PumpUntil(Done done, DWORD boundMs) {
  const DWORD start = GetTickCount();
  while (!done()) {
    if (GetTickCount() - start > boundMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  return true;
}

}  // namespace testhost
