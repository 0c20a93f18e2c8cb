#!/usr/bin/env python3
"""One answer whatever the encoding: each track of a corpus as its WAV, as
an MP3 at 128 kbit/s (lame -b 128) and as an Ogg Vorbis at quality 3
(oggenc -q 3), analysed by veloriant-bpm; the share of tracks whose three
answers agree (within 0.1 BPM), and the tracks whose answers differ by more
than 4 % (another octave or meter), per split; the tracks themselves are
listed for the splits one may tune on, not for the held-out ones. Beside
it, the same share for the WAV and the WAV delayed by 3 and by 7 ms of
silence (what an encoder's delay does, without its coding).

    encodings.py CORPUS OUTDIR BPM [--jobs N]

The encoded files are kept in OUTDIR/encodings for the next run; the
delayed WAVs are made a few dozen at a time, analysed and removed.
"""
import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile


def delay(wav, late3, late7):
    for late, seconds in ((late3, "0.003"), (late7, "0.007")):
        subprocess.run(["sox", wav, late, "pad", seconds], check=True)


def encode(wav, mp3, ogg):
    if not os.path.exists(mp3):
        subprocess.run(["lame", "--quiet", "-b", "128", wav, mp3 + ".part"], check=True)
        os.replace(mp3 + ".part", mp3)
    if not os.path.exists(ogg):
        subprocess.run(["oggenc", "--quiet", "-q", "3", "-o", ogg + ".part", wav], check=True)
        os.replace(ogg + ".part", ogg)


def answers(bpm, paths, jobs):
    """{path: BPM or None} from one veloriant-bpm call."""
    out = subprocess.run([bpm, "-j", str(jobs)] + paths, capture_output=True, text=True).stdout
    got = {}
    for line in out.splitlines():
        cols = line.split("\t")
        try:
            got[cols[-1]] = float(cols[0])
        except (ValueError, IndexError):
            got[cols[-1]] = None
    return got


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("corpus")
    ap.add_argument("out")
    ap.add_argument("bpm")
    ap.add_argument("--jobs", type=int, default=4)
    args = ap.parse_args()
    work = os.path.join(args.out, "encodings", os.path.basename(os.path.normpath(args.corpus)))
    os.makedirs(work, exist_ok=True)
    late = tempfile.mkdtemp(prefix="late-", dir=work)
    try:
        report(args, work, late)
    finally:
        shutil.rmtree(late, ignore_errors=True)


def report(args, work, late):
    tracks = []
    for line in open(os.path.join(args.corpus, "truth.tsv")):
        cols = line.rstrip("\n").split("\t")
        if len(cols) < 2:
            continue
        split = cols[4] if len(cols) > 4 else "all"
        wav = os.path.join(args.corpus, cols[0])
        stem = os.path.join(work, os.path.splitext(cols[0])[0])
        kept = os.path.join(late, os.path.splitext(cols[0])[0])
        tracks.append((split, wav, stem + ".mp3", stem + ".ogg", kept + ".late3.wav", kept + ".late7.wav"))
    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        list(pool.map(lambda t: encode(*t[1:4]), tracks))
        got = answers(args.bpm, [p for t in tracks for p in t[1:4]], args.jobs)
        for i in range(0, len(tracks), 32):
            batch = tracks[i:i + 32]
            list(pool.map(lambda t: delay(t[1], *t[4:]), batch))
            got.update(answers(args.bpm, [p for t in batch for p in t[4:]], args.jobs))
            for t in batch:
                for p in t[4:]:
                    os.remove(p)
    splits = sorted(set(t[0] for t in tracks), key=[t[0] for t in tracks].index)
    def one(a):
        return all(v is None for v in a) or (None not in a and max(a) - min(a) <= 0.1)

    print("one answer across WAV, MP3 128 kbit/s and Ogg q3 (within 0.1 BPM), %s:" % args.corpus)
    for split in splits:
        rows = [t for t in tracks if t[0] == split]
        same = steady = 0
        apart = []
        for _, wav, mp3, ogg, late3, late7 in rows:
            steady += one([got.get(p) for p in (wav, late3, late7)])
            a = [got.get(p) for p in (wav, mp3, ogg)]
            if one(a):
                same += 1
                continue
            if None in a or max(a) > 1.04 * min(a):
                apart.append((os.path.basename(wav), a))
        print("  %-10s %4d tracks  %5.1f %% one answer  %d another octave or meter (or none)"
              "   (WAV delayed 3 and 7 ms: %.1f %% one answer)" % (
                  split, len(rows), 100.0 * same / max(1, len(rows)), len(apart), 100.0 * steady / max(1, len(rows))))
        # Held-out tracks are counted, never listed: nothing is tuned on them.
        for name, a in ([] if split in ("held-out", "fresh", "songs-held-out") else apart):
            print("             %s: %s" % (name, " / ".join("-" if v is None else "%.2f" % v for v in a)))


if __name__ == "__main__":
    sys.exit(main())
