#!/usr/bin/env bash
# Writes into <folder> the licence of every library the executable links, as its linker map
# lists the archives it took members from: the Debian copyright file of each cross-built
# library (from its prefix) and of MinGW's zlib, winpthreads and C runtime (with its import
# libraries). GCC's libgcc and libstdc++ need no notice (the GCC runtime library exception);
# the project's own archives have none. An archive from anywhere else fails the build.
#   windows-licences.sh <map> <folder> <build folder> <prefix;prefix;...>
set -euo pipefail
map="$(readlink -f "$1")" out="$(readlink -f "$2")" build="$(readlink -f "$3")"
IFS=';' read -r -a prefixes <<< "$4"
mingw=/usr/x86_64-w64-mingw32/lib
rm -rf "$out"
mkdir -p "$out"
cd "$build"  # the map names the project's own archives relative to it
add() { mkdir -p "$out/$1"; cp "$2" "$out/$1/copyright"; }
# The map's first section names each archive member taken, "archive(member)", at a line start.
while read -r archive; do
  a="$(readlink -f "$archive")"
  case "$a" in
    "$build"/*) continue;;
    "$mingw/libz.a") add zlib /usr/share/doc/libz-mingw-w64-dev/copyright; continue;;
    "$mingw/libwinpthread.a"|"$mingw/libpthread.a") add winpthreads /usr/share/doc/mingw-w64-x86-64-dev/copyright; continue;;
    "$mingw"/*) add mingw-w64-crt /usr/share/doc/mingw-w64-x86-64-dev/copyright; continue;;
    /usr/lib/gcc/x86_64-w64-mingw32/*) continue;;
  esac
  found=""
  for p in "${prefixes[@]}"; do
    p="$(readlink -f "$p")"
    case "$a" in "$p"/*) found="$p";; esac
  done
  if [ -z "$found" ]; then echo "windows-licences: no licence known for $a" >&2; exit 1; fi
  # The Debian copyright file scripts/windows-deps put there (a library's own install may add
  # its licence under another case of the same name).
  for d in "$found"/share/licenses/*/; do
    if [ -f "$d/copyright" ]; then add "$(basename "$d")" "$d/copyright"; fi
  done
done < <(sed -n '/^Archive member included/,/^Discarded input sections/p' "$map" | grep -o '^[^ (]*\.a(' | tr -d '(' | sort -u)
