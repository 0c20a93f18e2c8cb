// The panel window's handle as the core knows it: recorded by the panel's
// initialisation, forgotten when it closes, and handed to the companion link
// for the messages that carry it.
#pragma once

#include "platform/platform.h"

namespace panel {

// [panel thread] 0 while the panel is closed.
platform::Window PanelWindow();
void SetPanelWindow(platform::Window window);

}  // namespace panel
