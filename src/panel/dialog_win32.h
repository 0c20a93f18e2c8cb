// The panel's dialog as the plug-in module drives it: the setting read
// before the panel opens and written before it closes, the dialog's opening
// and closing, and the about box. The module calls these from the host's callbacks; the
// window itself is served by the host's message loop. Declared without
// windows.h: the handles are the module record's.
#pragma once

struct DspModule;

namespace panel {

// [panel thread] "WindowShade" from "plugin.ini" beside the module
// file (module->hDllInstance), with the current value as the default; no
// setting is read when the file's path cannot be built.
void ReadSettings(const DspModule* module);

// [panel thread] Creates the panel from its template, without an
// owner, docks it under the host window HostPlayer is attached to, folds it
// when the setting says so, and shows (and so activates) it.
void OpenPanel(const DspModule* module);

// [panel thread] Writes "WindowShade" as a decimal number.
void WriteSettings(const DspModule* module);

// [panel thread] Destroys the panel, if it is open, with its hook,
// timer and artwork.
void ClosePanel();

// [panel thread] The about box, owned by `owner` (an HWND; null
// for none), with its one OK button. Needs no open panel.
void ShowAbout(void* owner);

}  // namespace panel
