#include "link/link.h"

#include <cmath>

#include "audio/gate.h"
#include "cue/cue.h"
#include "host/host_player.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace veloriant::link {
namespace {

platform::Window panelWindow = 0;

// The second parameter of MSG_LINK_TRACK_CHAR: a name begins, or one
// character of it follows.
constexpr std::intptr_t kNameStart = 0;
constexpr std::intptr_t kNameCharacter = 1;
// The companion reads at most this many characters of a name.
constexpr int kMaxNameCharacters = 255;

// MSG_LINK_BPM packs the deck above the low half of the panel's handle;
// the handle's high half never reaches the companion.
constexpr int kDeckShift = 16;
constexpr std::uintptr_t kHandleLowMask = 0xFFFF;

// Tempo codes on the wire are the tempo x 100.
constexpr double kCodePerBpm = 100.0;

// The counters' deck numbers: 1 is the tempo to match; every other number
// the companion sends names counter 2, this track's own tempo.
int Deck(std::intptr_t number) { return number == 1 ? 1 : 2; }

platform::Window FindCompanion() {
  return platform::FindWindowOfClass(kWindowClass);
}

void Send(platform::Window window, std::uint32_t message,
          std::uintptr_t wParam, std::intptr_t lParam) {
  platform::SendMessageTo(window, message, wParam, lParam);
}

// A signed 32-bit value in the first parameter, sign-extended so that the
// receiver reads the same int whatever the width of the parameter.
std::uintptr_t Signed(std::int32_t value) {
  return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value));
}

std::uintptr_t PanelHandle() { return panelWindow; }

// The counter's tempo as a code: value x 100 in double precision, truncated
// toward zero (so 128.0099945... answers 12800). Codes arrive from the
// companion as unsigned 32-bit numbers, so they go back in that range; a
// value outside it (which no tap and no code can make) saturates at its end.
std::uintptr_t TempoCode(float value) {
  const double code = std::trunc(static_cast<double>(value) * kCodePerBpm);
  if (!(code > 0.0)) return 0;
  if (code >= 4294967295.0) return 0xFFFFFFFFu;
  return static_cast<std::uintptr_t>(static_cast<std::uint32_t>(code));
}

void SetBpm(int deck, std::uintptr_t code) {
  tempo::Counter(deck).SetFromCompanion(static_cast<std::uint32_t>(code));
  redraw::Request(redraw::Readout);
}

void SendBpm(int deck) {
  const platform::Window window = FindCompanion();
  if (window == 0) return;
  const std::intptr_t deckAndHandle = static_cast<std::intptr_t>(
      (static_cast<std::uintptr_t>(deck) << kDeckShift) |
      (PanelHandle() & kHandleLowMask));
  Send(window, MSG_LINK_BPM, TempoCode(tempo::Counter(deck).Value()),
       deckAndHandle);
}

// The reply window comes from the requester: the level goes only to a
// window that exists.
void SendLevel(platform::Window reply) {
  if (!platform::IsWindowHandle(reply)) return;
  Send(reply, MSG_LINK_LEVEL, Signed(audio::Peak()), 0);
}

// The notify window is recorded as given: a 0 clears it, and the trigger
// (on the playback thread) sends only to a window that exists then.
void RunAutoCue(platform::Window notify) {
  cue::AutoCue();
  cue::SetNotifyWindow(notify);
}

}  // namespace

platform::Window PanelWindow() { return panelWindow; }
void SetPanelWindow(platform::Window window) { panelWindow = window; }

bool IsLinkMessage(std::uint32_t message) {
  switch (message) {
    case MSG_LINK_PING:
    case MSG_LINK_GET_LEVEL:
    case MSG_LINK_AUTOCUE:
    case MSG_LINK_SET_BPM2:
    case MSG_LINK_SET_BPM1:
    case MSG_LINK_GET_TRACK_TAGGED:
    case MSG_LINK_GET_TRACK:
    case MSG_LINK_GET_BPM:
      return true;
    default:
      return false;
  }
}

std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam,
                            std::intptr_t lParam) {
  platform::CheckThread(platform::Thread::Panel);
  switch (message) {
    case MSG_LINK_PING:
      return kPingAnswer;
    case MSG_LINK_GET_LEVEL:
      SendLevel(wParam);
      break;
    case MSG_LINK_AUTOCUE:
      RunAutoCue(wParam);
      break;
    case MSG_LINK_SET_BPM2:
      SetBpm(2, wParam);
      break;
    case MSG_LINK_SET_BPM1:
      SetBpm(1, wParam);
      break;
    case MSG_LINK_GET_TRACK_TAGGED: {
      // The tag goes to the window that received the name, without a new
      // search, so that it closes that very exchange.
      const platform::Window window = SendTrack();
      if (window != 0) Send(window, MSG_LINK_TRACK_TAG, wParam, 0);
      break;
    }
    case MSG_LINK_GET_TRACK:
      SendTrack();
      break;
    case MSG_LINK_GET_BPM:
      SendBpm(Deck(lParam));
      break;
    default:
      break;
  }
  return 0;
}

platform::Window SendTrack() {
  const platform::Window window = FindCompanion();
  if (window == 0) return 0;
  const char* name = HostPlayer::PlaylistFile(HostPlayer::PlaylistPosition());
  Send(window, MSG_LINK_TRACK_CHAR, 0, kNameStart);
  // A player that gives no name leaves it empty: the start message above
  // and the caller's following message keep the exchange complete.
  if (name == nullptr) return window;
  for (int i = 0; i < kMaxNameCharacters && name[i] != '\0'; ++i) {
    // File names are 8-bit: bytes from 0x80 up arrive as negative numbers.
    const auto character = static_cast<std::int32_t>(static_cast<signed char>(name[i]));
    Send(window, MSG_LINK_TRACK_CHAR, Signed(character), kNameCharacter);
    Send(window, MSG_LINK_PITCH, Signed(pitch::EffectivePitch()), 0);
  }
  return window;
}

void AskBpm(int deck) {
  if (deck == 1) {
    const platform::Window window = FindCompanion();
    if (window != 0) Send(window, MSG_LINK_ASK_BPM1, PanelHandle(), 1);
    return;
  }
  // The companion learns which track's tempo is asked for before the ask,
  // from the same window.
  const platform::Window window = SendTrack();
  if (window != 0) Send(window, MSG_LINK_ASK_BPM2, PanelHandle(), 2);
}

void ReportBpmReady(int deck) {
  const platform::Window window = FindCompanion();
  if (window == 0) return;
  Send(window, MSG_LINK_BPM_READY, PanelHandle(), Deck(deck));
}

}  // namespace veloriant::link
