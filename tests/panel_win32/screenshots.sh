#!/usr/bin/env bash
# Screenshots of the docked panel under a host window, unfolded and folded,
# on a display of its own: docs/panel.png and docs/panel-folded.png.
# Usage: screenshots.sh <win32 build tree> [output folder]
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(cd "${1:?win32 build tree}" && pwd)
out=${2:-$here/docs}
mkdir -p "$out"
exe=$build/tests/panel_win32/panel_screenshot_host.exe
export WINEPREFIX=${WINEPREFIX:-$build/wineprefix}

shoot() {  # <png> <crop height> [--folded]
  local png=$1 height=$2
  shift 2
  local work
  work=$(mktemp -d)
  xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -e
    "$0" "$1" --ready "Z:${2//\//\\}\\ready" --done "Z:${2//\//\\}\\done" "${@:5}" &
    for _ in $(seq 600); do [ -f "$2/ready" ] && break; sleep 0.1; done
    [ -f "$2/ready" ]
    import -window root -crop "$4" +repage "$3"
    touch "$2/done"
    wait
  ' "$here/scripts/wine-run.sh" "$exe" "$work" "$png" "307x${height}+0+0" "$@"
  rm -rf "$work"
}

# The host stands at (16, 16), 275 x 116; the panel docks under it.
shoot "$out/panel.png" $((16 + 116 + 116 + 16))
shoot "$out/panel-folded.png" $((16 + 116 + 14 + 16)) --folded
echo "wrote $out/panel.png and $out/panel-folded.png"
