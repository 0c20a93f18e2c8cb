// The kept arrow, then one onto its own floor.
#include "link/messages.h"
#include "pitch/knob.h"
