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
import math
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_corpus as fc  # noqa: E402

FACTORS = (0.8, 0.9, 1.12, 1.25)


def latencies(work):
    hits = fc.write_click_midi(os.path.join(work, "click.mid"))
    out = {}
    for synth in ("fluidsynth", "timidity"):
        wav = os.path.join(work, "click-%s.wav" % synth)
        fc.render(synth, os.path.join(work, "click.mid"), wav, work)
        out[synth] = fc.latency(wav, hits)
    return out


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
        lat = latencies(work)
        chords = ["C", "Am", "F", "G7", "C", "Dm7", "G7", "C"]
        jobs = []
        for p in fc.mma_pieces(args.seconds):
            if fc.split_of(p["key"]) != "fit":
                continue
            lines = p["song"].splitlines()
            base = float(lines[0].split()[1])
            for f in FACTORS:
                felt = base / p["felt"] * f
                if not 60 <= felt <= 200:
                    continue
                q = dict(p, name="%s-x%03d" % (p["name"], round(f * 100)))
                bars = max(8, int(math.ceil(args.seconds * felt / 60.0 / (p["bar"] / p["felt"]))))
                q["song"] = "Tempo %g\n%s\n" % (felt * p["felt"], lines[1]) + "".join(
                    "%d %s\n" % (i + 1, chords[i % len(chords)]) for i in range(bars))
                mid = fc.make_mma_midi(q, work)
                truth = fc.midi_truth_of(mid, p["felt"], 20.0, True)
                if truth is None:
                    continue
                times, bpm, _ = truth
                for synth, tag in (("fluidsynth", "fs"), ("timidity", "tm")):
                    jobs.append(("%s.%s.wav" % (q["name"], tag), synth, mid, times, bpm, p["kind"]))

        def one(job):
            name, synth, mid, times = job[:4]
            wav = os.path.join(out, name)
            if not os.path.exists(wav):
                fc.render(synth, mid, wav, work)
            with open(os.path.join(out, "beats", name + ".txt"), "w") as f:
                for t in times:
                    f.write("%.4f\n" % (t + lat[synth]))

        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            list(pool.map(one, jobs))
        with open(os.path.join(out, "truth.tsv"), "w") as f:
            for name, _, _, _, bpm, kind in jobs:
                f.write("%s\t%.4f\t%s\t1\tfit-variant\n" % (name, bpm, kind))
        print("fit variants: %d tracks in %s" % (len(jobs), out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
