// Down onto the platform.
#include "platform/platform.h"
