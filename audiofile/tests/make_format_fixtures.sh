#!/usr/bin/env bash
# Makes the format table's fixtures in OUTDIR: one known-tempo source and
# the same music through each of Debian's encoders.
#   source.wav        44.1 kHz stereo, 16-bit: 1 s of silence, then a kick on
#                     every beat (21442 samples apart: 123.40 BPM) and a hat
#                     between, 40 bars' worth; the first kick at exactly 1000 ms
#   flac.flac         flac
#   mp3_cbr.mp3       lame 192 kb/s
#   mp3_vbr.mp3       lame -V 2
#   vorbis.ogg        oggenc -q 5
#   opus.opus         opusenc 128 kb/s (decodes at 48 kHz)
#   aac.m4a           FFmpeg's AAC encoder in MP4, with its edit list
#   alac.m4a          ALAC in MP4
#   aac.aac           the same AAC in ADTS, and in MP4 without an edit list:
#   aac_noedit.m4a    the encoder's priming (1024 samples) is then signalled
#                     nowhere
#   wma.wma           WMA version 2
#   deck_a.flac       for the end-to-end decks: kicks alone at 120.00 BPM
#   deck_b.m4a        (22050 samples apart) and 126.00 BPM (21000) after 2 s
#                     of silence, 30 s, FLAC and AAC in MP4
# FFmpeg is a fixture maker only: nothing we ship uses it.
set -euo pipefail
out=$1 sox=$2 flac=$3 lame=$4 oggenc=$5 opusenc=$6 ffmpeg=${7:-}
mkdir -p "$out"
cd "$out"
beat=21442
"$sox" -r 44100 -c 1 -n -b 16 kick.tmp.wav synth 0.15 sine 150-45 fade q 0.002 0.15 0.13 vol 0.9
"$sox" -r 44100 -c 1 -n -b 16 hat.tmp.wav synth 0.03 whitenoise highpass 6000 fade q 0 0.03 0.028 vol 0.3
"$sox" kick.tmp.wav kickpad.tmp.wav pad 0 ${beat}s trim 0 ${beat}s
"$sox" hat.tmp.wav hatpad.tmp.wav pad $((beat / 2))s ${beat}s trim 0 ${beat}s
"$sox" -m kickpad.tmp.wav hatpad.tmp.wav beat.tmp.wav
"$sox" beat.tmp.wav beats.tmp.wav repeat 79
"$sox" -r 44100 -c 1 -n -b 16 lead.tmp.wav trim 0 44100s
"$sox" lead.tmp.wav beats.tmp.wav source.tmp.wav
"$sox" source.tmp.wav source.wav remix 1 1
# kicks BEAT_SAMPLES COUNT OUT: 2 s of silence, then COUNT kicks.
kicks() {
  "$sox" kick.tmp.wav kp.tmp.wav pad 0 ${1}s trim 0 ${1}s
  "$sox" kp.tmp.wav kr.tmp.wav repeat $(($2 - 1))
  "$sox" -r 44100 -c 1 -n -b 16 kl.tmp.wav trim 0 88200s
  "$sox" kl.tmp.wav kr.tmp.wav ks.tmp.wav
  "$sox" ks.tmp.wav "$3" remix 1 1
}
kicks 22050 56 deck_a.tmp.wav
kicks 21000 59 deck_b.wav
"$flac" --silent --force -o deck_a.flac deck_a.tmp.wav
rm -f ./*.tmp.wav
"$flac" --silent --force -o flac.flac source.wav
"$lame" --quiet -b 192 source.wav mp3_cbr.mp3
"$lame" --quiet -V 2 source.wav mp3_vbr.mp3
"$oggenc" --quiet -q 5 -o vorbis.ogg source.wav
"$opusenc" --quiet --bitrate 128 source.wav opus.opus
if [ -n "$ffmpeg" ]; then
  ff=("$ffmpeg" -nostdin -loglevel error -y -i source.wav)
  "${ff[@]}" -c:a aac -b:a 192k aac.m4a
  "${ff[@]}" -c:a aac -b:a 192k -f adts aac.aac
  "${ff[@]}" -c:a aac -b:a 192k -use_editlist 0 aac_noedit.m4a
  "${ff[@]}" -c:a alac alac.m4a
  "${ff[@]}" -c:a wmav2 -b:a 192k wma.wma
  "$ffmpeg" -nostdin -loglevel error -y -i deck_b.wav -c:a aac -b:a 192k deck_b.m4a
  rm -f deck_b.wav
fi
