#!/usr/bin/env bash
# Installs from Debian's packages what the build, the tests, the demo and the
# benchmarks need. Idempotent: a second run with everything present does nothing
# but check.
set -euo pipefail

pkgs=(
  cmake make g++ pkg-config
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix binutils-mingw-w64-i686
  wine wine32:i386
  xvfb xauth x11-utils imagemagick sox
  googletest libgtest-dev libbenchmark-dev
  libsamplerate0-dev libspeexdsp-dev
  libmpg123-dev libstb-dev lame vorbis-tools time
  libflac-dev libopusfile-dev flac opus-tools
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  gstreamer1.0-plugins-ugly:i386 gstreamer1.0-libav:i386
  ffmpeg
  libkissfft-dev
  nsis zip unzip
  clang libclang-rt-14-dev llvm
)
# `setup.sh bench`: also the tempo benchmark's corpus renderer, the music
# of its composed songs (game packages' MIDI files and Frets on Fire's band
# recordings), the detectors it runs ours against, and NumPy and SciPy for
# the octave weights' fit (tools/bpm/fit_octave.py).
if [ "${1:-}" = "bench" ]; then
  pkgs+=(
    python3 util-linux fluidsynth fluid-soundfont-gm
    timidity timgm6mb-soundfont mma hydrogen hydrogen-data
    aubio-tools bpm-tools soundstretch vamp-examples vamp-plugin-sdk libqm-dsp-dev
    mpg123 sox
    simutrans-data freedink-data planetblupi-music-midi kobodeluxe-data pangzero
    liquidwar-data crimson pinball-table-hurd-data
    fretsonfire-songs-sectoid fretsonfire-songs-muldjord
    python3-numpy python3-scipy
  )
fi

# `setup.sh tracks`: music that no one here wrote, shipped in Debian's
# game packages, for trying the demo on real tracks (scripts/real-tracks.sh).
if [ "${1:-}" = "tracks" ]; then
  pkgs+=(asc-music hyperrogue-music)
fi

# `setup.sh curves`: the plotter of the sync's phase curves (make sync-curves).
if [ "${1:-}" = "curves" ]; then
  pkgs+=(gnuplot-nox)
fi

missing=()
for p in "${pkgs[@]}"; do
  name=${p%%:*}
  arch=${p#*:}; [ "$arch" = "$p" ] && arch=""
  q=$name${arch:+:$arch}
  if ! dpkg-query -W -f='${Status}' "$q" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: everything is installed"
  exit 0
fi

SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo -E); fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${SUDO[@]}" dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
echo "setup: done"
