#!/usr/bin/env bash
# The Windows executable stands alone: it imports only DLLs that Windows itself has (every
# one is in the Wine prefix's system32; no runtime or library DLL must travel beside it), it
# is a console program, and its manifest makes it per-monitor DPI aware.
#   exe_check.sh <objdump> <strings> <program.exe> <wine-run> <wine prefix>
set -uo pipefail
objdump="$1" strings="$2" exe="$3" system32="$5/drive_c/windows/system32"
fail=0
"$4" cmd /c exit 0 || { echo "Wine does not start"; exit 1; }
headers="$("$objdump" -p "$exe")" || { echo "objdump cannot read $exe"; exit 1; }
while read -r dll; do
  if [ -z "$(find "$system32" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
    echo "imports $dll, which Windows does not have"; fail=1
  fi
done < <(awk '/DLL Name:/ { print $3 }' <<< "$headers" | sort -u)
if ! grep -Eq 'Subsystem[[:space:]]+0*3[[:space:]]+\(Windows CUI\)' <<< "$headers"; then
  echo "not a console program: $(grep Subsystem <<< "$headers")"; fail=1
fi
# grep reads to the end (no -q): strings, cut short by a closed pipe, would fail the check.
if ! "$strings" "$exe" | grep '<dpiAwareness[^>]*>PerMonitorV2' >/dev/null; then
  echo "no per-monitor DPI awareness in the manifest"; fail=1
fi
exit $fail
