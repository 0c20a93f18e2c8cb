// The kept arrow, and down.
#include "link/messages.h"
#include "platform/platform.h"
