#!/usr/bin/env bash
# Packages a release from a built plug-in DLL, companion program and tempo
# analyser:
#   scripts/dist.sh <dsp_veloriant.dll> <output folder> <veloriant-link.exe> <veloriant-bpm.exe>
# writes into the output folder
#   dsp_veloriant.dll               the DLL without its debugging information
#   veloriant-link.exe              the companion, likewise
#   veloriant-bpm.exe               the command-line tempo analyser, likewise
#   veloriant-<version>.zip         the three, README.txt, LICENSE.txt and, when
#                                   the source tree has it, link-protocol.md
#   veloriant-<version>-setup.exe   the installer (installer/veloriant.nsi)
# The version is the first line of VERSION.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

if [ $# -ne 4 ]; then
  echo "usage: $0 <dsp_veloriant.dll> <output folder> <veloriant-link.exe> <veloriant-bpm.exe>" >&2
  exit 2
fi
dll=$1
out=$2
link=$3
bpm=$4
if [ ! -f "$dll" ]; then
  echo "dist: no DLL at $dll (build the Win32 tree first: make win32)" >&2
  exit 1
fi
if [ ! -f "$link" ]; then
  echo "dist: no companion at $link (build the Win32 tree first: make win32)" >&2
  exit 1
fi
if [ ! -f "$bpm" ]; then
  echo "dist: no tempo analyser at $bpm (build the Win32 tree first: make win32)" >&2
  exit 1
fi

version=$(head -n 1 "$here/VERSION")
# The installer's version resource needs plain numbers.
if ! [[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "dist: VERSION holds '$version', expected three numbers such as 1.0.0" >&2
  exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The texts are read on Windows, so they travel with CRLF line ends.
to_crlf() { sed -e 's/\r$//' -e 's/$/\r/' "$1"; }

# The build keeps debugging information (RelWithDebInfo); users get the DLL
# without it, a third of the size. The export table is not a symbol table
# and stays.
i686-w64-mingw32-strip --strip-debug -o "$stage/dsp_veloriant.dll" "$dll"
i686-w64-mingw32-strip --strip-debug -o "$stage/veloriant-link.exe" "$link"
i686-w64-mingw32-strip --strip-debug -o "$stage/veloriant-bpm.exe" "$bpm"
sed "s/@VERSION@/$version/g" "$here/installer/README.txt" > "$stage/README.lf"
to_crlf "$stage/README.lf" > "$stage/README.txt"
rm "$stage/README.lf"
to_crlf "$here/installer/LICENSE.txt" > "$stage/LICENSE.txt"
contents=(dsp_veloriant.dll veloriant-link.exe veloriant-bpm.exe README.txt LICENSE.txt)
if [ -f "$here/docs/link-protocol.md" ]; then
  to_crlf "$here/docs/link-protocol.md" > "$stage/link-protocol.md"
  contents+=(link-protocol.md)
fi

zipfile=$out/veloriant-$version.zip
setup=$out/veloriant-$version-setup.exe
rm -f "$zipfile" "$setup"

# A flat archive: the DLL goes straight into the player's Plugins folder.
(cd "$stage" && zip -q -X "$zipfile" "${contents[@]}")

makensis -V2 -WX -DVERSION="$version" -DDLL="$stage/dsp_veloriant.dll" -DLINK="$stage/veloriant-link.exe" \
  -DBPM="$stage/veloriant-bpm.exe" \
  -DLICENSE="$stage/LICENSE.txt" -DOUTFILE="$setup" "$here/installer/veloriant.nsi"

cp "$stage/dsp_veloriant.dll" "$out/dsp_veloriant.dll"
cp "$stage/veloriant-link.exe" "$out/veloriant-link.exe"
cp "$stage/veloriant-bpm.exe" "$out/veloriant-bpm.exe"
echo "dist: $out/dsp_veloriant.dll, veloriant-link.exe, veloriant-bpm.exe, $(basename "$zipfile"), $(basename "$setup")"
