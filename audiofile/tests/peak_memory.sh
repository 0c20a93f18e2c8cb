#!/usr/bin/env bash
# The reader holds blocks, never a track: reading a one-hour WAV, MP3 and
# Ogg Vorbis file to the end must peak under 64 MB of resident memory (the
# WAV alone is 635 MB of PCM). The files are made in WORKDIR once: a sparse
# WAV of silence, an MP3 of one encoded stretch repeated, an Ogg of silence.
set -euo pipefail
probe=$1 work=$2 sox=$3 lame=$4 oggenc=$5
limit_kb=$((64 * 1024))
mkdir -p "$work"
cd "$work"

le() {  # value, bytes: little-endian
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done
}
if [ ! -f hour.wav ]; then
  bytes=$((3600 * 44100 * 4))
  { printf 'RIFF'; le $((bytes + 36)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 2 2
    le 44100 4; le $((44100 * 4)) 4; le 4 2; le 16 2; printf 'data'; le $bytes 4; } >hour.wav.tmp
  truncate -s $((bytes + 44)) hour.wav.tmp
  mv hour.wav.tmp hour.wav
fi
if [ ! -f hour.mp3 ]; then
  # Without an Info frame, so the copies join into one stream.
  "$sox" -n -r 22050 -c 1 -b 16 stretch.wav synth 10 square 110 vol 0.5
  "$lame" --quiet -t -b 32 stretch.wav stretch.mp3
  for ((i = 0; i < 360; i++)); do cat stretch.mp3; done >hour.mp3.tmp
  mv hour.mp3.tmp hour.mp3
  rm -f stretch.wav stretch.mp3
fi
if [ ! -f hour.ogg ]; then
  "$sox" -n -r 8000 -c 1 -b 16 silence.wav trim 0 3600
  "$oggenc" --quiet -q 0 -o hour.ogg.tmp silence.wav
  mv hour.ogg.tmp hour.ogg
  rm -f silence.wav
fi

status=0
for f in hour.wav hour.mp3 hour.ogg; do
  out=$(/usr/bin/time -f '%M' -o rss.txt "$probe" "$f")
  rss=$(tail -n 1 rss.txt)
  frames=$(cut -f1 <<<"$out")
  rate=$(cut -f3 <<<"$out")
  seconds=$((frames / rate))
  echo "$f: $seconds s read, peak resident $((rss / 1024)) MB"
  if [ "$seconds" -lt 3590 ]; then echo "  FAIL: read $seconds s of 3600"; status=1; fi
  if [ "$rss" -ge "$limit_kb" ]; then echo "  FAIL: peak over 64 MB"; status=1; fi
done
exit $status
