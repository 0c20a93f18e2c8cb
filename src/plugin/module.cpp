// The plug-in module: the one export the host looks for, the header record
// it returns, and the one module record whose operations start, feed and
// stop the system. Loading the module runs none of our code beyond the
// records' static values, so every state starts from its initial value and
// all work begins with Init. The modules are wired together here and nowhere
// else: the onset gate's trigger reaches the cue through Init.
#include <windows.h>

#include "audio/resampler.h"
#include "cue/cue.h"
#include "host/dsp_records.h"
#include "host/host_player.h"
#include "panel/dialog_win32.h"

namespace {

constexpr char kDescription[] = "Veloriant";

// [panel thread] The host's configure: the about box, owned by the
// host window in the record. Reads nothing else, so it works whether or not
// the plug-in is started.
void Config(DspModule* module) { panel::ShowAbout(module->hwndParent); }

// [panel thread] Start: the setting first (the panel opens in the
// saved shade state), the resampler's new run, the gate's trigger wired to
// the cue, the host commands aimed at the host window, then the panel (which
// alone can arm the gate). 0 means started.
int Init(DspModule* module) {
  panel::ReadSettings(module);
  audio::ResetForInit();
  cue::InstallOnsetHandler();
  HostPlayer::Attach(reinterpret_cast<platform::Window>(module->hwndParent));
  panel::OpenPanel(module);
  return 0;
}

// [playback thread]
int ModifySamples(DspModule* module, short* samples, int numsamples, int bps, int nch,
                  int srate) {
  return audio::ModifySamples(module, samples, numsamples, bps, nch, srate);
}

// [panel thread] Stop. The pitch, cue points and tempos stay in
// memory for the next Init.
void Quit(DspModule* module) {
  panel::WriteSettings(module);
  audio::ReleaseForQuit();
  panel::ClosePanel();
}

DspModule theModule = {kDescription, nullptr, nullptr, &Config, &Init,
                       &ModifySamples, &Quit, nullptr};

DspModule* GetModule(int index) { return index == 0 ? &theModule : nullptr; }

DspHeader theHeader = {kDspHeaderVersion, kDescription, &GetModule};

}  // namespace

// The module's one export, found by the host under its undecorated name.
extern "C" __declspec(dllexport) DspHeader* winampDSPGetHeader2() { return &theHeader; }
