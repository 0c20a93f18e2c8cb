#!/usr/bin/env bash
# Real tracks for the two-deck demo: music that no one on this project
# wrote, from Debian's game packages (installed by `setup.sh tracks`),
# whose tempos our analyser, aubio and bpm-tools agree on (aubio once at
# half). Prints the paths of one pair, or with `--held-out` of a second
# pair kept for checking the demo's measuring on music it was not tried on
# while it was written:
#
#   make demo $(bash scripts/real-tracks.sh)
#
#   main pair:     asc-music        time_to_strike.mp3      120 BPM (MP3)
#                  hyperrogue-music hr3-caves.ogg           113 BPM (Ogg Vorbis)
#   held-out pair: hyperrogue-music hr-savino-ocean.ogg     124 BPM
#                  hyperrogue-music hr3-icyland.ogg         110.5 BPM
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$here/scripts/setup.sh" tracks >&2
asc=/usr/share/games/asc/music
hyper=/usr/share/hyperrogue/music
if [ "${1:-}" = "--held-out" ]; then
  a=$hyper/hr-savino-ocean.ogg b=$hyper/hr3-icyland.ogg
else
  a=$asc/time_to_strike.mp3 b=$hyper/hr3-caves.ogg
fi
for f in "$a" "$b"; do
  [ -f "$f" ] || { echo "real-tracks: $f is missing (its package changed?)" >&2; exit 1; }
done
echo "TRACK=$a TRACK2=$b"
