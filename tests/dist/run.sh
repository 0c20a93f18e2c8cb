#!/usr/bin/env bash
# The release under Wine: packages a DLL with scripts/dist.sh, reads the zip,
# then runs the installer and the uninstaller silently against fake Winamp
# folders (an empty winamp.exe, a Plugins folder holding a plugin.ini) and
# compares the folders before and after, file by file.
#   tests/dist/run.sh [dll [veloriant-link.exe [veloriant-bpm.exe]]]
# without a DLL, a companion or an analyser, small stand-ins are built
# Wine runs in a prefix of its own, build/dist-prefix, so that the registry
# entries set here reach no other test.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export WINEPREFIX=$here/build/dist-prefix
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" bash "$0" "$@"
fi
wine=$here/scripts/wine-run.sh
work=$here/build/dist-test
version=$(head -n 1 "$here/VERSION")

player_key='HKCU\Software\Winamp'
uninst_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Veloriant'

rm -rf "$work"
mkdir -p "$work"
dll=${1:-}
if [ -z "$dll" ]; then
  i686-w64-mingw32-gcc -g -shared -o "$work/stand_in.dll" "$here/tests/dist/stand_in.c"
  dll=$work/stand_in.dll
fi
link=${2:-}
if [ -z "$link" ]; then
  i686-w64-mingw32-gcc -g -o "$work/stand_in_link.exe" "$here/tests/dist/stand_in_link.c"
  link=$work/stand_in_link.exe
fi
bpm=${3:-}
if [ -z "$bpm" ]; then
  i686-w64-mingw32-gcc -g -o "$work/stand_in_bpm.exe" "$here/tests/dist/stand_in_link.c"
  bpm=$work/stand_in_bpm.exe
fi
bash "$here/scripts/dist.sh" "$dll" "$work/dist" "$link" "$bpm" >/dev/null
dist=$work/dist
setup=$dist/veloriant-$version-setup.exe

failures=0
check() {
  local what=$1; shift
  if "$@"; then echo "ok   $what"; else echo "FAIL $what"; failures=$((failures + 1)); fi
}

# Every entry under a folder, files with their digest: two equal snapshots
# mean the same names, the same kinds and the same bytes.
snapshot() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | while IFS= read -r p; do
     if [ -f "$p" ]; then echo "$p $(sha256sum < "$p" | cut -c1-64)"; else echo "$p/"; fi
   done)
}
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
same_snapshot() { [ "$(snapshot "$1")" = "$2" ]; }
same_file() { cmp -s "$1" "$2"; }
lacks() { ! grep -q -e "$1" <<< "$2"; }
has_key() { "$wine" reg query "$1" >/dev/null 2>&1; }
no_key() { ! has_key "$1"; }
set_player_key() { "$wine" reg add "$player_key" /ve /d "$1" /f >/dev/null; }
# The uninstaller copies itself to a temporary folder, starts the copy and
# returns at once; the work is done when every process of the prefix is gone.
uninstall() { "$wine" "$1/uninstall_veloriant.exe" /S && wineserver -w; }
uninstall_removing_cache() { "$wine" "$1/uninstall_veloriant.exe" /S /REMOVECACHE && wineserver -w; }
setup_rc() { local rc=0; "$wine" "$setup" "$@" >&2 || rc=$?; echo $rc; }
# /D= takes the rest of the command line as it stands, spaces and all, and no
# quotes; Wine quotes an argument that holds spaces, so the folder goes over
# in words, as it would be typed.
setup_into_rc() { local words; read -r -a words <<< "$(winpath "$1")"; setup_rc /S "/D=${words[@]}"; }
# A fake player folder: an empty winamp.exe and a Plugins folder with a
# plugin.ini of known content and another plug-in; or, as asked, no Plugins
# folder or an empty one.
make_player() {
  mkdir -p "$1"
  : > "$1/winamp.exe"
  case ${2:-} in
    no-plugins) ;;
    empty-plugins) mkdir -p "$1/Plugins" ;;
    *) mkdir -p "$1/Plugins"
       printf '[Veloriant]\r\nWindowShade=1\r\n[other]\r\nx=2\r\n' > "$1/Plugins/plugin.ini"
       printf 'another plug-in' > "$1/Plugins/gen_other.dll" ;;
  esac
}

# The companion's per-user folder (its analysis cache and settings) and its
# Start menu entry, as Windows paths and as Unix ones.
appdata=$("$wine" cmd /c echo %APPDATA% 2>/dev/null | tr -d '\r')
link_data=$(winepath -u "$appdata" 2>/dev/null)/Veloriant\ Link
start_menu=$(winepath -u "$("$wine" cmd /c echo %APPDATA% | tr -d '\r')\Microsoft\Windows\Start Menu\Programs" 2>/dev/null)
link_menu=$start_menu/Veloriant\ Link.lnk
make_cache() {
  mkdir -p "$link_data"
  printf 'veloriant-link analysis cache 1\r\n' > "$link_data/analysis-cache.txt"
  printf 'a file it could not read\r\n' > "$link_data/analysis-cache.txt.unread"
  printf 'fold=0\n' > "$link_data/settings.txt"
}

# Left over from an earlier run of this test, in the kept prefix.
program_files=$WINEPREFIX/drive_c/Program\ Files/Winamp
rm -rf "$program_files"
"$wine" reg delete "$uninst_key" /f >/dev/null 2>&1 || true

echo "== the zip"
expected="LICENSE.txt README.txt dsp_veloriant.dll veloriant-bpm.exe veloriant-link.exe"
[ -f "$here/docs/link-protocol.md" ] && expected="$expected link-protocol.md"
expected=$(tr ' ' '\n' <<<"$expected" | LC_ALL=C sort | tr '\n' ' ' | sed 's/ $//')
listed=$(unzip -Z1 "$dist/veloriant-$version.zip" | LC_ALL=C sort | tr '\n' ' ')
check "zip holds: $expected" [ "$listed" = "$expected " ]
mkdir -p "$work/unzipped"
unzip -q "$dist/veloriant-$version.zip" -d "$work/unzipped"
check "zip's DLL is dist's" same_file "$work/unzipped/dsp_veloriant.dll" "$dist/dsp_veloriant.dll"
check "zip's companion is dist's" same_file "$work/unzipped/veloriant-link.exe" "$dist/veloriant-link.exe"
check "dist's companion carries no debugging information" lacks ' \.debug_' "$(i686-w64-mingw32-objdump -h "$dist/veloriant-link.exe")"
check "zip's analyser is dist's" same_file "$work/unzipped/veloriant-bpm.exe" "$dist/veloriant-bpm.exe"
check "dist's analyser carries no debugging information" lacks ' \.debug_' "$(i686-w64-mingw32-objdump -h "$dist/veloriant-bpm.exe")"
dump=$(i686-w64-mingw32-objdump -h -p "$dist/dsp_veloriant.dll")
check "dist's DLL exports winampDSPGetHeader2" grep -q '\] winampDSPGetHeader2$' <<< "$dump"
check "dist's DLL carries no debugging information" lacks ' \.debug_' "$dump"
check "read-me names version $version" grep -q "^Veloriant $version " "$work/unzipped/README.txt"

echo "== silent install into the folder the registry names"
a=$work/players/Winamp
make_player "$a"
cp "$a/Plugins/plugin.ini" "$work/plugin.ini.before"
a_before=$(snapshot "$a")
set_player_key "$(winpath "$a")"
check "installer exits 0" [ "$(setup_rc /S)" = 0 ]
check "DLL in Plugins equals dist's" same_file "$a/Plugins/dsp_veloriant.dll" "$dist/dsp_veloriant.dll"
check "companion in Plugins equals dist's" same_file "$a/Plugins/veloriant-link.exe" "$dist/veloriant-link.exe"
check "analyser in Plugins equals dist's" same_file "$a/Plugins/veloriant-bpm.exe" "$dist/veloriant-bpm.exe"
check "Start menu entry for the companion" [ -f "$link_menu" ]
check "plugin.ini untouched by install" same_file "$a/Plugins/plugin.ini" "$work/plugin.ini.before"
check "uninstaller written" [ -f "$a/Plugins/uninstall_veloriant.exe" ]
check "uninstall entry written" has_key "$uninst_key"
make_cache
cache_before=$(snapshot "$link_data")
check "uninstaller exits 0" uninstall "$a/Plugins"
check "uninstall leaves the folder as it was" same_snapshot "$a" "$a_before"
check "uninstall entry removed" no_key "$uninst_key"
check "Start menu entry removed" [ ! -e "$link_menu" ]
check "companion's cache and settings kept unless asked" same_snapshot "$link_data" "$cache_before"

echo "== uninstall asked to remove the companion's cache"
check "installer exits 0" [ "$(setup_rc /S)" = 0 ]
check "uninstaller with /REMOVECACHE exits 0" uninstall_removing_cache "$a/Plugins"
check "uninstall leaves the folder as it was" same_snapshot "$a" "$a_before"
check "companion's cache and settings removed" [ ! -e "$link_data" ]

echo "== /D= names the folder (one without a Plugins folder)"
b="$work/other players/Winamp 5"
make_player "$b" no-plugins
b_before=$(snapshot "$b")
a_before=$(snapshot "$a")
check "installer exits 0" [ "$(setup_into_rc "$b")" = 0 ]
check "DLL in the named folder equals dist's" same_file "$b/Plugins/dsp_veloriant.dll" "$dist/dsp_veloriant.dll"
check "registry's folder untouched" same_snapshot "$a" "$a_before"
check "uninstaller exits 0" uninstall "$b/Plugins"
check "uninstall removes the Plugins folder it made" same_snapshot "$b" "$b_before"
check "uninstall entry removed" no_key "$uninst_key"

echo "== a registry entry without the player falls back to Program Files (an empty Plugins folder)"
c=$work/players/empty
mkdir -p "$c/Plugins"
printf '[Veloriant]\r\nWindowShade=0\r\n' > "$c/Plugins/plugin.ini"
c_before=$(snapshot "$c")
make_player "$program_files" empty-plugins
pf_before=$(snapshot "$program_files")
set_player_key "$(winpath "$c")"
check "installer exits 0" [ "$(setup_rc /S)" = 0 ]
check "DLL in Program Files\\Winamp\\Plugins" same_file "$program_files/Plugins/dsp_veloriant.dll" "$dist/dsp_veloriant.dll"
check "folder without the player untouched" same_snapshot "$c" "$c_before"
check "uninstaller exits 0" uninstall "$program_files/Plugins"
check "uninstall keeps the Plugins folder that was there" same_snapshot "$program_files" "$pf_before"
rm -rf "$program_files"

echo "== a folder without winamp.exe is refused"
check "named with /D=: installer fails" [ "$(setup_into_rc "$c")" != 0 ]
check "found in the registry: installer fails" [ "$(setup_rc /S)" != 0 ]
check "nothing written to the folder" same_snapshot "$c" "$c_before"
check "no uninstall entry" no_key "$uninst_key"

"$wine" reg delete "$player_key" /f >/dev/null 2>&1 || true
# Wine's own services go before the display does.
wineserver -k 2>/dev/null || true
if [ "$failures" -ne 0 ]; then
  echo "dist tests: $failures failed"
  exit 1
fi
echo "dist tests: all passed"
