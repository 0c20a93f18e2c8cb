// The figures read from a recording of what the player played: the first
// sound, runs of frames copied exactly from the track, a tone's frequency,
// the speed at which a stretch of the recording plays its track.
#pragma once

#include <cstdint>

#include "measure.h"

namespace measure {

// The first frame at or after `from` holding a sample whose magnitude
// exceeds `threshold` (the onset gate's test, with 1000); -1 if none.
std::int64_t FirstAbove(const Wav& wav, int threshold, std::int64_t from = 0);
// The largest magnitude of any sample in [from, to).
int PeakIn(const Wav& wav, std::int64_t from, std::int64_t to);
// How many frames from `from` on are 0 in every channel.
std::int64_t ZeroRun(const Wav& wav, std::int64_t from);
// How many frames of `played` from `playedFrom` on equal the frames of
// `track` from `trackFrom` on, exactly, in every channel.
std::int64_t MatchRun(const Wav& played, std::int64_t playedFrom, const Wav& track,
                      std::int64_t trackFrom);
// The first track frame s in [lo, hi) at which `frames` frames of `played`
// from `playedFrom` on appear exactly; -1 if they appear nowhere there.
std::int64_t Locate(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                    const Wav& track, std::int64_t lo, std::int64_t hi);

// The frequency in Hz of the strongest tone between loHz and hiHz in one
// channel over [from, from + frames): the peak of a scan of the spectrum,
// refined by the slope of the tone's phase across eight parts of the
// stretch. Over a second of a steady tone, or of one played through the
// plug-in's varispeed blocks, it is within 1e-6 of the frequency.
double ToneFrequency(const Wav& wav, int channel, std::int64_t from, std::int64_t frames,
                     double loHz, double hiHz);

// How fast a stretch of the recording plays its track: the speed r (track
// frames per recorded frame) and the track position c that make
// played[playedFrom + j] closest to the track linearly interpolated at
// c + r j over `frames` frames (least squares on channel 0), searched from
// loSpeed to hiSpeed with c near trackAt. `residual` is the error's energy
// over the recording's: well under 0.05 when the fit explains the stretch.
// On a second of varispeed blocks the speed comes out within 1e-5 of
// step / 16384.
struct SpeedFit {
  bool ok = false;
  double speed = 0;
  double trackAt = 0;
  double residual = 1;
};
SpeedFit FitSpeed(const Wav& played, std::int64_t playedFrom, std::int64_t frames,
                  const Wav& track, double trackAt, double loSpeed, double hiSpeed);

}  // namespace measure
