// A folder with no floor.
#include "panel/layout.h"
