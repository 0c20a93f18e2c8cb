// Down onto the reader.
#include "audiofile/audio_file.h"
