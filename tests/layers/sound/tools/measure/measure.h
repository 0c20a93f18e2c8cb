// A tool may include anything.
#include "audiofile/audio_file.h"
#include "companion/win32/window.h"
