#!/usr/bin/env bash
# A sysop's log that cannot be written (a full disk; /dev/full here): the door goes on as
# usual, and the sysop is told once, on the local terminal after the door ends, why the
# log has no lines.
# Usage: log_full_tmux.sh KELVARO_BINARY SOURCE_DIR
set -u
BIN=$(realpath "${1:?usage: log_full_tmux.sh KELVARO_BINARY SOURCE_DIR}")

# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux

# shellcheck source=../support/tmux_pane.bash
source "$(dirname "$0")/../support/tmux_pane.bash"
tmux_pane_start logfull

printf 'GAP\r\n.\r\nTest Board\r\n\r\n0\r\n' >"$WORK/door.cfg"
export LANG=C.UTF-8

tm -f /dev/null new-session -d -s door -x 80 -y 25 -n door -c "$WORK" \
  "env PS1='READY> ' bash --norc --noprofile" || fail "tmux did not start a shell"
wait_for "READY>" || fail "no shell prompt"

keys "clear; '$BIN' --log=/dev/full door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
wait_for "Please enter your name:" || fail "no logon prompt"
keys "Sam Sysop" Enter
wait_for "Sam Sysop (LOCAL)" || fail "the door did not go on with a log it cannot write"
keys Home
wait_for "[F9] Quit Door" || fail "the door does not answer"
keys F9
wait_for "DOOR-ENDED=" || fail "the door did not end on F9"
grep -qF "DOOR-ENDED=0" <<<"$PANE" || fail "exit status not 0"
notes=$(grep -c "the log /dev/full cannot be written (No space left on device)" <<<"$PANE")
[ "$notes" = 1 ] || fail "the failing log was told $notes times, not once: $PANE"

echo "PASS"
