// Cue points and the transport actions that park playback on them. A cue
// point is a position on the current track, in milliseconds, where playback
// waits paused, ready to start on the beat. The panel's cue buttons seek to
// half a second before it and let a short-lived cue worker resume the host
// and pause it again just past the point; the auto-cue arms the onset gate
// so that the first sound of the track becomes the cue point. Every request
// goes to the host through HostPlayer; none of the host's answers is checked
// beyond the play-state tests below.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/platform.h"

namespace cue {

// The cue point in ms; 0 means none. Written by the panel thread and by the
// playback thread at an auto-cue trigger; read by the panel thread and by
// the cue worker at every poll.
extern std::atomic<std::int32_t> cuePoint;
// A stored second point for MirrorCue. Panel thread only.
extern std::atomic<std::int32_t> cuePoint2;
// 1 while a cue worker runs. Raised by the panel thread as it starts one,
// cleared by the worker; read by the panel thread.
extern std::atomic<std::int32_t> workerBusy;
// Told when an auto-cue finds sound; 0 for none. Written by the panel
// thread (the companion's auto-cue request); read by the playback thread.
extern std::atomic<platform::Window> notifyWindow;

// Panel actions. [panel thread]

// Pause / resume; with no cue point, the output time read after the toggle
// becomes one.
void PauseButton();
// The output time becomes the cue point (the panel offers it while paused).
void MarkCue();
// The cue point is stored as the second point.
void StoreCue2();
// The cue point is reflected about the second point, and played up to.
void MirrorCue();
// Parks the host on the cue point: a muted run-up from 500 ms before it,
// paused there at full volume. Nothing while there is no cue point.
void CueButton();
// Moves the cue point by `delta` ms and plays the audible run-up to it.
void NudgeCue(std::int32_t delta);
// Restarts the track from the top, muted and gated, so that its first sound
// becomes the cue point (OnsetHandler). Blocks for 200 ms.
void AutoCue();
// The window told at each auto-cue trigger; 0 clears it.
void SetNotifyWindow(platform::Window window);

// [panel thread] Seeks to the run-up and starts the cue worker, unless one
// runs already (then the caller's change of the cue point is all that
// happens: the running worker reads it at its next poll).
void StartCueWorker();

// [cue worker] The worker's body: resumes the host, polls its output time
// until it is 5 ms past the cue point, pauses it, and restores the volume.
// Ends early when the host stops.
void CueWorker();

// [playback thread, inside the onset gate's trigger] Starts the onset pause
// thread, takes the output time as the cue point and tells the notify
// window. Installed into the gate by the plug-in's Init.
void OnsetHandler();
// [onset pause thread] Pauses the host on the sound just found and
// restores the volume.
void OnsetPause();

// [panel thread] Installs OnsetHandler into the onset gate. Whoever composes
// the modules does this before anything can arm the gate: the plug-in's
// Init, before the panel opens.
void InstallOnsetHandler();

// Tests only: back to the values of a freshly loaded module.
void ResetForTests();

}  // namespace cue
