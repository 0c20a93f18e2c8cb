#!/usr/bin/env bash
# Seed corpora for the reader's fuzz targets, made with Debian's tools into
# OUTDIR/{wav,mp3,ogg,flac,opus}: short files of each sample format, channel count
# and codec setting, a few hundred bytes to a few kilobytes each.
set -euo pipefail
out=$1
mkdir -p "$out/wav" "$out/mp3" "$out/ogg" "$out/flac" "$out/opus"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 8000 -c 1 -b 16 "$tmp/src.wav" synth 0.2 square 440 vol 0.5
for format in "-b 8 -e unsigned" "-b 16" "-b 24" "-b 32" "-e floating-point -b 32" "-e floating-point -b 64"; do
  name=$(echo "$format" | tr -d ' -')
  sox -n -r 8000 -c 2 $format "$out/wav/$name.wav" synth 0.02 sine 440
done
sox -n -r 8000 -c 3 -b 24 "$out/wav/extensible3ch.wav" synth 0.02 sine 440
lame --quiet -b 8 --resample 8 "$tmp/src.wav" "$out/mp3/mpeg25.mp3"
lame --quiet -b 32 --resample 32 --tv TBPM=120 "$tmp/src.wav" "$out/mp3/mpeg1_id3.mp3"
lame --quiet -t -V 6 --resample 16 "$tmp/src.wav" "$out/mp3/vbr_notag.mp3"
oggenc --quiet -q 0 -c BPM=90 -o "$out/ogg/mono.ogg" "$tmp/src.wav"
flac --silent -o "$out/flac/mono16.flac" "$tmp/src.wav"
sox -n -r 8000 -c 2 -b 24 "$tmp/st24.wav" synth 0.1 sine 440
flac --silent --blocksize=256 -o "$out/flac/stereo24.flac" "$tmp/st24.wav"
opusenc --quiet --bitrate 16 "$tmp/src.wav" "$out/opus/mono.opus"
opusenc --quiet --bitrate 32 "$tmp/st24.wav" "$out/opus/stereo.opus"
