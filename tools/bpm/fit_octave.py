#!/usr/bin/python3
"""Fits the tempo analyser's octave weights (kWeights in
analysis/tempo_estimate.cpp) in two steps:

1. a conditional logit that picks, among each track's octave candidates,
   one within 4 % of the true tempo (the meter's term added where the
   decision weighs it: between the true beat and its relatives at 3/2 and
   2/3);
2. from there, a coordinate search on the whole decision as the analyser
   takes it (the score, the meter, the swing and 12/8 rules), for the most
   tracks right less COST times the tracks whose answer no fold mends.

    fit_octave.py [--l2 X] [--cost C] [--unstable-cost U] [--no-logit]
                  [--search-weight SET=W ...] [--test TRUTH:FEATURES ...]
                  TRUTH:FEATURES[+FEATURES...][:WEIGHT] ...

TRUTH is a corpus's truth.tsv (file, true BPM, ...; a fifth column, where
given, is the split, and TRUTH@SPLIT keeps that split's tracks only),
FEATURES what octave_features printed for its files, WEIGHT the set's
weight (1 when not given): in the logit each of its tracks counts that
many times, in the search its share of tracks right does, so there a small
set weighs as much as a large one.
FEATURES+FEATURES... adds the same tracks in other versions (the WAV
delayed by a few ms, an MP3, an Ogg: octave_features run on those, matched
to the first file's tracks by name less extension): the search then counts
each track's right and breaking answers over its versions and takes off U
times the tracks whose versions do not all give one answer; the logit and
the report take the first version. --no-logit starts the search from the
source's weights instead of the logit's.
--search-weight sets a set's weight in the second step alone. Prints the
weights, each set's tracks right, at another octave and breaking before
(the weights in the source) and after, the --test sets' too, which are
never fitted.

Needs NumPy and SciPy: Debian's python3-numpy and python3-scipy, for the
system's /usr/bin/python3 (scripts/setup.sh bench installs them).
"""
import argparse
import collections
import os
import re

import numpy as np
from scipy.optimize import minimize

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "analysis", "tempo_estimate.cpp")


def constants():
    """The decision's weights and thresholds, read from the source."""
    text = open(SOURCE).read()
    m = re.search(r"kWeights\[kFeatures\] = \{([^}]*)\}", text)
    weights = np.array([float(v) for v in m.group(1).split(",")])
    names = ("kMeterWeight", "kSwingEvidence", "kMissingBeats", "kSwingWithAllBeats", "kCompoundEvidence",
             "kAllBeats", "kLighterBeats")
    values = {n: float(re.search(r"constexpr double %s = (-?[0-9.]+);" % n, text).group(1)) for n in names}
    return weights, values


def meter_related(a, b):
    r = a / b
    return abs(r - 1.0) < 0.02 or abs(r / 1.5 - 1.0) < 0.04 or abs(r * 1.5 - 1.0) < 0.04


class Track:
    def __init__(self, truth, rows):
        self.truth = truth
        self.bpm = np.array([r[0] for r in rows])
        self.x = np.array([r[1] for r in rows])
        self.measures = np.array([r[2] for r in rows])  # meter, swing, thirds, compound
        self.right = np.abs(self.bpm - truth) <= 0.04 * truth
        self.related = np.array([meter_related(b, truth) for b in self.bpm])


def load(arg):
    fields = arg.split(":")
    truth_path, features_paths = fields[0], fields[1].split("+")
    weight = float(fields[2]) if len(fields) > 2 else 1.0
    split = None
    if "@" in truth_path:
        truth_path, split = truth_path.split("@")
    truth = {}
    for line in open(truth_path):
        f = line.rstrip("\n").split("\t")
        if split is None or (len(f) > 4 and f[4] == split):
            truth[f[0]] = float(f[1])
    stems = {os.path.splitext(n)[0]: n for n in truth}
    versions = []
    for path in features_paths:
        rows = collections.OrderedDict()
        for line in open(path):
            f = line.rstrip("\n").split("\t")
            n = stems.get(os.path.splitext(os.path.basename(f[0]))[0])
            if n is not None:
                v = [float(x) for x in f[1:]]
                rows.setdefault(n, []).append((v[0], v[1:-4], v[-4:]))
        versions.append(rows)
    tracks = []
    for n, r in versions[0].items():
        t = Track(truth[n], r)
        t.versions = [t] + [Track(truth[n], v[n]) for v in versions[1:] if n in v]
        tracks.append(t)
    name = os.path.splitext(os.path.basename(features_paths[0]))[0]
    return name, weight, tracks


def decide(w, t, c):
    """The analyser's answer for track t under weights w: EstimateTempo's
    ByMeter and BySwing on the candidates' scores."""
    score = t.x @ w
    meter_score = score + c["kMeterWeight"] * t.measures[:, 0]
    order = np.argsort(-score, kind="stable")
    top = best = order[0]
    for i in order:
        if meter_related(t.bpm[i], t.bpm[top]) and meter_score[i] > meter_score[best]:
            best = i
    _, swing, thirds, compound = t.measures.T
    if thirds[best] < c["kLighterBeats"]:
        missing = thirds[best] < c["kMissingBeats"]
        for i in order:
            if abs(t.bpm[i] / t.bpm[best] - 2.0 / 3.0) >= 0.02 or thirds[i] <= thirds[best]:
                continue
            if missing and swing[i] > c["kSwingEvidence"]:
                return t.bpm[i]
            all_beats = thirds[i] > c["kAllBeats"]
            two_of_three = missing or compound[i] > 0.0
            if all_beats and two_of_three and (
                    swing[i] > c["kSwingWithAllBeats"] or compound[i] > c["kCompoundEvidence"]):
                return t.bpm[i]
    return t.bpm[best]


def kind(truth, answer):
    r = answer / truth
    if abs(r - 1.0) <= 0.04:
        return "right"
    if any(abs(r - f) <= 0.04 * f for f in (2.0, 0.5, 4.0, 0.25)):
        return "octave"
    return "breaking"


def tally(w, tracks, c):
    return collections.Counter(kind(t.truth, decide(w, t, c)) for t in tracks)


def fit_logit(sets, l2, start, c):
    data = []
    for _, weight, tracks in sets:
        for t in tracks:
            if t.right.any():
                data.append((t.x, t.right, weight, c["kMeterWeight"] * t.measures[:, 0] * t.related))
    total = sum(d[2] for d in data)

    def loss(w):
        value, grad = 0.0, np.zeros_like(w)
        for x, right, weight, offset in data:
            s = x @ w + offset
            e = np.exp(s - s.max())
            z, zr = e.sum(), e[right].sum()
            value -= weight * (np.log(zr) - np.log(z))
            grad -= weight * ((e[right] / zr) @ x[right] - (e / z) @ x)
        return value / total + l2 * (w @ w), grad / total + 2.0 * l2 * w

    return minimize(loss, start, jac=True, method="L-BFGS-B").x


def over_versions(w, tracks, c):
    """Right and breaking answers counted over each track's versions
    (each version a share of its track), and the tracks whose versions
    disagree (by more than 4 %)."""
    n = collections.Counter()
    for t in tracks:
        answers = [decide(w, v, c) for v in t.versions]
        for a in answers:
            n[kind(t.truth, a)] += 1.0 / len(answers)
        n["unstable"] += max(answers) > 1.04 * min(answers)
    return n


def search(sets, w, cost, c, unstable_cost=0.0):
    def objective(v):
        return sum(weight * (n["right"] - cost * n["breaking"] - unstable_cost * n["unstable"]) / max(1, len(tracks))
                   for _, weight, tracks in sets for n in [over_versions(v, tracks, c)])

    best = objective(w)
    for step in (0.4, 0.2, 0.1, 0.05):
        improved = True
        while improved:
            improved = False
            for d in range(len(w)):
                for sign in (1.0, -1.0):
                    v = w.copy()
                    v[d] += sign * step * max(0.5, abs(w[d]))
                    o = objective(v)
                    if o > best + 1e-9:
                        best, w, improved = o, v, True
    return w


def report(label, w, sets, c):
    for name, _, tracks in sets:
        n = tally(w, tracks, c)
        unstable = over_versions(w, tracks, c)["unstable"]
        print("  %-6s %-28s %4d tracks  right %5.1f %%  another octave %3d  breaking %3d  versions disagree %3d" % (
            label, name, len(tracks), 100.0 * n["right"] / max(1, len(tracks)), n["octave"], n["breaking"], unstable))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--l2", type=float, default=1e-4)
    ap.add_argument("--cost", type=float, default=6.0)
    ap.add_argument("--unstable-cost", type=float, default=0.0)
    ap.add_argument("--no-logit", action="store_true")
    ap.add_argument("--search-weight", action="append", default=[])
    ap.add_argument("--test", action="append", default=[])
    ap.add_argument("sets", nargs="+")
    args = ap.parse_args()
    current, c = constants()
    sets = [load(s) for s in args.sets]
    tests = [load(s) for s in args.test]
    w = current.copy() if args.no_logit else fit_logit(sets, args.l2, current, c)
    overrides = dict(s.split("=") for s in args.search_weight)
    searched = [(n, float(overrides.get(n, weight)), tracks) for n, weight, tracks in sets]
    w = search(searched, w, args.cost, c, args.unstable_cost)
    print("kWeights = {" + ", ".join("%.3f" % x for x in w) + "}")
    report("before", current, sets + tests, c)
    report("after", w, sets + tests, c)


if __name__ == "__main__":
    main()
