#!/usr/bin/env python3
# A long beat track for the memory measurements, written fast: one bar of a
# kick and a hat at 123 BPM, repeated.
#   scripts/beat-wav.py OUT SECONDS RATE [BITS]   (BITS 8 or 16, default 16)
import sys, struct, math, random
out, seconds, rate = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
bits = int(sys.argv[4]) if len(sys.argv) > 4 else 16
bpm = 123.0
bar = int(round(rate * 60 / bpm * 4))
random.seed(1)
clip = []
for i in range(bar):
    t = i / rate
    beat = (i % (bar // 4)) / rate
    v = 0.6 * math.exp(-beat * 30) * math.sin(2 * math.pi * 60 * beat)
    half = ((i + bar // 8) % (bar // 4)) / rate
    v += 0.2 * math.exp(-half * 80) * (random.random() * 2 - 1)
    clip.append(int(max(-1, min(1, v)) * 30000))
clipb = struct.pack('<%dh' % len(clip), *clip) if bits == 16 else bytes((v // 256 + 128) & 255 for v in clip)
frames = seconds * rate
data = frames * bits // 8
with open(out, 'wb') as f:
    f.write(b'RIFF' + struct.pack('<I', 36 + data) + b'WAVEfmt ' + struct.pack('<IHHIIHH', 16, 1, 1, rate, rate * bits // 8, bits // 8, bits) + b'data' + struct.pack('<I', data))
    big = clipb * max(1, (1 << 22) // len(clipb))
    left = data
    while left > 0:
        n = min(left, len(big)); f.write(big[:n]); left -= n
