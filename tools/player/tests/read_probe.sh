#!/usr/bin/env bash
# Two stand-in players with the plug-in, one at normal speed and one at
# -4.31 % (counters 122.49 and 128.01 matched with "="), and read_probe
# reading both for SECONDS. Each player quits by its own script when the
# probe is done. Usage: read_probe.sh WIN32_TREE [SECONDS]
set -euo pipefail
tree=$(cd "$1" && pwd)
seconds=${2:-20}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
out=$tree/read-probe
mkdir -p "$out"
sox -n -r 44100 -c 2 -b 16 "$out/tone.wav" synth $((seconds + 20)) sine 440 vol 0.5
quit_at=$(( (seconds + 8) * 1000 ))
printf 'play\nwait 500\nat %d quit\n' "$quit_at" >"$out/a.txt"
printf 'play\nwait 500\nlink 1198 12800 0\nlink 1200 12248 0\nclick 144\nat %d quit\n' "$quit_at" >"$out/b.txt"

xvfb-run -a -s "-screen 0 1024x768x24" bash -c "
  '${here}/scripts/wine-run.sh' '$tree/tools/player/player.exe' --plugin '$tree/src/plugin/dsp_veloriant.dll' --script '$out/a.txt' \
      --pos 40 40 '$out/tone.wav' &
  '${here}/scripts/wine-run.sh' '$tree/tools/player/player.exe' --plugin '$tree/src/plugin/dsp_veloriant.dll' --script '$out/b.txt' \
      --pos 340 40 '$out/tone.wav' &
  sleep 4
  '${here}/scripts/wine-run.sh' '$tree/tools/player/read_probe.exe' $seconds
  wait"
