// A host player's transport, as the player's main window keeps it, and the
// answer to each of the player's window messages. One model for every host
// we play in tests and tools: the unit tests' fake host (on the virtual
// clock), the Win32 test host and the validator's host (on the tick
// counter). Each keeps one Transport, passes its own clock's time in
// milliseconds, and serves the messages its window receives with Serve.
//
// The model:
// - play state stopped, playing or paused (HostPlayer's kStopped, kPlaying,
//   kPaused);
// - the output time is the position: it advances with the owner's clock
//   while playing and stands still while paused; 0 while stopped;
// - a seek moves the position and keeps the state (a paused host stays
//   paused); a stopped host ignores it;
// - play starts playing from the top, from any state; pause toggles between
//   playing and paused and does nothing while stopped; stop stops;
// - the volume is stored;
// - a playlist of file names: the file request answers the address of the
//   entry's name, 0 for an index outside the list.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/host_player.h"

namespace support {

struct Transport {
  std::int32_t state = HostPlayer::kStopped;
  std::int32_t base = 0;     // the position when the state last changed
  std::uint32_t since = 0;   // the owner's clock at that change
  std::int32_t volume = HostPlayer::kFullVolume;
  std::vector<std::string> playlist;
  std::int32_t listPosition = 0;
};

// The position at time `now` of the owner's clock.
std::int32_t Position(const Transport& t, std::uint32_t now);

// The host's own doing (its buttons, a track's end), as the requests below
// do it.
void Enter(Transport& t, std::int32_t state, std::int32_t positionMs, std::uint32_t now);
void Play(Transport& t, std::uint32_t now);
void PauseToggle(Transport& t, std::uint32_t now);
void Stop(Transport& t, std::uint32_t now);
void Seek(Transport& t, std::int32_t ms, std::uint32_t now);

// What a message asked for, as a host logs it.
enum class Op {
  PlayState,
  OutputTime,
  JumpTo,
  SetVolume,
  PlaylistPosition,
  PlaylistFile,
  Play,
  PauseToggle,
  Stop,
  Other,  // a message the host does not know; answered 0
};

struct Answer {
  Op op;
  std::int32_t arg;      // JumpTo / SetVolume / PlaylistFile argument, else 0
  std::intptr_t result;  // the message result
};

// One message to the host's main window at time `now`, acted on and
// answered.
Answer Serve(Transport& t, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
             std::uint32_t now);

}  // namespace support
