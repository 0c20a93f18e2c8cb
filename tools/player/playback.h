// The player's transport and its playback thread, modelled on the real
// host: the playback thread decodes blocks of 576 frames into a buffer with
// room for twice as many, hands each to the DSP's ModifySamples holding no
// lock, and writes the count it returns to the output device. The device
// either paces itself on the clock at the output rate (and writes what it
// plays to a WAV file), or counts every written frame as played at once
// (--fast, for batch runs).
//
// Output time is the position being heard: the decoded position minus what
// the output still holds, counted in the track's frames:
//   outputTime = decodedMs - heldSourceMs
// decodedMs counts source frames handed to the DSP, at the track's rate.
// The output holds frames after the DSP, which off normal speed last longer
// or shorter than the track they carry; each held frame counts as its share
// of the source frames of the block it came from (a block of 576 that came
// back as 602 frames: each held frame is 576/602 of a source frame).
//
// Every operation below runs on the interface thread. Those that wait for
// the playback thread (Start, Stop, JumpTo, SetDsp) keep serving messages
// sent to the interface thread while they wait, since the DSP may send
// synchronous requests from inside ModifySamples.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "host/dsp_records.h"

namespace playback {

// Posted to the notify window when the playback thread has played the
// whole track; wParam is the token that TakeEndOfTrack checks.
constexpr UINT kEndOfTrackMessage = WM_APP + 1;

// Once, before anything else. `outPath` may be null (nothing recorded).
void Configure(bool fast, const char* outPath, HWND notifyWindow);

// Stops what plays, loads the file and plays it from the top.
bool Start(const std::string& path, std::string* error);
void Stop();
// Playing -> paused -> playing; nothing while stopped.
void PauseToggle();
// Moves the decoded position to `ms` and flushes the output; the state
// (playing or paused) stays. -1 while stopped, 1 when the target is at or
// past the end, 0 otherwise.
int JumpTo(int ms);

// 0..255, scales what the output plays; 0 mutes.
void SetVolume(int volume);
int Volume();

// 1 playing, 3 paused, 0 stopped.
int State();
// The position being heard, ms; -1 while stopped.
int OutputTime();
// The loaded track's length in ms, -1 when none was loaded.
int LengthMs();

// The DSP the playback thread calls, null for none. Returns once the
// playback thread is no longer inside the previous one.
void SetDsp(DspModule* module);
// True while the playback thread is inside ModifySamples.
bool InsideDsp();
// True while one of the waiting operations runs: a request that arrives
// meanwhile (sent from another thread and served inside the wait) must not
// start a second one.
bool Busy();

// Handles kEndOfTrackMessage: true (and the transport is then stopped)
// when the token is current and the track is still played out.
bool TakeEndOfTrack(WPARAM token);

// Stops and closes the recording.
void Shutdown();

}  // namespace playback
