// The host player's commands. Everything the plug-in asks of the player
// beyond its own callbacks is one synchronous window message to the player's
// main window: the sender blocks until the player's interface thread has
// handled it. The message numbers below are the player's own; they are
// defined here (not taken from windows.h) so that the portable core and the
// stand-in player tool agree on them from a single place. The constants are
// header-only, so a tool may include this file without linking the core.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace HostPlayer {

// Window messages. Named apart from windows.h's macros so that a file may
// include both.
constexpr std::uint32_t kUserMessage = 1024;      // WM_USER: queries and settings
constexpr std::uint32_t kCommandMessage = 0x0111;  // WM_COMMAND: transport buttons

// IPC codes, sent in lParam of kUserMessage; the argument goes in wParam.
constexpr std::intptr_t IPC_ISPLAYING = 104;        // 1 playing, 3 paused, 0 stopped
constexpr std::intptr_t IPC_GETOUTPUTTIME = 105;    // ms of the audio being heard
constexpr std::intptr_t IPC_JUMPTOTIME = 106;       // wParam: target ms
constexpr std::intptr_t IPC_SETVOLUME = 122;        // wParam: 0..255
constexpr std::intptr_t IPC_GETLISTPOS = 125;       // current playlist index
constexpr std::intptr_t IPC_GETPLAYLISTFILE = 211;  // wParam: index -> name address

// Transport commands, sent in wParam of kCommandMessage with lParam 0.
constexpr std::uintptr_t WINAMP_BUTTON2 = 40045;  // play (from the top after a stop)
constexpr std::uintptr_t WINAMP_BUTTON3 = 40046;  // pause / resume
constexpr std::uintptr_t WINAMP_BUTTON4 = 40047;  // stop

// Play states as IPC_ISPLAYING answers them.
constexpr std::int32_t kStopped = 0;
constexpr std::int32_t kPlaying = 1;
constexpr std::int32_t kPaused = 3;

// Volume levels the cue actions use: muted for a run-up, full afterwards.
constexpr std::int32_t kMuted = 0;
constexpr std::int32_t kFullVolume = 255;

// [panel thread, at Init] Every request below goes to `hostWindow`
// from now on; the panel docks to it.
void Attach(platform::Window hostWindow);
// [any thread] The attached window, 0 before the first Attach.
platform::Window HostWindow();

// [any thread] Each call is one synchronous message to the attached window.
std::int32_t PlayState();
std::int32_t OutputTime();
// A negative target is passed as it is (sign-extended in wParam).
void JumpTo(std::int32_t ms);
void SetVolume(std::int32_t volume);
std::int32_t PlaylistPosition();
// The address of the entry's NUL-terminated 8-bit file name, owned by the
// player and valid in its process; null when the player gives none.
const char* PlaylistFile(std::int32_t index);
void Play();
void PauseToggle();
void Stop();

}  // namespace HostPlayer
