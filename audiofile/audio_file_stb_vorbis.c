/* The Vorbis decoder: Debian's stb_vorbis, compiled once here. On Windows
   it must see windows.h first (its own declarations clash otherwise). */
#ifdef _WIN32
#include <windows.h>
#endif
#include "stb_vorbis.h"
