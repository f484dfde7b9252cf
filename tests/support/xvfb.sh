# shellcheck shell=bash
# Runs of the real client under Xvfb, driven with xdotool. Source it from a bash script:
#   source tests/support/xvfb.sh
#   xvfb_enter "$0" "$@"            # re-runs the script on an Xvfb of its own (exit 77 when a tool is missing)
#   xvfb_setup <build folder> <label>
#   xvfb_start_services             # tests/support/loopback_services; sets XVFB_ACCOUNT
#   xvfb_start_client --login-url "$XVFB_ACCOUNT"
#   xvfb_wait_for '[ "$(xvfb_title)" = "Tarnwick" ]' || xvfb_fail "..."
# Screenshots go to <build>/screenshots/<label>/; the client runs with a fresh XDG_CONFIG_HOME.
# The whole run is stopped after XVFB_LIMIT seconds (default 240: a busy machine under the
# sanitizers), printing its last commands.

XVFB_TOOLS=(Xvfb xdotool import convert)
XVFB_XDOTOOL="$(command -v xdotool)"
XVFB_IMPORT="$(command -v import)"

# No X client call may hang the run.
xdotool() { timeout 10 "$XVFB_XDOTOOL" "$@"; }
import() { timeout 20 "$XVFB_IMPORT" "$@"; }

# Exits with 77 (CTest's skip status) when a tool is genuinely absent; else, outside the
# virtual display, runs the script again on an Xvfb of its own. The server picks a free
# display and names it on -displayfd once it accepts connections (xvfb-run's ready signal can
# come before it waits for it, and then it waits for ever).
xvfb_enter() {
  local tool
  for tool in "${XVFB_TOOLS[@]}"; do
    if ! command -v "$tool" >/dev/null 2>&1; then
      echo "skipped: $tool is not installed (scripts/setup installs it)"
      exit 77
    fi
  done
  if [ -z "${XVFB_INSIDE:-}" ]; then
    local trace rc limit="${XVFB_LIMIT:-240}" named server display
    trace="$(mktemp)"
    named="$(mktemp)"
    Xvfb -displayfd 3 -screen 0 1280x960x24 -nolisten tcp 3>"$named" >/dev/null 2>&1 &
    server=$!
    xvfb_wait_for '[ -s "$named" ]' 20
    display="$(head -n 1 "$named")"
    rm -f "$named"
    if [ -z "$display" ]; then
      echo "${1##*/}: Xvfb did not start"
      xvfb_end "$server"
      exit 1
    fi
    DISPLAY=":$display" XVFB_INSIDE=1 XVFB_TRACE="$trace" timeout -k 5 "$limit" "$@"
    rc=$?
    xvfb_end "$server"
    if [ "$rc" = 124 ] || [ "$rc" = 137 ]; then
      echo "${1##*/}: stopped after $limit s; its last commands:"
      tail -n 40 "$trace"
    fi
    rm -f "$trace"
    exit "$rc"
  fi
}

xvfb_setup() {
  XVFB_BUILD="$(cd "$1" && pwd)"
  XVFB_SHOTS="$XVFB_BUILD/screenshots/$2"
  XVFB_TMP="$(mktemp -d)"
  XVFB_CLIENT_PID=""
  XVFB_SERVICES_PID=""
  mkdir -p "$XVFB_SHOTS"
  export SDL_VIDEODRIVER=x11 SDL_RENDER_DRIVER=software SDL_AUDIODRIVER=dummy
  export XDG_CONFIG_HOME="$XVFB_TMP/config"
  unset TARNWICK_CONFIG_DIR BRISEL_CONFIG_DIR TARNWICK_UPDATE_URL BRISEL_UPDATE_URL TARNWICK_MAP BRISEL_MAP
  trap xvfb_cleanup EXIT
  trap 'set +x; exit 143' TERM
  if [ -n "${XVFB_TRACE:-}" ]; then
    exec {BASH_XTRACEFD}>> "$XVFB_TRACE"
    set -x
  fi
}

xvfb_cleanup() {
  xvfb_end "$XVFB_CLIENT_PID"
  xvfb_end "$XVFB_SERVICES_PID"
  rm -rf "$XVFB_TMP"
}

# Ends a process of the run: SIGTERM, then SIGKILL when it is still there after 5 s.
xvfb_end() {
  [ -n "$1" ] || return 0
  kill "$1" 2>/dev/null
  xvfb_wait_for "! kill -0 $1 2>/dev/null" 5 || kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

# Prints the message and both logs, then exits with 1.
xvfb_fail() {
  echo "${0##*/}: $*"
  echo "--- services"
  cat "$XVFB_TMP/services.log" 2>/dev/null
  echo "--- client"
  cat "$XVFB_TMP/client.log" 2>/dev/null
  exit 1
}

# Waits up to $2 seconds (default 10) of wall time for the shell command in $1 to succeed.
xvfb_wait_for() {
  local deadline=$(( SECONDS + ${2:-10} ))
  while :; do
    if eval "$1"; then return 0; fi
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# Runs the command in $2, then waits up to 5 s for the shell command in $1 to succeed; again,
# up to ${3:-12} times. For an input that does nothing until the client has shown a reply (a
# submit while the last one is pending, a row of a list that has not come yet), which no
# sleep can time on a busy machine.
xvfb_retry_until() {
  local _
  for _ in $(seq "${3:-12}"); do
    eval "$2"
    xvfb_wait_for "$1" 5 && return 0
  done
  return 1
}

# Prints a step of the run with the seconds since the script started.
xvfb_step() { echo "[${SECONDS}s] $*"; }

# The account and world doubles (given the arguments), their stdin kept open on XVFB_SERVICES_IN.
xvfb_start_services() {
  mkfifo "$XVFB_TMP/services.in"
  "$XVFB_BUILD/tests/support/loopback_services" "$@" < "$XVFB_TMP/services.in" > "$XVFB_TMP/services.log" 2>&1 &
  XVFB_SERVICES_PID=$!
  exec {XVFB_SERVICES_IN}> "$XVFB_TMP/services.in"
  xvfb_wait_for 'grep -q "^WORLD " "$XVFB_TMP/services.log"' 20 || xvfb_fail "the services did not start"
  XVFB_ACCOUNT="$(sed -n 's/^ACCOUNT //p' "$XVFB_TMP/services.log")"
}

# Sends a line to the services' stdin ("close" ends the world connection).
xvfb_services_say() { echo "$1" >&"$XVFB_SERVICES_IN"; }

# The account requests the services logged, one "REQUEST <method> <path> bearer=<yes|no>" a line.
xvfb_requests() { grep '^REQUEST ' "$XVFB_TMP/services.log"; }
xvfb_count() { xvfb_requests | grep -c -- "$1"; }

# Makes xvfb_start_client run the given client binary instead of <build>/tarnwick; a .exe runs
# under wine (WINEPREFIX from the environment).
xvfb_use_client() {
  [ "$1" != "$XVFB_BUILD/tarnwick" ] || return 0
  local build="$XVFB_BUILD"
  XVFB_BUILD="$(mktemp -d)"
  if [[ "$1" == *.exe ]]; then
    # SDL's Windows build draws through Wine's own window system; its settings live in the
    # same folder as the Linux client's.
    printf '#!/bin/sh\nexec env -u SDL_VIDEODRIVER TARNWICK_CONFIG_DIR="Z:%s/Tarnwick" wine "%s" "$@"\n' \
      "$XDG_CONFIG_HOME" "$1" >"$XVFB_BUILD/tarnwick"
    chmod +x "$XVFB_BUILD/tarnwick"
  else
    ln -s "$1" "$XVFB_BUILD/tarnwick"
  fi
  ln -s "$build/tests" "$XVFB_BUILD/tests"
}

# Logs in as the loopback services' "ana" and enters the world with the first character.
xvfb_enter_world() {
  xdotool type --delay 20 ana
  xdotool key Tab
  xdotool type --delay 20 segredo
  xdotool key Return
  xvfb_wait_for '[ "$(xvfb_count "GET /v1/worlds bearer=yes")" = 1 ]' 20 || xvfb_fail "no character list"
  sleep 1
  xdotool key Return
  xvfb_wait_for '[[ "$(xvfb_title)" =~ ^Tarnwick\ \|\ Heroi ]]' 30 || xvfb_fail "not in the world: $(xvfb_title)"
}

# Waits until $3 seconds have passed since $2 (a $SECONDS reading), then prints the resident
# memory of process $1 in MB; once it has ended (an ended, unreaped process has no VmRSS line),
# prints that with the client's last lines on standard error and fails.
xvfb_rss_at() {
  while [ $(( SECONDS - $2 )) -lt "$3" ]; do sleep 0.2; done
  local rss
  rss="$(awk '/^VmRSS:/ { printf "%d", $2 / 1024 }' "/proc/$1/status" 2>/dev/null)"
  if [ -z "$rss" ]; then
    echo "t=$(( SECONDS - $2 ))s the client has ended; its last lines:" >&2
    tail -n 3 "$XVFB_TMP/client.log" >&2
    return 1
  fi
  echo "$rss"
}

# Starts build/tarnwick with the arguments; waits for its window (XVFB_WID) to show a drawn
# frame and to hold the keyboard. The window first made at start-up may be replaced, so the
# window is looked for again until one keeps the focus.
xvfb_start_client() {
  "$XVFB_BUILD/tarnwick" "$@" > "$XVFB_TMP/client.log" 2>&1 &
  XVFB_CLIENT_PID=$!
  XVFB_WID=""
  xvfb_wait_for 'xvfb_drawn_window && xvfb_focus' 40 || xvfb_fail "no drawn window with the keyboard: $(xvfb_windows)"
}

# Sets XVFB_WID to a visible window of the client that is not all black.
xvfb_drawn_window() {
  local w
  for w in $(xvfb_windows); do
    if [ "$(import -window "$w" -format "%[fx:maxima]" info: 2>/dev/null)" != 0 ]; then
      XVFB_WID="$w"
      return 0
    fi
  done
  return 1
}

xvfb_windows() { xdotool search --onlyvisible --pid "$XVFB_CLIENT_PID" --name "^Tarnwick" 2>/dev/null | tr '\n' ' '; }

# Gives XVFB_WID the keyboard; true when it still has it half a second later.
xvfb_focus() {
  xdotool windowfocus "$XVFB_WID" 2>/dev/null
  sleep 0.5
  [ "$(xdotool getwindowfocus 2>/dev/null)" = "$XVFB_WID" ] && [ "$(xvfb_windows)" = "$XVFB_WID " ]
}

xvfb_title() { xdotool getwindowname "$XVFB_WID" 2>/dev/null; }

xvfb_shot() { import -window root "$XVFB_SHOTS/$1.png"; }

# Clicks the centre of the UI text $2 as tests/support/widget_probe finds it in scenario $1,
# ${3:-1} times (2: a double click).
xvfb_click_text() {
  local WIDTH HEIGHT X Y SCREEN WINDOW xy
  eval "$(xdotool getwindowgeometry --shell "$XVFB_WID")"
  xy="$("$XVFB_BUILD/tests/support/widget_probe" "$WIDTH" "$HEIGHT" "$1" "$2")" || xvfb_fail "no \"$2\" in scenario $1"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$XVFB_WID" $xy click --repeat "${3:-1}" --delay 100 1
}

# Asks the client to quit (SIGTERM arrives as the same quit event as closing the window) and
# leaves its exit status in XVFB_CLIENT_STATUS (a client still running after 10 s fails the run).
xvfb_stop_client() {
  kill -TERM "$XVFB_CLIENT_PID"
  xvfb_wait_for '! kill -0 "$XVFB_CLIENT_PID" 2>/dev/null' 10 || xvfb_fail "the client did not quit"
  wait "$XVFB_CLIENT_PID"
  XVFB_CLIENT_STATUS=$?
  XVFB_CLIENT_PID=""
}
