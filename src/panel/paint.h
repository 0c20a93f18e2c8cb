// The panel's composition: what the painter copies from which picture to
// where, and which texts it draws on top, in the order they are drawn. The
// panel has no system-drawn parts: every pixel comes from the six pictures of
// the layout, plus the pitch readout and the two tempo counters' texts. The
// core decides all of it from a view of the panel (its height, whether it is
// the foreground window, each button's rectangle and state); the window
// shell only carries the list out with the platform's drawing calls, into
// its off-screen picture, and shows that with one copy.
#pragma once

#include <cstdint>

#include "panel/layout.h"
#include "panel/rect.h"

namespace panel {

// The six pictures, by what they show (the layout gives their resources).
enum class Picture : std::int32_t {
  Panel,          // every face raised
  Pressed,        // every face pressed in
  Knob,           // the slider knob
  Shade,          // the folded bar
  TitleInactive,  // the unfolded title strip, inactive
  ShadeInactive,  // the folded bar, inactive
};

// The resource number of a picture. [any thread]
std::int32_t PictureResource(Picture picture);

// Where the pictures' texts are drawn from: the system's variable-pitch ANSI
// font for the readout, the panel's own label font for the counters.
enum class Font : std::int32_t { Readout, Label };

// The label font: Arial with a 14-pixel cell, normal weight, everything else
// the system's default.
constexpr char kLabelFontFace[] = "Arial";
constexpr std::int32_t kLabelFontHeight = 14;
constexpr std::int32_t kLabelFontWeight = 400;

// Text colours as 0x00BBGGRR (the platform's colour word; all three are grey
// levels, so the byte order does not show).
constexpr std::uint32_t kReadoutColour = 0xFFFFFF;
constexpr std::uint32_t kCounterColour = 0x000000;
// Counter 2 while its button is disabled (a speed change is in force).
constexpr std::uint32_t kCounterDisabledColour = 0x606060;

// The readout shows this many characters of the pitch text, the counters
// this many of their text.
constexpr std::int32_t kReadoutChars = 6;
constexpr std::int32_t kCounterChars = 3;

// Where a counter's text is drawn in its button, from the button's top-left
// corner: horizontally the text's centre, vertically its top. Pushed, the
// text moves with the pressed glyphs.
struct Offset {
  std::int32_t x, y;
};
constexpr Offset kLabelOffsetUp{19, 5};
constexpr Offset kLabelOffsetPushed{21, 7};

// One drawing step. A copy takes `source` from `picture` and puts its
// top-left corner at (x, y), full size. A text draws `text` (already cut to
// the characters shown) at (x, y) with a transparent background: its
// top-left corner there when `centred` is false, else the middle of its top
// edge.
struct PaintOp {
  enum Kind : std::int32_t { Copy, Text } kind;
  Picture picture;
  Rect source;
  std::int32_t x, y;
  char text[8];
  Font font;
  std::uint32_t colour;
  bool centred;
};

// A list of steps in drawing order.
constexpr std::int32_t kMaxPaintOps = 4 + 2 * (kLastControlId - kFirstControlId + 1);
struct Composition {
  PaintOp ops[kMaxPaintOps];
  std::int32_t count = 0;
};

// One button as the painter sees it. `rect` is the button's window
// rectangle relative to the panel's window rectangle.
struct ButtonView {
  bool exists = false;
  Rect rect{};
  bool pushed = false;
  bool enabled = true;
};

// The panel as the painter sees it at one paint request.
struct PanelView {
  std::int32_t height = kPanelHeight;  // the window's height; 14 means folded
  bool foreground = true;              // the panel is the foreground window
  // Indexed by control id - kFirstControlId.
  ButtonView buttons[kLastControlId - kFirstControlId + 1];

  ButtonView& Button(std::int32_t id) { return buttons[id - kFirstControlId]; }
  const ButtonView& Button(std::int32_t id) const { return buttons[id - kFirstControlId]; }
};

// [panel thread] The whole panel, composed into the off-screen picture:
// background (folded bar or whole panel), the inactive strip over it when
// the panel is not in the foreground, the knob, the readout, then every
// existing button's face from the raised or pressed picture with the
// counters' texts. Stores the knob's drawn top edge back into the pitch
// state, where the knob's hit test reads it.
Composition ComposePanel(const PanelView& view);

// [panel thread] One owner-drawn button: its face copied from the picture
// its state chooses, at its place in the panel (`button.rect`), to `item` in
// the button's own drawing surface; for the counters, the text on top,
// placed from item's top-left corner.
Composition ComposeButton(std::int32_t id, const ButtonView& button, bool foreground,
                          Rect item);

}  // namespace panel
