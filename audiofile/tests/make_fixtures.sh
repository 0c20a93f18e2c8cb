#!/usr/bin/env bash
# Makes the reader's MP3 and Ogg fixtures in OUTDIR with Debian's encoders,
# and each one's reference decode by the encoder's own decoder:
#   source.wav     3 s, 44.1 kHz stereo: 0.5 s of silence, then a square wave
#   cbr.mp3        LAME 128 kb/s with an ID3v2 tag (TBPM 128.5) and an ID3v1 tag
#   vbr_mono.mp3   LAME VBR, mono, resampled to 22.05 kHz (MPEG-2, 576-sample frames)
#   notag.mp3      LAME 96 kb/s without the Info frame (-t), so no delay is known
#   vorbis.ogg     oggenc with a BPM comment of 124
#   *_ref.wav      lame --decode / oggdec of each
set -euo pipefail
out=$1 sox=$2 lame=$3 oggenc=$4 oggdec=$5
mkdir -p "$out"
cd "$out"
"$sox" -n -r 44100 -c 2 -b 16 lead.tmp.wav trim 0 0.5
"$sox" -n -r 44100 -c 2 -b 16 tone.tmp.wav synth 2.5 square 220 sine 330 vol 0.5
"$sox" lead.tmp.wav tone.tmp.wav source.wav
rm -f lead.tmp.wav tone.tmp.wav
"$lame" --quiet -b 128 --add-id3v2 --tv TBPM=128.5 --tt Fixture source.wav cbr.mp3
"$lame" --quiet -V 4 -m m --resample 22.05 source.wav vbr_mono.mp3
"$lame" --quiet -t -b 96 source.wav notag.mp3
for f in cbr vbr_mono notag; do "$lame" --quiet --decode $f.mp3 ${f}_ref.wav; done
"$oggenc" --quiet -q 4 -c BPM=124 -o vorbis.ogg source.wav
"$oggdec" --quiet -o vorbis_ref.wav vorbis.ogg
