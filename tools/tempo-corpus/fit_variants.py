#!/usr/bin/env python3
"""The foreign corpus's fit half again at other tempos: every MMA style
piece of the fit half rendered at 0.8, 0.9, 1.12 and 1.25 times its tempo
(those felt between 60 and 200 BPM), by fluidsynth and by TiMidity++, with
its beat truth. More tracks to tune on without touching a held-out one: a
piece stays on its side of the split whatever its tempo.

    fit_variants.py OUTDIR [--jobs N] [--seconds S] [--grooves]

--grooves renders instead each fit style's other grooves (its variations
with strings, extra parts or another pattern; not its intros, endings or
fills) at the style's own tempo: the same side of the split, but patterns
the tempo variants do not hold, to check on what was tuned on those.

Writes OUTDIR/truth.tsv (file, true BPM, kind, 1, "fit-variant" or
"fit-groove") and OUTDIR/beats/FILE.txt, as foreign_corpus.py does, each
synthesizer's latency measured on a click track the same way.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import foreign_corpus as fc  # noqa: E402

FACTORS = (0.8, 0.9, 1.12, 1.25)
# Grooves that are a song's edges, not its body.
EDGES = re.compile(r"(?i)(intro|end|fill|break)")


def other_grooves(piece):
    """The piece again with each of its style's other body grooves."""
    stem = piece["key"].split("/", 1)[1]
    text = open(os.path.join(fc.MMA_STYLES, stem + ".mma"), encoding="latin-1").read()
    names = re.findall(r"(?im)^\s*defgroove\s+(\S+)", text)
    out, seen = [], {g.lower() for g in names[:1]}
    for g in names[1:]:
        if EDGES.search(g) or g.lower() in seen:
            continue
        seen.add(g.lower())
        p = dict(piece)
        p["name"] = "%s-%s" % (piece["name"], re.sub(r"[^a-z0-9-]+", "", g.lower()))
        p["song"] = re.sub(r"(?m)^Groove \S+$", "Groove " + g, piece["song"], count=1)
        out.append(p)
    return out


def pieces(seconds, grooves):
    """The fit half's pieces felt between 60 and 200 BPM: at each factor's
    tempo, or (`grooves`) at their own with each of their other grooves."""
    for f in (1.0,) if grooves else FACTORS:
        for p in fc.mma_pieces(seconds, factor=f):
            if fc.split_of(p["key"]) == "fit" and 60 <= p["tempo"] <= 200:
                yield from other_grooves(p) if grooves else [p]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=40.0)
    ap.add_argument("--grooves", action="store_true")
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    os.makedirs(os.path.join(out, "beats"), exist_ok=True)
    work = tempfile.mkdtemp(prefix="fit-variants-")
    try:
        lat = fc.midi_latencies(work)
        jobs = []  # (file, synth, source, beats, bpm, kind)
        for p in pieces(args.seconds, args.grooves):
            mid = fc.make_mma_midi(p, work)
            truth = fc.midi_truth_of(mid, p["felt"], 20.0, True)
            if truth is None:
                continue
            times, bpm, _, first = truth
            for synth, tag in (("fluidsynth", "fs"), ("timidity", "tm")):
                jobs.append(("%s.%s.wav" % (p["name"], tag), synth, mid, fc.rendered_beats(synth, times, first), bpm,
                             p["kind"]))
        with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
            list(pool.map(lambda j: fc.write_track(out, work, *j[:4], lat[j[1]]), jobs))
        with open(os.path.join(out, "truth.tsv"), "w") as f:
            for name, _, _, _, bpm, kind in jobs:
                f.write("%s\t%.4f\t%s\t1\t%s\n" % (name, bpm, kind, "fit-groove" if args.grooves else "fit-variant"))
        print("fit %s: %d tracks in %s" % ("grooves" if args.grooves else "variants", len(jobs), out))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
