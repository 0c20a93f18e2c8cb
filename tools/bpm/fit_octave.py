#!/usr/bin/env python3
"""Fits the tempo analyser's octave weights (kWeights in
analysis/tempo_estimate.cpp): a conditional logit that picks, among each
track's octave candidates, one within 4 % of the true tempo.

    fit_octave.py [--l2 X] [--iterations N] [--test TRUTH:FEATURES] TRUTH:FEATURES...

TRUTH is a corpus's truth.tsv (file, true BPM, ...), FEATURES what
octave_features printed for its files. Prints the weights, the accuracy on
the tracks fitted and on each --test set held out, and the tracks missed.
"""
import argparse
import math


def load(pair):
    truth_path, features_path = pair.split(":")
    truth = {}
    for line in open(truth_path):
        f = line.rstrip("\n").split("\t")
        truth[f[0]] = float(f[1])
    tracks = {}
    for line in open(features_path):
        f = line.rstrip("\n").split("\t")
        if f[0] in truth:
            tracks.setdefault(f[0], []).append((float(f[1]), [float(x) for x in f[2:]]))
    out = []
    for name, cands in sorted(tracks.items()):
        t = truth[name]
        out.append((name, t, [(b, x, abs(b - t) <= 0.04 * t) for b, x in cands]))
    return out


def fit(tracks, l2, iterations, rate=0.1):
    dims = len(tracks[0][2][0][1])
    w = [0.0] * dims
    w[-1] = -1.0  # the prior's square: start from a broad log-normal
    for _ in range(iterations):
        grad = [0.0] * dims
        for _, _, cands in tracks:
            if not any(ok for _, _, ok in cands):
                continue
            scores = [sum(a * b for a, b in zip(w, x)) for _, x, _ in cands]
            top = max(scores)
            e = [math.exp(s - top) for s in scores]
            z = sum(e)
            zc = sum(ei for ei, (_, _, ok) in zip(e, cands) if ok)
            for ei, (_, x, ok) in zip(e, cands):
                for d in range(dims):
                    grad[d] += (ei / zc if ok else 0.0) * x[d] - ei / z * x[d]
        for d in range(dims):
            w[d] += rate * (grad[d] / len(tracks) - l2 * w[d])
    return w


def accuracy(w, tracks, misses):
    right = 0
    for name, t, cands in tracks:
        best = max(cands, key=lambda c: sum(a * b for a, b in zip(w, c[1])))
        right += best[2]
        if not best[2]:
            misses.append("  %-36s %8.2f answered %8.2f" % (name, t, best[0]))
    return right


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--l2", type=float, default=0.001)
    ap.add_argument("--iterations", type=int, default=8000)
    ap.add_argument("--test", action="append", default=[])
    ap.add_argument("sets", nargs="+")
    args = ap.parse_args()
    train = [t for s in args.sets for t in load(s)]
    w = fit(train, args.l2, args.iterations)
    print("kWeights = {" + ", ".join("%.3f" % x for x in w) + "}")
    misses = []
    print("fitted: %d of %d" % (accuracy(w, train, misses), len(train)))
    for s in args.test:
        tracks = load(s)
        print("held out %s: %d of %d" % (s, accuracy(w, tracks, misses), len(tracks)))
    print("\n".join(misses))


if __name__ == "__main__":
    main()
