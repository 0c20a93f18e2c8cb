// The shell's side of the session's seam (wire.h): our own messages, the
// log file, the window the messages go to.
// [interface thread]
#pragma once

#include <windows.h>

#include <string>

namespace vlink {

// Posted to our window: work that a sent message only queued (the sender is
// not kept waiting for it), the worker's results, and an auto-cue request
// that has returned (wParam: the deck's id).
constexpr UINT kMsgWork = WM_APP + 1;
constexpr UINT kMsgAnalysed = WM_APP + 2;
constexpr UINT kMsgAutoCueSent = WM_APP + 3;

// Who we are to a second start: the window's property, beside its class.
constexpr wchar_t kInstanceProperty[] = L"VeloriantLink";

// The diagnostic log (--log): one line per event, stamped with ms since start.
void OpenLog(const std::wstring& path);
void SetOwnWindow(HWND w);

}  // namespace vlink
