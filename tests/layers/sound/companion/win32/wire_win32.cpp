// The shell defines the seam: down onto the core and the plug-in's protocol.
#include <windows.h>
#include <shlobj.h>
#include "wire.h"
#include "window.h"
#include "link/messages.h"
