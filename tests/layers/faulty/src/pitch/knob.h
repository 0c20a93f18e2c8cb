// Upward: the pitch reads the panel.
#include "panel/layout.h"
