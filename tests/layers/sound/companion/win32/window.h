// Link's window.
#include <windows.h>
