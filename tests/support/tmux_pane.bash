# shellcheck shell=bash
# The tmux pane an end-to-end script drives the real door in, for scripts under tests/e2e:
# a tmux server of the script's own, a work directory, both gone when the script ends,
# and the helpers that look at the pane and type into it.
#
#   source "$(dirname "$0")/../support/tmux_pane.bash"
#   tmux_pane_start NAME   # sets SOCK, WORK and PANE; the server is kelvaro-NAME-PID
#
# The pane is the window "door"; with SESSION set, "door" in that session. wait_for waits
# up to WAIT_TENTHS tenths of a second (default 150: fifteen seconds).

tmux_pane_start() {
  SOCK=kelvaro-$1-$$
  WORK=$(mktemp -d)
  PANE=""
  trap tmux_pane_cleanup EXIT
}

tmux_pane_cleanup() {
  tmux -L "$SOCK" kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}

fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  printf '%s\n' "$PANE"
  exit 1
}

pane_target() { echo "${SESSION:+$SESSION:}door"; }
tm() { tmux -L "$SOCK" "$@"; }
capture() { PANE=$(tm capture-pane -p -t "$(pane_target)" 2>/dev/null); }
flag() { tm display -p -t "$(pane_target)" "#{$1}"; }
keys() { tm send-keys -t "$(pane_target)" "$@"; }
# Waits for a text to show in the pane.
wait_for() {
  for _ in $(seq 1 "${WAIT_TENTHS:-150}"); do
    capture
    grep -qF -- "$1" <<<"$PANE" && return 0
    sleep 0.1
  done
  return 1
}
