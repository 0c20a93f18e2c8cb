#!/usr/bin/env python3
"""Writes the tempo benchmark's corpus plan: Standard MIDI Files of our own
composition (drums, bass and chords in many genres) and synthetic click
tracks, with a truth file. The MIDI files are rendered to WAV afterwards by
scripts/tempo-corpus.sh (fluidsynth); the clicks are written here directly.

    make_corpus.py OUTDIR [--seed N]

Writes OUTDIR/mid/*.mid, OUTDIR/*.wav (clicks only), OUTDIR/render.list (one
"name.mid<TAB>name.wav" per MIDI file) and OUTDIR/truth.tsv:
file<TAB>true bpm<TAB>genre<TAB>constant (1/0). Same output on every run: every
random choice comes from a generator seeded by the track's number and the
corpus seed (default 1). Another seed gives another corpus of the same recipe,
with other tempos, parts and sounds: a held-out set for an analyser tuned on
the first.
"""
import math
import os
import random
import struct
import sys

# Ticks per quarter note: divisible by 3 and by 16 so triplets, 16ths and
# swung 16ths all land on whole ticks.
PPQ = 960
RATE = 44100

# General MIDI percussion keys (channel 10).
KICK, RIM, SNARE, CLAP, HAT, PEDAL, OPEN, CRASH, RIDE, TOM, SHAKER, TAMB = (
    36, 37, 38, 39, 42, 44, 46, 49, 51, 45, 70, 54)
DRUM_CH = 9


def vlq(n):
    """Variable-length quantity of the SMF format."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.append(0x80 | (n & 0x7F))
        n >>= 7
    return bytes(reversed(out))


class Song:
    """Events on an absolute tick grid, written out as a format-0 file."""

    def __init__(self):
        self.events = []  # (tick, order, bytes): note-offs sort before note-ons

    def tempo(self, tick, us_per_quarter):
        self.events.append((tick, 0, b"\xff\x51\x03" + us_per_quarter.to_bytes(3, "big")))

    def meter(self, tick, beats):
        self.events.append((tick, 0, bytes([0xFF, 0x58, 4, beats, 2, 24, 8])))

    def program(self, ch, prog):
        self.events.append((0, 1, bytes([0xC0 | ch, prog])))

    def control(self, ch, cc, value):
        self.events.append((0, 1, bytes([0xB0 | ch, cc, value])))

    def note(self, ch, tick, length, key, vel):
        tick = max(0, int(tick))
        vel = max(1, min(127, int(vel)))
        self.events.append((tick, 3, bytes([0x90 | ch, key, vel])))
        self.events.append((tick + max(1, int(length)), 2, bytes([0x80 | ch, key, 0])))

    def smf(self):
        track = bytearray()
        last = 0
        for tick, _, data in sorted(self.events, key=lambda e: (e[0], e[1])):
            track += vlq(tick - last) + data
            last = tick
        track += vlq(PPQ) + b"\xff\x2f\x00"
        return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, PPQ) +
                b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


def us_per_quarter(bpm):
    return int(round(60e6 / bpm))


def effective_bpm(bpm):
    """The tempo the file really holds: SMF tempo is whole microseconds."""
    return 60e6 / us_per_quarter(bpm)


# Drum patterns, one bar each: a key, then one character per step ('X' loud,
# 'x' normal, 'o' soft, '.' rest). steps = beats * subdivisions.
PATTERNS = {
    "house": (4, 4, [
        [(KICK, "X...X...X...X..."), (CLAP, "....x.......x..."), (OPEN, "..x...x...x...x."),
         (HAT, "o.o.o.o.o.o.o.o.")],
        [(KICK, "X...X...X...X..."), (CLAP, "....x.......x..."), (OPEN, "..x...x...x...x."),
         (SHAKER, "oooooooooooooooo")],
    ]),
    "techno": (4, 4, [
        [(KICK, "X...X...X...X..."), (HAT, "o.x.o.x.o.x.o.x."), (RIM, "...o..o....o..o."),
         (CLAP, "....o.......o...")],
        [(KICK, "X...X...X...X..."), (OPEN, "..x...x...x...x."), (HAT, "oooooooooooooooo"),
         (TOM, "......o.......o.")],
    ]),
    "hiphop": (4, 4, [
        [(KICK, "X.......x.X....."), (SNARE, "....X.......X..."), (HAT, "x.x.x.x.x.x.x.x.")],
        [(KICK, "X..x......X..x.."), (SNARE, "....X.......X..o"), (HAT, "x.x.x.xox.x.x.x.")],
    ]),
    "dnb": (4, 4, [
        [(KICK, "X.........X....."), (SNARE, "....X.......X..."), (HAT, "x.x.x.x.x.x.x.x."),
         (RIDE, "o...o...o...o...")],
        [(KICK, "X.X.......X....."), (SNARE, "....X..o....X..."), (HAT, "xoxoxoxoxoxoxoxo")],
    ]),
    # One drop: kick and rim together on beat 3, hats on the eighths.
    "reggae": (4, 4, [
        [(KICK, "........X......."), (RIM, "........X......."), (HAT, "x.x.x.x.x.x.x.x.")],
        [(KICK, "........X......."), (SNARE, "........x......."), (HAT, "x.o.x.o.x.o.x.o.")],
    ]),
    "waltz": (3, 4, [
        [(KICK, "X..........."), (SNARE, "....o...o..."), (HAT, "x...x...x...")],
        [(KICK, "X..........."), (RIM, "....x...x..."), (PEDAL, "o...o...o...")],
    ]),
    # Triplet grid: ride "ding ding-a ding ding-a", pedal hat on 2 and 4.
    "swing": (4, 3, [
        [(RIDE, "x..x.ox..x.o"), (PEDAL, "...x.....x.."), (KICK, "o...........")],
        [(RIDE, "x..x.ox..x.o"), (PEDAL, "...x.....x.."), (SNARE, ".....o....o.")],
    ]),
    # Half-time: the snare only on beat 3, hats keep the real tempo.
    "halftime": (4, 4, [
        [(KICK, "X.....x........."), (SNARE, "........X......."), (HAT, "x.x.x.x.x.x.x.x.")],
        [(KICK, "X.........x....."), (SNARE, "........X......."), (HAT, "xxxxxxxxxxxxxxxx")],
    ]),
    # Sparse: a kick, the rim on 2 and 4 and little else.
    "ballad": (4, 4, [
        [(KICK, "X..............."), (RIM, "....x.......x..."), (HAT, "o...o...o...o...")],
        [(KICK, "X.........o....."), (RIM, "....x.......x..."), (SHAKER, "..o...o...o...o.")],
    ]),
    "funk": (4, 4, [
        [(KICK, "X..x..x...X....."), (SNARE, "....X..o.o..X..o"), (HAT, "xoxoxoxoxoxoxoxo")],
        [(KICK, "X.x....x..X..x.."), (SNARE, "....X.......X.o."), (HAT, "x.x.x.x.x.x.x.x.")],
    ]),
    "rock": (4, 4, [
        [(KICK, "X.......X.x....."), (SNARE, "....X.......X..."), (HAT, "x.x.x.x.x.x.x.x.")],
        [(KICK, "X.x.....X......."), (SNARE, "....X.......X..."), (RIDE, "x.x.x.x.x.x.x.x.")],
    ]),
    "disco": (4, 4, [
        [(KICK, "X...X...X...X..."), (SNARE, "....x.......x..."), (OPEN, "..x...x...x...x."),
         (HAT, "x.o.x.o.x.o.x.o.")],
    ]),
}

# Genre -> (BPM range, bass style, chord style, chord hits per bar).
GENRES = {
    "house": ((118, 130), "offbeat", "stab"),
    "techno": ((124, 145), "sixteenth", "stab"),
    "hiphop": ((78, 100), "root", "pad"),
    "dnb": ((160, 180), "long", "pad"),
    "reggae": ((62, 90), "root", "skank"),
    "waltz": ((84, 180), "root", "waltz"),
    "swing": ((100, 200), "walk", "comp"),
    "halftime": ((130, 150), "long", "pad"),
    "ballad": ((60, 80), "long", "arp"),
    "funk": ((92, 116), "sixteenth", "stab"),
    "rock": ((100, 170), "eighth", "power"),
    "disco": ((110, 126), "octave", "stab"),
}

BASS_PROGRAMS = [32, 33, 34, 35, 36, 37, 38, 39]
CHORD_PROGRAMS = {
    "stab": [0, 4, 16, 81, 89, 62],
    "pad": [48, 49, 88, 89, 91, 95],
    "skank": [27, 28, 16, 0],
    "waltz": [0, 1, 21, 48],
    "comp": [0, 4, 26, 11],
    "arp": [0, 1, 46, 11],
    "power": [29, 30, 27],
}
# Chord progressions as scale degrees of a minor or major key.
PROGRESSIONS = [[0, 5, 3, 4], [0, 3, 4, 4], [0, 5, 2, 6], [0, 0, 3, 4], [0, 4, 5, 3]]
MAJOR = [0, 2, 4, 5, 7, 9, 11]
MINOR = [0, 2, 3, 5, 7, 8, 10]


def triad(scale, degree, root):
    return [root + scale[(degree + k) % 7] + 12 * ((degree + k) // 7) for k in (0, 2, 4)]


def play_drums(song, rng, genre, bar_tick, bar_ticks, variant, swing, jitter, gain):
    beats, sub, variants = PATTERNS[genre]
    steps = beats * sub
    step = bar_ticks // steps
    for key, hits in variants[variant % len(variants)]:
        for i, c in enumerate(hits):
            if c == ".":
                continue
            vel = {"X": 118, "x": 96, "o": 62}[c] * gain + rng.randint(-8, 8)
            t = bar_tick + i * step
            if sub == 4 and i % 2 == 1:
                t += int(swing * step)
            t += rng.randint(-jitter, jitter) if jitter else 0
            song.note(DRUM_CH, t, step // 2, key, vel)


def play_bass(song, rng, style, bar_tick, bar_ticks, beats, root, gain):
    q = bar_ticks // beats
    ch = 1
    v = 92 * gain
    if style == "offbeat":
        for b in range(beats):
            song.note(ch, bar_tick + b * q + q // 2, q // 3, root, v + rng.randint(-6, 6))
    elif style == "sixteenth":
        for s in range(beats * 4):
            if rng.random() < 0.7 and s % 4 != 0:
                song.note(ch, bar_tick + s * q // 4, q // 5, root + (12 if s % 8 == 6 else 0),
                          v - 10 + rng.randint(-8, 8))
    elif style == "root":
        song.note(ch, bar_tick, q * 3 // 2, root, v)
        if beats == 3:
            return
        song.note(ch, bar_tick + 2 * q + q // 2, q // 2, root + 7, v - 10)
    elif style == "long":
        song.note(ch, bar_tick, bar_ticks * 3 // 4, root, v)
    elif style == "walk":
        for b in range(beats):
            song.note(ch, bar_tick + b * q, q * 9 // 10, root + [0, 4, 7, 9, 12, 10][(b + rng.randint(0, 1)) % 6],
                      v + rng.randint(-8, 6))
    elif style == "eighth":
        for e in range(beats * 2):
            song.note(ch, bar_tick + e * q // 2, q * 2 // 5, root, v - 6 + rng.randint(-6, 6))
    elif style == "octave":
        for e in range(beats * 2):
            song.note(ch, bar_tick + e * q // 2, q * 2 // 5, root + 12 * (e % 2), v - 6 + rng.randint(-6, 6))


def play_chords(song, rng, style, bar_tick, bar_ticks, beats, notes, gain):
    q = bar_ticks // beats
    ch = 2
    v = 70 * gain
    if style == "stab":
        for pos in rng.choice([[q * 3 // 2, q * 7 // 2], [q // 2, q * 5 // 2], [q * 3 // 4, q * 11 // 4]]):
            for n in notes:
                song.note(ch, bar_tick + pos, q // 3, n, v + rng.randint(-6, 6))
    elif style == "pad":
        for n in notes:
            song.note(ch, bar_tick, bar_ticks - 10, n, v - 12)
    elif style == "skank":  # the one drop's chop on beats 2 and 4
        for b in (1, 3):
            for n in notes:
                song.note(ch, bar_tick + b * q, q // 4, n + 12, v + rng.randint(-4, 4))
    elif style == "waltz":
        for b in (1, 2):
            for n in notes:
                song.note(ch, bar_tick + b * q, q // 2, n + 12, v - 8 + rng.randint(-6, 6))
    elif style == "comp":
        for pos in rng.choice([[q * 5 // 3, q * 11 // 3], [q, q * 3], [q * 2 // 3, q * 8 // 3]]):
            for n in notes:
                song.note(ch, bar_tick + pos, q // 2, n + 12, v - 10 + rng.randint(-8, 8))
    elif style == "arp":
        for e in range(beats * 2):
            song.note(ch, bar_tick + e * q // 2, q, notes[e % 3] + 12 * (e // 3 % 2), v - 14 + rng.randint(-8, 8))
    elif style == "power":
        for e in range(beats * 2):
            for n in (notes[0], notes[0] + 7):
                song.note(ch, bar_tick + e * q // 2, q * 2 // 5, n, v - 4 + rng.randint(-6, 6))


def compose(rng, genre, bpm, seconds, kind, bpm2=None):
    """A song of `seconds` at `bpm`: returns the Song. kind adds the special
    forms: 'intro' (a long quiet pad intro), 'nodrums', 'step' (the tempo moves
    to bpm2 two thirds in), 'ramp' (the tempo glides to bpm2 over bars)."""
    beats = PATTERNS[genre][0]
    bar_ticks = PPQ * beats
    song = Song()
    song.meter(0, beats)
    song.tempo(0, us_per_quarter(bpm))
    bars = int(math.ceil(seconds * bpm / 60.0 / beats))
    bass_style, chord_style = GENRES[genre][1], GENRES[genre][2]
    song.program(1, rng.choice(BASS_PROGRAMS))
    song.program(2, rng.choice(CHORD_PROGRAMS[chord_style]))
    song.program(3, rng.choice([48, 49, 50, 52, 89, 91]))  # the intro's pad
    song.control(DRUM_CH, 7, rng.randint(95, 120))
    song.control(1, 7, rng.randint(85, 115))
    song.control(2, 7, rng.randint(70, 105))
    song.control(3, 7, 80)
    swing = {"hiphop": rng.choice([0.0, 0.12, 0.2]), "funk": rng.choice([0.0, 0.1]),
             "house": rng.choice([0.0, 0.0, 0.08])}.get(genre, 0.0)
    jitter = {"ballad": 12, "swing": 10, "reggae": 6, "rock": 5}.get(genre, 0)
    key = rng.randint(28, 40)
    scale = rng.choice([MAJOR, MINOR])
    prog = rng.choice(PROGRESSIONS)
    intro_bars = int(math.ceil(rng.uniform(14, 22) * bpm / 60.0 / beats)) if kind == "intro" else 0
    change_bar = bars * 2 // 3 if kind in ("step", "ramp") else None
    variant = 0
    for bar in range(bars):
        t = bar * bar_ticks
        if change_bar is not None and bar >= change_bar:
            if kind == "step" and bar == change_bar:
                song.tempo(t, us_per_quarter(bpm2))
            elif kind == "ramp" and bar - change_bar < 8:
                for b in range(beats):  # one step per beat, eight bars long
                    f = ((bar - change_bar) * beats + b + 1) / (8.0 * beats)
                    song.tempo(t + b * PPQ, us_per_quarter(bpm + (bpm2 - bpm) * f))
        degree = prog[bar % len(prog)]
        notes = triad(scale, degree, key + 24)
        root = key + scale[degree % 7]
        if bar % 8 == 0:
            variant = rng.randint(0, 3)
        if bar < intro_bars:
            for n in notes:
                song.note(3, t, bar_ticks - 20, n + 12, 30 + rng.randint(0, 10))
            continue
        if kind == "intro" and bar == intro_bars:
            song.note(DRUM_CH, t, PPQ, CRASH, 100)
        if kind != "nodrums":
            gain = 0.8 if genre == "ballad" else 1.0
            play_drums(song, rng, genre, t, bar_ticks, variant, swing, jitter, gain)
            if bar % 16 == 15 and rng.random() < 0.6:  # a fill: toms on the last beat
                for s in range(4):
                    song.note(DRUM_CH, t + bar_ticks - PPQ + s * PPQ // 4, PPQ // 8, TOM + 2 * s, 90)
        play_bass(song, rng, bass_style, t, bar_ticks, beats, root, 1.0)
        play_chords(song, rng, chord_style, t, bar_ticks, beats, notes, 1.0)
    return song


def write_clicks(path, rng, bpm, seconds, style):
    """A synthetic click track written straight to 16-bit mono WAV, beats at
    exact (rounded-to-sample) positions so a fractional tempo is exact."""
    n = int(seconds * RATE)
    buf = [0.0] * n
    period = 60.0 * RATE / bpm
    freq = rng.choice([800.0, 1000.0, 1500.0, 2000.0])
    clen = int(0.03 * RATE)
    click = [math.sin(2 * math.pi * freq * i / RATE) * math.exp(-i / (0.006 * RATE)) for i in range(clen)]
    offset = rng.uniform(0.0, 0.5) * RATE
    beat = 0
    while True:
        pos = int(round(offset + beat * period))
        if pos >= n:
            break
        amp = 0.8 if beat % 4 == 0 else 0.5
        if style == "soft_eighths":
            half = int(round(offset + (beat + 0.5) * period))
            for i in range(min(clen, n - half)):
                buf[half + i] += 0.2 * click[i]
        for i in range(min(clen, n - pos)):
            buf[pos + i] += amp * click[i]
        beat += 1
    if style == "noise":
        g = random.Random(rng.random())
        for i in range(n):
            buf[i] += g.uniform(-0.12, 0.12)
    data = struct.pack("<%dh" % n, *[max(-32767, min(32767, int(v * 32767))) for v in buf])
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<IHHIIHH", 16, 1, 1, RATE, RATE * 2, 2, 16))
        f.write(b"data" + struct.pack("<I", len(data)) + data)


# The corpus: (genre, how many tracks). Tempos and forms come from the seed.
PLAN = [("house", 10), ("techno", 9), ("hiphop", 8), ("dnb", 8), ("reggae", 5), ("waltz", 6),
        ("swing", 6), ("halftime", 5), ("ballad", 6), ("funk", 4), ("rock", 6), ("disco", 4)]
SPECIAL = [("intro", "house"), ("intro", "techno"), ("intro", "rock"), ("intro", "hiphop"),
           ("nodrums", "ballad"), ("nodrums", "waltz"), ("nodrums", "rock"), ("nodrums", "swing"),
           ("step", "house"), ("ramp", "techno"), ("step", "hiphop")]
CLICKS = ["plain", "plain", "soft_eighths", "noise", "plain", "soft_eighths", "noise", "plain",
          "noise", "plain", "soft_eighths", "plain"]
FRACTIONS = [0.5, 0.25, 0.75, 0.33, 0.67, 0.1, 0.2, 0.4, 0.6, 0.8, 0.9, 0.125, 0.375]


def pick_bpm(rng, lo, hi, fractional):
    bpm = rng.randint(lo, hi - 1 if fractional else hi)
    if fractional:
        bpm += rng.choice(FRACTIONS)
    return bpm


def main():
    out = sys.argv[1]
    seed = int(sys.argv[sys.argv.index("--seed") + 1]) if "--seed" in sys.argv else 1
    os.makedirs(os.path.join(out, "mid"), exist_ok=True)
    truth, render = [], []
    number = 0
    jobs = [(g, "normal") for g, count in PLAN for _ in range(count)] + [(g, k) for k, g in SPECIAL]
    for genre, kind in jobs:
        number += 1
        rng = random.Random(1000 * seed + number)
        lo, hi = GENRES[genre][0]
        bpm = pick_bpm(rng, lo, hi, number % 3 == 0)
        seconds = rng.uniform(30, 90) if kind != "intro" else rng.uniform(60, 90)
        bpm2 = None
        if kind in ("step", "ramp"):
            bpm2 = bpm + rng.choice([-6, -4, 4, 6, 8])
        song = compose(rng, genre, bpm, seconds, kind, bpm2)
        name = "%03d-%s%s-%s" % (number, genre, "" if kind == "normal" else "-" + kind,
                                 ("%.2f" % bpm).rstrip("0").rstrip("."))
        with open(os.path.join(out, "mid", name + ".mid"), "wb") as f:
            f.write(song.smf())
        render.append("mid/%s.mid\t%s.wav" % (name, name))
        # A changing tempo's truth is the one held longest: the first two thirds.
        truth.append("%s.wav\t%.3f\t%s\t%d" % (name, effective_bpm(bpm),
                                               genre if kind == "normal" else genre + "-" + kind,
                                               0 if bpm2 else 1))
    for style in CLICKS:
        number += 1
        rng = random.Random(1000 * seed + number)
        bpm = pick_bpm(rng, 60, 200, number % 3 == 0)
        name = "%03d-click-%s-%s" % (number, style, ("%.2f" % bpm).rstrip("0").rstrip("."))
        write_clicks(os.path.join(out, name + ".wav"), rng, bpm, rng.uniform(30, 60), style)
        truth.append("%s.wav\t%.3f\tclick-%s\t1" % (name, bpm, style))
    with open(os.path.join(out, "render.list"), "w") as f:
        f.write("\n".join(render) + "\n")
    with open(os.path.join(out, "truth.tsv"), "w") as f:
        f.write("\n".join(truth) + "\n")


if __name__ == "__main__":
    main()
