// The core: its seam, the analyser, the plug-in's protocol, POSIX.
#include <sys/stat.h>
#include "wire.h"
#include "analysis/tempo.h"
#include "link/messages.h"
