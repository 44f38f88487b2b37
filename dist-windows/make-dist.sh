#!/usr/bin/env bash
# Assembles the Windows distribution from the two Windows builds: the folder layout, a zip of it
# and the NSIS installer.
#
#   dist-windows/make-dist.sh <x64 build folder> [<x86 build folder> [<output folder, default dist>]]
#
# Layout (also the installer's): Enrolla.exe, LumiqAx2.tlb, README.txt, Win64/Lumiq-2.0-x64.dll,
# Win32/Lumiq-2.0-x86.dll. The 32-bit build is left out (with a message) when the x86 folder is
# missing, empty ("") or holds no DLL.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
x64="${1:?x64 build folder}"
x86="${2:-}"
out="${3:-$root/dist}"

find_one() {  # find_one <folder> <file name>: the one file of that name in the build
  local found
  found="$(find "$1" -name "$2" -type f | head -n 1)"
  [[ -n "$found" ]] || { echo "make-dist: $2 not found under $1" >&2; exit 1; }
  printf '%s\n' "$found"
}

stage="$out/Lumiq-2.0"
rm -rf "$stage"
mkdir -p "$stage/Win64"
cp "$(find_one "$x64" Lumiq-2.0-x64.dll)" "$stage/Win64/"
nsis_defines=()
if [[ -n "$x86" && -d "$x86" ]] && find "$x86" -name Lumiq-2.0-x86.dll -type f | grep -q .; then
  mkdir -p "$stage/Win32"
  cp "$(find_one "$x86" Lumiq-2.0-x86.dll)" "$stage/Win32/"
  nsis_defines+=(-DWITH_X86)
else
  echo "make-dist: no 32-bit build given or found; the distribution holds the 64-bit control only"
fi
cp "$(find_one "$x64" Enrolla.exe)" "$stage/"
# The build names the library by its platform; the distribution by the product.
cp "$(find_one "$x64" LumiqAx2-win64.tlb)" "$stage/LumiqAx2.tlb"
# Windows users read the README with Notepad: CR LF line ends.
sed 's/$/\r/' "$here/README-windows.txt" > "$stage/README.txt"

(cd "$out" && rm -f Lumiq-2.0-win.zip && zip -qr Lumiq-2.0-win.zip Lumiq-2.0)
makensis -V2 "${nsis_defines[@]}" -DSOURCE="$stage" -DOUTFILE="$out/Lumiq-2.0-Setup.exe" "$here/Lumiq.nsi"
echo "make-dist: $out/Lumiq-2.0-win.zip and $out/Lumiq-2.0-Setup.exe"
