#!/usr/bin/env python3
"""Scores the tempo benchmark: reads the truth file and what run_bench.py
collected, prints one row per detector, then Accuracy1 per genre.

    score.py TRUTH.tsv RESULTS.tsv [--corpus DIR] [--misses DETECTOR]
    score.py --self-test

Accuracy1: the estimate within 4 % of the true tempo. Accuracy2: within 4 %
of the true tempo times 1, 2, 1/2, 3 or 1/3 (the octave and triple errors a
DJ can fold away by hand). A file a detector failed on (non-zero exit, or no
tempo in its output) is wrong in every column, and its error is infinite.
Speed: the corpus's seconds of audio over the detector's CPU seconds, per run;
the median over runs is printed, and "ours x" is our speed over the peer's,
taken run by run (the same files at the same moment) and then the median.
"""
import math
import os
import statistics
import sys
import wave

TOLERANCE = 0.04            # Accuracy1/2: relative to the (multiplied) truth
FACTORS = (1.0, 2.0, 0.5, 3.0, 1.0 / 3.0)
EXACT = 0.1                 # "within 0.1 BPM", absolute
# Exactly on a boundary counts as inside; this absorbs the rounding of the
# printed estimates.
EPS = 1e-9


def accurate1(est, truth):
    return est is not None and abs(est - truth) <= TOLERANCE * truth + EPS


def accurate2(est, truth):
    return est is not None and any(abs(est - f * truth) <= TOLERANCE * f * truth + EPS for f in FACTORS)


def exact(est, truth):
    return est is not None and abs(est - truth) <= EXACT + EPS


def error(est, truth):
    return math.inf if est is None else abs(est - truth)


def read_truth(path):
    truth = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                name, bpm, genre, constant = line.rstrip("\n").split("\t")
                truth[name] = (float(bpm), genre, constant == "1")
    return truth


def read_results(path):
    """{detector: {run: {file: (bpm or None, cpu seconds)}}}, in file order."""
    results = {}
    with open(path) as f:
        next(f)
        for line in f:
            det, name, run, status, cpu, bpm, _ = line.rstrip("\n").split("\t", 6)
            est = float(bpm) if bpm and status == "0" else None
            results.setdefault(det, {}).setdefault(int(run), {})[name] = (est, float(cpu))
    return results


def seconds_of(path):
    with wave.open(path) as w:
        return w.getnframes() / float(w.getframerate())


def score(truth, answers):
    """The accuracy columns for one detector's {file: bpm or None}."""
    names = list(truth)
    const = [n for n in names if truth[n][2]]
    share = lambda test, subset: 100.0 * sum(test(answers.get(n), truth[n][0]) for n in subset) / max(1, len(subset))
    return {
        "failed": sum(answers.get(n) is None for n in names),
        "acc1": share(accurate1, names),
        "acc2": share(accurate2, names),
        "exact": share(exact, names),
        "exact_const": share(exact, const),
        "median": statistics.median(error(answers.get(n), truth[n][0]) for n in names),
    }


def print_table(truth, results, durations):
    runs = sorted(next(iter(results.values())))
    total_audio = sum(durations[n] for n in truth)
    speed = {det: [total_audio / max(1e-9, sum(c for _, c in by_run[r].values())) for r in runs]
             for det, by_run in results.items()}
    ours = "ours" if "ours" in results else None
    rows = {det: score(truth, {n: a for n, (a, _) in by_run[runs[0]].items()}) for det, by_run in results.items()}
    print("%d tracks (%d constant), %.0f s of audio, %d run(s); speed = s of audio per CPU s, median of runs"
          % (len(truth), sum(t[2] for t in truth.values()), total_audio, len(runs)))
    head = "%-18s %6s %6s %6s %8s %8s %9s %9s %9s" % (
        "detector", "failed", "Acc1", "Acc2", "+-0.1", "+-0.1 k", "median", "speed", "ours x")
    print(head)
    print("-" * len(head))
    for det in results:
        r = rows[det]
        ratio = ""
        if ours and det != ours:
            ratio = "%.2f" % statistics.median(o / p for o, p in zip(speed[ours], speed[det]))
        print("%-18s %6d %5.1f%% %5.1f%% %7.1f%% %7.1f%% %9.3f %9.0f %9s" % (
            det, r["failed"], r["acc1"], r["acc2"], r["exact"], r["exact_const"], r["median"],
            statistics.median(speed[det]), ratio))
    print("(+-0.1 k: within 0.1 BPM over the constant-tempo tracks; median: median |error| in BPM; "
          "ours x: our speed over the peer's, run by run)")
    if ours:
        best = max((rows[d]["acc1"], d) for d in results if d != ours)
        print("ours: Accuracy1 %+.1f points over the best peer (%s); %.1f%% of constant tracks within 0.1 BPM; "
              "%.0f s of audio per CPU s on one core, WAV in" % (
                  rows[ours]["acc1"] - best[0], best[1], rows[ours]["exact_const"], statistics.median(speed[ours])))
    for det, by_run in results.items():
        answers = [tuple(a for a, _ in sorted(by_run[r].items())) for r in runs]
        if any(a != answers[0] for a in answers):
            print("note: %s answered differently between runs; the first run is scored" % det)
    return rows


def print_genres(truth, results):
    runs = sorted(next(iter(results.values())))
    genres = sorted({t[1] for t in truth.values()})
    dets = list(results)
    print("\nAccuracy1 by genre (tracks):")
    print("%-22s" % "genre" + "".join("%10s" % d[:9] for d in dets))
    for g in genres:
        names = [n for n in truth if truth[n][1] == g]
        cells = []
        for d in dets:
            answers = results[d][runs[0]]
            hits = sum(accurate1(answers.get(n, (None, 0))[0], truth[n][0]) for n in names)
            cells.append("%6d/%-3d" % (hits, len(names)))
        print("%-22s" % g + "".join(cells))


def print_misses(truth, results, det):
    """The tracks `det` got wrong by Accuracy1, or off by more than 0.1 BPM
    on a constant tempo: what it answered beside the truth."""
    runs = sorted(results[det])
    answers = results[det][runs[0]]
    print("\n%s: the tracks it missed (truth, answer, answer / truth)" % det)
    for name, (bpm, _, constant) in truth.items():
        est = answers.get(name, (None, 0))[0]
        if not accurate1(est, bpm) or (constant and not exact(est, bpm)):
            print("  %-36s %9.3f %9s %7s" % (name, bpm, "-" if est is None else "%.3f" % est,
                                           "" if est is None else "%.3f" % (est / bpm)))


def self_test():
    """The scoring arithmetic on a small table, boundaries included."""
    truth = {"a": (100.0, "t", True), "b": (100.0, "t", True), "c": (100.0, "t", True),
             "d": (120.0, "t", True), "e": (120.0, "t", False), "f": (90.0, "t", True)}
    cases = [  # (estimate, Accuracy1, Accuracy2, within 0.1)
        (104.0, True, True, False),      # exactly 4 % high
        (104.01, False, False, False),   # just past it
        (96.0, True, True, False),       # exactly 4 % low
        (200.0, False, True, False),     # double
        (208.0, False, True, False),     # double, at its own 4 %
        (50.0, False, True, False),      # half
        (300.0, False, True, False),     # triple
        (100.0 / 3, False, True, False),  # a third
        (150.0, False, False, False),    # 3/2 is not folded
        (66.667, False, False, False),   # nor 2/3
        (100.1, True, True, True),       # the 0.1 BPM boundary
        (100.11, True, True, False),
        (None, False, False, False),     # a failure is wrong everywhere
    ]
    bad = 0
    for est, a1, a2, ex in cases:
        got = (accurate1(est, 100.0), accurate2(est, 100.0), exact(est, 100.0))
        if got != (a1, a2, ex):
            print("self-test: %r scored %r, expected %r" % (est, got, (a1, a2, ex)))
            bad += 1
    answers = {"a": 100.05, "b": 200.0, "c": None, "d": 125.0, "e": 120.0, "f": 89.0}
    r = score(truth, answers)
    want = {"failed": 1, "acc1": 100.0 * 3 / 6, "acc2": 100.0 * 4 / 6, "exact": 100.0 * 2 / 6,
            "exact_const": 100.0 * 1 / 5, "median": 3.0}   # errors .05 0 1 5 100 inf
    for k, v in want.items():
        if abs(r[k] - v) > 1e-9:
            print("self-test: %s = %r, expected %r" % (k, r[k], v))
            bad += 1
    print("score self-test: %s" % ("passed" if not bad else "%d failure(s)" % bad))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    truth = read_truth(sys.argv[1])
    results = read_results(sys.argv[2])
    corpus = sys.argv[sys.argv.index("--corpus") + 1] if "--corpus" in sys.argv else os.path.dirname(sys.argv[1])
    durations = {n: seconds_of(os.path.join(corpus, n)) for n in truth}
    print_table(truth, results, durations)
    print_genres(truth, results)
    if "--misses" in sys.argv:
        print_misses(truth, results, sys.argv[sys.argv.index("--misses") + 1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
