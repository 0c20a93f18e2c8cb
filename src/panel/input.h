// The panel's input: the buttons' command map, the right-click and Ctrl+click
// requests to the companion, and the slider knob's drag. Each operation takes
// the platform event as its parameters arrive (the command's first
// parameter, the mouse position word) and either does what it asks in the
// pitch, cue, tempo and link modules or returns what the window shell must
// carry out itself (the about box, the fold, the mouse capture). What each
// operation changes on screen is asked for through the redraw requests.
#pragma once

#include <cstdint>

namespace panel {

// The about box: its title, and a short credit (an author line, an empty
// line, a web address) that ends with a line break.
constexpr char kAboutTitle[] = "Veloriant 1.00";
constexpr char kAboutText[] =
    "Veloriant by the Veloriant developers\n"
    "\n"
    "https://veloriant.example/\n";

// What a command leaves to the window shell.
enum class CommandResult : std::int32_t {
  None,
  // "?": disable the panel, show the about box owned by the host window,
  // enable the panel again.
  ShowAbout,
  // The title bar's double-click: fold or unfold (ToggleShade, window.h).
  ToggleShade,
};

// [panel thread] A command from a button: `firstParameter` is the whole
// first parameter of the command message (the notification code in its
// high half, the control id in its low half); `ctrlHeld` whether the Ctrl
// key is down as the command is handled; `now` the tick counter then. Only
// plain clicks (notification code 0) act, except for the title bar, whose
// double-click notification (any code with bit 0 or bit 2 set) folds.
CommandResult OnCommand(std::uint32_t firstParameter, bool ctrlHeld, std::uint32_t now);

// [panel thread] A right click on the control with this id: on a tempo
// counter, the same request to the companion as a Ctrl+click; elsewhere
// nothing.
void OnContextMenu(std::int32_t id);

// The mouse on the panel's own surface (the buttons take their own clicks).
enum class MouseEvent : std::int32_t { LeftDown, Move, LeftUp };
enum class CaptureAction : std::int32_t { None, Take, Release };

// [panel thread] `position` is the message's position word: x in the low 16
// bits, y in the high 16 bits. A button-down reads both unsigned and grabs
// the knob where it is drawn (its hit area one row taller than the knob);
// a move while `captured` reads y signed, since above the panel it is
// negative, and drags the knob there, beyond the track's ends too; a
// button-up ends the drag. Returns what to do with the mouse capture.
CaptureAction OnMouse(MouseEvent event, std::uint32_t position, bool captured);

}  // namespace panel
