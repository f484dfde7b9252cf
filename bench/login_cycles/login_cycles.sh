#!/usr/bin/env bash
# The real client under Xvfb, in its 960 x 704 window, logging in and out of the loopback
# services again and again: each cycle logs in as "ana", enters the world with the first
# character, walks about for 10 seconds, has the world close the connection, logs out from the
# character list and waits for the login screen. After each cycle it prints the client's
# resident memory, its threads and its open files; on Linux, with gdb at hand, every tenth
# cycle also has the client print malloc's figures (malloc_stats, to the client's log, shown
# here). At the end: the slope of resident memory from the tenth cycle on. A measuring script,
# not a test.
#   bench/login_cycles/login_cycles.sh <build folder> [client binary] [cycles, default 50]
# The client defaults to <build folder>/tarnwick; a .exe runs under wine (WINEPREFIX from the
# environment).
set -uo pipefail
# shellcheck source=../../tests/support/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/xvfb.sh"
# shellcheck source=../support/client_pid.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/client_pid.sh"
XVFB_LIMIT="${XVFB_LIMIT:-5400}"
xvfb_enter "$0" "$@"
xvfb_setup "$1" login-cycles
client="${2:-$XVFB_BUILD/tarnwick}"
cycles="${3:-50}"

xvfb_start_services
xvfb_use_client "$client"
xvfb_start_client --login-url "$XVFB_ACCOUNT"

pid="$(client_pid "$client")"
echo "client pid $pid"

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$pid/status" 2>/dev/null; }
threads() { awk '/^Threads:/ { print $2 }' "/proc/$pid/status" 2>/dev/null; }
files() { find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l; }
# malloc's own figures, printed by the client itself on its standard error.
malloc_figures() {
  [[ "$client" != *.exe ]] && command -v gdb >/dev/null || return 0
  local before
  before="$(wc -l <"$XVFB_TMP/client.log")"
  timeout 60 gdb -p "$pid" -batch -nx -ex 'call (void) malloc_stats()' >/dev/null 2>&1
  sleep 0.5
  tail -n +"$(( before + 1 ))" "$XVFB_TMP/client.log" | grep -E '^(Total|system|in use)' | tail -n 3 |
    sed 's/^/    malloc: /'
}

# Holds an arrow key for a while: the player walks.
walk() { xdotool keydown "$1"; sleep "$2"; xdotool keyup "$1"; }

printf 'cycle rss_mb threads files seconds\n'
echo "0 $(awk -v k="$(rss_kb)" 'BEGIN { printf "%.2f", k / 1024 }') $(threads) $(files) 0 (login screen)"
malloc_figures
declare -a series
start=$SECONDS
for n in $(seq 1 "$cycles"); do
  # The login screen keeps the account typed before; the password field is the second.
  if [ "$n" = 1 ]; then xdotool type --delay 20 ana; fi
  xdotool key Tab
  xdotool type --delay 20 segredo
  xdotool key Return
  xvfb_wait_for "[ \"\$(xvfb_count 'GET /v1/worlds bearer=yes')\" = $(( 2 * n - 1 )) ]" 30 ||
    xvfb_fail "cycle $n: no character list"
  sleep 1
  xdotool key Return
  xvfb_wait_for '[[ "$(xvfb_title)" =~ ^Tarnwick\ \|\ Heroi ]]' 30 || xvfb_fail "cycle $n: not in the world: $(xvfb_title)"
  walk Right 2.5; walk Down 2.5; walk Left 2.5; walk Up 2.5
  xvfb_services_say close
  xvfb_wait_for '[ "$(xvfb_title)" = "Tarnwick" ]' 30 || xvfb_fail "cycle $n: still in the world: $(xvfb_title)"
  xvfb_wait_for "[ \"\$(xvfb_count 'GET /v1/worlds bearer=yes')\" = $(( 2 * n )) ]" 30 ||
    xvfb_fail "cycle $n: the list was not asked again"
  sleep 1
  xvfb_click_text characters-closed Sair
  xvfb_wait_for "[ \"\$(xvfb_count 'DELETE /v1/sessions bearer=yes')\" = $n ]" 30 || xvfb_fail "cycle $n: no logout"
  sleep 1
  kb="$(rss_kb)"
  [ -n "$kb" ] || xvfb_fail "cycle $n: the client has ended"
  series[n]="$kb"
  echo "$n $(awk -v k="$kb" 'BEGIN { printf "%.2f", k / 1024 }') $(threads) $(files) $(( SECONDS - start ))"
  if [ $(( n % 10 )) = 0 ]; then malloc_figures; fi
done
xvfb_shot login-cycles-end
# Least-squares slope of resident memory over cycles 10 to the last.
if [ "$cycles" -gt 11 ]; then
  for n in $(seq 10 "$cycles"); do echo "$n ${series[n]}"; done |
    awk '{ x = $1; y = $2 / 1024; n++; sx += x; sy += y; sxx += x * x; sxy += x * y }
         END { printf "slope after the 10th cycle: %.3f MB a cycle (cycle 10: %.2f MB, cycle %d: %.2f MB)\n",
                      (n * sxy - sx * sy) / (n * sxx - sx * sx), first, x, y } NR == 1 { first = $2 / 1024 }'
fi
echo "screenshot: $XVFB_SHOTS/login-cycles-end.png"
