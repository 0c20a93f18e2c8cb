#include "analysis/tempo_estimate.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "analysis/fft.h"

namespace analysis {

namespace {

// The tempos a beat may have, and the wider span searched for the
// periodicities that decide between a tempo and its relatives.
constexpr double kMinBpm = 55.0;
constexpr double kMaxBpm = 205.0;
constexpr double kSearchMinBpm = 35.0;
constexpr double kSearchMaxBpm = 320.0;
// Frames with less spectral power than this are silence: a -70 dBFS sine
// gives about ten times as much, 16-bit dither a tenth.
constexpr double kSilencePower = 1e-3;
// Below this normalised autocorrelation at the beat there is no steady beat.
constexpr double kMinBeatStrength = 0.08;
// The moving mean taken off each band's flux (seconds either side): what is
// left is the flux's rise above its surroundings, the onsets.
constexpr double kDetrendSeconds = 0.15;
// The octave decision. Each candidate beat period P is described by the
// features below and scored by a weighted sum of them. The weights began as
// those of a conditional logit fitted (with a little L2 regularisation) to
// pick the true beat among the candidates of our composed tracks (seeds 1
// and 7 of scripts/tempo-corpus.sh) and synthetic grooves; they were then
// moved by a search on the whole decision over the fitting sides' tracks
// (the foreign fit halves, their renders at other tempos, our seeds 1 and
// 7, random grooves and the unit tests' grooves), each track counted as
// its WAV, the WAV 3 and 7 ms late and, for the foreign ones, its MP3 and
// Ogg, with a cost for the tracks whose versions disagree. Seed 11 and the
// fit styles' other grooves are held out to check it. To refit them:
// tools/bpm/octave_features prints these features for each candidate of a
// folder's tracks, tools/bpm/fit_octave.py fits the weights to them. Most
// features are log(floor + autocorrelation) of an onset envelope at a lag.
enum Feature {
  kAtBeat,          // the whole envelope at P
  kBackbeat,        // kicks on one parity of the beats, snares (middle bands) on the other
  kDrumHalves,      // the drums' (lower bands') half-beat against their beat
  kBarOverBeat,     // the bar (3 or 4 beats, the stronger) against the beat
  kTernary,         // P / 3 against P / 2: a ternary subdivision
  kAtHalfBeat,      // the whole envelope at P / 2
  kAtTwoBeats,      // ... at 2 P, a 4/4 groove's half bar
  kKickAtBeat,      // the lowest band at P
  kHatsAtHalfBeat,  // the top band at P / 2: hats in eighths
  kHatsAtQuarter,   // the top band at P / 4: hats in sixteenths
  kAtQuarter,       // the whole envelope at P / 4
  kHatBackbeat,     // the backbeat with the snare taken from the top band
  kSnareBackbeat,   // ... from the snare crack's band
  kMidOffbeat,      // the middle bands off the beat against on it (log)
  kHatOffbeat,      // the top band off the beat against on it (log)
  kOctave,          // log2(tempo / 120)
  kOctaveSquared,   // its square: with kOctave, a log-normal prior
  kFeatures
};
constexpr double kWeights[kFeatures] = {
    5.630, -0.074, 3.684, 3.498, -0.683, -1.268, 2.958, -0.002, 0.549,
    -1.242, 0.392, 0.207, 2.889, -0.561, 0.330, 3.427, -2.136};
constexpr double kStrengthFloor = 0.05;
// The meter: between a candidate and its relatives at 3/2 and 2/3 (a beat
// of two eighths or of three on the same eighths) the onsets hardly tell,
// but chords change on bar lines. A bar of 3 or 4 beats shows in the
// harmonic change's periodicity at 3 or 4 beats; a beat of two eighths
// under a 12/8 bar finds the bar at 6 beats instead, and a 4/4 beat read at
// 3/2 at 6 of its beats too. (A waltz finds its bar at 3 beats or, read at
// the dotted half, at 2 and 4: 6 beats are whole bars either way, so the
// meter leaves that choice to the onsets.) The weight of the periodicity
// at 3 or 4 beats less that at 6 beats against the onsets' score, fitted
// on the fitting half of the foreign tracks and checked on our own; 3.5
// since the candidates' grids stopped drifting (their features grew
// sharper, a drumless 12/8 then needed it, and no fitting set lost).
constexpr double kMeterWeight = 3.5;
// Swing: a swung beat's eighths are long-short, the second on the last
// third of the beat. Read at 3/2 of its tempo, such a groove looks straight
// (the swung eighth becomes a beat, the next beat its off-beat), but every
// third of those beats falls where the swung beat's empty middle third is.
// So the slower reading wins when its own beats show the swung eighth
// (onsets at 2/3 of the beat outweighing those at 1/3 and 1/2 by this log
// ratio) and the faster reading has beats missing (its weakest third of
// beats, every third one, against its strongest, below this log ratio).
// Set on the fitting half of the foreign tracks and their renders at other
// tempos, with margin: half the swing evidence would already answer a
// straight groove slower there.
constexpr double kSwingEvidence = 1.5;
constexpr double kMissingBeats = -0.3;
// Where the slower reading misses none of its own beats (kAllBeats below)
// far less swing tells: from 0.3 one of those tracks was read slower
// wrongly, so twice that.
constexpr double kSwingWithAllBeats = 0.6;
// A 12/8 or triplet feel has the same faster reading (two eighths a beat,
// every third one heavy) but its beats' eighths are alike, not long-short:
// the slower reading wins when its beats, each with its two eighths, fit a
// bar of two beats better than the faster's bar of three beats on the same
// six eighths does, by this share of the eighths' mean onset, and none of
// its own beats is missing (its weakest third of beats against its
// strongest, above this log ratio). A fast waltz's bar read as that slower
// beat mostly fails the second test: two of its three beats are light. Set
// on the fitting half of the foreign tracks, their other tempos and the
// fitting styles' other grooves: from 0.7 down to 0.3 each step only
// mended 12/8 and triplet grooves read at 3/2 there and among random 12/8
// grooves (a 12/8 ballad's or a triplet blues's slower reading has 0.5 to
// 0.7), from 0.25 down straight grooves were read slower wrongly.
constexpr double kCompoundEvidence = 0.4;
constexpr double kAllBeats = -0.4;
// The faster reading's third beats may be only lighter, not missing: a
// ghost note, a bass note or a comping chord where the swung beat's middle
// third is empty of the ride. A waltz read at its 3/2 has lighter third
// beats too, but there the slower reading's eighths group as three beats
// of two, every other eighth a waltz beat, where a swung or 12/8 beat's
// group as two beats of three. So from this log ratio of the faster
// reading's weakest third of beats to its strongest (up to kMissingBeats),
// the tests with all beats above decide only where the slower reading's
// eighths lean to two beats of three (its compound measure above 0). On
// the composed songs' fitting half the swung and triplet songs that were
// read at 3/2 had -0.18 to -0.25 here and the slower reading's compound
// +0.7 to +1.0; the waltzes of our tests had -0.11 to -0.18 and -2.3 to
// -2.5. Every other fitting set answers the same for any value from -0.2
// to 0, and of some thousands of random swung grooves the rule moved four,
// each from 3/2 or 3/4 of the tempo to the tempo or its half.
constexpr double kLighterBeats = -0.1;
// Candidates whose evidence is this close count as ambiguous: there a
// user-set range decides.
constexpr double kAmbiguity = 0.3;
// The grid's phase: all onsets together find it, each band counting
// alike, so a snare and hats on the off-beat eighth (three bands) outvote a
// kick and bass on the beat (one or two). The beat is where the bass is
// when the low band's onsets fall on the half-beat far more often than on
// the beat, or clearly more often where all onsets hardly tell the two
// apart. Log ratios of the half-beat's mean onset to the beat's, set on the
// fitting sides' 1,370 tracks with beat times (the foreign fit halves, their
// renders at other tempos and their styles' other grooves): the rule moves
// 6 of their 18 off-beat grids and none of the rest; the right grids come
// no nearer than the low band at 0.83 (all onsets -0.23) and at 0.49
// (-0.23). On the composed songs' fitting half it moves 3 of 11 off-beat
// grids (a kick on the beat under off-beat chords and hats) and no other.
constexpr double kBassOnHalfBeat = 1.0;
constexpr double kBassOnHalfBeatAlike = 0.35;
constexpr double kHalvesAlike = 0.15;
// Steadiness: windows of this length, each of which must find the tempo
// within this share of the whole track's.
constexpr double kWindowSeconds = 16.0;
constexpr double kSteadyTolerance = 0.01;
constexpr double kSteadyShare = 0.85;
// The snap rule's largest grid shift at either end of the beats.
constexpr double kSnapSeconds = 0.025;

struct Bands {
  std::vector<double> band[kBands];  // detrended, rectified, unit-mean flux
  std::vector<double> sum;           // the bands together
  std::vector<double> mid;           // the two middle bands together
};

Bands Onsets(const OnsetEnvelope& env, std::int64_t first, std::int64_t last) {
  const std::int64_t n = last - first;
  const int half = std::max(1, static_cast<int>(std::lround(kDetrendSeconds * env.framesPerSecond())));
  Bands out;
  out.sum.assign(static_cast<std::size_t>(n), 0.0);
  for (int b = 0; b < kBands; ++b) {
    std::vector<double>& o = out.band[b];
    o.assign(static_cast<std::size_t>(n), 0.0);
    std::vector<double> prefix(static_cast<std::size_t>(n + 1), 0.0);
    for (std::int64_t t = 0; t < n; ++t) prefix[t + 1] = prefix[t] + env.flux(first + t, b);
    double total = 0.0;
    for (std::int64_t t = 0; t < n; ++t) {
      const std::int64_t lo = std::max<std::int64_t>(0, t - half);
      const std::int64_t hi = std::min<std::int64_t>(n, t + half + 1);
      const double mean = (prefix[hi] - prefix[lo]) / static_cast<double>(hi - lo);
      const double v = std::max(0.0, env.flux(first + t, b) - mean);
      o[t] = v;
      total += v;
    }
    const double mean = total / static_cast<double>(std::max<std::int64_t>(1, n));
    if (mean > 0.0)
      for (double& v : o) v /= mean;
    // A hit's flux peaks in one frame or splits over two, as the hop
    // happens to fall: spread over three frames, what the grid reads of it
    // hardly depends on where the track's first sample sat (a few ms of
    // encoder delay moved octave choices otherwise).
    std::vector<double> spread(o.size());
    for (std::size_t t = 0; t < o.size(); ++t)
      spread[t] = 0.5 * o[t] + 0.25 * o[t > 0 ? t - 1 : t] + 0.25 * o[t + 1 < o.size() ? t + 1 : t];
    o.swap(spread);
    for (std::int64_t t = 0; t < n; ++t) out.sum[t] += o[t];
  }
  out.mid.resize(static_cast<std::size_t>(n));
  for (std::int64_t t = 0; t < n; ++t) out.mid[t] = out.band[1][t] + out.band[2][t];
  return out;
}

// The transform size an autocorrelation of n frames needs (no wrap-around).
int CorrelationSize(std::size_t n) {
  int size = 4;
  while (size < 2 * static_cast<std::int64_t>(n)) size *= 2;
  return size;
}

// The unbiased autocorrelation of x, normalised to 1 at lag 0, for lags
// below `maxLag`; `fft` is CorrelationSize(x.size()) long (one transform
// serves every series of a track: its twiddles cost more than a pass).
std::vector<double> Autocorrelation(const std::vector<double>& x, std::int64_t maxLag, RealFft& fft) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  const int size = fft.size();
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= static_cast<double>(std::max<std::int64_t>(1, n));
  std::vector<float> buf(static_cast<std::size_t>(size), 0.0f);
  for (std::int64_t t = 0; t < n; ++t) buf[t] = static_cast<float>(x[t] - mean);
  std::vector<std::complex<float>> spectrum(static_cast<std::size_t>(size / 2 + 1));
  fft.Forward(buf.data(), spectrum.data());
  for (auto& c : spectrum) c = c.real() * c.real() + c.imag() * c.imag();
  fft.Inverse(spectrum.data(), buf.data());
  maxLag = std::min(maxLag, n);
  std::vector<double> a(static_cast<std::size_t>(std::max<std::int64_t>(1, maxLag)), 0.0);
  const double zero = buf[0] / static_cast<double>(n);
  if (zero <= 0.0) return a;
  for (std::int64_t l = 0; l < maxLag; ++l)
    a[l] = buf[l] / static_cast<double>(n - l) / zero;
  return a;
}

double At(const std::vector<double>& a, double lag) {
  if (lag < 0.0) return 0.0;
  const std::int64_t i = static_cast<std::int64_t>(lag);
  if (i + 1 >= static_cast<std::int64_t>(a.size())) return 0.0;
  const double f = lag - i;
  return a[i] * (1.0 - f) + a[i + 1] * f;
}

// The highest point of a within `radius` of `lag`, refined by a parabola
// through it and its neighbours; `height` gets its value.
double PeakNear(const std::vector<double>& a, double lag, double radius, double* height) {
  const std::int64_t size = static_cast<std::int64_t>(a.size());
  std::int64_t lo = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(lag - radius)));
  std::int64_t hi = std::min<std::int64_t>(size - 2, static_cast<std::int64_t>(std::ceil(lag + radius)));
  if (lo > hi) {
    if (height) *height = At(a, lag);
    return lag;
  }
  std::int64_t best = lo;
  for (std::int64_t i = lo; i <= hi; ++i)
    if (a[i] > a[best]) best = i;
  const double y0 = a[best - 1], y1 = a[best], y2 = a[best + 1];
  const double den = y0 - 2.0 * y1 + y2;
  double off = den < 0.0 ? 0.5 * (y0 - y2) / den : 0.0;
  off = std::clamp(off, -0.5, 0.5);
  if (height) *height = y1 - 0.25 * (y0 - y2) * off;
  return static_cast<double>(best) + off;
}

// The height of a's peak nearest `lag` (within 2 %).
double HeightNear(const std::vector<double>& a, double lag) {
  double height = 0.0;
  PeakNear(a, lag, std::max(1.0, 0.02 * lag), &height);
  return height;
}

// The beat grid of period T whose beats carry the most onset strength: its
// phase in frames, and the mean strength on it against the mean overall.
struct Grid {
  double phase = 0.0;
  double pulse = 0.0;
};

Grid BestGrid(const std::vector<double>& x, double period, double step) {
  Grid best;
  const double n = static_cast<double>(x.size());
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= std::max(1.0, n);
  if (mean <= 0.0) return best;
  for (double phase = 0.0; phase < period; phase += step) {
    double sum = 0.0;
    int count = 0;
    for (double t = phase; t < n - 1; t += period, ++count) sum += At(x, t);
    const double pulse = count > 0 ? sum / count / mean : 0.0;
    if (pulse > best.pulse) best = {phase, pulse};
  }
  return best;
}

// The mean of x on the grid (phase + k period), for the beats k of one
// parity (k % 2 == parity) or all of them (parity < 0).
double GridMean(const std::vector<double>& x, double phase, double period, int parity) {
  const double n = static_cast<double>(x.size());
  double sum = 0.0;
  int count = 0;
  int k = 0;
  for (double t = phase; t < n - 1; t += period, ++k) {
    if (parity >= 0 && k % 2 != parity) continue;
    sum += At(x, t);
    ++count;
  }
  return count > 0 ? sum / count : 0.0;
}

// log((x's mean half-way between the grid's beats + floor) / (its mean on
// them + floor)): above 0 where x is stronger off the beat.
double HalfOverBeat(const std::vector<double>& x, double phase, double period, double floor) {
  return std::log((GridMean(x, phase + period / 2.0, period, -1) + floor) / (GridMean(x, phase, period, -1) + floor));
}

struct Candidate {
  double period = 0.0;  // frames
  double bpm = 0.0;
  double strength = 0.0;  // normalised autocorrelation at the period
  Grid grid;
  double features[kFeatures] = {};
  double evidence = 0.0;  // the score without the prior
  double score = 0.0;
  double meter = 0.0;     // the harmony's bar at 3 or 4 beats against at 6
  double swing = 0.0;     // upper bands at 2/3 of the beat against 1/3 and 1/2 (log)
  double thirds = 0.0;    // the weakest of every third beat against the strongest (log)
  double compound = 0.0;  // two beats of three eighths against three of two (see kCompoundEvidence)
};

// How much kicks (in `low`) fall on one parity of the grid's beats and
// snares (in `high`) on the other: 1 for a clean backbeat, -1 for both on
// the same beats, about 0 for neither.
double Backbeat(const std::vector<double>& low, const std::vector<double>& high, double phase,
                double period) {
  const double k0 = GridMean(low, phase, period, 0);
  const double k1 = GridMean(low, phase, period, 1);
  const double s0 = GridMean(high, phase, period, 0);
  const double s1 = GridMean(high, phase, period, 1);
  const double kick = (k0 - k1) / std::max(1e-9, k0 + k1);
  const double snare = (s1 - s0) / std::max(1e-9, s0 + s1);
  const double both = std::min(std::fabs(kick), std::fabs(snare));
  return kick * snare > 0.0 ? both : -both;
}

// The autocorrelations the features read: the whole envelope's, the lower
// bands' together (the drums), the lowest's and the top band's.
struct Periodicity {
  std::vector<double> sum, drums, low, high, harmony;
};

// One candidate's features (see Feature), its score and its evidence.
void Score(const Bands& bands, const Periodicity& acf, Candidate* c) {
  c->grid = BestGrid(bands.sum, c->period, 0.25);  // to a quarter frame: a few ms of delay moves it
  const double p = c->period;
  const double phase = c->grid.phase;
  auto at = [](const std::vector<double>& a, double lag) { return std::max(0.0, HeightNear(a, lag)); };
  auto logAt = [&](const std::vector<double>& a, double lag) { return std::log(at(a, lag) + kStrengthFloor); };

  const std::vector<double>& low = bands.band[0];
  const std::vector<double>& high = bands.band[kBands - 1];
  const std::vector<double>& mid = bands.mid;
  auto offbeat = [&](const std::vector<double>& x) { return HalfOverBeat(x, phase, p, 0.1); };

  double* f = c->features;
  f[kAtBeat] = logAt(acf.sum, p);
  f[kBackbeat] = Backbeat(low, mid, phase, p);
  f[kDrumHalves] = std::min(1.5, at(acf.drums, p / 2.0) / std::max(kStrengthFloor, at(acf.drums, p)));
  f[kBarOverBeat] = std::log(std::max(at(acf.sum, 4.0 * p), at(acf.sum, 3.0 * p)) + kStrengthFloor) - f[kAtBeat];
  f[kTernary] = logAt(acf.sum, p / 3.0) - logAt(acf.sum, p / 2.0);
  f[kAtHalfBeat] = logAt(acf.sum, p / 2.0);
  f[kAtTwoBeats] = logAt(acf.sum, 2.0 * p);
  f[kKickAtBeat] = logAt(acf.low, p);
  f[kHatsAtHalfBeat] = logAt(acf.high, p / 2.0);
  f[kHatsAtQuarter] = logAt(acf.high, p / 4.0);
  f[kAtQuarter] = logAt(acf.sum, p / 4.0);
  f[kHatBackbeat] = Backbeat(low, high, phase, p);
  f[kSnareBackbeat] = Backbeat(low, bands.band[2], phase, p);
  f[kMidOffbeat] = offbeat(mid);
  f[kHatOffbeat] = offbeat(high);
  f[kOctave] = std::log2(c->bpm / 120.0);
  f[kOctaveSquared] = f[kOctave] * f[kOctave];

  c->score = 0.0;
  for (int i = 0; i < kFeatures; ++i) c->score += kWeights[i] * f[i];
  c->evidence = c->score - kWeights[kOctave] * f[kOctave] - kWeights[kOctaveSquared] * f[kOctaveSquared];
  const std::vector<double>& h = acf.harmony;
  c->meter = std::max(At(h, 3.0 * p), At(h, 4.0 * p)) - At(h, 6.0 * p);

  // The swung eighth is the ride's and the hats' (the middle and top bands).
  auto upper = [&](double at) {
    return GridMean(mid, phase + at, p, -1) + GridMean(high, phase + at, p, -1);
  };
  c->swing = std::log((upper(2.0 * p / 3.0) + 0.1) / (std::max(upper(p / 3.0), upper(p / 2.0)) + 0.1));
  double weakest = 1e300, strongest = 0.0;
  for (int r = 0; r < 3; ++r) {
    const double g = GridMean(bands.sum, phase + r * p, 3.0 * p, -1);
    weakest = std::min(weakest, g);
    strongest = std::max(strongest, g);
  }
  c->thirds = std::log((weakest + 0.1) / (strongest + 0.1));
  // Two beats' six eighths, each less their mean: two beats of three
  // eighths put the onsets on the first and fourth, three of two on every
  // other one (either way round).
  double eighth[6], mean = 0.0;
  for (int m = 0; m < 6; ++m) {
    eighth[m] = GridMean(bands.sum, phase + m * p / 3.0, 2.0 * p, -1);
    mean += eighth[m] / 6.0;
  }
  for (double& e : eighth) e -= mean;
  const double twoBeats = 0.5 * (eighth[0] + eighth[3]) - 0.25 * (eighth[1] + eighth[2] + eighth[4] + eighth[5]);
  const double threeBeats =
      std::fabs(0.5 * (eighth[0] + eighth[2] + eighth[4]) - 0.5 * (eighth[1] + eighth[3] + eighth[5]));
  c->compound = (twoBeats - threeBeats) / (mean + 0.1);
}

// A candidate's score with the meter weighed in.
double WithMeter(const Candidate& c) { return c.score + kMeterWeight * c.meter; }

// True when tempo a is tempo b at another octave (x2, x4, x1/2, x1/4):
// the same beat, which a fold mends.
bool SameBeat(double a, double b) {
  const double octaves = std::log2(a / b);
  return std::fabs(octaves - std::round(octaves)) < 0.03;
}

// True when tempo a is tempo b or b at 3/2 or 2/3: the candidates the
// meter decides between.
bool MeterRelated(double a, double b) {
  const double ratio = a / b;
  return std::fabs(ratio - 1.0) < 0.02 || std::fabs(ratio / 1.5 - 1.0) < 0.04 ||
         std::fabs(ratio * 1.5 - 1.0) < 0.04;
}

// The candidate among `chosen` and its relatives at 3/2 and 2/3 of its
// tempo that the onsets' score and the meter together favour.
const Candidate& ByMeter(const std::vector<Candidate>& candidates, const Candidate& chosen) {
  const Candidate* best = &chosen;
  for (const Candidate& c : candidates)
    if (MeterRelated(c.bpm, chosen.bpm) && WithMeter(c) > WithMeter(*best)) best = &c;
  return *best;
}

// The candidate at 2/3 of `chosen`'s tempo when it is `chosen`'s beat swung
// or in a 12/8 feel (see kSwingEvidence, kCompoundEvidence and
// kLighterBeats), else `chosen`.
const Candidate& BySwing(const std::vector<Candidate>& candidates, const Candidate& chosen) {
  if (chosen.thirds >= kLighterBeats) return chosen;
  const bool missing = chosen.thirds < kMissingBeats;
  for (const Candidate& c : candidates) {
    if (std::fabs(c.bpm / chosen.bpm - 2.0 / 3.0) >= 0.02 || c.thirds <= chosen.thirds) continue;
    if (missing && c.swing > kSwingEvidence) return c;
    const bool allBeats = c.thirds > kAllBeats;
    const bool twoOfThree = missing || c.compound > 0.0;
    if (allBeats && twoOfThree && (c.swing > kSwingWithAllBeats || c.compound > kCompoundEvidence)) return c;
  }
  return chosen;
}

// The peak of a that the slope at `lag` rises to, at most `limit` frames
// away: where a window's highest point lies on its edge, the peak itself.
double ClimbToPeak(const std::vector<double>& a, double lag, double limit, double* height) {
  if (a.size() < 3) return lag;
  const std::int64_t start = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::lround(lag)), 1,
                                                      static_cast<std::int64_t>(a.size()) - 2);
  std::int64_t i = start;
  while (i + 2 < static_cast<std::int64_t>(a.size()) && a[i + 1] > a[i] && i + 1 - start <= limit) ++i;
  while (i > 1 && a[i - 1] > a[i] && start - (i - 1) <= limit) --i;
  if (i == start) return lag;
  return PeakNear(a, static_cast<double>(i), 0.0, height);
}

// Whole-track refinement of the period: the autocorrelation's peaks at
// 2, 4, 8 ... beats, each found near where the last estimate puts it, give
// the period to a fraction of a frame divided by the number of beats.
// The first estimate can be a percent or two out (a swung or sparse
// pattern's beat peak is broad and lopsided), so for the beat grid
// (`toPeaks`) a multiple's peak is climbed to where the window only reaches
// its slope, and a multiple without a peak (a one-bar pattern's two beats)
// is passed over for the next. The octave candidates are refined without
// either: the octave weights were fitted on features read on grids refined
// that way.
double RefinePeriod(const std::vector<double>& a, double period, bool toPeaks) {
  double height0 = 0.0;
  period = PeakNear(a, period, 2.0, &height0);
  for (int m = 2; m * period < 0.5 * static_cast<double>(a.size()); m *= 2) {
    double height = 0.0;
    double lag = PeakNear(a, m * period, std::min(period / 4.0, 0.5 + m * period * 0.002), &height);
    if (toPeaks) lag = ClimbToPeak(a, lag, period / 8.0, &height);
    if (height < 0.25 * height0) {
      if (toPeaks) continue;
      break;
    }
    period = lag / m;
  }
  return period;
}

// Least squares through the beats: each grid beat's nearest onset peak,
// weighted by its strength, fitted by a line in the beat number.
void FitBeats(const std::vector<double>& x, double* phase, double* period) {
  const double n = static_cast<double>(x.size());
  double mean = 0.0;
  for (double v : x) mean += v;
  mean /= std::max(1.0, n);
  double sw = 0, sk = 0, st = 0, skk = 0, skt = 0;
  int used = 0;
  int k = 0;
  const double radius = *period / 6.0;
  for (double t = *phase; t < n - 2; t += *period, ++k) {
    const std::int64_t lo = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::floor(t - radius)));
    const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(n) - 2,
                                                   static_cast<std::int64_t>(std::ceil(t + radius)));
    if (lo > hi) continue;
    std::int64_t best = lo;
    for (std::int64_t i = lo; i <= hi; ++i)
      if (x[i] > x[best]) best = i;
    const double y0 = x[best - 1], y1 = x[best], y2 = x[best + 1];
    if (y1 < 2.0 * mean || best == lo || best == hi) continue;
    const double den = y0 - 2.0 * y1 + y2;
    const double off = den < 0.0 ? std::clamp(0.5 * (y0 - y2) / den, -0.5, 0.5) : 0.0;
    const double pos = static_cast<double>(best) + off;
    const double w = y1;
    sw += w; sk += w * k; st += w * pos; skk += w * k * k; skt += w * k * pos;
    ++used;
  }
  if (used < 8) return;
  const double det = sw * skk - sk * sk;
  if (det <= 0.0) return;
  const double p = (sw * skt - sk * st) / det;
  const double q = (st - p * sk) / sw;
  if (std::fabs(p / *period - 1.0) > 0.002) return;
  *period = p;
  *phase = q;
}

// The envelope's strongest point within a sixth of a beat of each grid
// beat, for every beat of the grid from its phase on.
std::vector<double> BeatStrengths(const std::vector<double>& x, double phase, double period) {
  std::vector<double> out;
  const double n = static_cast<double>(x.size());
  const double radius = period / 6.0;
  for (double t = phase; t < n; t += period) {
    const std::int64_t lo = std::max<std::int64_t>(0, static_cast<std::int64_t>(std::floor(t - radius)));
    const std::int64_t hi = std::min<std::int64_t>(static_cast<std::int64_t>(n) - 1,
                                                   static_cast<std::int64_t>(std::ceil(t + radius)));
    double best = 0.0;
    for (std::int64_t i = lo; i <= hi; ++i) best = std::max(best, x[i]);
    out.push_back(best);
  }
  return out;
}

// The grid's first beat (in frames) that carries an onset of at least a
// third of the median beat's, as do two of the four after it.
double FirstBeat(const std::vector<double>& x, double phase, double period) {
  phase -= std::floor(phase / period) * period;
  std::vector<double> beats = BeatStrengths(x, phase, period);
  if (beats.empty()) return phase;
  std::vector<double> sorted = beats;
  std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
  const double median = sorted[sorted.size() / 2];
  // A lone onset (a pad's start) is not a beat: two of the next four beats
  // must be there too (a half-time groove has kick and snare on every
  // other beat, and maybe nothing between).
  for (std::size_t k = 0; k < beats.size(); ++k) {
    if (beats[k] < median / 3.0) continue;
    int following = 0;
    for (std::size_t j = k + 1; j <= k + 4 && j < beats.size(); ++j)
      if (beats[j] >= median / 3.0) ++following;
    if (following >= 2) return phase + static_cast<double>(k) * period;
  }
  return phase;
}

// The share of windows whose own beat period lies within the tolerance of
// the whole track's; windows without onsets do not count. A window's own
// period is its autocorrelation's peak near the beat or, where that one is
// off (a sparse or swung pattern's beat peak is broad and lopsided, as the
// whole track's is), near two or four beats, over that many.
bool Steady(const std::vector<double>& x, double period, double fps) {
  const std::int64_t n = static_cast<std::int64_t>(x.size());
  const std::int64_t len = static_cast<std::int64_t>(kWindowSeconds * fps);
  if (n < len + 1) return true;
  int windows = 0, agree = 0;
  std::vector<double> a;
  for (std::int64_t start = 0; start + len <= n; start += len / 2) {
    double energy = 0.0, mean = 0.0;
    for (std::int64_t t = start; t < start + len; ++t) mean += x[t];
    mean /= static_cast<double>(len);
    for (std::int64_t t = start; t < start + len; ++t) energy += (x[t] - mean) * (x[t] - mean);
    if (mean < 0.2 || energy <= 0.0) continue;
    ++windows;
    for (int m = 1; m <= 4; m *= 2) {
      const double lag = m * period;
      const std::int64_t lo = static_cast<std::int64_t>(lag * 0.85);
      const std::int64_t hi = static_cast<std::int64_t>(lag * 1.15) + 1;
      if (hi + 1 >= len / 2) break;
      a.assign(static_cast<std::size_t>(hi + 2), 0.0);
      for (std::int64_t l = lo - 1; l <= hi + 1; ++l) {
        double s = 0.0;
        for (std::int64_t t = start; t + l < start + len; ++t) s += (x[t] - mean) * (x[t + l] - mean);
        a[l] = s / static_cast<double>(len - l) / (energy / static_cast<double>(len));
      }
      double height = 0.0;
      const double local = PeakNear(a, lag, lag * 0.14, &height);
      if (height > 0.0 && std::fabs(local / lag - 1.0) < kSteadyTolerance) {
        ++agree;
        break;
      }
    }
  }
  return windows == 0 || agree >= kSteadyShare * windows;
}

}  // namespace

double SnapBpm(double bpm, double spanSeconds) {
  const double whole = std::round(bpm);
  if (whole <= 0.0) return bpm;
  const double shift = spanSeconds * std::fabs(1.0 - bpm / whole);
  return shift < kSnapSeconds ? whole : bpm;
}

TempoResult EstimateTempo(const OnsetEnvelope& env, const TempoOptions& options,
                          std::vector<OctaveCandidate>* trace) {
  TempoResult r;
  const double seconds = static_cast<double>(env.inputFrames()) / env.sampleRate();
  const double fps = env.framesPerSecond();
  if (seconds < kMinSeconds || env.size() < 8) {
    r.error = "too short";
    return r;
  }
  r.ok = true;

  // The music: from the first frame above silence to the last.
  std::int64_t first = -1, last = -1;
  for (std::int64_t t = 0; t < env.size(); ++t) {
    if (env.power(t) > kSilencePower) {
      if (first < 0) first = t;
      last = t;
    }
  }
  if (first < 0 || (last - first) < static_cast<std::int64_t>(4.0 * fps)) {
    return r;  // silence: no steady beat
  }
  ++last;

  const Bands bands = Onsets(env, first, last);
  const std::vector<double>& x = bands.sum;
  const std::int64_t maxLag = static_cast<std::int64_t>(x.size());
  RealFft fft(CorrelationSize(x.size()));
  const std::vector<double> a = Autocorrelation(x, maxLag, fft);

  // Candidates: the autocorrelation's peaks among the tempos searched,
  // strongest first, and their relatives at 2, 1/2, 3/2, 2/3, 3 and 1/3.
  std::vector<Candidate> peaks;
  const double lagLo = 60.0 * fps / kSearchMaxBpm;
  const double lagHi = std::min(60.0 * fps / kSearchMinBpm, static_cast<double>(a.size()) - 2.0);
  for (std::int64_t l = static_cast<std::int64_t>(std::ceil(lagLo)); l <= static_cast<std::int64_t>(lagHi); ++l) {
    if (l < 1 || a[l] <= a[l - 1] || a[l] < a[l + 1] || a[l] <= 0.0) continue;
    Candidate c;
    c.period = PeakNear(a, static_cast<double>(l), 1.0, &c.strength);
    peaks.push_back(c);
  }
  if (peaks.empty()) return r;
  std::sort(peaks.begin(), peaks.end(),
            [](const Candidate& p, const Candidate& q) { return p.strength > q.strength; });
  if (peaks.size() > 4) peaks.resize(4);

  const bool ranged = options.maxBpm > options.minBpm && options.minBpm > 0.0;
  const double lowest = ranged ? std::min(kMinBpm, options.minBpm) : kMinBpm;
  const double highest = ranged ? std::max(kMaxBpm, options.maxBpm) : kMaxBpm;
  std::vector<Candidate> candidates;
  const double ratios[] = {1.0, 2.0, 0.5, 1.5, 2.0 / 3.0, 3.0, 1.0 / 3.0};
  for (const Candidate& p : peaks) {
    for (double ratio : ratios) {
      Candidate c;
      c.period = p.period * ratio;
      c.bpm = 60.0 * fps / c.period;
      if (c.bpm < lowest || c.bpm > highest) continue;
      // Settle on the autocorrelation's own peak near the related period,
      // then on its period to a fraction of a frame: the grid a candidate's
      // features read spans the whole track, and a peak's period alone is
      // a few tenths of a percent out, enough to drift a 4-minute grid by
      // half a beat. Its backbeat and off-beat measures then smeared over
      // the beat, each by how the hop happened to fall, and a few ms of
      // encoder delay tipped octave choices. Candidates that settle on one
      // period are one candidate.
      c.period = PeakNear(a, c.period, std::max(1.0, c.period * 0.02), &c.strength);
      c.period = RefinePeriod(a, c.period, false);
      c.bpm = 60.0 * fps / c.period;
      bool seen = false;
      for (const Candidate& d : candidates)
        if (std::fabs(d.period / c.period - 1.0) < 0.02) seen = true;
      if (!seen) candidates.push_back(c);
    }
  }
  if (candidates.empty()) return r;
  Periodicity acf;
  acf.sum = a;
  // Two bars at the slowest tempo are as far as the features look.
  const std::int64_t shortLag = std::min<std::int64_t>(maxLag, static_cast<std::int64_t>(2.0 * 60.0 * fps / kMinBpm) + 4);
  std::vector<double> drums(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) drums[t] = bands.band[0][t] + bands.band[1][t] + bands.band[2][t];
  acf.drums = Autocorrelation(drums, shortLag, fft);
  acf.low = Autocorrelation(bands.band[0], shortLag, fft);
  acf.high = Autocorrelation(bands.band[kBands - 1], shortLag, fft);
  // The meter looks as far as six beats at the slowest tempo weighed.
  std::vector<double> harmony(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) harmony[t] = env.harmony(first + static_cast<std::int64_t>(t));
  acf.harmony = Autocorrelation(
      harmony, std::min<std::int64_t>(maxLag, static_cast<std::int64_t>(6.0 * 60.0 * fps / lowest) + 4), fft);
  for (Candidate& c : candidates) Score(bands, acf, &c);
  if (trace)
    for (const Candidate& c : candidates)
      trace->push_back({c.bpm, std::vector<double>(c.features, c.features + kFeatures), c.meter, c.swing, c.thirds,
                        c.compound});
  std::sort(candidates.begin(), candidates.end(),
            [](const Candidate& p, const Candidate& q) { return p.score > q.score; });

  // The beat level: the onsets' choice, or its relative at 3/2 or 2/3
  // where the meter tips it.
  const Candidate& byMeter = ByMeter(candidates, candidates.front());
  const Candidate& picked = BySwing(candidates, byMeter);
  Candidate chosen = picked;
  // A user-set range: the same beat at another octave inside it replaces
  // one outside it when the evidence (the score without the tempo prior)
  // hardly tells them apart. Only an octave: a range never turns a beat
  // into a tempo no fold mends.
  if (ranged && (chosen.bpm < options.minBpm || chosen.bpm > options.maxBpm)) {
    const double evidence = chosen.evidence;
    double best = -1e300;
    for (const Candidate& c : candidates) {
      if (c.bpm < options.minBpm || c.bpm > options.maxBpm || !SameBeat(c.bpm, chosen.bpm)) continue;
      if (c.evidence < evidence - kAmbiguity || c.evidence <= best) continue;
      best = c.evidence;
      chosen = c;
    }
  }
  // The logit's own probability that the chosen candidate is the beat,
  // with the meter weighed in where it decided.
  const double onsetsChoice = candidates.front().bpm;
  auto weighed = [&](const Candidate& c) {
    return MeterRelated(c.bpm, onsetsChoice) ? WithMeter(c) : c.score;
  };
  // A swung beat taken over its 3/2 reading takes that reading's weight,
  // and the reading drops out of the sum.
  const bool swung = &picked != &byMeter;
  auto weight = [&](const Candidate& c) { return swung && c.period == picked.period ? weighed(byMeter) : weighed(c); };
  double total = 0.0;
  for (const Candidate& c : candidates)
    if (!swung || &c != &byMeter) total += std::exp(weight(c) - weight(chosen));
  const double chance = 1.0 / total;

  // The beat's presence from the strongest periodicity found, whichever
  // candidate won the octave.
  if (peaks.front().strength < kMinBeatStrength) return r;

  double period = RefinePeriod(a, chosen.period, true);
  Grid grid = BestGrid(x, period, 0.25);
  double phase = grid.phase;
  FitBeats(x, &phase, &period);
  const double bass = HalfOverBeat(bands.band[0], phase, period, 0.05);
  if (bass > kBassOnHalfBeat ||
      (bass > kBassOnHalfBeatAlike && std::fabs(HalfOverBeat(x, phase, period, 0.05)) < kHalvesAlike)) {
    phase += period / 2.0;
    FitBeats(x, &phase, &period);
  }

  const double bpmExact = 60.0 * fps / period;
  const double spanSeconds = static_cast<double>(last - first) / fps;
  double bpm = SnapBpm(bpmExact, spanSeconds);
  if (bpm != bpmExact) {
    // Keep the grid where it was at the middle of the beats.
    const double k = std::round((0.5 * static_cast<double>(x.size()) - phase) / period);
    const double pinned = phase + k * period;
    period = 60.0 * fps / bpm;
    phase = pinned - k * period;
  }
  bpm = std::round(bpm * 100.0) / 100.0;

  // The first beat: the grid's earliest beat that carries an onset at
  // least a third as strong as a typical beat's (a quiet intro's pad does
  // not count), then its time from the grid's phase.
  const double firstBeat = FirstBeat(x, phase, period);
  const double t0 = env.OnsetTime(static_cast<double>(first) + firstBeat);
  r.hasBeat = true;
  r.bpm = bpm;
  r.beatPeriodMs = 60000.0 / bpm;
  r.firstBeatMs = std::max(0.0, t0) * 1000.0;
  r.steady = Steady(x, period, fps);
  // Confidence: that chance, less for a weak or unsteady beat.
  const double strength = std::clamp((peaks.front().strength - kMinBeatStrength) / 0.3, 0.0, 1.0);
  r.confidence = std::round(100.0 * chance * (0.5 + 0.5 * strength) * (r.steady ? 1.0 : 0.7)) / 100.0;
  return r;
}

}  // namespace analysis
