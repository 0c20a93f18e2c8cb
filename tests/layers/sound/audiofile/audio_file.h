// The reader: the system's headers, and a library's.
#include <cstdint>
#include "stb_vorbis.h"
