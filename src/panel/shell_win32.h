// The window shell's parts, shared between its files: the painter that
// carries out the core's composition with GDI, and the buttons' replaced
// window procedure. Each part does what the core decided, nothing more.
#pragma once

#include <windows.h>

namespace panel {

// [panel thread] Loads the six pictures from the module's resources,
// creates the label font and the off-screen picture compatible with the
// panel's screen; ReleaseArtwork deletes them all.
void LoadArtwork(HINSTANCE moduleInstance, HWND panel);
void ReleaseArtwork();

// [panel thread] The whole panel composed off-screen and copied to the
// panel's whole surface (its buttons included) in one block copy.
void PaintPanel(HWND panel);

// [panel thread] One owner-drawn button's face, as the draw request asks.
void DrawButton(HWND panel, const DRAWITEMSTRUCT* item);

// [panel thread] Whether a button reports itself pushed.
bool IsPushed(HWND button);

// [panel thread] Replaces the window procedure of every button but the
// title bar, so that each click of a fast series counts: a double-click
// arrives as one more button-down.
void HookButtons(HWND panel);

}  // namespace panel
