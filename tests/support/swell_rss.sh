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
xvfb_use_client "$client"
xvfb_start_client --login-url "$XVFB_ACCOUNT"

xvfb_enter_world

echo "t=0s rss=$(xvfb_rss_at "$XVFB_CLIENT_PID" "$SECONDS" 0)MB title=\"$(xvfb_title)\" (before swell)"
xvfb_services_say swell
start=$SECONDS
for step in $(seq 1 12); do
  rss="$(xvfb_rss_at "$XVFB_CLIENT_PID" "$start" $(( step * 5 )) 2>&1)" || { echo "$rss"; break; }
  echo "t=$(( SECONDS - start ))s rss=${rss}MB swells=$(grep -c '^SWELL ' "$XVFB_TMP/services.log") title=\"$(xvfb_title)\""
done
xvfb_shot swell-60s
echo "screenshot: $XVFB_SHOTS/swell-60s.png"
