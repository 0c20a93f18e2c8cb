// The panel's layout: the template's buttons with their ids, labels and
// rectangles, the slider's pixel geometry, the readout's place, and the
// resource numbers of the template and the six pictures. Everything here is
// fixed; the painter, the input handlers, the window and the artwork
// generator all read it from this one table.
#pragma once

#include <cstdint>

#include "panel/rect.h"
#include "pitch/slider_scale.h"
#include "redraw/redraw.h"

namespace panel {

// Resource numbers in the module.
constexpr std::int32_t kPanelTemplate = 101;
constexpr std::int32_t kArtPanel = 109;          // the unfolded panel, every face raised
constexpr std::int32_t kArtPressed = 111;        // the same with every face pressed in
constexpr std::int32_t kArtKnob = 114;           // the slider knob
constexpr std::int32_t kArtShade = 146;          // the folded bar, active
constexpr std::int32_t kArtTitleInactive = 148;  // the unfolded title strip, inactive
constexpr std::int32_t kArtShadeInactive = 149;  // the folded bar, inactive

// Panel size in pixels. Folded, only the title strip shows; whether the
// panel is folded is read from its height.
constexpr std::int32_t kPanelWidth = 275;
constexpr std::int32_t kPanelHeight = 116;
constexpr std::int32_t kFoldedHeight = 14;

// Control ids, one per button, named after what the button does.
constexpr std::int32_t kIdBendDown = 121;        // "-"   held: 0.94
constexpr std::int32_t kIdReset = 122;           // "=0=" pitch to zero
constexpr std::int32_t kIdBendUp = 124;          // "+"   held: 1.06
constexpr std::int32_t kIdBendDownLarge = 125;   // "--"  held: 0.9
constexpr std::int32_t kIdBendUpLarge = 126;     // "++"  held: 1.1
constexpr std::int32_t kIdFineDown = 127;        // "<"
constexpr std::int32_t kIdFineUp = 128;          // ">"
constexpr std::int32_t kIdFineDownLarge = 129;   // "<<"
constexpr std::int32_t kIdFineUpLarge = 130;     // ">>"
constexpr std::int32_t kIdNudgeBack = 131;       // "<N"
constexpr std::int32_t kIdSlowReturn = 132;      // slow glide to zero
constexpr std::int32_t kIdMarkCue = 133;         // "M+"
constexpr std::int32_t kIdCue = 134;             // "Cue!"
constexpr std::int32_t kIdStoreCue2 = 135;       // "M2=M"
constexpr std::int32_t kIdMirrorCue = 136;       // "M-M2"
constexpr std::int32_t kIdCounter1 = 138;        // BPM 1, the tempo to match
constexpr std::int32_t kIdCounter2 = 139;        // BPM 2, this track's tempo
constexpr std::int32_t kIdAutoCue = 140;         // "AC"
constexpr std::int32_t kIdNudgeForward = 141;    // "N>"
constexpr std::int32_t kIdPause = 142;           // "II"
constexpr std::int32_t kIdFastReturn = 143;      // fast glide to zero
constexpr std::int32_t kIdMatchTempo = 144;      // "="
constexpr std::int32_t kIdTitleBar = 145;        // the title strip; double-click folds
constexpr std::int32_t kIdAbout = 146;           // "?"

// The panel's controls are the ids in this range (the painter and the
// button hook walk it).
constexpr std::int32_t kFirstControlId = 100;
constexpr std::int32_t kLastControlId = 199;

// A rectangle in dialog units as the template gives it.
struct DialogUnits {
  std::int32_t x, y, width, height;
};

struct Button {
  std::int32_t id;
  const char* label;    // the template's text; never shown, the face is a picture
  DialogUnits units;    // placement in the template
  Rect pixels;          // where the artwork draws the face
};

// The template's size in dialog units; at the artwork's base units it is
// 275 x 124 pixels, and the panel is then sized to 275 x 116, so the three
// tallest buttons reach below the panel's edge.
constexpr DialogUnits kTemplateUnits{0, 0, 183, 71};

// The 24 buttons in template order. Five pairs share a pixel row or column
// (131/141, 134/142, 135/138, 136/139, 145/146); the artwork keeps the
// shared lines alike in every picture, since either button may paint them.
constexpr std::int32_t kButtonCount = 24;
constexpr Button kButtons[kButtonCount] = {
    {kIdBendDown, "-", {119, 25, 29, 11}, {179, 44, 223, 63}},
    {kIdReset, "0", {85, 13, 29, 10}, {128, 23, 172, 41}},
    {kIdBendUp, "+", {119, 13, 29, 11}, {179, 23, 223, 42}},
    {kIdBendDownLarge, "--", {149, 25, 33, 11}, {224, 44, 274, 63}},
    {kIdBendUpLarge, "++", {149, 13, 33, 11}, {224, 23, 274, 42}},
    {kIdFineDown, "<", {52, 25, 26, 11}, {78, 44, 117, 63}},
    {kIdFineUp, ">", {52, 13, 26, 11}, {78, 23, 117, 42}},
    {kIdFineDownLarge, "<<", {23, 25, 26, 11}, {35, 44, 74, 63}},
    {kIdFineUpLarge, ">>", {23, 13, 26, 11}, {35, 23, 74, 42}},
    {kIdMarkCue, "M+", {121, 48, 14, 14}, {182, 84, 203, 109}},
    {kIdCue, "Cue!", {135, 36, 27, 12}, {203, 63, 244, 84}},
    {kIdNudgeBack, "<N", {135, 48, 13, 22}, {203, 84, 223, 123}},
    {kIdNudgeForward, "N>", {148, 48, 14, 22}, {222, 84, 243, 123}},
    {kIdPause, "II", {162, 37, 21, 33}, {243, 65, 275, 123}},
    {kIdSlowReturn, "->0<-", {85, 34, 29, 10}, {128, 60, 172, 78}},
    {kIdFastReturn, "-->0<--", {85, 24, 29, 10}, {128, 42, 172, 60}},
    {kIdCounter1, "BPM", {23, 47, 26, 14}, {35, 82, 74, 107}},
    {kIdCounter2, "BPM", {52, 47, 26, 14}, {78, 82, 117, 107}},
    {kIdMatchTempo, "=", {80, 46, 13, 13}, {120, 81, 140, 104}},
    {kIdAutoCue, "AC", {121, 37, 14, 11}, {182, 65, 203, 84}},
    {kIdStoreCue2, "M2=M", {23, 37, 26, 10}, {35, 65, 74, 83}},
    {kIdMirrorCue, "M-M2", {52, 37, 26, 10}, {78, 65, 117, 83}},
    {kIdTitleBar, "Veloriant", {3, 0, 173, 8}, {5, 0, 265, 14}},
    {kIdAbout, "?", {175, 0, 7, 7}, {263, 0, 274, 12}},
};

// The button with this id, or null when the panel has none. [any thread]
constexpr const Button* FindButton(std::int32_t id) {
  for (const Button& b : kButtons) {
    if (b.id == id) return &b;
  }
  return nullptr;
}

// Dialog units to pixels as the platform places a template's controls: a
// horizontal unit is a quarter of the font's base width, a vertical one an
// eighth of its base height; position and size are each converted on their
// own and rounded to the nearest pixel, halves away from zero.
constexpr std::int32_t UnitsToPixels(std::int32_t units, std::int32_t base, std::int32_t divisor) {
  const std::int32_t n = units * base;
  return n >= 0 ? (n + divisor / 2) / divisor : -((-n + divisor / 2) / divisor);
}
constexpr Rect TemplateToPixels(DialogUnits u, std::int32_t baseX, std::int32_t baseY) {
  const std::int32_t left = UnitsToPixels(u.x, baseX, 4);
  const std::int32_t top = UnitsToPixels(u.y, baseY, 8);
  return {left, top, left + UnitsToPixels(u.width, baseX, 4),
          top + UnitsToPixels(u.height, baseY, 8)};
}

// The dialog base units the artwork is drawn for (8-point Arial on a 96 dpi
// screen): the pixel rectangles above are what the template yields with them.
constexpr std::int32_t kArtBaseUnitX = 6;
constexpr std::int32_t kArtBaseUnitY = 14;

constexpr bool PixelsMatchTemplate() {
  for (const Button& b : kButtons) {
    if (TemplateToPixels(b.units, kArtBaseUnitX, kArtBaseUnitY) != b.pixels) return false;
  }
  return true;
}
static_assert(PixelsMatchTemplate(), "a button's pixel rectangle is not where its template puts it");
static_assert(TemplateToPixels(kTemplateUnits, kArtBaseUnitX, kArtBaseUnitY) ==
                  Rect{0, 0, kPanelWidth, 124},
              "the template is as wide as the panel");

// Slider. The knob picture is drawn at x = kKnobLeft with its top edge from
// kKnobTopHighest (highest pitch) to kKnobTopLowest (lowest); kKnobTopCentre
// is no change. The rows are the pitch's scale (pitch/slider_scale.h).
constexpr std::int32_t kKnobWidth = 19;
constexpr std::int32_t kKnobHeight = 9;
constexpr std::int32_t kKnobLeft = 11;
using pitch::kKnobTopHighest;
using pitch::kKnobTopCentre;
using pitch::kKnobTopLowest;
// The knob answers a button-down for kKnobHitLeft <= x <= kKnobHitRight and
// knobTop <= y < knobTop + kKnobHitRows: one row more than the knob is high.
constexpr std::int32_t kKnobHitLeft = 9;
constexpr std::int32_t kKnobHitRight = 28;
constexpr std::int32_t kKnobHitRows = kKnobHeight + 1;

// The pitch readout's text is drawn with its top-left corner here.
constexpr std::int32_t kReadoutX = 142;
constexpr std::int32_t kReadoutY = 87;

// Where the areas that other modules ask to redraw lie on the panel.
constexpr Rect kSliderStripRect{0, 16, 28, 116};
constexpr Rect kReadoutRect{144, 80, 182, 104};
// On activation the rectangle reaches two rows below the 14-row strip.
constexpr Rect kTitleActivationRect{0, 0, 275, 16};
constexpr Rect kTitleFoldRect{0, 0, 275, 14};

// The rectangle of one area (the area, not a set of them). [any thread]
constexpr Rect AreaRect(redraw::Area area) {
  switch (area) {
    case redraw::SliderStrip: return kSliderStripRect;
    case redraw::Readout: return kReadoutRect;
    case redraw::TitleActivation: return kTitleActivationRect;
    case redraw::TitleFold: return kTitleFoldRect;
  }
  return kSliderStripRect;
}

}  // namespace panel
