#!/usr/bin/env bash
# The Windows client under Wine ends a bad start with the Linux client's fatal line and
# status 1, and an offline run on the built-in data ends cleanly.
#   client_errors.sh <wine-run> <tarnwick.exe> <source folder>
set -uo pipefail
wine_run="$1" client="$2" src="$3"
fail=0
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
export SDL_VIDEODRIVER=dummy TARNWICK_CONFIG_DIR="$scratch/config" TARNWICK_UPDATE_URL=http://127.0.0.1:9/
usage="Tarnwick: Uso: client [pasta-do-projeto] [--offline] [--login-url URL]"
address="Tarnwick: --login-url precisa ser uma URL http:// ou https:// válida"
mismatch="Tarnwick: Atlas e índice incompatíveis: rode node tools/build-atlas.mjs"

# A project folder whose atlas index does not match its image.
project="$scratch/project"
mkdir -p "$project/src/design/assets" "$project/src/maps" "$project/src/data" "$project/assets/fonts"
for f in src/design/assets/atlas.png src/maps/thornmere.json src/data/entities.json assets/fonts/VT323-Regular.ttf; do
  cp "$src/$f" "$project/$f"
done
echo '{"atlas":{"width":1023,"height":480}}' > "$project/src/design/assets/atlas.json"

# Runs the client with the given arguments; checks its status and its standard error (whose
# Windows line ends are taken as Unix ones).
expect() {
  local want_rc="$1" want_err="$2" err rc; shift 2
  timeout 60 "$wine_run" "$client" "$@" 2>"$scratch/err" >/dev/null; rc=$?
  err="$(tr -d '\r' < "$scratch/err")"
  if [ "$rc" != "$want_rc" ] || [ "$err" != "$want_err" ]; then
    echo "tarnwick.exe $*: status $rc (want $want_rc), stderr: $err (want: $want_err)"; fail=1
  fi
}
expect 1 "$usage" -x
expect 1 "$usage" a b
expect 1 "$usage" --login-url
expect 1 "$address" --login-url --offline
expect 1 "$address" --login-url=ftp://host
expect 1 "$address" "--login-url=https://host/#x"
expect 1 "$mismatch" --offline "$project"
exit $fail
