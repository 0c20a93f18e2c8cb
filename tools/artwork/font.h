// The skin's two pixel fonts: a bold proportional face, 7 rows to the
// baseline with 2 rows of descender, for the title and the button legends;
// and a 5-row capital face for the small print on the plate.
#pragma once

#include <string_view>

#include "image.h"

namespace art {

enum class Font { Bold, Small };

// Rows from the top of a line to its baseline (the descender hangs below).
int CapHeight(Font font);
// Pixels the text takes from its first to its last lit column.
int TextWidth(Font font, std::string_view text);
// Draws the text with the top of its capitals at y; returns its width.
// A character the font lacks stops the generator: the artwork would be wrong.
int DrawText(Canvas& c, Font font, int x, int y, std::string_view text, Rgb colour);
// The text centred on column cx.
void DrawTextCentred(Canvas& c, Font font, int cx, int y, std::string_view text, Rgb colour);

}  // namespace art
