"""What a Standard MIDI File says about its own time: the tempo map, the
note-ons, and from them the beat times in seconds. Only what the tempo
benchmark's truth needs; no dependency beyond Python."""
import struct


def _varlen(data, pos):
    value = 0
    while True:
        b = data[pos]
        pos += 1
        value = (value << 7) | (b & 0x7F)
        if not b & 0x80:
            return value, pos


def read(path):
    """(ticks per quarter, [(tick, microseconds per quarter)], [note-on ticks],
    [(tick, numerator, denominator)]), every list sorted by tick."""
    data = open(path, "rb").read()
    if data[:4] != b"MThd":
        raise ValueError("%s: not a MIDI file" % path)
    length, _, tracks, division = struct.unpack(">IHHH", data[4:14])
    if division & 0x8000:
        raise ValueError("%s: SMPTE time is not read here" % path)
    pos = 8 + length
    tempos, notes, meters = [], [], []
    for _ in range(tracks):
        if data[pos:pos + 4] != b"MTrk":
            break
        size = struct.unpack(">I", data[pos + 4:pos + 8])[0]
        end = pos + 8 + size
        pos += 8
        tick, status = 0, 0
        while pos < end:
            delta, pos = _varlen(data, pos)
            tick += delta
            b = data[pos]
            if b & 0x80:
                status = b
                pos += 1
            if status == 0xFF:
                kind = data[pos]
                n, pos = _varlen(data, pos + 1)
                body = data[pos:pos + n]
                pos += n
                if kind == 0x51 and n == 3:
                    tempos.append((tick, (body[0] << 16) | (body[1] << 8) | body[2]))
                elif kind == 0x58 and n >= 2:
                    meters.append((tick, body[0], 1 << body[1]))
                status = 0  # a meta event cancels running status
            elif status in (0xF0, 0xF7):
                n, pos = _varlen(data, pos)
                pos += n
                status = 0
            else:
                high = status & 0xF0
                if b & 0x80 == 0 and status == 0:
                    raise ValueError("%s: running status without a status" % path)
                width = 1 if high in (0xC0, 0xD0) else 2
                args = data[pos:pos + width]
                pos += width
                if high == 0x90 and len(args) == 2 and args[1] > 0:
                    notes.append(tick)
        pos = end
    tempos.sort()
    if not tempos or tempos[0][0] > 0:
        tempos.insert(0, (0, 500000))  # the standard's default, 120 BPM
    notes.sort()
    meters.sort()
    return division, tempos, notes, meters


def seconds_at(ticks, division, tempos):
    """Each tick (sorted) in seconds through the tempo map."""
    out = []
    i, base_tick, base_s = 0, 0, 0.0
    for t in ticks:
        while i + 1 < len(tempos) and tempos[i + 1][0] <= t:
            base_s += (tempos[i + 1][0] - base_tick) * tempos[i][1] / 1e6 / division
            base_tick = tempos[i + 1][0]
            i += 1
        out.append(base_s + (t - base_tick) * tempos[i][1] / 1e6 / division)
    return out
