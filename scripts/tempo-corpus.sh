#!/usr/bin/env bash
# scripts/tempo-corpus.sh [--if-missing] [--seed N] [OUTDIR]
# Builds the tempo benchmark's corpus in OUTDIR (default build/tempo-corpus):
# MIDI of our own composition from bench/tempo/make_corpus.py rendered to
# 44.1 kHz WAV by fluidsynth with the General MIDI soundfont, the synthetic
# click tracks, and truth.tsv (file, true bpm, genre, constant 1/0).
# Reproducible: the same files on every run. Nothing here goes into git.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# --if-missing: keep a corpus whose truth file and every track are there.
if_missing=0
if [ "${1:-}" = "--if-missing" ]; then if_missing=1; shift; fi
# --seed N: another corpus of the same recipe (default 1), e.g. a held-out set.
seed=1
if [ "${1:-}" = "--seed" ]; then seed=$2; shift 2; fi
out=${1:-$here/build/tempo-corpus}
mkdir -p "$out"
out=$(cd "$out" && pwd)  # the renders run inside it

generator=$here/bench/tempo/make_corpus.py
made_by() { echo "$(sha256sum <"$generator" | cut -d' ' -f1) seed $seed"; }
# True when every track the truth file names is there and was made by this
# generator with this seed (a changed generator means a new corpus).
complete() {
  [ -s "$out/truth.tsv" ] || return 1
  [ "$(cat "$out/made-by" 2>/dev/null)" = "$(made_by)" ] || return 1
  local file
  while IFS=$'\t' read -r file _; do
    [ -s "$out/$file" ] || { echo "tempo-corpus: $out/$file was not made" >&2; return 1; }
  done <"$out/truth.tsv"
}
if [ $if_missing -eq 1 ] && complete 2>/dev/null; then
  echo "tempo-corpus: $(wc -l <"$out/truth.tsv") tracks in $out (kept)"
  exit 0
fi
# The machine is shared: a handful of renders at once is plenty.
jobs=${CORPUS_JOBS:-6}
soundfont=/usr/share/sounds/sf2/FluidR3_GM.sf2

for tool in python3 fluidsynth; do
  command -v "$tool" >/dev/null || { echo "tempo-corpus: $tool is missing (scripts/setup.sh bench installs it)" >&2; exit 1; }
done
[ -f "$soundfont" ] || { echo "tempo-corpus: $soundfont is missing (fluid-soundfont-gm)" >&2; exit 1; }

rm -f "$out/made-by"
python3 "$generator" "$out" --seed "$seed"
# Tracks of an earlier corpus in the same folder go: only the truth's remain.
for f in "$out"/*.wav "$out"/mid/*.mid; do
  [ -e "$f" ] || continue
  name=$(basename "$f" .mid); name=${name%.wav}.wav
  cut -f1 "$out/truth.tsv" | grep -qxF "$name" || rm -f "$f"
done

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

made_by >made-by
complete || exit 1
echo "tempo-corpus: $(wc -l <truth.tsv) tracks in $out"
