// The six pictures of the panel's skin, drawn from the panel's layout.
#pragma once

#include "image.h"

namespace art {

struct Skin {
  Canvas panel;          // the unfolded panel, every face raised
  Canvas pressed;        // every face pressed in, the credit line in the title
  Canvas knob;           // the slider knob
  Canvas shade;          // the folded bar, active
  Canvas titleInactive;  // the unfolded panel's title strip, inactive
  Canvas shadeInactive;  // the folded bar, inactive
};

// Draws the whole skin. Deterministic: integer arithmetic and a fixed seed.
Skin DrawSkin();

}  // namespace art
