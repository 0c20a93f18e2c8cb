// The reader's Windows codec.
#include <windows.h>
#include "audiofile/audio_file.h"
