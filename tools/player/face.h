// The main window's painted face: a small dark player with a position and
// a play-state readout, the file name and the transport buttons' glyphs.
// Interface thread only.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace player {

// The title strip along the top, which moves the window as a caption would.
constexpr int kTitleHeight = 14;

// Creates the face's two fonts, once, before the first paint.
void CreateFaceFonts();

// The whole face drawn off-screen and copied onto `target`, the client
// area of `window`: the readouts from the transport, the entry `current` of
// `playlist` by name.
void PaintFace(HWND window, HDC target, const std::vector<std::string>& playlist, int current);

// One of the window's own buttons: a raised face, sunk while pressed, and
// its glyph.
void DrawFaceButton(const DRAWITEMSTRUCT* item);

}  // namespace player
