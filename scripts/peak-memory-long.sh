#!/usr/bin/env bash
# The analysis path's peak memory on long files, natively and (when built)
# with veloriant-bpm.exe under Wine: a 24-hour 8 kHz WAV (691 MB) must stay
# under 64 MB, and 15 four-hour files at the default -j under the stated
# budget (256 MB for the estimates at once, 8 MB more per file analysed at
# once). The files are made in a temporary folder and deleted afterwards.
#   scripts/peak-memory-long.sh <veloriant-bpm> [veloriant-bpm.exe]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bpm=$1 exe=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/scripts/beat-wav.py" "$work/day.wav" 86400 8000 8
python3 "$here/scripts/beat-wav.py" "$work/four.wav" 14400 8000 8
# Fifteen names for one file: the same work as fifteen files, a fifteenth of the disk.
for i in $(seq 1 15); do ln "$work/four.wav" "$work/four-$i.wav"; done
jobs=$(nproc)
[ "$jobs" -gt 15 ] && jobs=15
day_limit=$((64 * 1024))
many_limit=$(((256 + 8 * jobs) * 1024))
status=0
measure() {  # what, limit in KB, command...
  local what=$1 limit=$2; shift 2
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>"$work/err" || { echo "FAIL $what: exit $?"; cat "$work/err"; status=1; return; }
  local kb; kb=$(tail -n 1 "$work/rss")
  if [ "$kb" -le "$limit" ]; then echo "ok   $what: $((kb / 1024)) MB (limit $((limit / 1024)) MB)"
  else echo "FAIL $what: $((kb / 1024)) MB, over $((limit / 1024)) MB"; status=1; fi
}
measure "24-hour WAV" $day_limit "$bpm" "$work/day.wav"
measure "15 four-hour WAVs, -j $jobs" $many_limit "$bpm" "$work"/four-*.wav
if [ -n "$exe" ]; then
  wine=$here/scripts/wine-run.sh
  win() { printf 'Z:%s' "${1//\//\\}"; }
  # Wine's own libraries add about 20 MB to what the program takes.
  measure "24-hour WAV, $(basename "$exe") under Wine" $((day_limit + 20 * 1024)) "$wine" "$exe" "$(win "$work/day.wav")"
  files=()
  for i in $(seq 1 15); do files+=("$(win "$work/four-$i.wav")"); done
  measure "15 four-hour WAVs, $(basename "$exe") under Wine" $((many_limit + 20 * 1024)) "$wine" "$exe" "${files[@]}"
fi
exit $status
