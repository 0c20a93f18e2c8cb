// A product's tests stand on the top floor.
#include "tools/measure/measure.h"
#include "fake.h"
