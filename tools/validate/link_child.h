// Link messages from another process: the validator starts itself again as
// a child that throws random messages of the companion link's range at the
// panel, with random parameters, among them handles of its own windows,
// of a stand-in companion, of the host and the panel, and handles that are
// not windows. Its windows count what the plug-in sends them, so that each
// answer the protocol promises is checked, and nothing is expected at
// handles that are not windows.
//
// Two modes: "chatter" runs beside everything else until told to stop (the
// panel comes and goes with Init and Quit, so only answers from a panel
// that lived through the request are checked); "fuzz" sends a fixed number
// to a panel that stays, checks every answer, and ends by asking the panel
// for its ping answer and the host for its play state.
#pragma once

#include <windows.h>

#include <cstdint>

namespace linkchild {

struct Child {
  HANDLE process = nullptr;
  HANDLE stop = nullptr;     // set by the parent: chatter ends
  HANDLE done = nullptr;     // set by the child: its messages are sent
  HANDLE mayExit = nullptr;  // set by the parent: the child's windows may go
  // What the child reported when it was done.
  long sent = 0;
  long answered = 0;
};

// [parent, panel thread] Starts a child in `mode` against the host
// window; `count` messages (chatter: at most), of which `autoCues` are
// auto-cue requests (each blocks the panel for 200 ms); the track name the
// host's playlist gives, for the child's check of the name it is sent.
bool Start(Child& child, const char* mode, HWND host, long count, int autoCues,
           std::uint32_t seed, const char* trackName);
// [parent] Serves messages until the child has sent its messages; false
// when `boundMs` passes first.
bool AwaitDone(Child& child, DWORD boundMs);
// [parent] Lets the child close its windows and end (do this while no
// block is in progress: a notify window that dies while the playback thread
// is about to send to it is no fault of the plug-in); returns its exit code,
// the number of its findings.
int Finish(Child& child, DWORD boundMs);

// The child's program: `argv` as Start passed it.
int ChildMain(int argc, char** argv);

}  // namespace linkchild
