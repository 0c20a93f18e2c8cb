#!/usr/bin/env python3
"""Scores the tempo benchmark: reads the truth file and what run_bench.py
collected, prints one row per detector, then Accuracy1 per genre.

    score.py TRUTH.tsv RESULTS.tsv [--corpus DIR] [--misses DETECTOR]
             [--split NAME] [--title TEXT] [--beats DIR --raw DIR]
    score.py --self-test

Accuracy1: the estimate within 4 % of the true tempo. Accuracy2: within 4 %
of the true tempo times 1, 2, 1/2, 3 or 1/3 (the octave and triple errors a
DJ can fold away by hand). Sync-usable: within 0.1 BPM of the true tempo
times 1, 2 or 1/2 (what a tempo fold mends). Sync-breaking: an answer not
within 4 % of the true tempo times 1, 2 or 1/2 (x3/2, x2/3, x3 ...): no fold
mends it, and a synced deck drifts off at once. A file a detector failed on (non-zero exit, or no
tempo in its output) is wrong in every column, and its error is infinite.
Speed: the corpus's seconds of audio over the detector's CPU seconds, per run;
the median over runs is printed, and "ours x" is our speed over the peer's,
taken run by run (the same files at the same moment) and then the median.
--split keeps the truth's tracks of that split (its fifth column) only.

Beat grid (--beats: the truth's beat times, DIR/FILE.txt; --raw: what
run_bench.py --raw kept): at the track's middle beat, the detector's beat
nearest it against the truth beat nearest that: within 15 ms, within 35 ms,
or half a truth beat away (within 35 ms), locked on the off-beat; and the
beat F-measure, each truth beat matched by at most one beat within 70 ms.
Ours' beats are its grid, the first beat on at its period to the end.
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
SYNC_FACTORS = (1.0, 2.0, 0.5)
PHASE_NEAR = 0.015
PHASE_OK = 0.035
F_WINDOW = 0.070
BEATS_ONLY = ("aubio beat",)


def accurate1(est, truth):
    return est is not None and abs(est - truth) <= TOLERANCE * truth + EPS


def accurate2(est, truth):
    return est is not None and any(abs(est - f * truth) <= TOLERANCE * f * truth + EPS for f in FACTORS)


def exact(est, truth):
    return est is not None and abs(est - truth) <= EXACT + EPS


def sync_usable(est, truth):
    return est is not None and any(abs(est - f * truth) <= EXACT + EPS for f in SYNC_FACTORS)


def sync_breaking(est, truth):
    return est is not None and not any(abs(est - f * truth) <= TOLERANCE * f * truth + EPS
                                       for f in SYNC_FACTORS)


def error(est, truth):
    return math.inf if est is None else abs(est - truth)


def read_truth(path, split=None):
    """{file: (bpm, kind, constant)}; with `split`, that split's tracks only."""
    truth = {}
    with open(path) as f:
        for line in f:
            if line.strip():
                cols = line.rstrip("\n").split("\t")
                if split is not None and (len(cols) < 5 or cols[4] != split):
                    continue
                truth[cols[0]] = (float(cols[1]), cols[2], cols[3] == "1")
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
        "usable": share(sync_usable, names),
        "breaking": sum(sync_breaking(answers.get(n), truth[n][0]) for n in names),
        "median": statistics.median(error(answers.get(n), truth[n][0]) for n in names),
    }


def print_table(truth, results, durations):
    results = {d: r for d, r in results.items() if d not in BEATS_ONLY}
    runs = sorted(next(iter(results.values())))
    total_audio = sum(durations[n] for n in truth)
    speed = {det: [total_audio / max(1e-9, sum(c for n, (_, c) in by_run[r].items() if n in truth))
                   for r in runs]
             for det, by_run in results.items()}
    ours = "ours" if "ours" in results else None
    rows = {det: score(truth, {n: a for n, (a, _) in by_run[runs[0]].items()}) for det, by_run in results.items()}
    print("%d tracks (%d constant), %.0f s of audio, %d run(s); speed = s of audio per CPU s, median of runs"
          % (len(truth), sum(t[2] for t in truth.values()), total_audio, len(runs)))
    head = "%-18s %6s %6s %6s %8s %8s %7s %6s %9s %9s %9s" % (
        "detector", "failed", "Acc1", "Acc2", "+-0.1", "+-0.1 k", "usable", "break", "median", "speed",
        "ours x")
    print(head)
    print("-" * len(head))
    for det in results:
        r = rows[det]
        ratio = ""
        if ours and det != ours:
            ratio = "%.2f" % statistics.median(o / p for o, p in zip(speed[ours], speed[det]))
        print("%-18s %6d %5.1f%% %5.1f%% %7.1f%% %7.1f%% %6.1f%% %6d %9.3f %9.0f %9s" % (
            det, r["failed"], r["acc1"], r["acc2"], r["exact"], r["exact_const"], r["usable"],
            r["breaking"], r["median"], statistics.median(speed[det]), ratio))
    print("(+-0.1 k: within 0.1 BPM over the constant-tempo tracks; usable: sync-usable, within 0.1 BPM "
          "of x1, x2, x1/2; break: sync-breaking tracks; median: median |error| in BPM; "
          "ours x: our speed over the peer's, run by run)")
    if ours and len(results) > 1:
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
    results = {d: r for d, r in results.items() if d not in BEATS_ONLY}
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


def read_beats(path):
    with open(path) as f:
        return [float(l) for l in f if l.strip()]


def detector_beats(det, text, end):
    """The beats a detector's output gives, in s, or None."""
    lines = [l.strip() for l in text.splitlines() if l.strip()]
    if det.startswith("ours"):
        cols = lines[0].split("\t") if lines else []
        try:
            bpm, first = float(cols[0]), float(cols[2]) / 1000.0
        except (IndexError, ValueError):
            return None
        period = 60.0 / bpm
        return [first + k * period for k in range(int((end - first) / period) + 1)]
    if det == "qm":
        for l in lines:
            if l.startswith("beats:"):
                return [float(v) for v in l.split()[1:]]
        return None
    if det == "aubio beat":
        beats = []
        for l in lines:
            try:
                beats.append(float(l.split()[0]))
            except ValueError:
                pass
        return beats or None
    return None


def nearest(values, t):
    return min(values, key=lambda v: abs(v - t))


def phase_of(beats, truth):
    """'near', 'ok', 'off' or 'other': the grid at the track's middle beat."""
    if not beats or len(truth) < 3:
        return "other"
    mid = truth[len(truth) // 2]
    g = nearest(beats, mid)
    i = min(range(len(truth)), key=lambda k: abs(truth[k] - g))
    period = truth[min(i + 1, len(truth) - 1)] - truth[max(i - 1, 0)]
    period /= (min(i + 1, len(truth) - 1) - max(i - 1, 0))
    e = abs(g - truth[i])
    if e <= PHASE_NEAR + EPS:
        return "near"
    if e <= PHASE_OK + EPS:
        return "ok"
    if abs(e - period / 2.0) <= PHASE_OK + EPS:
        return "off"
    return "other"


def f_measure(beats, truth):
    if not beats or not truth:
        return 0.0
    lo, hi = truth[0] - F_WINDOW, truth[-1] + F_WINDOW
    est = sorted(b for b in beats if lo <= b <= hi)
    if not est:
        return 0.0
    hits, j = 0, 0
    for t in truth:  # both sorted: a greedy match, each beat used once
        while j < len(est) and est[j] < t - F_WINDOW - EPS:
            j += 1
        if j < len(est) and abs(est[j] - t) <= F_WINDOW + EPS:
            hits += 1
            j += 1
    p, r = hits / len(est), hits / len(truth)
    return 0.0 if hits == 0 else 2 * p * r / (p + r)


def print_phase(truth, beats_dir, raw_dir, durations):
    dets = [d for d in ("ours", "ours before", "qm", "aubio beat") if os.path.isdir(os.path.join(raw_dir, d.replace(" ", "-")))]
    names = [n for n in truth if truth[n][2] and os.path.exists(os.path.join(beats_dir, n + ".txt"))]
    print("\nbeat grid at the track's middle, %d steady tracks with beat truth:" % len(names))
    head = "%-18s %9s %9s %9s %10s" % ("detector", "+-15 ms", "+-35 ms", "off-beat", "F (70 ms)")
    print(head)
    print("-" * len(head))
    for d in dets:
        counts = {"near": 0, "ok": 0, "off": 0, "other": 0}
        fs = []
        for n in names:
            tb = read_beats(os.path.join(beats_dir, n + ".txt"))
            path = os.path.join(raw_dir, d.replace(" ", "-"), n + ".txt")
            text = open(path).read() if os.path.exists(path) else ""
            b = detector_beats(d, text, durations[n])
            counts[phase_of(b, tb)] += 1
            fs.append(f_measure(b, tb))
        k = max(1, len(names))
        print("%-18s %8.1f%% %8.1f%% %8.1f%% %10.3f" % (
            d, 100.0 * counts["near"] / k, 100.0 * (counts["near"] + counts["ok"]) / k,
            100.0 * counts["off"] / k, statistics.mean(fs) if fs else 0.0))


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
    sync = [  # (estimate, sync-usable, sync-breaking) for a truth of 100
        (200.05, True, False), (50.1, True, False), (50.2, False, False), (150.0, False, True),
        (66.7, False, True), (300.0, False, True), (None, False, False), (104.0, False, False)]
    for est, usable, breaking in sync:
        if (sync_usable(est, 100.0), sync_breaking(est, 100.0)) != (usable, breaking):
            print("self-test: %r sync scored wrong" % est)
            bad += 1
    truth_beats = [0.5 * k for k in range(21)]          # 120 BPM, mid beat at 5.0 s
    grids = [  # (beats, phase at the middle, F-measure)
        ([0.5 * k + 0.010 for k in range(21)], "near", 1.0),
        ([0.5 * k - 0.030 for k in range(21)], "ok", 1.0),
        ([0.5 * k + 0.25 for k in range(21)], "off", 0.0),
        ([0.25 * k for k in range(41)], "near", 2 * (21 / 41) / (1 + 21 / 41)),   # double tempo
        ([1.0 * k + 0.5 for k in range(10)], "near", 2 * (10 / 21) / (1 + 10 / 21)),  # half, odd beats
        ([0.75 * k + 0.1 for k in range(14)], "other", None),
        (None, "other", 0.0)]
    for beats, phase, f in grids:
        got = (phase_of(beats, truth_beats), f_measure(beats, truth_beats))
        if got[0] != phase or (f is not None and abs(got[1] - f) > 1e-9):
            print("self-test: grid %r scored %r, expected %r" % ((beats or [None])[:2], got, (phase, f)))
            bad += 1
    print("score self-test: %s" % ("passed" if not bad else "%d failure(s)" % bad))
    return 1 if bad else 0


def main():
    if sys.argv[1:] == ["--self-test"]:
        return self_test()
    if len(sys.argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    opt = lambda name: sys.argv[sys.argv.index(name) + 1] if name in sys.argv else None
    truth = read_truth(sys.argv[1], opt("--split"))
    results = read_results(sys.argv[2])
    corpus = opt("--corpus") or os.path.dirname(sys.argv[1])
    durations = {n: seconds_of(os.path.join(corpus, n)) for n in truth}
    if opt("--title"):
        print("\n== %s ==" % opt("--title"))
    print_table(truth, results, durations)
    if opt("--beats") and opt("--raw"):
        print_phase(truth, opt("--beats"), opt("--raw"), durations)
    print_genres(truth, results)
    if "--misses" in sys.argv:
        print_misses(truth, results, sys.argv[sys.argv.index("--misses") + 1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
