// The companion link's window messages and the names by which each side
// finds the other. Every number is fixed by the protocol the companion
// program speaks; each is defined here once, for the plug-in, the stand-in
// companion tool and the tests alike (header only, no code to link).
// Every message is sent synchronously, never posted.
#pragma once

#include <cstdint>

// The link's namespace is the folder's name inside the project's: a bare
// `link` would clash with the POSIX function of that name in the native
// build.
namespace veloriant::link {

// The companion's main window class (any title), searched for before each
// exchange; and the title of our panel window, by which the companion finds
// the plug-in.
constexpr char kWindowClass[] = "KORVANEX";
constexpr char kPanelTitle[] = "_veloriant";

// Accepted by the panel window.
constexpr std::uint32_t MSG_LINK_PING = 1097;              // result kPingAnswer
constexpr std::uint32_t MSG_LINK_GET_LEVEL = 1099;         // wParam: reply window
constexpr std::uint32_t MSG_LINK_AUTOCUE = 1101;           // wParam: notify window
constexpr std::uint32_t MSG_LINK_SET_BPM2 = 1198;          // wParam: tempo code
constexpr std::uint32_t MSG_LINK_SET_BPM1 = 1200;          // wParam: tempo code
constexpr std::uint32_t MSG_LINK_GET_TRACK_TAGGED = 1397;  // wParam: tag
constexpr std::uint32_t MSG_LINK_GET_TRACK = 1398;
constexpr std::uint32_t MSG_LINK_GET_BPM = 1399;           // lParam: deck

// Sent by the panel to the companion window.
constexpr std::uint32_t MSG_LINK_ASK_BPM2 = 1197;    // panel window, 2
constexpr std::uint32_t MSG_LINK_ASK_BPM1 = 1199;    // panel window, 1
constexpr std::uint32_t MSG_LINK_TRACK_CHAR = 1297;  // character, 0 start / 1 char
constexpr std::uint32_t MSG_LINK_TRACK_TAG = 1298;   // tag, 0
constexpr std::uint32_t MSG_LINK_BPM_READY = 1299;   // panel window, deck
constexpr std::uint32_t MSG_LINK_BPM = 1300;         // tempo code, deck:handle
constexpr std::uint32_t MSG_LINK_PITCH = 1301;       // effective pitch, 0

// Sent to windows the other side names in its requests.
constexpr std::uint32_t MSG_LINK_LEVEL = 1100;         // to the reply window of 1099
constexpr std::uint32_t MSG_LINK_AUTOCUE_DONE = 1102;  // to the notify window of 1101

// The message result with which the panel answers MSG_LINK_PING.
constexpr std::intptr_t kPingAnswer = 100;

}  // namespace veloriant::link
