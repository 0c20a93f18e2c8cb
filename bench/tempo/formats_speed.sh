#!/usr/bin/env bash
# bench/tempo/formats_speed.sh CORPUS OUTDIR NATIVE_BPM [WIN32_BPM_EXE] [RUNS]
# How fast a track's file becomes its tempo, side by side in one run:
#   natively, the corpus as MP3 (lame -V 2): mpg123 -t (decoding alone)
#   against veloriant-bpm -j 1 (decoding and analysis), and veloriant-bpm
#   -j 1 over the corpus' WAVs; in seconds of audio per CPU second (user +
#   system, median of RUNS), with ours over mpg123 as a ratio;
#   under Wine, a 5-minute FLAC and a 5-minute AAC .m4a (the corpus joined),
#   veloriant-bpm.exe -j 1 on one core: the wall time (median of 5), beside
#   the same run on a 1-second WAV (what starting a Wine process costs).
# Encoded files are kept in OUTDIR/formats for the next run.
set -euo pipefail
corpus=$1 out=$2 ours=$3 win=${4:-} runs=${5:-3}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$out/formats
mkdir -p "$work/mp3"
mapfile -t wavs < <(cut -f1 "$corpus/truth.tsv" | sed "s|^|$corpus/|")
mp3s=()
for w in "${wavs[@]}"; do
  m=$work/mp3/$(basename "${w%.*}").mp3
  [ -s "$m" ] || lame --quiet -V 2 "$w" "$m"
  mp3s+=("$m")
done
audio=$(for w in "${wavs[@]}"; do soxi -D "$w"; done | awk '{s += $1} END {printf "%.1f", s}')
core=$(taskset -pc $$ | sed 's/.*: //; s/.*[,-]//')

# CPU seconds (user + system) of one run, pinned to one core.
cpu() {
  /usr/bin/time -f "%U %S" -o "$work/time.txt" taskset -c "$core" "$@" >/dev/null 2>&1 || true
  awk '{printf "%.3f", $1 + $2}' "$work/time.txt"
}
median() { sort -g | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }

declare -A times
for _ in $(seq "$runs"); do
  times[mpg123]+="$(cpu mpg123 -q -t "${mp3s[@]}") "
  times[mp3]+="$(cpu "$ours" -j 1 "${mp3s[@]}") "
  times[wav]+="$(cpu "$ours" -j 1 "${wavs[@]}") "
done
rate() { echo "${times[$1]}" | tr ' ' '\n' | grep . | median | awk -v a="$audio" '{printf "%.0f", a / $1}'; }
mpg=$(rate mpg123) mp3=$(rate mp3) wav=$(rate wav)
echo "decoding and analysis natively, ${#wavs[@]} tracks, $audio s of audio, seconds of audio per CPU s (median of $runs):"
printf '  mpg123 -t (decoding the MP3s alone)      %6s\n' "$mpg"
printf '  veloriant-bpm -j 1 on the MP3s           %6s   %.2f x mpg123\n' "$mp3" "$(awk -v a="$mp3" -v b="$mpg" 'BEGIN {print a / b}')"
printf '  veloriant-bpm -j 1 on the WAVs           %6s\n' "$wav"

[ -n "$win" ] && [ -f "$win" ] || { echo "formats speed: no veloriant-bpm.exe, the Wine rows are left out"; exit 0; }
if [ ! -s "$work/five.m4a" ]; then
  # The corpus has mono and stereo tracks: each made stereo, then joined.
  parts=()
  for w in "${wavs[@]:0:12}"; do
    parts+=("$work/part-${#parts[@]}.wav")
    sox "$w" -r 44100 -c 2 -b 16 "${parts[-1]}"
  done
  sox "${parts[@]}" "$work/five.wav" trim 0 300
  rm -f "${parts[@]}"
  flac --silent --force -o "$work/five.flac" "$work/five.wav"
  ffmpeg -nostdin -loglevel error -y -i "$work/five.wav" -c:a aac -b:a 192k "$work/five.m4a"
  sox -n -r 44100 -c 2 -b 16 "$work/one.wav" synth 1 sine 440
  rm -f "$work/five.wav"
fi
wine_wall() {
  local t0 t1
  t0=$(date +%s.%N)
  taskset -c "$core" "$here/scripts/wine-run.sh" "$win" -j 1 "$1" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.3f", b - a}'
}
# One wineserver for every run, so none of them pays for starting it.
export WINEPREFIX=${WINEPREFIX:-$here/build/wineprefix}
wineserver -p 60 2>/dev/null || true
wine_wall "$work/one.wav" >/dev/null
echo "under Wine, veloriant-bpm.exe -j 1 on one core, wall seconds (median of 5):"
for f in one.wav five.flac five.m4a; do
  walls=$(for _ in 1 2 3 4 5; do wine_wall "$work/$f"; echo; done | median)
  printf '  %-10s %6.2f s\n' "$f" "$walls"
done
