// A small DLL holding the cue actions, the audio engine and the real
// platform, as the plug-in does: the unload test loads it, starts worker
// threads in it and unloads it while they still run.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "audio/resampler.h"
#include "cue/cue.h"
#include "host/host_player.h"

#define PROBE_EXPORT extern "C" __declspec(dllexport)

// What the plug-in's Init does for these parts: the gate's trigger wired to
// the cue, the host commands aimed at the host window.
PROBE_EXPORT void ProbeAttach(HWND host, HWND notify) {
  cue::InstallOnsetHandler();
  HostPlayer::Attach(reinterpret_cast<platform::Window>(host));
  cue::SetNotifyWindow(reinterpret_cast<platform::Window>(notify));
}

// The cue button with the given cue point: its worker runs until the host's
// output time passes the point, or the host stops.
PROBE_EXPORT void ProbeCue(std::int32_t cuePoint) {
  cue::cuePoint = cuePoint;
  cue::CueButton();
}

// An auto-cue, then the host's first blocks through ModifySamples: one that
// arms the gate and one with a sound at frame 10 that opens it, starting
// the onset pause thread. Returns the second block's count.
PROBE_EXPORT std::int32_t ProbeAutoCueToSound() {
  audio::ResetForInit();
  cue::AutoCue();
  std::vector<std::int16_t> block(2 * 2 * 576, 0);
  audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
  block[20] = block[21] = 5000;
  return audio::ModifySamples(nullptr, block.data(), 576, 16, 2, 44100);
}

// What the plug-in's Quit does for these parts: release the work buffer.
// It waits for no worker.
PROBE_EXPORT void ProbeQuit() { audio::ReleaseForQuit(); }
