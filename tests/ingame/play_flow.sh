#!/usr/bin/env bash
# The real client under Xvfb in an online game on the corridor map against the loopback
# services, driven with xdotool: walking, a rat's fight and loot, the windows, a chat line.
# Screenshots go to <build>/screenshots/ingame/.
#   play_flow.sh <build folder>
set -uo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
xvfb_enter "$0" "$@"
xvfb_setup "$1" ingame
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
map=tests/fixtures/ingame/corridor.json

xvfb_start_services --map "$repo/$map"
export TARNWICK_MAP="$map"
xvfb_start_client "$repo" --login-url "$XVFB_ACCOUNT"

# What the world logged of the game's input and commands.
world_log() { grep -E '^(INPUT|COMMAND) ' "$XVFB_TMP/services.log"; }
commands() { grep -c "^COMMAND $1\$" "$XVFB_TMP/services.log"; }
# Clicks (button $1) the tile $2 ("<dx>,<dy>") from the player; each tile is probed once.
declare -A tile_at
click_tile() {
  local WIDTH HEIGHT X Y SCREEN WINDOW
  if [ -z "${tile_at[$2]:-}" ]; then
    eval "$(xdotool getwindowgeometry --shell "$XVFB_WID")"
    tile_at[$2]="$("$XVFB_BUILD/tests/support/widget_probe" "$WIDTH" "$HEIGHT" tile "$2")" || xvfb_fail "no tile $2"
  fi
  # shellcheck disable=SC2086
  xdotool mousemove --window "$XVFB_WID" ${tile_at[$2]} click "$1"
}

# 1. Log in and enter the first character.
xdotool type --delay 20 ana
xdotool key Tab
xdotool type --delay 20 segredo
xdotool key Return
xvfb_wait_for '[ "$(xvfb_count "GET /v1/characters bearer=yes")" = 1 ]' || xvfb_fail "no character list"
# Until the list has come, the login form stays and a click where the row will be hits
# nothing: double-click the row until the ticket is asked for.
xvfb_retry_until '[ "$(xvfb_count "POST /v1/tickets")" = 1 ]' 'xvfb_click_text characters "Heroi 1" 2' ||
  xvfb_fail "no ticket request"
xvfb_wait_for '[[ "$(xvfb_title)" =~ ^Tarnwick\ \|\ Heroi\ 1\ \|\ Nv\ [0-9]+$ ]]' || xvfb_fail "not in the world: $(xvfb_title)"
sleep 0.5
xvfb_shot 01-world

# 2. Holding Right sends one input and releasing it one more (the key is let go once the
# first has gone out, so both never fall in one frame).
xdotool keydown Right
xvfb_wait_for '[ "$(world_log | grep -c ^INPUT)" = 1 ]' || xvfb_fail "inputs: $(world_log)"
xdotool keyup Right
xvfb_wait_for '[ "$(world_log | grep -c ^INPUT)" = 2 ]' || xvfb_fail "inputs: $(world_log)"
sleep 0.5
xvfb_shot 02-walked

# 3. Walk towards the rat: in the corridor it can only come to the tile east of the player.
# The walk comes after the key in the client's input, so the log up to it holds every input
# the key made.
click_tile 1 3,0
xvfb_wait_for '[ "$(commands walkTo)" = 1 ]' || xvfb_fail "no walkTo"
[ "$(world_log | sed '/^COMMAND walkTo$/q' | grep ^INPUT)" = "INPUT 1 0
INPUT 0 0" ] || xvfb_fail "unexpected inputs: $(world_log)"

# 4. Right-click that tile until the rat is selected, then until a corpse with loot opens.
right_click_until() {
  local _
  for _ in $(seq "$2"); do
    [ "$(commands "$1")" -ge 1 ] && return 0
    sleep 0.5
    click_tile 3 1,0
  done
  [ "$(commands "$1")" -ge 1 ] || xvfb_fail "no $1: $(world_log)"
}
right_click_until select 40
sleep 0.3
xvfb_shot 03-target
right_click_until openCorpse 60
sleep 0.5
xvfb_shot 04-loot
xvfb_click_text corpse-open "Pegar tudo"
xvfb_wait_for '[ "$(commands lootAll)" = 1 ]' || xvfb_fail "no lootAll: $(world_log)"
sleep 0.3
xvfb_shot 05-looted

# 5. Each window opens and closes again (the proficiency panel with its own key).
shot=6
for key in i b k p o F10; do
  xdotool key "$key"
  sleep 0.4
  xvfb_shot "$(printf '%02d' "$shot")-window-$key"
  shot=$((shot + 1))
  if [ "$key" = k ]; then xdotool key k; else xdotool key Escape; fi
  sleep 0.2
done

# 6. A chat line goes out as a command and comes back with the next state.
xdotool key Return
sleep 0.2
xdotool type --delay 30 "oi pessoal"
xdotool key Return
xvfb_wait_for '[ "$(commands chat)" = 1 ]' || xvfb_fail "no chat command: $(world_log)"
sleep 0.5
xvfb_shot 12-chat

# 7. Closing the window ends the client with status 0.
xvfb_stop_client
[ "$XVFB_CLIENT_STATUS" = 0 ] || xvfb_fail "client exit status $XVFB_CLIENT_STATUS"
echo "play_flow: ok"
