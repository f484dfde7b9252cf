#!/usr/bin/env bash
# The licences beside the executable are those of what it links, no more and no fewer: the
# cross-built libraries, MinGW's zlib, winpthreads and C runtime; none of the test tools.
#   licences_check.sh <licenses folder> <name...>
set -uo pipefail
folder="$1"; shift
want="$(printf '%s\n' "$@" | sort)"
have="$(ls -1 "$folder" 2>/dev/null | sort)"
fail=0
if [ "$have" != "$want" ]; then
  echo "licences: $(echo $have)"; echo "expected: $(echo $want)"; fail=1
fi
for name in "$@"; do
  if [ ! -s "$folder/$name/copyright" ] && [ -z "$(find "$folder/$name" -type f -size +0 2>/dev/null)" ]; then
    echo "$name: no licence text"; fail=1
  fi
done
grep -q "Jean-loup Gailly" "$folder/zlib/copyright" 2>/dev/null || { echo "zlib: not zlib's licence"; fail=1; }
grep -q "winpthreads" "$folder/winpthreads/copyright" 2>/dev/null || { echo "winpthreads: not its licence"; fail=1; }
exit $fail
