// Down, and a file beside it.
#include "pitch/knob.h"
#include "rect.h"
