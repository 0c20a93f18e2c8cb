// The companion link: the panel's side of the window-message protocol it
// speaks with the companion program, a separate application beside the
// player. The companion asks the panel window for the level, starts an
// auto-cue (and names a window to be told when it finds sound), reads and
// sets the two tempo counters and asks for the track's file name and the
// pitch; the panel sends it those answers and its own tempo requests.
//
// The companion is found by its main window's class (kWindowClass, any
// title), searched afresh before each exchange; when none exists, nothing
// is sent to it. Every message is sent synchronously. The numbers and names
// are in link/messages.h; docs/link-protocol.md describes the whole
// exchange.
//
// Handles that the other side puts into a request (the reply window of
// MSG_LINK_GET_LEVEL, the notify window of MSG_LINK_AUTOCUE) come from
// another program unchecked: nothing is ever sent to one that is not an
// existing window, while the request itself still does its work.
#pragma once

#include <cstdint>

#include "link/messages.h"
#include "platform/platform.h"

namespace veloriant::link {

// [panel thread] The panel window's handle, which the link hands to the
// companion in the messages that carry it: recorded by the panel's
// initialisation, 0 again when it closes (and while it is closed).
platform::Window PanelWindow();
void SetPanelWindow(platform::Window window);

// [any thread] True for the messages the panel window accepts and hands to
// HandleMessage: PING, GET_LEVEL, AUTOCUE, SET_BPM2, SET_BPM1,
// GET_TRACK_TAGGED, GET_TRACK, GET_BPM.
bool IsLinkMessage(std::uint32_t message);

// [panel thread] One accepted message, as the panel window received it;
// returns the message result: kPingAnswer for MSG_LINK_PING, 0 for every
// other (their results carry no meaning), and 0 for a message that is not
// a link message. Blocks for the auto-cue's 200 ms on MSG_LINK_AUTOCUE.
std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam);

// [panel thread] Sends the current track's file name and the pitch to the
// companion: the start of a name, then each character (at most 255, each
// sign-extended from 8 bits) followed by the effective pitch. Returns the
// companion window it found and sent to, 0 when there was none (and then
// nothing was sent and the host was not asked). A player that gives no
// name still gets the start message: an empty name.
platform::Window SendTrack();

// [panel thread] The panel's request for a counter's tempo (right click or
// Ctrl+click on a BPM button). Deck 1: asks the companion for the tempo to
// match. Any other deck means counter 2: sends the track first (SendTrack),
// then asks that same window for this track's tempo.
void AskBpm(int deck);

// [panel thread] Tells the companion that a counter (deck 1, or any other
// number for 2) holds a freshly tapped tempo; dropped when it is absent.
void ReportBpmReady(int deck);

}  // namespace veloriant::link
