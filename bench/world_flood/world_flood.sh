#!/usr/bin/env bash
# The real client under Xvfb, in its 960 x 704 window, against a world that floods it: logs in,
# enters the world of the loopback services, tells the world to "flood" (1,000 compressed
# deltas a second, 50 creature_moved events each) and prints the client's resident memory
# every 5 seconds for 30 seconds, with the deltas sent so far; the HUD shows the frame rate and
# a picture of the screen is kept every 5 seconds. With a calm length, the world then goes back
# to its ordinary ticks for that long, and the whole is repeated `floods` times. A measuring
# script, not a test.
#   bench/world_flood/world_flood.sh <build folder> [client binary] [seconds, default 30]
#                                    [calm seconds, default 0] [floods, default 1]
# The client defaults to <build folder>/tarnwick; a .exe runs under wine (WINEPREFIX from the
# environment).
set -uo pipefail
# shellcheck source=../../tests/support/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../tests/support/xvfb.sh"
# shellcheck source=../support/client_pid.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/client_pid.sh"
XVFB_LIMIT="${XVFB_LIMIT:-180}"
xvfb_enter "$0" "$@"
xvfb_setup "$1" world-flood
client="${2:-$XVFB_BUILD/tarnwick}"
seconds="${3:-30}"
calm="${4:-0}"
floods="${5:-1}"
mkdir -p "$XDG_CONFIG_HOME/Tarnwick"
echo '{"showFps": true}' >"$XDG_CONFIG_HOME/Tarnwick/settings.json"

xvfb_start_services
xvfb_use_client "$client"
xvfb_start_client --login-url "$XVFB_ACCOUNT"

xvfb_enter_world
sleep 3

pid="$(client_pid "$client")"
shot() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  eval "$(xdotool getwindowgeometry --shell "$XVFB_WID")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$XVFB_SHOTS/flood-$1s.png"
}
flooded() { grep '^FLOOD ' "$XVFB_TMP/services.log" | tail -n 1 | cut -d' ' -f2; }
echo "client pid $pid"
echo "t=0s rss=$(xvfb_rss_at "$pid" "$SECONDS" 0)MB (before the flood) title=\"$(xvfb_title)\""
shot 0
start=$SECONDS
at=0
for round in $(seq 1 "$floods"); do
  xvfb_services_say flood
  for phase in flood calm; do
    length=$seconds
    if [ "$phase" = calm ]; then
      [ "$calm" -gt 0 ] || break
      xvfb_services_say calm
      length=$calm
    fi
    for _ in $(seq 1 $(( length / 5 ))); do
      at=$(( at + 5 ))
      rss="$(xvfb_rss_at "$pid" "$start" "$at" 2>&1)" || { echo "$rss"; break 3; }
      echo "t=$(( SECONDS - start ))s $phase $round rss=${rss}MB deltas=$(flooded) title=\"$(xvfb_title)\""
      shot "$at"
    done
  done
done
echo "screenshots: $XVFB_SHOTS/flood-*.png"
