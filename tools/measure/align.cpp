#include "align.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace measure {

namespace {

// A stretch matched is this many track frames long (0.74 s at 44.1 kHz:
// always a beat or more of music); it is first found at a sixteenth of the
// rate, then to the frame and between frames at the full rate.
constexpr int kStretch = 32768;
constexpr int kDecimate = 16;
constexpr int kCoarse = kStretch / kDecimate;
// Alike enough to be the track: a stretch played through the varispeed
// correlates above 0.99 with the track it came from.
constexpr double kCoarseLikeness = 0.6;
constexpr double kFineLikeness = 0.9;
// Quieter than this (RMS of the channels' sum) is left out: hiss or a
// muted stretch places nowhere for sure.
constexpr double kQuietRms = 60;
constexpr double kMinSpeed = 0.45, kMaxSpeed = 2.1;
// A point lies on a run's line when it is within this many frames of it.
constexpr double kOnLineFrames = 2.0;

std::vector<float> Mono(const Wav& w) {
  std::vector<float> m(static_cast<size_t>(w.Frames()));
  for (std::int64_t i = 0; i < w.Frames(); ++i) {
    float s = 0;
    for (int c = 0; c < w.channels; ++c) s += w.At(i, c);
    m[static_cast<size_t>(i)] = s;
  }
  return m;
}

std::vector<float> Decimated(const std::vector<float>& m, int by) {
  std::vector<float> d(m.size() / by);
  for (size_t k = 0; k < d.size(); ++k) {
    float s = 0;
    for (int j = 0; j < by; ++j) s += m[k * by + j];
    d[k] = s / by;
  }
  return d;
}

// Running sums of squares, for the energy of any window in one step.
std::vector<double> Energies(const std::vector<float>& x) {
  std::vector<double> e(x.size() + 1, 0);
  for (size_t i = 0; i < x.size(); ++i) e[i + 1] = e[i] + static_cast<double>(x[i]) * x[i];
  return e;
}

// A recording or a track as one channel at three rates: the full rate, a
// sixteenth (kDecimate) and a sixty-fourth (kSurvey, for looking through a
// whole track).
constexpr int kSurvey = 4;
struct Level {
  std::vector<float> x;
  std::vector<double> energy;
  explicit Level(std::vector<float> v) : x(std::move(v)), energy(Energies(x)) {}
};
struct Signal {
  Level full, coarse, survey;
  explicit Signal(const Wav& w)
      : full(Mono(w)), coarse(Decimated(full.x, kDecimate)), survey(Decimated(coarse.x, kSurvey)) {}
};

// The normalised correlation of `a` with the level from `at` on.
double Likeness(const std::vector<float>& a, double aEnergy, const Level& l, std::int64_t at) {
  const size_t n = a.size();
  const float* p = l.x.data() + at;
  // Four sums side by side: the loop is the measuring's whole cost.
  double d0 = 0, d1 = 0, d2 = 0, d3 = 0;
  size_t j = 0;
  for (; j + 4 <= n; j += 4) {
    d0 += static_cast<double>(a[j]) * p[j];
    d1 += static_cast<double>(a[j + 1]) * p[j + 1];
    d2 += static_cast<double>(a[j + 2]) * p[j + 2];
    d3 += static_cast<double>(a[j + 3]) * p[j + 3];
  }
  for (; j < n; ++j) d0 += static_cast<double>(a[j]) * p[j];
  const double dot = (d0 + d1) + (d2 + d3);
  const double e = l.energy[static_cast<size_t>(at) + n] - l.energy[static_cast<size_t>(at)];
  return e > 0 && aEnergy > 0 ? dot / std::sqrt(aEnergy * e) : 0;
}

double EnergyOf(const std::vector<float>& a) {
  double e = 0;
  for (float v : a) e += static_cast<double>(v) * v;
  return e;
}

// Where a stretch was found: the track frame of its centre of energy (a
// stretch that holds one kick is placed by that kick, whatever the speed
// it was resampled at), that centre's distance from the stretch's start,
// and how alike they are.
struct Place {
  double track = -1;
  double centre = 0;
  double likeness = 0;
};

// `length` samples of a level around `centre` (in the level's samples) as
// the track would hold them if the recording played it at `speed`, read
// between the samples. Empty when it runs off the level.
std::vector<float> Resampled(const std::vector<float>& rec, double centre, double speed, int length) {
  const double step = 1 / speed;
  const double first = centre - (length / 2) * step;
  const double last = first + (length - 1) * step;
  if (first < 0 || last + 1 >= static_cast<double>(rec.size())) return {};
  std::vector<float> out(static_cast<size_t>(length));
  for (int j = 0; j < length; ++j) {
    const double x = first + j * step;
    const size_t i = static_cast<size_t>(x);
    const float f = static_cast<float>(x - static_cast<double>(i));
    out[static_cast<size_t>(j)] = rec[i] + f * (rec[i + 1] - rec[i]);
  }
  return out;
}

// A speed tried, and where its stretch fits best at the coarse rate.
struct Candidate {
  double speed = 0;
  std::int64_t at = -1;  // coarse samples
  double likeness = -2;
};

// The best start between `lo` and `hi` (track frames) for the recording's
// stretch around `played` resampled at `speed`, at the coarse rate. A
// whole track is first surveyed at the lowest rate, its few best places
// then looked at closer.
Candidate Coarse(const Signal& rec, double played, double speed, const Signal& track, std::int64_t lo,
                 std::int64_t hi) {
  Candidate c;
  c.speed = speed;
  std::vector<float> b = Resampled(rec.coarse.x, played / kDecimate, speed, kCoarse);
  if (b.empty()) return c;
  const double bEnergy = EnergyOf(b);
  const std::int64_t last = static_cast<std::int64_t>(track.coarse.x.size()) - kCoarse - 1;
  lo = std::max<std::int64_t>(lo / kDecimate, 0);
  hi = std::min<std::int64_t>(hi / kDecimate, last);
  if (hi < lo) return c;
  auto scan = [&](std::int64_t from, std::int64_t to) {
    for (std::int64_t t = std::max<std::int64_t>(from, lo); t <= std::min(to, hi); ++t) {
      const double r = Likeness(b, bEnergy, track.coarse, t);
      if (r > c.likeness) {
        c.likeness = r;
        c.at = t;
      }
    }
  };
  if (hi - lo <= 64 * kSurvey) {
    scan(lo, hi);
    return c;
  }
  std::vector<float> bs = Decimated(b, kSurvey);
  const double bsEnergy = EnergyOf(bs);
  const std::int64_t surveyLast = static_cast<std::int64_t>(track.survey.x.size()) - static_cast<std::int64_t>(bs.size()) - 1;
  std::vector<std::pair<double, std::int64_t>> best;
  for (std::int64_t t = lo / kSurvey; t <= std::min(hi / kSurvey, surveyLast); ++t)
    best.push_back({Likeness(bs, bsEnergy, track.survey, t), t});
  const size_t keep = std::min<size_t>(8, best.size());
  std::partial_sort(best.begin(), best.begin() + static_cast<std::ptrdiff_t>(keep), best.end(),
                    [](const auto& x, const auto& y) { return x.first > y.first; });
  for (size_t i = 0; i < keep; ++i) scan((best[i].second - 2) * kSurvey, (best[i].second + 2) * kSurvey);
  return c;
}

// The candidate to the frame and between frames: the best frame around
// its coarse place, then a parabola through the likeness there.
Place Fine(const Signal& rec, double played, const Candidate& c, const Signal& track) {
  Place place;
  std::vector<float> b = Resampled(rec.full.x, played, c.speed, kStretch);
  if (b.empty() || c.at < 0) return place;
  const std::int64_t frames = static_cast<std::int64_t>(track.full.x.size());
  const double bEnergy = EnergyOf(b);
  const std::int64_t from = std::max<std::int64_t>(0, c.at * kDecimate - 2 * kDecimate);
  const std::int64_t to = std::min<std::int64_t>(frames - kStretch - 1, c.at * kDecimate + 2 * kDecimate);
  std::vector<double> r;
  for (std::int64_t t = from; t <= to; ++t) r.push_back(Likeness(b, bEnergy, track.full, t));
  if (r.empty()) return place;
  const size_t k = static_cast<size_t>(std::max_element(r.begin(), r.end()) - r.begin());
  double at = static_cast<double>(from + static_cast<std::int64_t>(k));
  if (k > 0 && k + 1 < r.size()) {
    const double d = r[k - 1] - 2 * r[k] + r[k + 1];
    if (d < 0) at += 0.5 * (r[k - 1] - r[k + 1]) / d;
  }
  place.likeness = r[k];
  double moment = 0;
  for (int j = 0; j < kStretch; ++j)
    moment += static_cast<double>(j) * b[static_cast<size_t>(j)] * b[static_cast<size_t>(j)];
  place.centre = bEnergy > 0 ? moment / bEnergy : kStretch / 2;
  if (place.likeness >= kFineLikeness) place.track = at + place.centre;
  return place;
}

struct Fit {
  double slope = 0, intercept = 0, spread = 0;
};

// The least-squares line through the anchors picked.
Fit Line(const std::vector<Anchor>& a, const std::vector<size_t>& picked) {
  Fit f;
  const double n = static_cast<double>(picked.size());
  double mx = 0, my = 0;
  for (size_t i : picked) {
    mx += a[i].played / n;
    my += a[i].track / n;
  }
  double sxx = 0, sxy = 0;
  for (size_t i : picked) {
    sxx += (a[i].played - mx) * (a[i].played - mx);
    sxy += (a[i].played - mx) * (a[i].track - my);
  }
  f.slope = sxx > 0 ? sxy / sxx : 0;
  f.intercept = my - f.slope * mx;
  double e = 0;
  for (size_t i : picked) {
    const double d = a[i].track - (f.intercept + f.slope * a[i].played);
    e += d * d;
  }
  f.spread = std::sqrt(e / n);
  return f;
}

}  // namespace

std::vector<Anchor> PlaceInTrack(const Wav& played, const Wav& track, double stepMs) {
  std::vector<Anchor> anchors;
  if (played.rate <= 0 || track.rate <= 0) return anchors;
  const Signal rec(played), src(track);
  const double step = stepMs * played.rate / 1000.0;
  const std::int64_t whole = static_cast<std::int64_t>(src.full.x.size());
  double speed = 1.0;
  bool placedLast = false;
  double lastPlayed = 0, lastTrack = 0;
  int misses = 0;
  for (double p = kStretch; p + kStretch < static_cast<double>(rec.full.x.size()); p += step) {
    // Near silence places nowhere for sure, and is what a muted run-up plays.
    // (A quiet stretch keeps the last point's prediction: it may be the
    // quiet part of a track still playing.)
    const size_t i0 = static_cast<size_t>(p) - kStretch / 2, i1 = static_cast<size_t>(p) + kStretch / 2;
    const double rms = std::sqrt((rec.full.energy[i1] - rec.full.energy[i0]) / static_cast<double>(i1 - i0));
    if (rms < kQuietRms) continue;
    Place best;
    double bestSpeed = speed;
    // Speeds are tried at the coarse rate; the few that fit best there
    // are placed at the full rate.
    std::vector<Candidate> tried;
    auto consider = [&](double s, std::int64_t lo, std::int64_t hi) {
      if (s < kMinSpeed || s > kMaxSpeed) return;
      Candidate c = Coarse(rec, p, s, src, lo, hi);
      if (c.at >= 0 && c.likeness >= kCoarseLikeness) tried.push_back(c);
    };
    // The best few of a scan of speeds, each looked at again on a grid
    // eight times finer around it.
    auto scan = [&](double from, double to, double grid, std::int64_t lo, std::int64_t hi) {
      std::vector<Candidate> all;
      for (double s = from; s <= to; s += grid) {
        if (s < kMinSpeed || s > kMaxSpeed) continue;
        Candidate c = Coarse(rec, p, s, src, lo, hi);
        if (c.at >= 0) all.push_back(c);
      }
      std::sort(all.begin(), all.end(), [](const Candidate& x, const Candidate& y) { return x.likeness > y.likeness; });
      for (size_t i = 0; i < std::min<size_t>(3, all.size()); ++i)
        for (int k = -8; k <= 8; ++k) consider(all[i].speed + k * grid / 8, lo, hi);
    };
    auto settle = [&]() {
      std::sort(tried.begin(), tried.end(), [](const Candidate& x, const Candidate& y) { return x.likeness > y.likeness; });
      for (size_t i = 0; i < std::min<size_t>(3, tried.size()); ++i) {
        Place at = Fine(rec, p, tried[i], src);
        if (at.track >= 0 && at.likeness > best.likeness) {
          best = at;
          bestSpeed = tried[i].speed;
        }
      }
      tried.clear();
    };
    if (placedLast) {
      // Where the last point and the speed it played at put this one,
      // give or take a jump of the speed by a fifth.
      const double predicted = lastTrack + speed * (p - lastPlayed) - kStretch / 2;
      const std::int64_t slack = static_cast<std::int64_t>(0.2 * speed * (p - lastPlayed)) + 4 * kDecimate;
      const std::int64_t lo = static_cast<std::int64_t>(predicted) - slack;
      const std::int64_t hi = static_cast<std::int64_t>(predicted) + slack;
      consider(speed, lo, hi);
      settle();
      if (best.track < 0) {
        // The speed changed: try the speeds within a fifth of it, the best
        // few then finely enough (0.05 %) for a tone to stay in step over
        // the stretch.
        scan(speed * 0.8, speed * 1.2, speed * 0.004, lo, hi);
        settle();
      }
    }
    if (best.track < 0 && (!placedLast || misses % 4 == 3)) {
      // Nowhere near: look through the whole track, at the last speed and
      // at normal speed.
      consider(speed, 0, whole);
      if (speed != 1.0) consider(1.0, 0, whole);
      settle();
    }
    if (best.track < 0) {
      // A point that straddles a change of speed places nowhere: the last
      // one placed still predicts the next for a while.
      if (++misses > 8) placedLast = false;
      continue;
    }
    misses = 0;
    // The stretch's centre of energy, in the recording.
    double at = p + (best.centre - kStretch / 2) / bestSpeed;
    if (placedLast) {
      // The speed from the last point to this one; placed again at that
      // speed until the two agree (a stretch resampled at a speed far off
      // still finds its loudest part, a little off).
      for (int again = 0; again < 4; ++again) {
        const double s = (best.track - lastTrack) / (at - lastPlayed);
        if (!(s >= kMinSpeed && s <= kMaxSpeed) || std::fabs(s / bestSpeed - 1) < 2e-5) break;
        const double predicted = lastTrack + s * (p - lastPlayed) - kStretch / 2;
        const std::int64_t slack = 8 * kDecimate;
        Place before = best;
        const double speedBefore = bestSpeed;
        best = Place();
        consider(s, static_cast<std::int64_t>(predicted) - slack, static_cast<std::int64_t>(predicted) + slack);
        settle();
        if (best.track < 0) {
          best = before;
          bestSpeed = speedBefore;
          break;
        }
        at = p + (best.centre - kStretch / 2) / bestSpeed;
      }
      const double s = (best.track - lastTrack) / (at - lastPlayed);
      speed = s >= kMinSpeed && s <= kMaxSpeed ? s : bestSpeed;
    } else {
      speed = bestSpeed;
    }
    anchors.push_back({at, best.track, best.likeness});
    placedLast = true;
    lastPlayed = at;
    lastTrack = best.track;
  }
  return anchors;
}

std::vector<SteadyRun> SteadyRuns(const std::vector<Anchor>& a, int rate, int minAnchors) {
  // A point off the line (a stretch placed a little wrong) is passed over
  // when one of the next few lies on it again.
  constexpr size_t kPassOver = 3;
  std::vector<std::vector<size_t>> lines;
  size_t i = 0;
  while (i + 1 < a.size()) {
    const double s = (a[i + 1].track - a[i].track) / (a[i + 1].played - a[i].played);
    if (!(s >= kMinSpeed && s <= kMaxSpeed)) {
      ++i;
      continue;
    }
    std::vector<size_t> picked = {i, i + 1};
    size_t next = i + 2;
    while (next < a.size()) {
      const Fit f = Line(a, picked);
      size_t on = next;
      while (on < a.size() && on < next + kPassOver &&
             std::fabs(a[on].track - (f.intercept + f.slope * a[on].played)) > kOnLineFrames)
        ++on;
      if (on == a.size() || on == next + kPassOver) break;
      picked.push_back(on);
      next = on + 1;
    }
    // Two points make any line: a run of two whose next point missed starts
    // again from its second (the first may straddle a change).
    if (picked.size() == 2 && next < a.size()) {
      ++i;
      continue;
    }
    i = picked.back() + 1;
    // A line's end points may straddle a change (their stretches reach
    // past it) and still lie within the tolerance: a line long enough
    // keeps only its inner points.
    if (static_cast<int>(picked.size()) >= minAnchors + 2) picked = {picked.begin() + 1, picked.end() - 1};
    if (static_cast<int>(picked.size()) >= minAnchors) lines.push_back(picked);
  }
  // Lines next to each other at one speed are one run: the track played on
  // at that speed, and only its place was lost for a moment (a kick track
  // is the same from beat to beat, so a point found anew may sit a few
  // beats off). Their speed is the slope they share, each keeping its own
  // place.
  std::vector<SteadyRun> runs;
  double sxx = 0, sxy = 0, spread2 = 0;
  for (size_t k = 0; k < lines.size(); ++k) {
    const std::vector<size_t>& l = lines[k];
    const Fit f = Line(a, l);
    double mx = 0;
    for (size_t j : l) mx += a[j].played / static_cast<double>(l.size());
    double lxx = 0;
    for (size_t j : l) lxx += (a[j].played - mx) * (a[j].played - mx);
    const bool joins = !runs.empty() && std::fabs(f.slope - runs.back().speed) < 1e-5;
    if (!joins) {
      SteadyRun r;
      r.fromMs = a[l.front()].played * 1000.0 / rate;
      r.trackFromMs = a[l.front()].track * 1000.0 / rate;
      runs.push_back(r);
      sxx = sxy = spread2 = 0;
    }
    SteadyRun& r = runs.back();
    sxx += lxx;
    sxy += f.slope * lxx;
    spread2 += f.spread * f.spread * static_cast<double>(l.size());
    r.anchors += static_cast<int>(l.size());
    r.speed = sxx > 0 ? sxy / sxx : f.slope;
    r.spreadFrames = std::sqrt(spread2 / r.anchors);
    r.toMs = a[l.back()].played * 1000.0 / rate;
  }
  return runs;
}

}  // namespace measure
