#include "host.h"

#include <atomic>

#include "host/host_player.h"

namespace host {
namespace {

constexpr char kClass[] = "VeloriantValidateHost";
// The player's main window is as wide as the panel docked under it.
constexpr int kWidth = 275;
constexpr int kHeight = 116;

// The transport, touched only on the interface thread (every request is
// served there).
HWND window = nullptr;
const char* playlistEntry = "";
std::int32_t state = HostPlayer::kStopped;
std::int32_t base = 0;  // the position when the state last changed
DWORD since = 0;
std::int32_t volume = HostPlayer::kFullVolume;
std::atomic<long> requests{0};

std::int32_t Position() {
  if (state == HostPlayer::kPlaying) return base + static_cast<std::int32_t>(GetTickCount() - since);
  return state == HostPlayer::kPaused ? base : 0;
}

void Enter(std::int32_t next, std::int32_t position) {
  state = next;
  base = next == HostPlayer::kStopped ? 0 : position;
  since = GetTickCount();
}

void PauseToggle() {
  if (state == HostPlayer::kPlaying)
    Enter(HostPlayer::kPaused, Position());
  else if (state == HostPlayer::kPaused)
    Enter(HostPlayer::kPlaying, base);
}

LRESULT Query(WPARAM wParam, LPARAM ipc) {
  switch (ipc) {
    case HostPlayer::IPC_ISPLAYING: return state;
    case HostPlayer::IPC_GETOUTPUTTIME: return Position();
    case HostPlayer::IPC_JUMPTOTIME:
      if (state != HostPlayer::kStopped) Enter(state, static_cast<std::int32_t>(wParam));
      return 0;
    case HostPlayer::IPC_SETVOLUME: volume = static_cast<std::int32_t>(wParam); return 0;
    case HostPlayer::IPC_GETLISTPOS: return 0;
    case HostPlayer::IPC_GETPLAYLISTFILE:
      return wParam == 0 ? reinterpret_cast<LRESULT>(playlistEntry) : 0;
    default: return 0;
  }
}

LRESULT CALLBACK Proc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == HostPlayer::kUserMessage) {
    ++requests;
    return Query(wParam, lParam);
  }
  if (message == HostPlayer::kCommandMessage && lParam == 0 &&
      wParam >= HostPlayer::WINAMP_BUTTON2 && wParam <= HostPlayer::WINAMP_BUTTON4) {
    ++requests;
    if (wParam == HostPlayer::WINAMP_BUTTON2) Enter(HostPlayer::kPlaying, 0);
    if (wParam == HostPlayer::WINAMP_BUTTON3) PauseToggle();
    if (wParam == HostPlayer::WINAMP_BUTTON4) Enter(HostPlayer::kStopped, 0);
    return 0;
  }
  return DefWindowProcA(w, message, wParam, lParam);
}

}  // namespace

HWND Create(const char* entry) {
  playlistEntry = entry;
  WNDCLASSA wc{};
  wc.lpfnWndProc = &Proc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = kClass;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassA(&wc);
  window = CreateWindowExA(0, kClass, "Validator host", WS_POPUP | WS_VISIBLE, 40, 40, kWidth,
                           kHeight, nullptr, nullptr, wc.hInstance, nullptr);
  Enter(HostPlayer::kPlaying, 0);
  return window;
}

void Destroy() {
  DestroyWindow(window);
  window = nullptr;
}

HWND Window() { return window; }

void UserPlay() { Enter(HostPlayer::kPlaying, 0); }
void UserPauseToggle() { PauseToggle(); }
void UserStop() { Enter(HostPlayer::kStopped, 0); }
void UserSeek(std::int32_t ms) {
  if (state != HostPlayer::kStopped) Enter(state, ms);
}

long Requests() { return requests.load(); }

}  // namespace host
