#include "host/host_player.h"

#include <atomic>

namespace HostPlayer {

namespace {

// Written at Init on the host's interface thread; read by every thread that
// sends a request (panel, playback, cue worker, onset pause thread).
std::atomic<platform::Window> hostWindow{0};

std::intptr_t Query(std::intptr_t ipc, std::uintptr_t argument) {
  return platform::SendMessageTo(hostWindow.load(std::memory_order_relaxed),
                                 kUserMessage, argument, ipc);
}

void Command(std::uintptr_t command) {
  platform::SendMessageTo(hostWindow.load(std::memory_order_relaxed),
                          kCommandMessage, command, 0);
}

// A signed argument travels sign-extended, so the player reads it back as
// the same int whatever the width of wParam.
std::uintptr_t SignedArgument(std::int32_t value) {
  return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
}

}  // namespace

void Attach(platform::Window window) {
  hostWindow.store(window, std::memory_order_relaxed);
}

platform::Window HostWindow() {
  return hostWindow.load(std::memory_order_relaxed);
}

// The player answers in a 32-bit LRESULT on the target; the low word is
// the value on a wider build too.
std::int32_t PlayState() {
  return static_cast<std::int32_t>(Query(IPC_ISPLAYING, 0));
}

std::int32_t OutputTime() {
  return static_cast<std::int32_t>(Query(IPC_GETOUTPUTTIME, 0));
}

void JumpTo(std::int32_t ms) { Query(IPC_JUMPTOTIME, SignedArgument(ms)); }

void SetVolume(std::int32_t volume) {
  Query(IPC_SETVOLUME, SignedArgument(volume));
}

std::int32_t PlaylistPosition() {
  return static_cast<std::int32_t>(Query(IPC_GETLISTPOS, 0));
}

const char* PlaylistFile(std::int32_t index) {
  return reinterpret_cast<const char*>(
      Query(IPC_GETPLAYLISTFILE, SignedArgument(index)));
}

void Play() { Command(WINAMP_BUTTON2); }
void PauseToggle() { Command(WINAMP_BUTTON3); }
void Stop() { Command(WINAMP_BUTTON4); }

}  // namespace HostPlayer
