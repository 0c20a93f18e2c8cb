// The pitch state: the speed the panel's controls set, and the resampler's
// step that plays it. Pitch values are int32 hundredths of a per cent of
// speed change (0 normal, 1000 = +10.00 %, -5000 = -50.00 %); the speed
// factor is 1 + pitch / 10000. The state is created with the module and lives
// as long as it: Init and Quit leave it alone, so a pitch set before the host
// stops the plug-in is still in force when it starts it again.
//
// Every operation runs on the panel thread. The only word shared with another
// thread is the resampler's audio::step, which Tick alone writes.
#pragma once

#include <cstdint>

#include "pitch/slider_scale.h"

namespace pitch {

// Pitch per unit of speed factor: speed = 1 + pitch / kPitchScale.
constexpr std::int32_t kPitchScale = 10000;

// The range the resampler can serve within the host's buffer: step 8192..32768.
constexpr std::int32_t kMinPitch = -5000;
constexpr std::int32_t kMaxPitch = 9999;

// Fine-adjust factors, one per button; each pair is reciprocal, so a press
// down and a press up return to the start up to truncation.
constexpr double kFineDown = 0.999;                 // "<"
constexpr double kFineUp = 1.001001001001001;       // ">"
constexpr double kFineDownLarge = 0.995;            // "<<"
constexpr double kFineUpLarge = 1.0050251256281406; // ">>"

// Bend factors, applied while a bend button is held (at pitch 0: -1.08 %,
// +1.08 %, -1.80 %, +1.80 %).
constexpr double kBendDown = 0.94;       // "-"
constexpr double kBendUp = 1.06;         // "+"
constexpr double kBendDownLarge = 0.9;   // "--"
constexpr double kBendUpLarge = 1.1;     // "++"

// The glide factors, held as 32-bit floats (0.99989998..., 0.97000003...):
// the glide multiplies by these very values. 1.0 means no glide.
constexpr float kNoReturn = 1.0f;
constexpr float kSlowReturn = 0.9999f;
constexpr float kFastReturn = 0.97f;

// Which bend buttons are held down at a tick.
struct HeldBends {
  bool minus = false;       // "-"
  bool plus = false;        // "+"
  bool minusMinus = false;  // "--"
  bool plusPlus = false;    // "++"
};

// [panel thread] The knob dragged or clicked to `y` (its requested top edge,
// which may lie beyond the track): sets the pitch, clamped to the range, with
// no bend until the next tick, and stops a glide. The step follows at the
// next tick. The caller redraws the slider strip.
void SetFromKnob(std::int32_t y);

// [panel thread] A fine-adjust press with one of the four factors: the pitch
// scaled about -18.00 % and truncated toward zero, kept within the range;
// moves the knob, redraws the slider strip and stops a glide.
void FineAdjust(double k);

// [panel thread] The reset button: pitch 0, knob centred, glide stopped.
void Reset();

// [panel thread] The tempo match's result, clamped to the range; moves the
// knob and redraws the strip. What plays follows at the next tick, and a
// running glide goes on from here.
void SetFromMatch(std::int32_t value);

// [panel thread] The glide buttons: each starts its own glide (replacing the
// other one) and stops it when pressed while it runs.
void ToggleSlowReturn();
void ToggleFastReturn();

// [panel thread] The panel's 25 ms timer tick, with the bend buttons held at
// this moment: advances a glide every second tick, applies the bend (the last
// held of "-", "+", "--", "++" wins), reformats the readout when what plays
// changed, and writes the resampler's step. The only writer of audio::step.
void Tick(const HeldBends& held);

// [panel thread] Readers. PitchText is the readout, "%2.2f%%" padded with
// spaces; the painter draws its first 6 characters. Empty until the first
// tick.
std::int32_t EffectivePitch();
std::int32_t BasePitch();
const char* PitchText();
std::int32_t KnobY();
std::int32_t KnobTop();
float ReturnFactor();

// [panel thread] Where the painter draws the knob for a requested top edge
// (clamped to the track), and where it stores what it drew; the knob's hit
// test reads KnobTop.
constexpr std::int32_t DrawnKnobTop(std::int32_t knobY) {
  return knobY < kKnobTopHighest  ? kKnobTopHighest
         : knobY > kKnobTopLowest ? kKnobTopLowest
                                  : knobY;
}
void SetKnobTop(std::int32_t top);

// [panel thread] The distance from the knob's top edge to where the mouse
// grabbed it, kept for the drag.
std::int32_t GrabOffset();
void SetGrabOffset(std::int32_t offset);

// Tests only: back to the state the module is loaded with.
void ResetForTests();

}  // namespace pitch
