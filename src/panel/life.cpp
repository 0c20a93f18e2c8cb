#include "panel/life.h"

#include <cstring>

#include "host/host_player.h"
#include "link/link.h"
#include "panel/layout.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace panel {
namespace {

std::int32_t windowShade = 0;

// A counter is reported once its taps have paused for longer than this.
constexpr std::uint32_t kReportAfterMs = 1000;

}  // namespace

SettingsPath SettingsPathFor(const char* moduleFileName, std::uint32_t length) {
  SettingsPath result;
  // A name of kPathBufferSize - 1 characters or more filled the buffer: the
  // platform cuts an overlong name to that (or to the whole buffer, without
  // a terminator), so such a name may not be the module's.
  if (moduleFileName == nullptr || length >= kPathBufferSize - 1) return result;
  std::uint32_t directory = 0;  // characters up to and including the last backslash
  for (std::uint32_t i = 0; i < length && moduleFileName[i] != '\0'; ++i) {
    if (moduleFileName[i] == '\\') directory = i + 1;
  }
  constexpr std::uint32_t kNameLength = sizeof kSettingsFileName - 1;
  if (directory + kNameLength + 1 > kPathBufferSize) return result;
  std::memcpy(result.path, moduleFileName, directory);
  std::memcpy(result.path + directory, kSettingsFileName, kNameLength + 1);
  result.present = true;
  return result;
}

std::int32_t WindowShade() { return windowShade; }
void SetWindowShade(std::int32_t value) { windowShade = value; }

std::int32_t ToggleShade(std::int32_t height) {
  redraw::Request(redraw::TitleFold);
  if (height == kFoldedHeight) {
    windowShade = 0;
    return kPanelHeight;
  }
  windowShade = 1;
  return kFoldedHeight;
}

TimerResult OnTimer(const pitch::HeldBends& held) {
  pitch::Tick(held);
  TimerResult result;
  result.markCueEnabled = HostPlayer::PlayState() == HostPlayer::kPaused;
  result.counter2Enabled = pitch::EffectivePitch() == 0;
  return result;
}

void ReportReadyCounters(std::uint32_t now) {
  for (int deck = 1; deck <= 2; ++deck) {
    tempo::TapTempo& counter = tempo::Counter(deck);
    if (now - counter.LastTap() > kReportAfterMs && counter.IsReady()) {
      veloriant::link::ReportBpmReady(deck);
      counter.ClearReady();
    }
  }
}

Point DockPosition(Rect host) { return Point{host.left, host.bottom}; }

void ResetForTests() { windowShade = 0; }

}  // namespace panel
