// The records through which the player and a DSP plug-in meet: the player
// finds the module file's one export, calls it for the header record, asks
// the header for module 0 and from then on calls the module's operations.
// Declared here once, for the plug-in that fills them in and for the stand-in
// player that calls them. Header-only, and free of windows.h so the portable
// core may include it: the window and instance handles are plain void* here
// (an HWND and an HINSTANCE on Windows, both one pointer wide). The function
// pointers use the player's default calling convention, cdecl, which is what
// a plain declaration means in a 32-bit build.
#pragma once

struct DspModule {
  const char* description;
  // Filled in by the player before Init: its main window (an HWND).
  void* hwndParent;
  // Filled in by the player before Init: the module file's instance
  // (an HINSTANCE), from which the plug-in loads its resources.
  void* hDllInstance;
  // [panel thread] Configure: shows the plug-in's about box.
  void (*Config)(DspModule* module);
  // [panel thread] Start; 0 means started.
  int (*Init)(DspModule* module);
  // [playback thread] Rewrites one block in place and returns the
  // number of frames to play. `samples` holds `numsamples` interleaved frames
  // of `nch` channels at `bps` bits and has room for twice as many frames.
  int (*ModifySamples)(DspModule* module, short* samples, int numsamples,
                       int bps, int nch, int srate);
  // [panel thread] Stop.
  void (*Quit)(DspModule* module);
  void* userData;
};

struct DspHeader {
  int version;
  const char* description;
  // The module record for an index; null ends the list (the player stops
  // asking at the first null).
  DspModule* (*getModule)(int index);
};

// The header version the player accepts.
constexpr int kDspHeaderVersion = 0x20;

// The name under which the module file exports the function that returns
// its header; undecorated, so a player finds it by this exact text.
constexpr const char kDspHeaderExport[] = "winampDSPGetHeader2";

// The exported function's type. [panel thread]
using DspGetHeaderFunction = DspHeader* (*)();
