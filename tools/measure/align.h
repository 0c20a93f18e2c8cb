// Where a recording came from in its track, and how fast it played it: the
// recording is placed in the track at points a quarter of a second apart
// (each a stretch of it resampled to the speed it seems to play at and
// matched against the track by correlation, to a fraction of a frame), and
// the points that lie on one straight line make a steady run. The speed of
// a run is its line's slope: over a few seconds within 1e-6 of the speed
// played, on any music, whatever the recording's kicks or tones.
#pragma once

#include <vector>

#include "measure.h"

namespace measure {

// One point of the recording found in the track: the recorded frame at the
// middle of a stretch, the track frame it plays (fractional), and how alike
// the two are (their normalised correlation, 1 for the same shape).
struct Anchor {
  double played = 0;
  double track = 0;
  double likeness = 0;
};

// The recording placed in its track every `stepMs`, followed from normal
// speed: each point is looked for where the one before and its speed put
// it (the speed may jump by up to a fifth between two), else in the whole
// track. Stretches that are not the track (near silence, a muted run-up,
// another track) are left out.
std::vector<Anchor> PlaceInTrack(const Wav& played, const Wav& track, double stepMs = 250);

// A stretch of the recording that plays the track at one steady speed from
// one place on: the anchors on one line, within two frames.
struct SteadyRun {
  double fromMs = 0, toMs = 0;  // of the recording: its first and last anchor
  double trackFromMs = 0;       // where in the track it starts
  double speed = 0;             // track frames per recorded frame
  int anchors = 0;
  double spreadFrames = 0;      // the anchors' RMS distance from the line
};

// The steady runs of at least `minAnchors` anchors, in the recording's
// order. The last one is what played after the last change took effect.
std::vector<SteadyRun> SteadyRuns(const std::vector<Anchor>& anchors, int rate, int minAnchors = 4);

}  // namespace measure
