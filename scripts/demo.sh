#!/usr/bin/env bash
# The demo: plays a track through the plug-in in the stand-in player under
# Xvfb + Wine and drives the docked panel as a DJ would (auto-cue, Cue!,
# taps on BPM 1, a speed change on the knob) with the companion tool running
# beside it, then measures what was played and prints expected beside
# measured. Leaves out/played.wav (what the player played) and out/panel.png
# (the player with the panel docked under it).
#
# Usage: scripts/demo.sh [track]   (make demo [TRACK=file.wav|.mp3|.ogg])
# The trees come from NATIVE and WIN32 (default build/native, build/win32).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
native=$(cd "$here" && cd "${NATIVE:-build/native}" && pwd)
win32=$(cd "$here" && cd "${WIN32:-build/win32}" && pwd)
out=$here/out
wine=$here/scripts/wine-run.sh
measure=$native/tools/measure/measure
player=$win32/tools/player/player.exe
companion=$win32/tools/companion/companion.exe
read_through=$win32/analysis/read_through.exe
dll=$win32/src/plugin/dsp_veloriant.dll
for f in "$measure" "$player" "$companion" "$read_through" "$dll"; do
  [ -f "$f" ] || { echo "demo: $f is missing (make native win32 builds it)" >&2; exit 1; }
done

# Where the player's window opens; the panel docks under it, as wide, so
# the screenshot takes both.
x=40 y=40
width=275 height=$((116 + 116))
# The knob is grabbed on its centre row (58, no change) and moved 10 pixels
# up: +3.00 %.
pitch=300
tap_ms=500

mkdir -p "$out"
rm -f "$out"/played.wav "$out"/panel.png "$out"/events.log "$out"/companion.log
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }

# The track: ours, or the user's (WAV, MP3 or Ogg Vorbis), which the player
# opens itself through the audio file reader. The measurements compare the
# recording with out/track.wav, the same file decoded by the same Windows
# build of the reader (so an MP3 is decoded by the same system codec), its
# first two channels when it has more; the player then plays that instead
# (it plays mono or stereo).
if [ $# -ge 1 ] && [ -n "$1" ]; then
  src=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
  [ -f "$src" ] || { echo "demo: no such file: $1" >&2; exit 1; }
  track=$out/track.wav
  rm -f "$track"
  "$wine" "$read_through" --wav "$(winpath "$track")" "$(winpath "$src")" >"$out/track-info.txt" ||
    { echo "demo: cannot read $1" >&2; exit 1; }
  channels=$(cut -f4 "$out/track-info.txt" | tr -d '\r')
  play=$src
  [ "$channels" -gt 2 ] && play=$track
  demo_track=()
  echo "== your track: $1 ($(cut -f5 "$out/track-info.txt" | tr -d '\r'))"
else
  track=$out/demo-track.wav
  play=$track
  "$measure" track "$track"
  demo_track=(--demo-track)
  echo "== the demo track: 2.5 s of near-silence, then 120 BPM kicks over a 440 Hz tone (out/demo-track.wav)"
fi
read -r rate chans frames length_ms onset_ms < <("$measure" info "$track")
echo "   ${rate} Hz, ${chans} channel(s), $(awk "BEGIN{printf \"%.1f\", $length_ms/1000}") s; first sound (above 1000) at ${onset_ms} ms"
if [ "${onset_ms%.*}" = "-1" ]; then
  echo "demo: the track never rises above 1000, so the auto-cue will find no first sound" >&2
fi

# The plug-in goes into a folder of its own, as into a player's plug-in
# folder: its setting (plugin.ini) is kept beside it, and the demo starts
# from none, so the panel opens unfolded.
mkdir -p "$out/plugin"
cp "$dll" "$out/plugin/dsp_veloriant.dll"
rm -f "$out/plugin/plugin.ini"

# The player's script. Times after `at` count from the player's start; the
# taps are placed by them so that they fall every 500 ms, whatever the
# clicks before them took. The counter shows its tempo truncated (119.98
# shows as 119), and a tap lands up to a millisecond after its mark, read
# on a tick counter whose milliseconds turn over apart from the script's:
# so beat 0 (the second tap; the first only ends the counter's idle run) is
# placed 2 ms after its mark, no later beat then comes later than it, and
# the tempo measured stays just above 120 instead of a hair under it.
taps() {
  local i at
  for i in $(seq 0 13); do
    at=$((3000 + i * tap_ms))
    [ "$i" = 1 ] && at=$((at + 2))
    echo "at $at click 138"
  done
}
cat >"$out/demo-script.txt" <<EOF
# auto-cue: the track restarts muted, the gate lets the host race through
# the leading silence and pauses it on the first sound, the cue point
click 140
wait_state 3 15000
# Cue!: back 500 ms, the run-up muted, parked on the cue point
click 134
wait 300
wait_state 3 5000
log parked
# play on (the panel's pause button) and tap the beat on BPM 1
click 142
$(taps)
# the knob 10 pixels up: +3.00 %
at 10000 drag 15 58 15 48
at 12500 log screenshot
at 13000 quit
EOF

echo "== playing it through dsp_veloriant.dll in the stand-in player (Xvfb + Wine), the companion beside it"
echo "   auto-cue, Cue!, play on, 14 taps on BPM 1 every ${tap_ms} ms, the knob +10 px, the companion asks for BPM 1"
# A Wine prefix of the demo's own (one window system): the companion finds
# the panel by its title, the panel the companion by its class, and no
# other program's windows are there to be found instead.
export WINEPREFIX=${WINEPREFIX:-$win32/wineprefix-demo}
set +e
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine=$1 player=$2 companion=$3 out=$4 crop=$5 x=$6 y=$7 track=$8
  w() { local p=${1//\//\\}; printf "Z:%s" "$p"; }
  "$wine" "$companion" --log "$(w "$out/companion.log")" --wait-panel 30000 \
      "waitfor bpm-ready 40000" "getbpm 1" track >/dev/null 2>&1 &
  cpid=$!
  "$wine" "$player" --plugin "$(w "$out/plugin/dsp_veloriant.dll")" --pos "$x" "$y" \
      --script "$(w "$out/demo-script.txt")" --log "$(w "$out/events.log")" \
      --out "$(w "$out/played.wav")" "$(w "$track")" >/dev/null 2>&1 &
  ppid=$!
  # The screenshot when the script says so (the panel then shows the tempo
  # and the new pitch), while the player still runs.
  for _ in $(seq 1200); do
    grep -q "LOG screenshot" "$out/events.log" 2>/dev/null && break
    kill -0 $ppid 2>/dev/null || break
    sleep 0.05
  done
  import -window root -crop "$crop" +repage "$out/panel.png"
  wait $ppid; prc=$?
  wait $cpid; crc=$?
  echo "$prc $crc" >"$out/exit-codes"
' demo "$wine" "$player" "$companion" "$out" "${width}x${height}+${x}+${y}" "$x" "$y" "$play"
run=$?
set -e
read -r player_rc companion_rc <"$out/exit-codes" 2>/dev/null || { player_rc=$run; companion_rc=?; }
rm -f "$out/exit-codes"
[ "$player_rc" = 0 ] || echo "demo: the player ended with $player_rc (see out/events.log)" >&2
[ "$companion_rc" = 0 ] || echo "demo: the companion ended with $companion_rc (see out/companion.log)" >&2
[ -f "$out/played.wav" ] || { echo "demo: the player wrote no out/played.wav" >&2; exit 1; }

echo "== measured (out/played.wav, out/events.log, out/companion.log)"
set +e
"$measure" report --track "$track" --played "$out/played.wav" --events "$out/events.log" \
  --companion "$out/companion.log" --pitch "$pitch" --tap-ms "$tap_ms" "${demo_track[@]}"
verdict=$?
set -e
echo "== wrote out/played.wav and out/panel.png"
exit $verdict
