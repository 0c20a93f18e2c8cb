// The validator's host player: a main window on the interface thread that
// answers the player's requests (play state, output time, seek, volume,
// playlist position and file, the transport commands) from the shared
// transport model (tools/support), its position running on the tick counter
// while playing.
#pragma once

#include <windows.h>

#include <cstdint>

namespace host {

// [panel thread] The main window, shown, with one playlist entry whose
// file name is `entry` (kept, owned by the caller).
HWND Create(const char* entry);
void Destroy();
HWND Window();

// [panel thread] The host's own doing, as a user at its buttons.
void UserPlay();
void UserPauseToggle();
void UserStop();
void UserSeek(std::int32_t ms);

// [any thread] The requests the plug-in sent and the host answered.
long Requests();

}  // namespace host
