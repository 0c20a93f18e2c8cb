#!/usr/bin/env python3
"""Builds the tempo benchmark's foreign corpus: music nobody on this project
wrote, whose tempo and beat grid come from its own source file.

    foreign_corpus.py OUTDIR [--if-missing] [--jobs N] [--seconds S]

--if-missing keeps a corpus made by this version of the builder whose every
track is there.

Sources (Debian packages, installed by scripts/setup.sh bench):
  mma       the groove library of MMA (Musical MIDI Accompaniment): each
            style file's main groove played over a fixed chord cycle, at the
            tempo its author suggests where the file names one, else at one
            drawn (from the style's name) from the span such a style is played in
  mma-ex    the example songs MMA ships as MIDI files beside their sources
  mma-libs  the grooves of MMA's other style libraries (casio, zoom, yamaha,
            kara, pflib, alexis), made the same way: a second held-out set
            ("fresh"), added after the analyser was last tuned and never
            looked at track by track
  hydrogen  Hydrogen's demo songs, rendered by Hydrogen's own engine (h2cli)
  songs     whole composed pieces: the MIDI music of games packaged in
            Debian (simutrans, freedink, planetblupi and a few single
            tunes), and the band recordings Frets on Fire ships with the
            note charts played to them (song and guitar stems mixed; the
            chart's tempo map is the truth). Their own halves, "songs-fit"
            and "songs-held-out": the grooves above are loops, these are
            songs with intros, breaks and endings, as a DJ's library holds.
            The first SONG_SECONDS of each.
The MIDI pieces are rendered twice: by fluidsynth with the FluidR3 General
MIDI soundfont and by TiMidity++ with the TimGM6mb soundfont.

Truth: the beat times are the MIDI ticks of each beat taken through the
file's tempo map (Hydrogen: its 48 ticks a beat at the song's tempo), plus
the synthesizer's latency, measured here on a click track rendered the same
way. The beat is the quarter note, the dotted quarter in 6/8, 9/8 and 12/8.
Two things the ticks alone do not say:
- A beat is heard where the notes on it start. Some files were recorded
  with all their notes a little after the notated beats (planetblupi's lag
  them by a tenth of a beat, none on the beat): there the beats move by
  the notes' median offset from them (see heard_lag).
- TiMidity++ drops the silence before a file's first note (its default),
  so its renders start there: their beats are that much earlier. (The
  click track cannot show it: its first click comes a whole number of
  clicks after the start.)

Split: each piece goes to "fit" or "held-out" by a hash of its source and
name, both renders together, fixed before any tuning: nothing decided here
depends on a detector. A few collections are kept apart for an acceptance
check nobody here runs, and are never read.

Writes OUTDIR/truth.tsv (file, true BPM, kind, constant 1/0, split),
OUTDIR/beats/FILE.txt (the truth's beat times in s, one a line),
OUTDIR/latency.tsv and OUTDIR/made-by.
"""
import argparse
import concurrent.futures
import hashlib
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import wave
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import midi_truth  # noqa: E402

MMA_STYLES = "/usr/share/mma/lib/stdlib"
MMA_LIBRARIES = ("casio", "zoom", "yamaha", "kara", "pflib", "alexis")
MMA_EXAMPLES = "/usr/share/doc/mma/examples"
HYDROGEN_SONGS = "/usr/share/hydrogen/data/demo_songs"
FLUID_SOUNDFONT = "/usr/share/sounds/sf2/FluidR3_GM.sf2"
TIMIDITY_SOUNDFONT = "/usr/share/sounds/sf2/TimGM6mb.sf2"
# Kept for an independent acceptance check: never read for fitting or
# evaluation, so nothing under these names may enter the corpus.
RESERVED = ("freedoom", "openmsx", "lmms")
# Style files that are not music: a bare metronome, silence.
SKIPPED_STYLES = ("metronome", "metronome3", "metronome6", "metronome68", "none",
                  "count", "intro", "ending")
RATE = 44100
# The fastest beat a DJ counts; a notated quarter above it is half a beat.
MAX_BEAT_BPM = 205.0
# Where the composed songs are, and how much of each the corpus keeps.
SONG_MIDI = (
    ("simutrans", "/usr/share/games/simutrans/music"),
    ("freedink", "/usr/share/games/dink/dink/Sound"),
    ("planetblupi", "/usr/share/planetblupi/music"),
    ("kobodeluxe", "/usr/share/kobo-deluxe/sfx"),
    ("pangzero", "/usr/share/perl5/auto/share/dist/Games-PangZero"),
    ("liquidwar", "/usr/share/games/liquidwar/music"),
    ("crimson", "/usr/share/games/crimson/music"),
    ("pinball", "/usr/share/games/pinball/hurd"),
)
SONG_RECORDINGS = "/usr/share/games/fretsonfire/data/songs"
SONG_SECONDS = 240.0


def split_of(key):
    """The piece's half, from a hash of its source and name alone."""
    return "fit" if hashlib.sha256(key.encode()).digest()[0] % 2 == 0 else "held-out"


def draw(key, lo, hi):
    """A whole number in [lo, hi] fixed by the key (not random between runs)."""
    h = int.from_bytes(hashlib.sha256(("tempo " + key).encode()).digest()[:4], "big")
    return lo + h % (hi - lo + 1)


def reserved(path):
    return any(r in path.lower() for r in RESERVED)


# --- MMA styles -----------------------------------------------------------

def style_facts(path):
    """(main groove, MMA beats a bar, notated meter, the author's tempo or None)."""
    text = open(path, encoding="latin-1").read()
    groove = beats = meter = None
    for line in text.splitlines():
        s = line.split("//")[0].strip()
        m = re.match(r"(?i)time\s+(\d+)\b", s)
        if m and groove is None:
            beats = int(m.group(1))
        m = re.match(r"(?i)timesig\s+(\d+)\s+(\d+)", s)
        if m and groove is None:
            meter = (int(m.group(1)), int(m.group(2)))
        m = re.match(r"(?i)defgroove\s+(\S+)", s)
        if m and groove is None:
            groove = m.group(1)
    hint = None
    m = re.search(r"(?i)tempos? (?:of|around) (\d{2,3})\b", text) or \
        re.search(r"(?i)\b(\d{2,3}) to (\d{2,3}) bpm", text)
    if m:
        hint = sum(int(g) for g in m.groups()) / len(m.groups())
    return groove, beats or 4, meter or (beats or 4, 4), hint


def felt_per_mma_beat(beats, meter):
    """MMA beats in one felt beat: 3 where a 6/8-like bar is counted in eighths."""
    num, den = meter
    return 3 if den == 8 and num in (6, 9, 12) and beats == num else 1


def style_tempo(stem, felt_beats, hint):
    """The felt tempo: the author's where it is a tempo a beat can have, else
    drawn from the style's kind of span."""
    if hint:
        felt = hint / felt_beats
        if 60 <= felt <= 200:
            return felt
    if re.search(r"slow|ballad|lullaby|hymn|spiritual|bolero|nite", stem):
        return draw(stem, 62, 92)
    if re.search(r"fast|quick|bebop|bluegrass|jive|charleston|polka|ska|dixie|twist|trance", stem):
        return draw(stem, 135, 190)
    return draw(stem, 88, 150)


def mma_pieces(seconds, folder=MMA_STYLES, key="mma", prefix="mma", split=None, factor=1.0):
    """One piece a style file of `folder`; `split` fixes their half (else
    the hash of the key decides); `factor` times the style's tempo, named
    with it (-x090 for 0.9)."""
    chords = ["C", "Am", "F", "G7", "C", "Dm7", "G7", "C"]
    pieces = []
    for name in sorted(os.listdir(folder)):
        stem, ext = os.path.splitext(name)
        if ext != ".mma" or stem in SKIPPED_STYLES:
            continue
        groove, beats, meter, hint = style_facts(os.path.join(folder, name))
        if not groove:
            continue
        per = felt_per_mma_beat(beats, meter)
        felt = style_tempo(stem, per, hint) * factor
        bars = max(8, int(math.ceil(seconds * felt / 60.0 / (beats / per))))
        song = "Tempo %g\nGroove %s\n" % (felt * per, groove)
        if folder != MMA_STYLES:
            song = "Use %s\n" % os.path.join(os.path.basename(folder), stem) + song
        song += "".join("%d %s\n" % (i + 1, chords[i % len(chords)]) for i in range(bars))
        name = prefix + "-" + stem + ("" if factor == 1.0 else "-x%03d" % round(factor * 100))
        pieces.append({"key": key + "/" + stem, "name": name, "kind": "mma " + "%d/%d" % meter,
                       "song": song, "felt": per, "bar": beats, "split": split, "tempo": felt})
    return pieces


def make_mma_midi(piece, workdir):
    src = os.path.join(workdir, piece["name"] + ".mma")
    mid = os.path.join(workdir, piece["name"] + ".mid")
    open(src, "w").write(piece["song"])
    subprocess.run(["mma", "-f", mid, src], cwd=workdir, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    return mid


def example_pieces():
    pieces = []
    for root, _, files in sorted(os.walk(MMA_EXAMPLES)):
        for f in sorted(files):
            if not f.endswith(".mid"):
                continue
            path = os.path.join(root, f)
            rel = os.path.relpath(path, MMA_EXAMPLES)
            stem = re.sub(r"[^A-Za-z0-9]+", "-", rel[:-4])
            pieces.append({"key": "mma-ex/" + rel, "name": "mmaex-" + stem, "kind": "mma-ex",
                           "midi": path, "felt": 1})
    return pieces


def song_pieces():
    """The composed songs' MIDI files and recordings, each with its half."""
    pieces = []
    for source, folder in SONG_MIDI:
        if not os.path.isdir(folder):
            continue
        for f in sorted(os.listdir(folder)):
            if not f.lower().endswith(".mid"):
                continue
            key = "songs/%s/%s" % (source, f)
            stem = re.sub(r"[^A-Za-z0-9]+", "-", f[:-4]).strip("-")
            pieces.append({"key": key, "name": "song-%s-%s" % (source, stem), "kind": "song",
                           "midi": os.path.join(folder, f), "felt": 1, "split": "songs-" + split_of(key)})
    if os.path.isdir(SONG_RECORDINGS):
        for root, _, files in sorted(os.walk(SONG_RECORDINGS)):
            if "notes.mid" not in files or "song.ogg" not in files:
                continue
            rel = os.path.relpath(root, SONG_RECORDINGS)
            key = "songs/fretsonfire/" + rel
            stem = re.sub(r"[^A-Za-z0-9]+", "-", rel).strip("-")
            stems = [os.path.join(root, f) for f in ("song.ogg", "guitar.ogg", "rhythm.ogg") if f in files]
            pieces.append({"key": key, "name": "song-fof-" + stem, "kind": "recording",
                           "midi": os.path.join(root, "notes.mid"), "stems": stems, "felt": 1,
                           "split": "songs-" + split_of(key)})
    return pieces


def midi_truth_of(mid, felt, min_seconds, meter_known):
    """(beat times in s without latency, BPM, constant, the first note's time
    in s) or None when the file is too short or has an 8th-note meter whose
    beat the file does not say."""
    division, tempos, notes, meters = midi_truth.read(mid)
    if not notes:
        return None
    if not meter_known and any(den == 8 for _, _, den in meters):
        return None
    last = notes[-1]
    used = [us for t, us in tempos if t <= last]
    constant = len(set(used)) == 1
    # The tempo that holds longest over the notes.
    spans = {}
    for i, (t, us) in enumerate(tempos):
        if t > last:
            break
        end = min(last, tempos[i + 1][0]) if i + 1 < len(tempos) else last
        spans[us] = spans.get(us, 0) + (end - t) * us
    us = max(spans, key=spans.get)
    # A quarter faster than any beat is counted in halves (a 2/4 piece
    # notated at 250 is felt at 125).
    while 60e6 / us / felt > MAX_BEAT_BPM:
        felt *= 2
    bpm = 60e6 / us / felt
    beat = division * felt
    lag = heard_lag(notes, beat)
    ticks = [t + lag for t in range(0, last + 1, beat) if t + lag >= 0]
    times = midi_truth.seconds_at(ticks, division, tempos)
    if not times or times[-1] < min_seconds:
        return None
    first = midi_truth.seconds_at([notes[0]], division, tempos)[0]
    return times, bpm, constant, first


def rendered_beats(synth, times, first):
    """The beat times in a MIDI file's render by `synth`, given the file's
    beat times and its first note's: TiMidity++ starts at the first note."""
    return [t - first for t in times if t >= first] if synth == "timidity" else times


def heard_lag(notes, beat):
    """Where a file's beats are heard against where they are notated, in
    ticks (`beat` ticks a beat): the median offset of the note-ons within
    an eighth of a beat of a notated beat, where hardly any of them (under a
    tenth) is within a 32nd of a beat of it, a recording whose notes all lag
    its grid; else 0 (strums and a player's looseness leave the notated beat
    standing)."""
    near = sorted(o for o in (((n + beat // 2) % beat) - beat // 2 for n in notes) if 8 * abs(o) <= beat)
    if not near or sum(1 for o in near if 32 * abs(o) <= beat) >= 0.1 * len(near):
        return 0
    mid = len(near) // 2
    return near[mid] if len(near) % 2 else (near[mid - 1] + near[mid]) / 2.0


# --- Hydrogen -------------------------------------------------------------

def hydrogen_truth(path):
    """(beat times in s, BPM): 48 ticks a beat from the song's start to the
    end of its last pattern group, at the song's one tempo."""
    song = ET.parse(path).getroot()
    bpm = float(song.findtext("bpm"))
    sizes = {p.findtext("name"): int(p.findtext("size")) for p in song.iter("pattern")}
    total = 0
    for group in song.find("patternSequence").iter("group"):
        ids = [e.text for e in group.iter("patternID")]
        total += max((sizes.get(i, 192) for i in ids), default=0)
    if song.find("timeline") is not None and len(list(song.find("timeline"))) > 0:
        return None  # a tempo map of its own: not read here
    beats = total // 48
    return [k * 60.0 / bpm for k in range(beats)], bpm


def hydrogen_click(template, out):
    """A copy of a demo song whose only notes are the first instrument on
    every beat of 8 bars at 120 BPM, without humanising or swing."""
    tree = ET.parse(template)
    song = tree.getroot()
    song.find("bpm").text = "120"
    for tag in ("humanize_time", "humanize_velocity", "swing_factor"):
        if song.find(tag) is not None:
            song.find(tag).text = "0"
    patterns = song.find("patternList")
    first = patterns.find("pattern")
    for p in list(patterns)[1:]:
        patterns.remove(p)
    first.find("name").text = "click"
    first.find("size").text = "192"
    notes = first.find("noteList")
    model = notes.find("note")
    for n in list(notes):
        notes.remove(n)
    instrument = song.find("instrumentList").find("instrument").findtext("id")
    for pos in (0, 48, 96, 144):
        n = ET.fromstring(ET.tostring(model))
        n.find("position").text = str(pos)
        n.find("leadlag").text = "0"
        n.find("velocity").text = "0.8"
        n.find("instrument").text = instrument
        if n.find("probability") is not None:
            n.find("probability").text = "1"
        notes.append(n)
    seq = song.find("patternSequence")
    for g in list(seq):
        seq.remove(g)
    for _ in range(8):
        g = ET.SubElement(seq, "group")
        ET.SubElement(g, "patternID").text = "click"
    vpl = song.find("virtualPatternList")
    if vpl is not None:
        for v in list(vpl):
            vpl.remove(v)
    tree.write(out, encoding="UTF-8", xml_declaration=True)
    return [k * 0.5 for k in range(32)]


# --- rendering and latency ------------------------------------------------

def render(synth, src, wav, workdir):
    part = wav + ".part.wav"
    if synth == "fluidsynth":
        cmd = ["fluidsynth", "-ni", "-q", "-g", "0.5", "-r", str(RATE), "-F", part, FLUID_SOUNDFONT, src]
    elif synth == "timidity":
        cfg = os.path.join(workdir, "timidity.cfg")
        if not os.path.exists(cfg):
            open(cfg, "w").write("soundfont %s\n" % TIMIDITY_SOUNDFONT)
        cmd = ["timidity", "-c", cfg, "-Ow", "-s", str(RATE), "-o", part, src]
    elif synth == "mix":  # a recording's stems, mixed
        cmd = ["sox"] + (["-m"] if len(src) > 1 else []) + list(src) + ["-b", "16", "-r", str(RATE), part]
    else:  # hydrogen's own engine; it plays in real time
        cmd = ["h2cli", "-s", src, "-o", part]
    subprocess.run(cmd, cwd=workdir, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL, timeout=900)
    if not os.path.exists(part) or os.path.getsize(part) < 1000:
        raise RuntimeError("%s made nothing of %s" % (synth, src))
    os.replace(part, wav)


def write_click_midi(path):
    """A format-0 file at 120 BPM: a wood block on every beat from 1 s on."""
    division, events = 480, bytearray()
    events += b"\x00\xff\x51\x03" + (500000).to_bytes(3, "big")
    hits = []
    for k in range(16):
        delta = 960 if k == 0 else 480 - 60
        events += _vl(delta) + bytes([0x99, 76, 110]) + _vl(60) + bytes([0x89, 76, 0])
        hits.append(1.0 + 0.5 * k)
    events += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, division))
        f.write(b"MTrk" + struct.pack(">I", len(events)) + bytes(events))
    return hits


def _vl(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def read_mono(path):
    with wave.open(path) as w:
        ch, width, n = w.getnchannels(), w.getsampwidth(), w.getnframes()
        raw = w.readframes(n)
        rate = w.getframerate()
    if width == 2:
        vals = struct.unpack("<%dh" % (len(raw) // 2), raw)
    elif width == 4:
        vals = struct.unpack("<%di" % (len(raw) // 4), raw)
    else:
        raise ValueError("%s: %d-byte samples" % (path, width))
    return [sum(vals[i:i + ch]) for i in range(0, len(vals), ch)], rate


def latency(wav, hits):
    """The median delay from each hit's time to where its sound first
    reaches a tenth of its peak."""
    x, rate = read_mono(wav)
    delays = []
    for t in hits:
        lo, hi = int((t - 0.05) * rate), int((t + 0.3) * rate)
        seg = [abs(v) for v in x[max(0, lo):hi]]
        if not seg:
            continue
        peak = max(seg)
        if peak <= 0:
            continue
        first = next(i for i, v in enumerate(seg) if v >= 0.1 * peak)
        delays.append((max(0, lo) + first) / rate - t)
    delays.sort()
    return delays[len(delays) // 2]


def latency_of(synth, src, hits, workdir):
    wav = os.path.join(workdir, "click-%s.wav" % synth)
    render(synth, src, wav, workdir)
    return latency(wav, hits)


def midi_latencies(workdir):
    """{synthesizer: latency in s} for the two MIDI renderers, each on the
    same click track."""
    click = os.path.join(workdir, "click.mid")
    hits = write_click_midi(click)
    return {synth: latency_of(synth, click, rendered_beats(synth, hits, hits[0]), workdir)
            for synth in ("fluidsynth", "timidity")}


def cut(wav, seconds):
    """Keeps the first `seconds` of a WAV file."""
    with wave.open(wav) as w:
        params = w.getparams()
        if w.getnframes() <= seconds * w.getframerate():
            return
        frames = w.readframes(int(seconds * w.getframerate()))
    part = wav + ".cut.wav"
    with wave.open(part, "wb") as w:
        w.setparams(params)
        w.writeframes(frames)
    os.replace(part, wav)


def write_track(out, workdir, name, synth, src, times, lag, seconds=None):
    """Renders OUT/NAME unless it is there (its first `seconds` where
    given), and writes its beats (the truth's times plus the synthesizer's
    latency `lag`, those inside the track) to OUT/beats/NAME.txt."""
    wav = os.path.join(out, name)
    if not os.path.exists(wav):
        render(synth, src, wav, workdir)
        if seconds:
            cut(wav, seconds)
    with wave.open(wav) as w:
        length = w.getnframes() / w.getframerate()
    with open(os.path.join(out, "beats", name + ".txt"), "w") as f:
        for t in times:
            if t + lag < length:
                f.write("%.4f\n" % (t + lag))
    return name


def made_by(seconds):
    h = hashlib.sha256()
    here = os.path.dirname(os.path.abspath(__file__))
    for f in ("foreign_corpus.py", "midi_truth.py"):
        h.update(open(os.path.join(here, f), "rb").read())
    return "%s seconds %g\n" % (h.hexdigest(), seconds)


def complete(out, seconds):
    try:
        if open(os.path.join(out, "made-by")).read() != made_by(seconds):
            return False
        names = [l.split("\t")[0] for l in open(os.path.join(out, "truth.tsv")) if l.strip()]
    except OSError:
        return False
    return bool(names) and all(os.path.getsize(os.path.join(out, n)) > 0 if os.path.exists(os.path.join(out, n))
                               else False for n in names)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--if-missing", action="store_true")
    ap.add_argument("--jobs", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=40.0)
    args = ap.parse_args()
    out = os.path.abspath(args.out)
    if args.if_missing and complete(out, args.seconds):
        print("foreign corpus: %s kept" % out)
        return
    os.makedirs(os.path.join(out, "beats"), exist_ok=True)
    if os.path.exists(os.path.join(out, "made-by")):
        os.remove(os.path.join(out, "made-by"))
    work = tempfile.mkdtemp(prefix="foreign-corpus-")
    try:
        build(out, work, args)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def build(out, work, args):
    for tool in ("mma", "fluidsynth", "timidity", "h2cli", "sox"):
        if not shutil.which(tool):
            sys.exit("foreign corpus: %s is missing (scripts/setup.sh bench installs it)" % tool)

    # Each synthesizer's latency on a click track.
    songs = sorted(f for f in os.listdir(HYDROGEN_SONGS) if f.endswith(".h2song"))
    click_h2 = os.path.join(work, "click.h2song")
    h2hits = hydrogen_click(os.path.join(HYDROGEN_SONGS, songs[0]), click_h2)
    lat = midi_latencies(work)
    lat["mix"] = 0.0  # a recording's chart is timed to the recording itself
    lat["hydrogen"] = latency_of("hydrogen", click_h2, h2hits, work)
    with open(os.path.join(out, "latency.tsv"), "w") as f:
        for synth, v in lat.items():
            f.write("%s\t%.4f\n" % (synth, v))
            if synth != "mix":
                print("foreign corpus: %s latency %.1f ms (click track)" % (synth, 1000 * v))

    # The pieces and their truth.
    jobs = []  # (file, synth, source, beats, bpm, kind, constant, split, seconds)
    libraries = []
    for lib in MMA_LIBRARIES:
        libraries += mma_pieces(args.seconds, os.path.join(os.path.dirname(MMA_STYLES), lib),
                                "mma-" + lib, "mma" + lib, "fresh")
    for p in mma_pieces(args.seconds) + example_pieces() + libraries + song_pieces():
        assert not reserved(p["key"]) and not reserved(p.get("midi", ""))
        mid = p.get("midi") or make_mma_midi(p, work)
        try:
            t = midi_truth_of(mid, p["felt"], 20.0, "song" in p)
        except (ValueError, IndexError) as e:
            if p["kind"] not in ("song", "recording"):
                raise
            print("foreign corpus: %s left out (%s)" % (p["key"], e))
            continue
        if t is None:
            continue
        times, bpm, constant, first = t
        split = p.get("split") or split_of(p["key"])
        seconds = SONG_SECONDS if p["kind"] in ("song", "recording") else None
        if "stems" in p:
            jobs.append((p["name"] + ".rec.wav", "mix", tuple(p["stems"]), times, bpm,
                         p["kind"], constant, split, seconds))
            continue
        for synth, tag in (("fluidsynth", "fs"), ("timidity", "tm")):
            jobs.append(("%s.%s.wav" % (p["name"], tag), synth, mid, rendered_beats(synth, times, first), bpm,
                         p["kind"], constant, split, seconds))
    for s in songs:
        assert not reserved(s)
        t = hydrogen_truth(os.path.join(HYDROGEN_SONGS, s))
        if t is None:
            continue
        times, bpm = t
        name = "h2-" + re.sub(r"[^A-Za-z0-9]+", "-", s[:-7])
        jobs.append((name + ".h2.wav", "hydrogen", os.path.join(HYDROGEN_SONGS, s), times, bpm,
                     "hydrogen", True, split_of("hydrogen/" + s), None))

    def one(job):
        name, synth, src, times, bpm, kind, *_, seconds = job
        try:
            return write_track(out, work, name, synth, src, times, lat[synth], seconds)
        except RuntimeError as e:
            if kind not in ("song", "recording"):
                raise
            print("foreign corpus: %s left out (%s)" % (name, e))
            return None

    made = set()

    with concurrent.futures.ThreadPoolExecutor(max(1, args.jobs)) as pool:
        # Hydrogen plays in real time: its songs go first.
        order = sorted(jobs, key=lambda j: j[1] != "hydrogen")
        for name in pool.map(one, order):
            if name is None:
                continue
            made.add(name)
            if sys.stderr.isatty():
                sys.stderr.write("\rforeign corpus: %s%s" % (name, " " * 20))
    if sys.stderr.isatty():
        sys.stderr.write("\n")
    jobs = [j for j in jobs if j[0] in made]
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        for name, synth, src, times, bpm, kind, constant, split, _ in jobs:
            f.write("%s\t%.4f\t%s\t%d\t%s\n" % (name, bpm, kind, 1 if constant else 0, split))
    with open(os.path.join(out, "made-by"), "w") as f:
        f.write(made_by(args.seconds))
    counts = {}
    for j in jobs:
        counts[j[7]] = counts.get(j[7], 0) + 1
    print("foreign corpus: %d tracks (%s) in %s" % (
        len(jobs), ", ".join("%d %s" % (n, s) for s, n in counts.items()), out))


if __name__ == "__main__":
    main()
