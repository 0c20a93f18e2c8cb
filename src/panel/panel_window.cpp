/*
 * Stores one window handle without owning it; zero until first set.
 */
#include "panel/panel_window.h"

namespace panel {

static platform::Window panelWindow = 0;

platform::Window PanelWindow() { return panelWindow; }
void SetPanelWindow(platform::Window window) { panelWindow = window; }

}  // namespace panel
