#include "cue/cue.h"

#include "audio/gate.h"
#include "host/host_player.h"
#include "link/messages.h"

namespace cue {

std::atomic<std::int32_t> cuePoint{0};
std::atomic<std::int32_t> cuePoint2{0};
std::atomic<std::int32_t> workerBusy{0};
std::atomic<platform::Window> notifyWindow{0};

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// The run-up: the seek lands this far before the cue point, so the worker's
// resume plays the half second that leads into it.
constexpr std::int32_t kRunUpMs = 500;
// The worker pauses once the output time is this far past the cue point, so
// the host comes to rest on the point and not just before it.
constexpr std::int64_t kStopPastMs = 5;
// Gives the host time to act on one transport command before the next: the
// two waits of a cue on a stopped host, and the worker's wait after the seek.
constexpr std::uint32_t kSettleMs = 100;
// Lets the host finish stopping before the gate is armed and play restarts,
// so no block of the old position reaches the armed gate.
constexpr std::uint32_t kStopSettleMs = 200;

// Positions are 32-bit ms that no track comes near the ends of; the sums
// are taken wide and wrap as the 32-bit host arithmetic would.
std::int32_t Wrap(std::int64_t ms) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(ms));
}

// The common start of MirrorCue and NudgeCue: a host that is not paused is
// paused first, so that the worker's resume starts the run-up, unless a
// worker is already playing one.
void PauseUnlessPausedOrWorking() {
  if (HostPlayer::PlayState() != HostPlayer::kPaused &&
      workerBusy.load(kRelaxed) == 0)
    HostPlayer::PauseToggle();
}

}  // namespace

void PauseButton() {
  HostPlayer::PauseToggle();
  if (cuePoint.load(kRelaxed) == 0)
    cuePoint.store(HostPlayer::OutputTime(), kRelaxed);
}

void MarkCue() { cuePoint.store(HostPlayer::OutputTime(), kRelaxed); }

void StoreCue2() { cuePoint2.store(cuePoint.load(kRelaxed), kRelaxed); }

void MirrorCue() {
  PauseUnlessPausedOrWorking();
  cuePoint.store(Wrap(2 * std::int64_t{cuePoint2.load(kRelaxed)} -
                      cuePoint.load(kRelaxed)),
                 kRelaxed);
  StartCueWorker();
}

void CueButton() {
  if (cuePoint.load(kRelaxed) == 0) return;
  HostPlayer::SetVolume(HostPlayer::kMuted);
  if (HostPlayer::PlayState() == HostPlayer::kStopped) {
    // A stopped host has no position to seek in: start it, muted, and pause
    // it, so that the seek below lands in the track.
    HostPlayer::Play();
    HostPlayer::SetVolume(HostPlayer::kMuted);
    platform::Sleep(kSettleMs);
    HostPlayer::PauseToggle();
    platform::Sleep(kSettleMs);
  }
  if (HostPlayer::PlayState() == HostPlayer::kPlaying) HostPlayer::PauseToggle();
  StartCueWorker();
}

void NudgeCue(std::int32_t delta) {
  PauseUnlessPausedOrWorking();
  cuePoint.store(Wrap(std::int64_t{cuePoint.load(kRelaxed)} + delta), kRelaxed);
  StartCueWorker();
}

void AutoCue() {
  HostPlayer::SetVolume(HostPlayer::kMuted);
  // A host that a cue worker is driving is not stopped: the Play below
  // restarts its track from the top all the same.
  if (HostPlayer::PlayState() != HostPlayer::kStopped &&
      workerBusy.load(kRelaxed) == 0)
    HostPlayer::Stop();
  platform::Sleep(kStopSettleMs);
  audio::Arm();
  HostPlayer::Play();
}

void SetNotifyWindow(platform::Window window) {
  notifyWindow.store(window, kRelaxed);
}

void StartCueWorker() {
  platform::CheckThread(platform::Thread::Panel);
  // Raised here, before the thread exists, so that two requests in quick
  // succession cannot both start a worker; the worker finds it set.
  std::int32_t idle = 0;
  if (!workerBusy.compare_exchange_strong(idle, 1, kRelaxed)) return;
  HostPlayer::JumpTo(Wrap(std::int64_t{cuePoint.load(kRelaxed)} - kRunUpMs));
  if (!platform::StartThread(platform::Thread::CueWorker, &CueWorker, false)) {
    // No worker will resume the host or restore its volume: leave the host
    // paused at the run-up, audible, and let the next request try again.
    workerBusy.store(0, kRelaxed);
    HostPlayer::SetVolume(HostPlayer::kFullVolume);
  }
}

void CueWorker() {
  platform::CheckThread(platform::Thread::CueWorker);
  // workerBusy is already 1: StartCueWorker raised it for us.
  platform::Sleep(kSettleMs);
  HostPlayer::PauseToggle();  // the host waits paused at the run-up: resume
  bool stopped = false;
  for (;;) {
    // The cue point is read afresh at every poll: a nudge while we wait
    // moves the stop.
    const std::int64_t heard = HostPlayer::OutputTime();
    if (heard - kStopPastMs >= cuePoint.load(kRelaxed)) break;
    // A host that stops before the point will never reach it. A pause does
    // not end the wait: our closing toggle would then resume playback.
    if (HostPlayer::PlayState() == HostPlayer::kStopped) {
      stopped = true;
      break;
    }
  }
  // A stopped host ignores a pause toggle, so none is sent to it.
  if (!stopped) HostPlayer::PauseToggle();
  workerBusy.store(0, kRelaxed);
  HostPlayer::SetVolume(HostPlayer::kFullVolume);
}

void OnsetHandler() {
  platform::CheckThread(platform::Thread::Playback);
  // The pause goes out from its own thread: the playback thread must not
  // wait for the host's interface thread to handle a transport command.
  platform::StartThread(platform::Thread::OnsetPause, &OnsetPause, true);
  cuePoint.store(HostPlayer::OutputTime(), kRelaxed);
  // The handle came from the other side's request: only a window that
  // still exists is sent to.
  const platform::Window notify = notifyWindow.load(kRelaxed);
  if (notify != 0 && platform::IsWindowHandle(notify))
    platform::SendMessageTo(notify, veloriant::link::MSG_LINK_AUTOCUE_DONE, 0, 0);
}

void OnsetPause() {
  platform::CheckThread(platform::Thread::OnsetPause);
  HostPlayer::PauseToggle();
  HostPlayer::SetVolume(HostPlayer::kFullVolume);
}

void InstallOnsetHandler() { audio::SetOnsetHandler(&OnsetHandler); }

void ResetForTests() {
  cuePoint.store(0, kRelaxed);
  cuePoint2.store(0, kRelaxed);
  workerBusy.store(0, kRelaxed);
  notifyWindow.store(0, kRelaxed);
}

}  // namespace cue
