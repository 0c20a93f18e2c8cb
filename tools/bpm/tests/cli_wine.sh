#!/usr/bin/env bash
# veloriant-bpm.exe under Wine, where Windows behaves otherwise than Linux:
# a folder that links back up (a Unix symbolic link, which Wine shows the
# program as a folder) is walked once; output that cannot be written
# (/dev/full) fails with a message; a file at 1 Hz is refused by name.
#   cli_wine.sh <wine runner> <veloriant-bpm.exe> <work folder>
set -uo pipefail
wine=$1 exe=$2 work=$3
rm -rf "$work"
mkdir -p "$work/top/inner"
failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}
le() {  # value, bytes: little-endian
  local v=$1 n=$2 i
  for ((i = 0; i < n; i++)); do printf "\\x$(printf %02x $(((v >> (8 * i)) & 255)))"; done
}
wav() {  # file, rate, frames: mono 16-bit silence
  local bytes=$(($3 * 2))
  { printf 'RIFF'; le $((bytes + 36)) 4; printf 'WAVEfmt '; le 16 4; le 1 2; le 1 2
    le "$2" 4; le $(($2 * 2)) 4; le 2 2; le 16 2; printf 'data'; le $bytes 4
    head -c $bytes /dev/zero; } >"$1"
}
wav "$work/top/inner/one.wav" 8000 8000
ln -s .. "$work/top/inner/loop"
wav "$work/low.wav" 1 100

"$wine" "$exe" 'Z:'"${work//\//\\}"'\top' >"$work/out.txt" 2>"$work/err.txt"
check "a folder that links back up is walked once" [ "$(grep -c 'one.wav' "$work/err.txt")" = 1 ]

"$wine" "$exe" --json 'Z:'"${work//\//\\}"'\top\inner\one.wav' >/dev/full 2>"$work/err.txt"
rc=$?
check "output to a full disk exits 3 (was $rc)" [ $rc = 3 ]
check "and says why" grep -q "cannot write the output" "$work/err.txt"

"$wine" "$exe" 'Z:'"${work//\//\\}"'\low.wav' >"$work/out.txt" 2>"$work/err.txt"
check "1 Hz is refused by name" grep -q "sample rate 1 Hz: too low to analyse" "$work/err.txt"

rm -rf "$work"
[ $failures = 0 ] && echo "veloriant-bpm under Wine: all passed"
exit $((failures > 0))
