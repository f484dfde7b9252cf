#!/usr/bin/env bash
# The Wine runner (cmake/wine-run.in) with a stand-in wine that runs the program itself: only
# a failure that ends at once without any output is run once more, with a line on standard
# error; a second such end, and every other end, is the result as it came.
#   wine_run_test.sh <wine-run.in>
set -uo pipefail
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/bin" "$scratch/prefix"
touch "$scratch/prefix/.tarnwick-ready"
sed "s|@TARNWICK_WINE_PREFIX@|$scratch/prefix|" "$1" > "$scratch/wine-run"
printf '#!/bin/sh\nexit 0\n' > "$scratch/bin/wineserver"
printf '#!/bin/sh\nexec "$@"\n' > "$scratch/bin/wine"
chmod +x "$scratch/wine-run" "$scratch/bin/wineserver" "$scratch/bin/wine"
export PATH="$scratch/bin:$PATH"
retry="wine-run: $scratch/program ended after [0-9]+.[0-9][0-9] s with status 3 and no output"
# An end within a minute is quick here, however busy the machine; the slow end sleeps past
# the 0.2 s its case gives.
export TARNWICK_WINE_QUICK_US=60000000
fail=0

# name, the program's shell text (its n-th run sees $n), its second argument, then the status,
# the runs, standard output and standard error (a pattern) the runner must give.
expect() {
  local name="$1" program="$2" arg="$3" want_rc="$4" want_runs="$5" want_out="$6" want_err="$7"
  local runs="$scratch/runs" out err rc
  rm -f "$runs"
  printf '#!/bin/sh\necho >>"%s"; n=$(wc -l <"%s")\n%s\n' "$runs" "$runs" "$program" > "$scratch/program"
  chmod +x "$scratch/program"
  out="$("$scratch/wine-run" "$scratch/program" "$arg" 2>"$scratch/err")"
  rc=$?
  err="$(cat "$scratch/err")"
  if [ "$rc" != "$want_rc" ] || [ "$(wc -l <"$runs")" != "$want_runs" ] || [ "$out" != "$want_out" ] ||
     ! [[ "$err" =~ ^$want_err$ ]]; then
    echo "FAIL $name: status $rc (want $want_rc), $(wc -l <"$runs") runs (want $want_runs)," \
         "output '$out' (want '$want_out'), error '$err' (want '$want_err')"
    fail=1
  fi
}

expect "silent end once" '[ $n = 1 ] && exit 3; echo ran' x 0 2 ran "$retry; running it once more"
expect "silent end twice" 'exit 3' x 3 2 "" "$retry; running it once more"$'\n'"$retry again"
expect "failure with output" 'echo ran; exit 3' x 3 1 ran ""
expect "failure with an error line" 'echo boom >&2; exit 3' x 3 1 "" boom
expect "silent success" 'exit 0' x 0 1 "" ""
TARNWICK_WINE_QUICK_US=200000 expect "slow silent end" 'sleep 1; exit 3' x 3 1 "" ""
expect "listing after a silent end" '[ $n = 1 ] && exit 3; printf "a.\r\n  b\r\n"' --gtest_list_tests 0 2 \
  $'a.\n  b' "$retry; running it once more"
exit $fail
