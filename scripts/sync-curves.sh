#!/usr/bin/env bash
# The sync's long measurements (make sync-curves): two stand-in players and
# Link under Wine, the phase between the decks recorded by the driver
# against time for each case (SyncCurves in companion/tests), then one PNG
# plot per case into docs/.
#   scripts/sync-curves.sh WIN32_TREE
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tree=${1:?the Windows build tree}
out=$here/build/sync-curves
mkdir -p "$out"
rm -f "$out"/*.tsv
export WINEPREFIX=$here/$tree/wineprefix-link-sync
export SYNC_CURVES_OUT="Z:${out//\//\\}"
status=0
# The driver asks for screenshots of the display (shot-NAME.request): the
# window as a user sees it, into docs/link-NAME.png.
watch_shots() {
  while :; do
    for r in "$out"/shot-*.request; do
      [ -f "$r" ] || continue
      name=$(basename "$r" .request); name=${name#shot-}
      import -window root "$here/docs/link-$name.png" 2>/dev/null || true
      rm -f "$r"; touch "$out/shot-$name.done"
      echo "screenshot: docs/link-$name.png"
    done
    sleep 0.2
  done
}
rm -f "$out"/shot-*
xvfb-run -a -s "-screen 0 1440x900x24" bash -c '
  bash -c "$0" & watcher=$!
  "$1" "$2" --gtest_filter="SyncCurves.*"; rc=$?
  kill $watcher; exit $rc' \
  "$(declare -f watch_shots); out=$out; here=$here; watch_shots" \
  "$here/scripts/wine-run.sh" "$here/$tree/companion/link_sync_e2e_tests.exe" | tr -d '\r' \
  | tee "$out/run.txt" || status=$?
for f in "$out"/*.tsv; do
  [ -f "$f" ] || continue
  name=$(basename "$f" .tsv)
  title=$(head -n 1 "$f" | sed 's/^# //; s/"/\\"/g')
  gnuplot <<PLOT
set terminal pngcairo size 900,420 font "DejaVu Sans,10" noenhanced
set output "$here/docs/sync-$name.png"
set title "$title"
set xlabel "time since the press (s)"
set ylabel "phase, deck B to master A (ms)"
set grid
set style line 1 lc rgb "#3070c0" lw 1.5
set arrow from graph 0, first 5 to graph 1, first 5 nohead lc rgb "#c04030" dt 2
set arrow from graph 0, first -5 to graph 1, first -5 nohead lc rgb "#c04030" dt 2
plot "$f" using 1:2 with lines ls 1 title "phase (true grids)"
PLOT
  echo "plot: docs/sync-$name.png"
done
exit $status
