// A demo is a tool: it may measure.
#include "measure.h"
#include "../wire.h"
