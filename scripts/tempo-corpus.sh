#!/usr/bin/env bash
# Builds the tempo benchmark's corpus in OUTDIR (default build/tempo-corpus):
# MIDI of our own composition from bench/tempo/make_corpus.py rendered to
# 44.1 kHz WAV by fluidsynth with the General MIDI soundfont, the synthetic
# click tracks, and truth.tsv (file, true bpm, genre, constant 1/0).
# Reproducible: the same files on every run. Nothing here goes into git.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
out=${1:-$here/build/tempo-corpus}
# The machine is shared: a handful of renders at once is plenty.
jobs=${CORPUS_JOBS:-6}
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2

for tool in python3 fluidsynth; do
  command -v "$tool" >/dev/null || { echo "tempo-corpus: $tool is missing (scripts/bench-setup.sh installs it)" >&2; exit 1; }
done
[ -f "$soundfont" ] || { echo "tempo-corpus: $soundfont is missing (fluid-soundfont-gm)" >&2; exit 1; }

mkdir -p "$out"
python3 "$here/bench/tempo/make_corpus.py" "$out"

# One fluidsynth per file, at most $jobs at once; -ni: no shell, no MIDI in.
# The render goes to a temporary name first so an interrupted build never
# leaves a short WAV that looks finished.
render() {
  local mid=$1 wav=$2
  fluidsynth -ni -q -g 0.5 -r 44100 -F "$wav.part" "$soundfont" "$mid" >/dev/null 2>&1 &&
    mv -f "$wav.part" "$wav"
}
export -f render
export soundfont
cd "$out"
tr '\t' '\n' <render.list | xargs -d '\n' -n 2 -P "$jobs" bash -c 'render "$1" "$2"' _

missing=0
while IFS=$'\t' read -r file _; do
  [ -s "$file" ] || { echo "tempo-corpus: $file was not made" >&2; missing=1; }
done <truth.tsv
[ $missing -eq 0 ] || exit 1
echo "tempo-corpus: $(wc -l <truth.tsv) tracks in $out"
