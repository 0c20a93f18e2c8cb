// Tracks with a known beat, and the beat period of a recording, for the
// companion's end-to-end tests and its demo: portable, built in both trees.
#pragma once

#include <cstdint>

#include "measure.h"

namespace beats {

// A kick (a 60 Hz burst that decays in 80 ms, peaking near 20000) on every
// beat from `leadMs` on, over a hiss of ±32 (far under the onset gate's
// threshold of 1000); stereo at 44.1 kHz.
measure::Wav KickTrack(double bpm, double seconds, double leadMs, std::uint32_t seed);

// The beat period in ms of the kicks in channel 0 of [from, to): each
// kick's start (the first sample above a threshold after a tenth of a second
// under it, placed between frames where it crosses), a straight line
// through them by least squares. `count` gets the kicks found; 0 when fewer
// than three.
double BeatPeriodMs(const measure::Wav& w, std::int64_t from, std::int64_t to, int* count);

}  // namespace beats
