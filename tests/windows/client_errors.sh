#!/usr/bin/env bash
# The Windows client under Wine: every bad command line, project folder and data file the
# Linux client's tests cover ends the start with the same "Tarnwick: ..." line and status 1
# (with the path as Windows writes it and the system's own text), and an offline run, on the
# built-in data or an empty project folder, plays until a Ctrl+C and then quits with status 0.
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

# Runs the client with the given arguments; checks its status and its standard error (whose
# Windows line ends are taken as Unix ones). A wanted line that ends in ": " is a prefix.
expect() {
  local name="$1" want_rc="$2" want_err="$3" err rc; shift 3
  timeout 60 "$wine_run" "$client" "$@" 2>"$scratch/err" >/dev/null; rc=$?
  # The runner's own line about a silent start it ran again (cmake/wine-run.in) is not the
  # client's.
  err="$(tr -d '\r' < "$scratch/err" | grep -v '^wine-run: ')"
  if [[ "$want_err" == *": " && "$err" == "$want_err"* && "$err" != *$'\n'* ]]; then want_err="$err"; fi
  if [ "$rc" != "$want_rc" ] || [ "$err" != "$want_err" ]; then
    echo "$name: tarnwick.exe $*: status $rc (want $want_rc), stderr: $err (want: $want_err)"; fail=1
  fi
}

# The command line. (An argument that is not UTF-8 cannot reach a Windows program: its
# command line is UTF-16.)
while IFS='|' read -r name want args; do
  eval "set -- $args"
  expect "$name" 1 "${!want}" "$@"
done <<'EOF'
two folders|usage|a b
unknown option|usage|-x
single dash|usage|-
url last|usage|--offline --login-url
prefix of the joined form|usage|--login-ur
url takes the next argument|address|--login-url --offline
joined bare|address|--login-url=
other scheme|address|--login-url=ftp://host
upper-case scheme|address|--login-url HTTPS://host
bare prefix|address|--login-url https://
prefix and a slash|address|--login-url https:///a
a space|address|'--login-url=https://a b'
a fragment|address|'--login-url=https://host/#x'
a no-break space|address|--login-url $'https://a\u00a0b'
an ideographic space|address|--login-url $'https://a\u3000b'
EOF

# Project folders, each a copy of the data files with one change, in a folder whose name is
# not ASCII.
base="$scratch/Jogos/Tarnwick Ção"
files=(src/design/assets/atlas.png src/design/assets/atlas.json src/maps/thornmere.json src/data/entities.json
       assets/fonts/VT323-Regular.ttf)
for f in "${files[@]}"; do mkdir -p "$base/$(dirname "$f")"; cp "$src/$f" "$base/$f"; done
# A data file's name as the client gives it: the folder made absolute as Windows reads it
# (the Unix path on the current drive, Z:), every part joined with a back slash.
win() { local p="$project/$1"; printf 'Z:%s' "${p//\//\\}"; }
while IFS='|' read -r name want change; do
  project="$scratch/case/Tarnwick Ção"
  rm -rf "$scratch/case"; mkdir -p "$scratch/case"; cp -r "$base" "$project"
  (cd "$project" && eval "$change")
  expect "$name" 1 "$(eval "echo \"$want\"")" --offline "$project"
done <<'EOF'
atlas image alone|Tarnwick: $(win src/maps/thornmere.json): Path not found|rm -r src/maps src/data
no entities|Tarnwick: $(win src/data/entities.json): File not found|rm src/data/entities.json
no index|Tarnwick: $(win src/design/assets/atlas.json): File not found|rm src/design/assets/atlas.json
no font: its relative name|Tarnwick: assets/fonts/VT323-Regular.ttf: File not found|rm assets/fonts/VT323-Regular.ttf
broken font|Tarnwick: assets/fonts/VT323-Regular.ttf: fonte inválida: |echo no font > assets/fonts/VT323-Regular.ttf
index out of step|$mismatch|echo '{"atlas":{"width":1023,"height":480}}' > src/design/assets/atlas.json
broken index json|Tarnwick: $(win src/design/assets/atlas.json): JSON inválido: |echo '{' > src/design/assets/atlas.json
a .png that is no PNG|Tarnwick: $(win 'assets/ui/login\bad.png'): |mkdir -p assets/ui/login; echo junk > assets/ui/login/bad.png
entities is a folder|Tarnwick: $(win src/data/entities.json): |rm src/data/entities.json; mkdir src/data/entities.json
map of 257 MiB|Tarnwick: $(win src/maps/thornmere.json): arquivo grande demais|truncate -s 257M src/maps/thornmere.json
index of 65 MiB|Tarnwick: $(win src/design/assets/atlas.json): arquivo grande demais|truncate -s 65M src/design/assets/atlas.json
deep entities json|Tarnwick: $(win src/data/entities.json): JSON aninhado demais: mais de 128 níveis|{ printf '%0.s[' {1..129}; printf 1; printf '%0.s]' {1..129}; } > src/data/entities.json
EOF

# Offline runs on the built-in data and on an empty folder (no atlas: the built-in copies), side
# by side: Ctrl+C (Wine's SIGINT) is the console's quit, sent again until the client is in its
# frame loop to take it. The runner passes it on, so it must not start with SIGINT ignored, as
# a background command would.
play() {
  local out="$1" rc; shift
  env --default-signal=INT "$wine_run" "$client" --offline "$@" 2>"$out.err" >/dev/null &
  local pid=$! waited=0
  sleep 3
  while kill -INT "$pid" 2>/dev/null && [ "$waited" -lt 120 ]; do sleep 1; waited=$((waited + 1)); done
  wait "$pid"; rc=$?
  echo "$rc" > "$out.rc"
}
mkdir -p "$scratch/empty"
play "$scratch/built-in" & play "$scratch/empty-folder" "$scratch/empty" & wait
for run in built-in empty-folder; do
  err="$(tr -d '\r' < "$scratch/$run.err" | grep -v '^wine-run: ')"
  if [ "$(cat "$scratch/$run.rc")" != 0 ] || [ -n "$err" ]; then
    echo "offline on the $run: status $(cat "$scratch/$run.rc") (want 0 after Ctrl+C), stderr: $err"; fail=1
  fi
done
exit $fail
