// A track's name as the panel sends it: a start message, then each byte of
// the name (sign-extended) followed by the pitch. Nothing marks the end; the
// name is complete when the message it belongs to comes (MSG_LINK_TRACK_TAG
// after our tagged request, MSG_LINK_ASK_BPM2 after a BPM 2 request) and is
// tied to that message's deck, never to whichever deck spoke last. The bytes
// are in the ANSI code page and are decoded once, whole.
// [interface thread]
#pragma once

#include <cstdint>
#include <string>

namespace vlink {

// The panel sends at most this many bytes of a name: a longer one arrives cut.
constexpr size_t kMaxNameBytes = 255;

struct NameAssembly {
  bool open = false;
  bool spoiled = false;  // two names overlapped, or a character came without a start
  std::string bytes;
  bool pitchKnown = false;
  std::int32_t pitch = 0;
};

// The three messages of a name, as they arrive (wParam, lParam).
void OnTrackChar(NameAssembly* name, std::uint32_t wParam, std::uint32_t lParam);
void OnPitch(NameAssembly* name, std::uint32_t wParam);

struct TakenName {
  bool whole = false;  // a complete name of one exchange (perhaps empty)
  std::string bytes;
  bool pitchKnown = false;
  std::int32_t pitch = 0;
};
// The name collected since the last start, which ends it: `whole` is false
// when none was open or it was spoiled by another exchange cutting in.
TakenName TakeName(NameAssembly* name);

// [any thread] The name's bytes from the ANSI code page as UTF-8: a
// link-time seam, MultiByteToWideChar(CP_ACP) on Windows, Latin-1 elsewhere.
std::string DecodeAnsi(const std::string& bytes);

// Why a name opens no file, for the deck's line; empty when `opens`. The
// reasons are checked in the order a user can act on them.
std::string NameProblem(const std::string& bytes, bool opens);

}  // namespace vlink
