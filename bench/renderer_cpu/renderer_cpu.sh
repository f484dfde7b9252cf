#!/usr/bin/env bash
# The real client standing still in the offline game under Xvfb, in one window size: its
# whole-process CPU (all threads; 100 % is one core) over a reading, the renderer SDL created
# and the machine's load beside it. A measuring script, not a test. With "walk", the player first
# walks west out of the town for ten seconds, to where a creature comes to fight; the HUD shows
# the frame rate (the screenshot is taken at the reading's end).
#   bench/renderer_cpu/renderer_cpu.sh <client binary> <W>x<H> [seconds] [screenshot.png] [walk]
# The environment passes through: SDL_RENDER_DRIVER=software forces the software renderer,
# SDL_FRAMEBUFFER_ACCELERATION=1 puts SDL's texture between its surface and the window again.
set -euo pipefail
client="$(realpath "$1")"
size="$2"
seconds="${3:-10}"
shot="${4:-}"
walk="${5:-}"
width="${size%x*}"
height="${size#*x}"
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed" >&2; exit 1; }
done

tmp="$(mktemp -d)"
server="" app=""
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null && wait "$app" 2>/dev/null
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$tmp"
}
trap cleanup EXIT

# The window opens at 960 x 704 before it takes the size asked for: the screen holds both.
Xvfb -displayfd 3 -screen 0 "$((width > 960 ? width : 960))x$((height > 704 ? height : 704))x24" -nolisten tcp 3>"$tmp/display" >/dev/null 2>&1 &
server=$!
for _ in $(seq 100); do [ -s "$tmp/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 "$tmp/display")"

mkdir -p "$tmp/config/Tarnwick"
echo '{"showFps": true}' >"$tmp/config/Tarnwick/settings.json"
XDG_CONFIG_HOME="$tmp/config" SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy SDL_LOGGING="render=info" \
  "$client" --offline >"$tmp/out" 2>&1 &
app=$!
# The game's window, looked up again for each use: resized, it can come back under a new id.
game_window() {
  local id=""
  for _ in $(seq 300); do
    id="$(xdotool search --onlyvisible --pid "$app" --name '^Tarnwick \| ' 2>/dev/null | tail -n 1 || true)"
    [ -n "$id" ] && break
    sleep 0.1
  done
  echo "$id"
}
window="$(game_window)"
[ -n "$window" ] || { echo "no game window; the client said:" >&2; cat "$tmp/out" >&2; exit 1; }
xdotool windowsize "$window" "$width" "$height"
sleep 5
if [ "$walk" = walk ]; then
  xdotool windowfocus "$(game_window)" keydown Left
  sleep 10
  xdotool keyup Left
  sleep 2
fi

ticks="$(getconf CLK_TCK)"
cpu() { awk '{ print $14 + $15 }' "/proc/$app/stat"; }
before="$(cpu)"
start="$(date +%s.%N)"
sleep "$seconds"
after="$(cpu)"
end="$(date +%s.%N)"
if [ -n "$shot" ]; then
  eval "$(xdotool getwindowgeometry --shell "$(game_window)")"
  import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$shot"
fi
renderer="$(grep -o 'Created renderer: [a-z0-9]*' "$tmp/out" | tail -n 1 | cut -d' ' -f3)"
awk -v a="$after" -v b="$before" -v t="$ticks" -v s="$start" -v e="$end" -v r="${renderer:-?}" \
  -v load="$(cut -d' ' -f1-3 /proc/loadavg)" -v size="$size" \
  'BEGIN { printf "%s renderer %s: %.0f %% CPU (load %s)\n", size, r, (a - b) / t / (e - s) * 100, load }'
