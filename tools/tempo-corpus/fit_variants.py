#!/usr/bin/env python3
"""The foreign corpus's fit half again at other tempos: every MMA style
piece of the fit half rendered at 0.8, 0.9, 1.12 and 1.25 times its tempo
(those felt between 60 and 200 BPM), by fluidsynth and by TiMidity++, with
its beat truth. More tracks to tune on without touching a held-out one: a
piece stays on its side of the split whatever its tempo.

    fit_variants.py OUTDIR [--jobs N] [--seconds S]

Writes OUTDIR/truth.tsv (file, true BPM, kind, 1, "fit-variant") and
OUTDIR/beats/FILE.txt, as foreign_corpus.py does, each synthesizer's
latency measured on a click track the same way.
"""
import argparse
import concurrent.futures
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_corpus as fc  # noqa: E402

FACTORS = (0.8, 0.9, 1.12, 1.25)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=40.0)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "beats"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="fit-variants-")
    try:
        lat = fc.midi_latencies(work)
        jobs = []  # (file, synth, source, beats, bpm, kind)
        for f in FACTORS:
            for p in fc.mma_pieces(args.seconds, factor=f):
                if fc.split_of(p["key"]) != "fit" or not 60 <= p["tempo"] <= 200:
                    continue
                mid = fc.make_mma_midi(p, work)
                truth = fc.midi_truth_of(mid, p["felt"], 20.0, True)
                if truth is None:
                    continue
                times, bpm, _ = truth
                for synth, tag in (("fluidsynth", "fs"), ("timidity", "tm")):
                    jobs.append(("%s.%s.wav" % (p["name"], tag), synth, mid, times, bpm, p["kind"]))
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            list(pool.map(lambda j: fc.write_track(out, work, *j[:4], lat[j[1]]), jobs))
        with open(os.path.join(out, "truth.tsv"), "w") as f:
            for name, _, _, _, bpm, kind in jobs:
                f.write("%s\t%.4f\t%s\t1\tfit-variant\n" % (name, bpm, kind))
        print("fit variants: %d tracks in %s" % (len(jobs), out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
