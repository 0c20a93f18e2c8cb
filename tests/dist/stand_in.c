/* A DLL with the plug-in's export, for packaging tests that need no working
   plug-in: the installer only copies the module. Built with debugging
   information, as the real one is, so that the packaging has some to strip. */
__declspec(dllexport) void *winampDSPGetHeader2(void) { return 0; }
