// Hosting the DSP plug-in as the real player does: load the module file,
// ask its export for the header, take module 0, fill in the main window and
// the module instance, and call Init, Config and Quit on the interface
// thread; ModifySamples is called by the playback thread only between Init
// and Quit. Every operation here runs on the interface thread.
#pragma once

#include <windows.h>

#include <string>

#include "host/dsp_records.h"

namespace pluginhost {

// Loads the module file and takes module 0, without starting it.
bool Load(const std::string& path, HWND mainWindow, std::string* error);
// Loads the module file of the last Load again (after an Unload).
bool LoadAgain(std::string* error);
// Init; on 0 the playback thread starts calling ModifySamples.
void Init();
// The playback thread stops calling the module (the call waits until it is
// out of ModifySamples), then Quit.
void Quit();
// Quit if started, then unload the module file.
void Unload();
// The module's configure operation (its about box). Does nothing when no
// module is loaded.
void Config();

bool Loaded();
bool Started();

}  // namespace pluginhost
