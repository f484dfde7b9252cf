#!/usr/bin/env bash
# The real client under Xvfb against the loopback services, driven with xdotool: login errors,
# the character list, entering the world, the world closing, logout and the offline game.
# Screenshots go to <build>/screenshots/screens/.
#   login_flow.sh <build folder>
set -uo pipefail
# shellcheck source=../support/xvfb.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/xvfb.sh"
xvfb_enter "$0" "$@"
xvfb_setup "$1" screens

xvfb_step "start"
xvfb_start_services
xvfb_start_client --login-url "$XVFB_ACCOUNT"

xvfb_step "1. Enter on the empty form: no request."
xdotool key Return
sleep 0.3
xvfb_shot 01-login
[ "$(xvfb_count POST)" = 0 ] || xvfb_fail "an empty form sent a request"

xvfb_step "2. A wrong password."
xdotool type --delay 20 ana
xdotool key Tab
xdotool type --delay 20 errada
xdotool key Return
xvfb_wait_for '[ "$(xvfb_count "POST /v1/sessions")" = 1 ]' || xvfb_fail "no login request"
# Replies reach the client after the services log the request; the pause is for the picture
# only.
sleep 1
xvfb_shot 02-refused

xvfb_step "3. The right one."
for _ in 1 2 3 4 5 6; do xdotool key BackSpace; done
xdotool type --delay 20 segredo
# A submit while the refused one is still pending does nothing: press until it goes out.
xvfb_retry_until '[ "$(xvfb_count "POST /v1/sessions")" = 2 ]' 'xdotool key Return' || xvfb_fail "no second login"
xvfb_wait_for '[ "$(xvfb_count "GET /v1/worlds bearer=yes")" = 1 ]' || xvfb_fail "no character list"
sleep 1
xvfb_shot 03-characters

xvfb_step "4. The second character into the world."
# Until the list has come, the login form stays and a click where the row will be hits
# nothing: double-click the row until the ticket is asked for.
xvfb_retry_until '[ "$(xvfb_count "POST /v1/tickets")" = 1 ]' 'xvfb_click_text characters "Heroi 2" 2' ||
  xvfb_fail "no ticket request"
xvfb_wait_for '[ "$(xvfb_title)" = "Tarnwick | conectando" ]' || xvfb_fail "no connecting title: $(xvfb_title)"
xvfb_shot 04-connecting
xvfb_wait_for '[[ "$(xvfb_title)" =~ ^Tarnwick\ \|\ Heroi\ 2\ \|\ Nv\ [0-9]+$ ]]' || xvfb_fail "not in the world: $(xvfb_title)"
sleep 0.5
xvfb_shot 05-world

xvfb_step "5. The world closes."
xvfb_services_say close
xvfb_wait_for '[ "$(xvfb_title)" = "Tarnwick" ]' || xvfb_fail "still in the world: $(xvfb_title)"
xvfb_wait_for '[ "$(xvfb_count "GET /v1/worlds bearer=yes")" = 2 ]' || xvfb_fail "the list was not asked again"
sleep 1
xvfb_shot 06-closed

xvfb_step "6. Logout."
xvfb_click_text characters-closed Sair
xvfb_wait_for '[ "$(xvfb_count "DELETE /v1/sessions bearer=yes")" = 1 ]' || xvfb_fail "no logout"
sleep 0.3
xvfb_shot 07-logout

xvfb_step "7. Offline."
xvfb_click_text login "Jogar offline"
xvfb_wait_for '[ "$(xvfb_title)" = "Tarnwick | Aventureiro | Nv 1" ]' || xvfb_fail "no offline game: $(xvfb_title)"
xdotool mousemove 0 0
sleep 0.5
xvfb_shot 08-offline

xvfb_step "8. Quitting ends the client with status 0, having made only the expected requests."
xvfb_stop_client
[ "$XVFB_CLIENT_STATUS" = 0 ] || xvfb_fail "client exit status $XVFB_CLIENT_STATUS"
want="REQUEST POST /v1/sessions bearer=no
REQUEST POST /v1/sessions bearer=no
REQUEST GET /v1/characters bearer=yes
REQUEST GET /v1/worlds bearer=yes
REQUEST POST /v1/tickets bearer=yes
REQUEST GET /v1/characters bearer=yes
REQUEST GET /v1/worlds bearer=yes
REQUEST DELETE /v1/sessions bearer=yes"
[ "$(xvfb_requests)" = "$want" ] || xvfb_fail "unexpected requests"
echo "login_flow: ok"
