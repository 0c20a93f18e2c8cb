// The panel's shell: windows.h, and its own folder.
#include <windows.h>
#include "layout.h"
