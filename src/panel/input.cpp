#include "panel/input.h"

#include "cue/cue.h"
#include "link/link.h"
#include "panel/layout.h"
#include "pitch/pitch.h"
#include "redraw/redraw.h"
#include "tempo/tap_tempo.h"

namespace panel {
namespace {

// The title bar's double-click notification is 5; the fold answers any code
// with either of its bits set.
constexpr std::uint32_t kShadeNotificationBits = 0x1 | 0x4;

// Cue nudges in ms: a plain click, and a fine one with Ctrl held.
constexpr std::int32_t kNudge = 50;
constexpr std::int32_t kNudgeFine = 10;

}  // namespace

CommandResult OnCommand(std::uint32_t firstParameter, bool ctrlHeld, std::uint32_t now) {
  const std::int32_t id = static_cast<std::int32_t>(firstParameter & 0xFFFFu);
  const std::uint32_t code = firstParameter >> 16;
  if (id == kIdTitleBar && (code & kShadeNotificationBits) != 0) {
    return CommandResult::ToggleShade;
  }
  // Everything else acts on a plain click only: the whole first parameter
  // is the id.
  if (code != 0) return CommandResult::None;

  switch (id) {
    case kIdAbout: return CommandResult::ShowAbout;
    case kIdCounter1:
      if (ctrlHeld) {
        veloriant::link::AskBpm(1);
      } else {
        tempo::Counter(1).Tap(now);
      }
      break;
    case kIdCounter2:
      if (ctrlHeld) {
        veloriant::link::AskBpm(2);
      } else {
        tempo::Counter(2).Tap(now);
      }
      break;
    case kIdAutoCue: cue::AutoCue(); break;
    case kIdMatchTempo: tempo::MatchTempo(); break;
    case kIdSlowReturn: pitch::ToggleSlowReturn(); break;
    case kIdFastReturn: pitch::ToggleFastReturn(); break;
    case kIdFineDown: pitch::FineAdjust(pitch::kFineDown); break;
    case kIdFineUp: pitch::FineAdjust(pitch::kFineUp); break;
    case kIdFineDownLarge: pitch::FineAdjust(pitch::kFineDownLarge); break;
    case kIdFineUpLarge: pitch::FineAdjust(pitch::kFineUpLarge); break;
    case kIdReset: pitch::Reset(); break;
    case kIdPause: cue::PauseButton(); break;
    case kIdStoreCue2: cue::StoreCue2(); break;
    case kIdMirrorCue: cue::MirrorCue(); break;
    case kIdMarkCue: cue::MarkCue(); break;
    case kIdCue: cue::CueButton(); break;
    case kIdNudgeBack: cue::NudgeCue(ctrlHeld ? -kNudgeFine : -kNudge); break;
    case kIdNudgeForward: cue::NudgeCue(ctrlHeld ? kNudgeFine : kNudge); break;
    // The bend buttons have no command: the timer reads whether they are
    // held. The title bar's plain click does nothing.
    default: break;
  }
  return CommandResult::None;
}

void OnContextMenu(std::int32_t id) {
  if (id == kIdCounter1) veloriant::link::AskBpm(1);
  if (id == kIdCounter2) veloriant::link::AskBpm(2);
}

CaptureAction OnMouse(MouseEvent event, std::uint32_t position, bool captured) {
  switch (event) {
    case MouseEvent::LeftDown: {
      const std::int32_t x = static_cast<std::int32_t>(position & 0xFFFFu);
      const std::int32_t y = static_cast<std::int32_t>(position >> 16);
      const std::int32_t knobTop = pitch::KnobTop();
      if (x < kKnobHitLeft || x > kKnobHitRight || y < knobTop ||
          y >= knobTop + kKnobHitRows) {
        return CaptureAction::None;
      }
      pitch::SetGrabOffset(y - knobTop);
      // A click on the knob sets the pitch its drawn place stands for.
      pitch::SetFromKnob(knobTop);
      redraw::Request(redraw::SliderStrip);
      return CaptureAction::Take;
    }
    case MouseEvent::Move: {
      if (!captured) return CaptureAction::None;
      const std::int32_t y = static_cast<std::int16_t>(position >> 16);
      pitch::SetFromKnob(y - pitch::GrabOffset());
      redraw::Request(redraw::SliderStrip);
      return CaptureAction::None;
    }
    case MouseEvent::LeftUp: return CaptureAction::Release;
  }
  return CaptureAction::None;
}

}  // namespace panel
