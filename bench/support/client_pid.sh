# shellcheck shell=bash
# For the measuring scripts on tests/support/xvfb.sh: the process of the client binary $1 that
# this run started: XVFB_CLIENT_PID, or under wine the .exe's process that carries this run's
# XDG_CONFIG_HOME (other runs may be going on beside this one).
client_pid() {
  local p
  if [[ "$1" != *.exe ]]; then echo "$XVFB_CLIENT_PID"; return; fi
  for p in $(pgrep -f -- "${1##*/}"); do
    if tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qx "XDG_CONFIG_HOME=$XDG_CONFIG_HOME" &&
      grep -q '^VmRSS:' "/proc/$p/status" 2>/dev/null; then
      echo "$p"
    fi
  done | tail -n 1
}
