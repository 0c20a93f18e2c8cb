#include "panel/paint.h"

#include <cstring>

#include "pitch/pitch.h"
#include "tempo/tap_tempo.h"

namespace panel {
namespace {

void AddCopy(Composition& c, Picture picture, Rect source, std::int32_t x, std::int32_t y) {
  PaintOp& op = c.ops[c.count++];
  op = PaintOp{};
  op.kind = PaintOp::Copy;
  op.picture = picture;
  op.source = source;
  op.x = x;
  op.y = y;
}

// Draws at most `chars` characters of `text`; nothing at all for an empty
// text (the readout before the first tick has formatted it).
void AddText(Composition& c, const char* text, std::int32_t chars, std::int32_t x,
             std::int32_t y, Font font, std::uint32_t colour, bool centred) {
  std::int32_t length = 0;
  while (length < chars && text[length] != '\0') ++length;
  if (length == 0) return;
  PaintOp& op = c.ops[c.count++];
  op = PaintOp{};
  op.kind = PaintOp::Text;
  std::memcpy(op.text, text, length);
  op.text[length] = '\0';
  op.x = x;
  op.y = y;
  op.font = font;
  op.colour = colour;
  op.centred = centred;
}

constexpr Rect WholePicture(std::int32_t width, std::int32_t height) {
  return Rect{0, 0, width, height};
}

// The picture a button's face comes from: pressed or raised by its own
// state, except that the title bar shows the dimmed strip while the panel
// is not in the foreground.
Picture FaceSource(std::int32_t id, const ButtonView& button, bool foreground) {
  if (id == kIdTitleBar && !foreground) return Picture::TitleInactive;
  return button.pushed ? Picture::Pressed : Picture::Panel;
}

// A counter's text, placed from the top-left corner (left, top) of where its
// face is drawn.
void AddCounterText(Composition& c, std::int32_t id, const ButtonView& button,
                    std::int32_t left, std::int32_t top) {
  const Offset offset = button.pushed ? kLabelOffsetPushed : kLabelOffsetUp;
  const int deck = id == kIdCounter1 ? 1 : 2;
  // Counter 2 is tapped only at normal speed; while its button is disabled
  // its text says so by its colour.
  const std::uint32_t colour =
      id == kIdCounter2 && !button.enabled ? kCounterDisabledColour : kCounterColour;
  AddText(c, tempo::Counter(deck).Text(), kCounterChars, left + offset.x, top + offset.y,
          Font::Label, colour, true);
}

bool IsCounter(std::int32_t id) { return id == kIdCounter1 || id == kIdCounter2; }

}  // namespace

std::int32_t PictureResource(Picture picture) {
  switch (picture) {
    case Picture::Panel: return kArtPanel;
    case Picture::Pressed: return kArtPressed;
    case Picture::Knob: return kArtKnob;
    case Picture::Shade: return kArtShade;
    case Picture::TitleInactive: return kArtTitleInactive;
    case Picture::ShadeInactive: return kArtShadeInactive;
  }
  return kArtPanel;
}

Composition ComposePanel(const PanelView& view) {
  Composition c;
  const bool folded = view.height == kFoldedHeight;

  if (folded) {
    AddCopy(c, Picture::Shade, WholePicture(kPanelWidth, kFoldedHeight), 0, 0);
  } else {
    AddCopy(c, Picture::Panel, WholePicture(kPanelWidth, kPanelHeight), 0, 0);
  }
  if (!view.foreground) {
    AddCopy(c, folded ? Picture::ShadeInactive : Picture::TitleInactive,
            WholePicture(kPanelWidth, kFoldedHeight), 0, 0);
  }

  // The knob is drawn within the track even while a drag has taken the
  // requested edge beyond it; the hit test reads where it was drawn.
  const std::int32_t knobTop = pitch::DrawnKnobTop(pitch::KnobY());
  pitch::SetKnobTop(knobTop);
  AddCopy(c, Picture::Knob, WholePicture(kKnobWidth, kKnobHeight), kKnobLeft, knobTop);

  AddText(c, pitch::PitchText(), kReadoutChars, kReadoutX, kReadoutY, Font::Readout,
          kReadoutColour, false);

  // Every face over the background, so that the one copy of the finished
  // picture to the panel (which does not clip its buttons) shows them too.
  for (std::int32_t id = kFirstControlId; id <= kLastControlId; ++id) {
    const ButtonView& button = view.Button(id);
    if (!button.exists) continue;
    AddCopy(c, FaceSource(id, button, view.foreground), button.rect, button.rect.left,
            button.rect.top);
    if (IsCounter(id)) AddCounterText(c, id, button, button.rect.left, button.rect.top);
  }
  return c;
}

Composition ComposeButton(std::int32_t id, const ButtonView& button, bool foreground,
                          Rect item) {
  Composition c;
  const Rect source{button.rect.left, button.rect.top,
                    button.rect.left + (item.right - item.left),
                    button.rect.top + (item.bottom - item.top)};
  AddCopy(c, FaceSource(id, button, foreground), source, item.left, item.top);
  if (IsCounter(id)) AddCounterText(c, id, button, item.left, item.top);
  return c;
}

}  // namespace panel
