/*
 * Derives a host's position from a stored base and start time instead of a running counter, and
 * answers window messages from that state. Serve decodes a message, calls the matching operation
 * and reports it as an Answer; the operations change state and position through Enter, which sets
 * base and since together. Nothing here locks, so threads that share a Transport need a lock
 * around it.
 */
#include "transport.h"

namespace support {

std::int32_t Position(const Transport& t, std::uint32_t now) {
  // The unsigned difference survives a wrap of the clock: since 0xFFFFFFF0 and now 0x10 give 32
  // ms.
  if (t.state == HostPlayer::kPlaying) return t.base + static_cast<std::int32_t>(now - t.since);
  return t.state == HostPlayer::kPaused ? t.base : 0;
}

void Enter(Transport& t, std::int32_t state, std::int32_t positionMs, std::uint32_t now) {
  t.state = state;
  t.base = state == HostPlayer::kStopped ? 0 : positionMs;
  t.since = now;
}

void Play(Transport& t, std::uint32_t now) { Enter(t, HostPlayer::kPlaying, 0, now); }

// Pausing stores the position reached: with base 1000 and since 500, a pause at 800 keeps 1300,
// and resuming counts on from there.
void PauseToggle(Transport& t, std::uint32_t now) {
  if (t.state == HostPlayer::kPlaying)
    Enter(t, HostPlayer::kPaused, Position(t, now), now);
  else if (t.state == HostPlayer::kPaused)
    Enter(t, HostPlayer::kPlaying, t.base, now);
}

void Stop(Transport& t, std::uint32_t now) { Enter(t, HostPlayer::kStopped, 0, now); }

void Seek(Transport& t, std::int32_t ms, std::uint32_t now) {
  if (t.state != HostPlayer::kStopped) Enter(t, t.state, ms, now);
}

Answer Serve(Transport& t, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
             std::uint32_t now) {
  Answer a{Op::Other, 0, 0};
  // Goes through the signed type so that a wParam of -1 stays -1 and fails the playlist's range
  // check.
  const auto arg = static_cast<std::int32_t>(static_cast<std::intptr_t>(wParam));
  if (message == HostPlayer::kUserMessage) {
    switch (lParam) {
      case HostPlayer::IPC_ISPLAYING:
        a = {Op::PlayState, 0, t.state};
        break;
      case HostPlayer::IPC_GETOUTPUTTIME:
        a = {Op::OutputTime, 0, Position(t, now)};
        break;
      case HostPlayer::IPC_JUMPTOTIME:
        a = {Op::JumpTo, arg, 0};
        Seek(t, arg, now);
        break;
      case HostPlayer::IPC_SETVOLUME:
        a = {Op::SetVolume, arg, 0};
        t.volume = arg;
        break;
      case HostPlayer::IPC_GETLISTPOS:
        a = {Op::PlaylistPosition, 0, t.listPosition};
        break;
      case HostPlayer::IPC_GETPLAYLISTFILE:
        a = {Op::PlaylistFile, arg, 0};
        if (arg >= 0 && static_cast<std::size_t>(arg) < t.playlist.size())
          a.result = reinterpret_cast<std::intptr_t>(t.playlist[arg].c_str());
        break;
      default:
        break;
    }
  } else if (message == HostPlayer::kCommandMessage && lParam == 0) {
    switch (wParam) {
      case HostPlayer::WINAMP_BUTTON2:
        a.op = Op::Play;
        Play(t, now);
        break;
      case HostPlayer::WINAMP_BUTTON3:
        a.op = Op::PauseToggle;
        PauseToggle(t, now);
        break;
      case HostPlayer::WINAMP_BUTTON4:
        a.op = Op::Stop;
        Stop(t, now);
        break;
      default:
        break;
    }
  }
  return a;
}

}  // namespace support
