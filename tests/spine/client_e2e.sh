#!/usr/bin/env bash
# The real client: the usage line, and a clean quit on SIGTERM. Usage: client_e2e.sh <tarnwick>
set -uo pipefail
client="$1"
fail=0
err="$("$client" -x 2>&1 >/dev/null)"; rc=$?
if [ "$rc" != 1 ] || [ "$err" != "Tarnwick: Uso: client [pasta-do-projeto] [--offline] [--login-url URL]" ]; then
  echo "usage: status $rc, stderr: $err"; fail=1
fi
config="$(mktemp -d)"
trap 'rm -rf "$config"' EXIT
SDL_VIDEODRIVER=dummy TARNWICK_CONFIG_DIR="$config" TARNWICK_UPDATE_URL=http://127.0.0.1:9/ \
  timeout --preserve-status -s TERM 10 "$client" --offline; rc=$?
if [ "$rc" != 0 ]; then echo "SIGTERM after start: status $rc"; fail=1; fi
exit $fail
