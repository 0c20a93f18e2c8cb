// The seam Link's core declares and its shell defines.
#include <cstdint>
