// Level meter and onset gate: the shared words and the per-block steps.
#include "audio/gate.h"

namespace audio {

std::atomic<std::int32_t> gateState{GateOpen};
std::atomic<std::int32_t> peak{0};

namespace {

// Decay of the peak per processed block: about -0.26 dB, so that at 576-frame
// blocks of 44.1 kHz audio a peak falls to half in about 0.3 s. The product
// is taken in double and truncated, so 100 gives 97 and 1 gives 0.
constexpr double kPeakDecay = 0.97;

void NoOnset() {}

std::atomic<OnsetHandlerFn> onsetHandler{&NoOnset};

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

void BeginBlock() {
  const double decayed = static_cast<double>(peak.load(kRelaxed)) * kPeakDecay;
  peak.store(static_cast<std::int32_t>(decayed), kRelaxed);
}

void TriggerTest() {
  // Strictly above the threshold, and only once armed: an arming gate has not
  // yet seen the end of the block that was running when Arm came, so a level
  // metered before Arm cannot open it.
  if (peak.load(kRelaxed) > kOnsetThreshold &&
      gateState.load(kRelaxed) == GateArmed) {
    gateState.store(GateOpen, kRelaxed);
    onsetHandler.load(kRelaxed)();
  }
}

void EndBlock() {
  if (gateState.load(kRelaxed) == GateArming) {
    peak.store(0, kRelaxed);
    gateState.store(GateArmed, kRelaxed);
  }
}

std::int32_t BlockResult(std::int32_t n) {
  // One silent frame per armed block: the host consumes the block and
  // plays next to nothing, so it races through the leading silence.
  return gateState.load(kRelaxed) == GateArmed ? 1 : n;
}

void Arm() {
  // The peak first, then the state; the release keeps the two stores in this
  // order for the playback thread (a plain store on x86 all the same).
  peak.store(0, kRelaxed);
  gateState.store(GateArming, std::memory_order_release);
}

std::int32_t Peak() { return peak.load(kRelaxed); }

void SetOnsetHandler(OnsetHandlerFn handler) {
  onsetHandler.store(handler != nullptr ? handler : &NoOnset, kRelaxed);
}

}  // namespace audio
