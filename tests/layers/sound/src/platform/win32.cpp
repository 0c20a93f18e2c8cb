// The seam's Win32 side: a shell file may include windows.h.
#include <windows.h>
#include "platform.h"
