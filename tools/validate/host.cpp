/*
 * Plays the part of the host player for the plug-in: a popup window whose procedure passes the
 * player's messages to support::Serve, which works on the one shared transport. The User functions
 * change that same transport directly, so the plug-in's next request sees the effect. Create must
 * come first, as it resets the transport and fills the playlist.
 */
#include "host.h"

#include <atomic>

#include "host/host_player.h"
#include "transport.h"

namespace host {
namespace {

constexpr char kClass[] = "VeloriantValidateHost";
// The player's main window is as wide as the panel docked under it.
constexpr int kWidth = 275;
constexpr int kHeight = 116;

// The transport, touched only on the interface thread (every request is
// served there).
HWND window = nullptr;
support::Transport transport;
// Atomic because Requests may be read from any thread while Proc counts.
std::atomic<long> requests{0};

LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage || message == HostPlayer::kCommandMessage) {
    const support::Answer a = support::Serve(transport, message, wParam, lParam, GetTickCount());
    // A user message is answered and counted whatever it asks; a command that Serve classes as
    // Other goes on to DefWindowProcA uncounted.
    if (message == HostPlayer::kUserMessage || a.op != support::Op::Other) {
      ++requests;
      return a.result;
    }
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

}  // namespace

HWND Create(const char* entry) {
  // The state is set before the window exists, so the first request already finds the playlist.
  // The request count is not reset.
  transport = support::Transport{};
  transport.playlist = {entry};
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassA(&wc);
  window = CreateWindowExA(0, kClass, "Validator host", WS_POPUP | WS_VISIBLE, 40, 40, kWidth,
                           kHeight, nullptr, nullptr, wc.hInstance, nullptr);
  // The host starts out playing.
  support::Play(transport, GetTickCount());
  return window;
}

void Destroy() {
  DestroyWindow(window);
  window = nullptr;
}

HWND Window() { return window; }

void UserPlay() { support::Play(transport, GetTickCount()); }
void UserPauseToggle() { support::PauseToggle(transport, GetTickCount()); }
void UserStop() { support::Stop(transport, GetTickCount()); }
void UserSeek(std::int32_t ms) { support::Seek(transport, ms, GetTickCount()); }

long Requests() { return requests.load(); }

}  // namespace host
