#!/usr/bin/env bash
# The demo: plays a track through the plug-in in the stand-in player under
# Xvfb + Wine and drives the docked panel as a DJ would (auto-cue, Cue!,
# taps on BPM 1, a speed change on the knob) with the companion tool running
# beside it, then measures what was played and prints expected beside
# measured. Leaves out/played.wav (what the player played) and out/panel.png
# (the player with the panel docked under it).
#
# Then two decks: two players side by side, each with the plug-in and a
# track at its own tempo, and Veloriant Link (veloriant-link.exe) beside
# them. Each deck asks for its track's tempo (the companion analyses both),
# deck B asks for A's playing tempo and matches it; what each deck played is
# measured against its track (the speed it played it at, times the analysed
# tempo) and printed side by side. Leaves out/deck-a.wav,
# out/deck-b.wav and out/decks.png (both panels and the companion).
#
# Usage: scripts/demo.sh [track [track2]]   (make demo [TRACK=a.mp3 TRACK2=b.ogg])
# Tracks may be any format the Windows build of our audio file reader reads
# (WAV, MP3, Ogg Vorbis, Opus, FLAC, AAC/ALAC in .m4a, WMA): the players play
# the files themselves, and their decodes by the same reader are the
# references the measurements are held against.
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
link=$win32/companion/veloriant-link.exe
linkdemo=$native/tools/measure/link-demo
read_through=$win32/audiofile/read_through.exe
dll=$win32/src/plugin/dsp_veloriant.dll
user_a=${1:-} user_b=${2:-}
for f in "$measure" "$player" "$companion" "$link" "$linkdemo" "$read_through" "$dll"; do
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

# A user's track by its full name.
absolute() {
  [ -f "$1" ] || { echo "demo: no such file: $1" >&2; exit 1; }
  printf '%s\n' "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
}
# A user's track as the 16-bit PCM WAV the player plays (mono or stereo,
# any rate), decoded by the player's own reader under Wine.
decode() {
  "$wine" "$read_through" --wav "$(winpath "$2")" "$(winpath "$1")" >/dev/null 2>&1 ||
    { echo "demo: cannot read $1" >&2; exit 1; }
}

# The track: ours, or the user's.
if [ -n "$user_a" ]; then
  user_a=$(absolute "$user_a")
  track=$out/track.wav
  decode "$user_a" "$track"
  demo_track=()
  echo "== your track: $user_a"
else
  track=$out/demo-track.wav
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

# The player's script. Each step waits for what it needs (the park, the
# volume back); once playing on, the clock is reset and the taps are placed
# by `at` so that they fall every 500 ms, whatever the clicks before them
# took. The counter shows its tempo truncated (119.98 shows as 119), and a
# tap lands up to a millisecond after its mark, read on a tick counter
# whose milliseconds turn over apart from the script's: so beat 0 (the
# second tap; the first only ends the counter's idle run) is placed 2 ms
# after its mark, no later beat then comes later than it, and the tempo
# measured stays just above 120 instead of a hair under it.
taps() {
  local i at
  for i in $(seq 0 13); do
    at=$((500 + i * tap_ms))
    [ "$i" = 1 ] && at=$((at + 2))
    echo "at $at click 138"
  done
}
cat >"$out/demo-script.txt" <<EOF
# auto-cue: the track restarts muted, the gate lets the host race through
# the leading silence and pauses it on the first sound, the cue point
click 140
wait_state 3 60000
wait_volume 255 60000
# Cue!: back 500 ms, the run-up muted, parked on the cue point
click 134
wait_volume 0 60000
wait_state 1 60000
wait_state 3 60000
wait_volume 255 60000
log parked
# play on (the panel's pause button) and tap the beat on BPM 1
click 142
reset_clock
$(taps)
# the knob 10 pixels up: +3.00 %
at 7500 drag 15 58 15 48
at 10000 log screenshot
at 10500 quit
EOF

echo "== playing it through dsp_veloriant.dll in the stand-in player (Xvfb + Wine), the companion beside it"
echo "   auto-cue, Cue!, play on, 14 taps on BPM 1 every ${tap_ms} ms, the knob +10 px, the companion asks for BPM 1"
# A Wine prefix of the demo's own (one window system): the companion finds
# the panel by its title, the panel the companion by its class, and no
# other program's windows are there to be found instead.
export WINEPREFIX=${WINEPREFIX:-$win32/wineprefix-demo}
set +e
xvfb-run -a -s "-screen 0 1024x768x24" bash -c '
  wine=$1 player=$2 companion=$3 out=$4 crop=$5 x=$6 y=$7 play=$8
  w() { local p=${1//\//\\}; printf "Z:%s" "$p"; }
  "$wine" "$companion" --log "$(w "$out/companion.log")" --wait-panel 120000 \
      "waitfor bpm-ready 120000" "getbpm 1" track >/dev/null 2>&1 &
  cpid=$!
  "$wine" "$player" --plugin "$(w "$out/plugin/dsp_veloriant.dll")" --pos "$x" "$y" \
      --script "$(w "$out/demo-script.txt")" --log "$(w "$out/events.log")" \
      --out "$(w "$out/played.wav")" "$(w "$play")" >/dev/null 2>&1 &
  ppid=$!
  # The screenshot when the script says so (the panel then shows the tempo
  # and the new pitch), while the player still runs.
  for _ in $(seq 4800); do
    grep -q "LOG screenshot" "$out/events.log" 2>/dev/null && break
    kill -0 $ppid 2>/dev/null || break
    sleep 0.05
  done
  import -window root -crop "$crop" +repage "$out/panel.png"
  wait $ppid; prc=$?
  wait $cpid; crc=$?
  echo "$prc $crc" >"$out/exit-codes"
' demo "$wine" "$player" "$companion" "$out" "${width}x${height}+${x}+${y}" "$x" "$y" "$track"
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

# ---- two decks and Veloriant Link --------------------------------------------

lead_ms=2000
deck_a=$out/deck-a-track.wav deck_b=$out/deck-b-track.wav
ref_a=$deck_a ref_b=$deck_b
if [ -n "$user_a" ] || [ -n "$user_b" ]; then
  [ -n "$user_a" ] && [ -n "$user_b" ] ||
    { echo "demo: the two-deck part needs TRACK2 as well as TRACK" >&2; exit 1; }
  deck_a=$user_a
  deck_b=$(absolute "$user_b")
  # The players play the files themselves; what they decoded, by the same
  # reader under Wine, is what each recording is measured against.
  ref_a=$out/deck-a-ref.wav ref_b=$out/deck-b-ref.wav
  decode "$deck_a" "$ref_a"
  decode "$deck_b" "$ref_b"
  echo; echo "== two decks: your tracks $(basename "$user_a") (A) and $(basename "$user_b") (B)"
else
  "$linkdemo" track "$deck_a" 120 40 "$lead_ms"
  "$linkdemo" track "$deck_b" 126 40 "$lead_ms"
  echo; echo "== two decks: generated kick tracks at 120.00 BPM (A) and 126.00 BPM (B), out/deck-{a,b}-track.wav"
fi
echo "   two players side by side, Veloriant Link beside them; each deck asks for its own tempo (right click"
echo "   on BPM 2), B asks for A's playing tempo (right click on BPM 1) and presses \"=\"; both play on, measured"
for d in a b; do
  mkdir -p "$out/deck-$d"
  cp "$dll" "$out/deck-$d/dsp_veloriant.dll"
  rm -f "$out/deck-$d/plugin.ini" "$out/deck-$d.wav" "$out/deck-$d.log"
done
rm -f "$out/decks.png" "$out/link.log" "$out/link-cache.txt"
# Each deck asks for its own tempo; B asks for A's once both have theirs,
# and presses "=" once it has A's; it plays on 12 s, A until B is done. The
# driver below sees each answer go out in the companion's log and tells the
# scripts through a file (their wait_file): every wait is for an event,
# with a generous time-out.
rm -f "$out/own-tempos" "$out/b-told" "$out/b-done"
printf '%s\n' play "wait 2500" "rclick 139" "wait_file 600000 $(winpath "$out/b-done")" quit \
  >"$out/deck-a-script.txt"
printf '%s\n' play "wait 2700" "rclick 139" "wait_file 180000 $(winpath "$out/own-tempos")" "rclick 138" \
  "wait_file 180000 $(winpath "$out/b-told")" "click 144" "log matched" "wait 7000" "log screenshot" "wait 5000" \
  quit >"$out/deck-b-script.txt"
set +e
xvfb-run -a -s "-screen 0 1300x320x24" bash -c '
  wine=$1 player=$2 link=$3 out=$4 deck_a=$5 deck_b=$6
  w() { local p=${1//\//\\}; printf "Z:%s" "$p"; }
  # Waits up to $3 s for a line of file $1 holding $2; false on time-out.
  wait_for() {
    local i
    for ((i = 0; i < $3 * 20; i++)); do
      grep -q "$2" "$1" 2>/dev/null && return 0
      sleep 0.05
    done
    echo "demo: no \"$2\" in $1 after $3 s" >&2
    return 1
  }
  "$wine" "$link" --pos 560 0 --log "$(w "$out/link.log")" --cache "$(w "$out/link-cache.txt")" >/dev/null 2>&1 &
  lpid=$!
  "$wine" "$player" --plugin "$(w "$out/deck-a/dsp_veloriant.dll")" --pos 0 0 \
      --script "$(w "$out/deck-a-script.txt")" --log "$(w "$out/deck-a.log")" \
      --out "$(w "$out/deck-a.wav")" "$(w "$deck_a")" >/dev/null 2>&1 &
  pa=$!
  # Link letters decks in the order it finds them (left to right among
  # those found at once): B starts once A has its letter.
  wait_for "$out/link.log" "DECK A" 180
  "$wine" "$player" --plugin "$(w "$out/deck-b/dsp_veloriant.dll")" --pos 280 0 \
      --script "$(w "$out/deck-b-script.txt")" --log "$(w "$out/deck-b.log")" \
      --out "$(w "$out/deck-b.wav")" "$(w "$deck_b")" >/dev/null 2>&1 &
  pb=$!
  wait_for "$out/link.log" "SEND A 1198" 180 && wait_for "$out/link.log" "SEND B 1198" 180 &&
    touch "$out/own-tempos" && wait_for "$out/link.log" "SEND B 1200" 180 && touch "$out/b-told"
  wait_for "$out/deck-b.log" "LOG screenshot" 240 && import -window root "$out/decks.png"
  wait $pb; rb=$?
  touch "$out/b-done"
  wait $pa; ra=$?
  kill $lpid 2>/dev/null; wait $lpid 2>/dev/null
  echo "$ra $rb" >"$out/exit-codes"
' demo "$wine" "$player" "$link" "$out" "$deck_a" "$deck_b"
set -e
read -r ra rb <"$out/exit-codes" 2>/dev/null || { ra=?; rb=?; }
rm -f "$out/exit-codes"
[ "$ra" = 0 ] || echo "demo: deck A's player ended with $ra (see out/deck-a.log)" >&2
[ "$rb" = 0 ] || echo "demo: deck B's player ended with $rb (see out/deck-b.log)" >&2

# What the companion found and answered, from its log; what each deck
# played, measured against the track it decoded: the recording is placed
# in the track every quarter second, and the speed of its last steady run
# (what played after the deck's last change took effect) times the
# analysed tempo is the tempo it played at.
field() { sed -n "s/.*$2=\([^ ]*\).*/\1/p" <<<"$1"; }
sync_verdict=0
printf '\n  %-5s %-26s %-12s %-10s %-14s %s\n' deck track "analysed" pitch "Link shows" "played (measured)"
declare -A tempo
for d in A B; do
  lower=$(tr AB ab <<<"$d")
  analysed=$(grep -E "(ANALYSED|CACHED) $d " "$out/link.log" | tail -n 1 || true)
  state=$(grep "STATE $d " "$out/link.log" | tail -n 1 || true)
  bpm=$(field "$analysed" bpm)
  note=$(sed -n 's/.*note: //p' <<<"$analysed")
  [ -n "$note" ] && bpm=
  pitch=$(field "$state" pitch)
  playing=$(field "$state" playing)
  track_file=$ref_a
  [ "$d" = B ] && track_file=$ref_b
  read -r from_ms to_ms speed anchors spread < <("$linkdemo" speed "$out/deck-$lower.wav" "$track_file" 2>/dev/null | tail -n 1) || true
  name=$(grep "TRACK $d " "$out/link.log" | tail -n 1 | sed 's/.*\\\([^\\]*\)".*/\1/')
  if [ -n "${speed:-}" ] && [ -n "$bpm" ]; then
    tempo[$d]=$(awk "BEGIN{printf \"%.4f\", $bpm * $speed}")
    shown=$(awk "BEGIN{printf \"%.4f BPM (speed %.6f over %.1f s)\", ${tempo[$d]}, $speed, ($to_ms - $from_ms) / 1000}")
  elif [ -n "${speed:-}" ]; then
    shown=$(printf 'speed %.6f (no tempo to multiply)' "$speed")
  else
    shown="not measured: the recording never plays the track steadily"
  fi
  printf '  %-5s %-26s %-12s %-10s %-14s %s\n' "$d" "${name:-?}" "${bpm:-none} BPM" \
    "$(awk "BEGIN{printf \"%+.2f %%\", ${pitch:-0}/100}")" "${playing:-?} BPM" "$shown"
  if [ -n "$note" ]; then echo "        $d: $note"; fi
  speed=
done
if [ -n "${tempo[A]:-}" ] && [ -n "${tempo[B]:-}" ]; then
  apart=$(awk "BEGIN{printf \"%.4f\", (${tempo[B]}/${tempo[A]} - 1) * 100}")
  ok=$(awk "BEGIN{a = $apart; if (a < 0) a = -a; print (a <= 0.05) ? \"ok\" : \"OFF\"}")
  echo "  B plays at A's tempo: ${apart} % apart (within 0.05 %: $ok)"
  [ "$ok" = ok ] || sync_verdict=2
else
  echo "  the playing tempos could not both be measured (see the rows above)"
  [ -n "$user_a" ] || sync_verdict=2
fi
if ! grep -q "SEND B 1200" "$out/link.log"; then
  echo "  the companion gave B no tempo to match (see out/link.log)"
  sync_verdict=2
fi
echo "== wrote out/deck-a.wav, out/deck-b.wav, out/decks.png and out/link.log"
[ "$verdict" -ne 0 ] && exit "$verdict"
exit $sync_verdict
