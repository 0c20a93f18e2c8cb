// The host's message interface of the main window: the plug-in's requests
// (IPC queries and settings, transport commands) answered on the interface
// thread from the transport and the playlist, each logged one line with who
// sent it. Interface thread only.
#pragma once

#include <windows.h>

namespace player {

// Installs the thread hook that tells a request sent from this thread from
// one sent from another (or posted), for the main window `window`.
void InstallSenderHook(HWND window);

// The window procedure's answers to kUserMessage (an IPC code in lParam)
// and to WM_COMMAND.
LRESULT AnswerIpc(WPARAM wParam, LPARAM code);
LRESULT AnswerCommand(WPARAM wParam, LPARAM lParam);

}  // namespace player
