#!/usr/bin/env bash
# The real client under Xvfb in a world that turns hostile: logs in, enters the world of the
# loopback services, tells the world to "swell", and prints the client's resident memory every
# 5 seconds for a minute, with the window title, then takes a screenshot.
#   swell_rss.sh <build folder> [client binary]
# The client defaults to <build folder>/tarnwick. Not a test: it only reports what it saw.
set -uo pipefail
# shellcheck source=xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
XVFB_LIMIT="${XVFB_LIMIT:-150}"
xvfb_enter "$0" "$@"
xvfb_setup "$1" swell
client="${2:-$XVFB_BUILD/tarnwick}"

xvfb_start_services
XVFB_BUILD_CLIENT="$XVFB_BUILD"
if [ "$client" != "$XVFB_BUILD/tarnwick" ]; then
  # xvfb_start_client runs <build>/tarnwick: point it at the given binary instead.
  XVFB_BUILD="$(mktemp -d)"
  ln -s "$client" "$XVFB_BUILD/tarnwick"
  ln -s "$XVFB_BUILD_CLIENT/tests" "$XVFB_BUILD/tests"
fi
xvfb_start_client --login-url "$XVFB_ACCOUNT"

xdotool type --delay 20 ana
xdotool key Tab
xdotool type --delay 20 segredo
xdotool key Return
xvfb_wait_for '[ "$(xvfb_count "GET /v1/worlds bearer=yes")" = 1 ]' || xvfb_fail "no character list"
sleep 1
xdotool key Return
xvfb_wait_for '[[ "$(xvfb_title)" =~ ^Tarnwick\ \|\ Heroi ]]' 20 || xvfb_fail "not in the world: $(xvfb_title)"

# Empty once the client has ended (an ended, unreaped process has no VmRSS line).
rss_mb() { awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$XVFB_CLIENT_PID/status" 2>/dev/null; }
echo "t=0s rss=$(rss_mb)MB title=\"$(xvfb_title)\" (before swell)"
xvfb_services_say swell
start=$SECONDS
for step in $(seq 1 12); do
  while [ $(( SECONDS - start )) -lt $(( step * 5 )) ]; do sleep 0.2; done
  rss="$(rss_mb)"
  if [ -z "$rss" ]; then
    echo "t=$(( SECONDS - start ))s the client has ended; its last lines:"
    tail -n 3 "$XVFB_TMP/client.log"
    break
  fi
  echo "t=$(( SECONDS - start ))s rss=${rss}MB swells=$(grep -c '^SWELL ' "$XVFB_TMP/services.log") title=\"$(xvfb_title)\""
done
xvfb_shot swell-60s
echo "screenshot: $XVFB_SHOTS/swell-60s.png"
