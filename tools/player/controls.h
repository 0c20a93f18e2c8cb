// The main window's own controls. The transport buttons carry the host's
// own command numbers, so a click on one is the very WM_COMMAND a plug-in
// sends.
#pragma once

#include "host/host_player.h"

namespace player {

constexpr int kIdOpen = 1001;
constexpr int kIdConfig = 1002;
constexpr int kIdClose = 1003;
constexpr int kIdPlay = static_cast<int>(HostPlayer::WINAMP_BUTTON2);
constexpr int kIdPause = static_cast<int>(HostPlayer::WINAMP_BUTTON3);
constexpr int kIdStop = static_cast<int>(HostPlayer::WINAMP_BUTTON4);

// The name a control's command is logged by (and its button's text).
inline const char* CommandName(int id) {
  switch (id) {
    case kIdPlay: return "PLAY";
    case kIdPause: return "PAUSE";
    case kIdStop: return "STOP";
    case kIdOpen: return "OPEN";
    case kIdConfig: return "CONFIG";
    case kIdClose: return "CLOSE";
    default: return "?";
  }
}

}  // namespace player
