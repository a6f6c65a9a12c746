#!/usr/bin/env bash
# Every signal that ends the real door, sent while it waits for a key in a tmux pane: the
# ending signals (HUP INT QUIT TERM USR1 USR2 ALRM VTALRM PROF XCPU XFSZ POLL PWR) end it
# through its shutdown with status 0; a crash signal puts the terminal back and the door
# dies of the signal; SIGPIPE leaves it running. After each end the terminal is out of the
# alternate screen with its modes and line settings as before.
# Usage: signals_tmux.sh KELVARO_BINARY SOURCE_DIR
set -u
BIN=$(realpath "${1:?usage: signals_tmux.sh KELVARO_BINARY SOURCE_DIR}")

# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux

# shellcheck source=../support/tmux_pane.bash
source "$(dirname "$0")/../support/tmux_pane.bash"
tmux_pane_start signals
modes() {
  echo "$(flag alternate_on) $(flag cursor_flag) $(flag keypad_cursor_flag) $(flag keypad_flag)" \
    "$(flag wrap_flag) $(flag insert_flag)"
}

printf 'GAP\r\n.\r\nTest Board\r\n\r\n0\r\n' >"$WORK/door.cfg"
export LANG=C.UTF-8

tm -f /dev/null new-session -d -s door -x 80 -y 25 -n door -c "$WORK" \
  "env PS1='READY> ' bash --norc --noprofile" || fail "tmux did not start a shell"
wait_for "READY>" || fail "no shell prompt"
keys "ulimit -c 0" Enter
before="$(modes)"
shell_pid=$(flag pane_pid)

# Starts the door, logs on and prints the door's process id.
start_door() {
  keys "clear; '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$? LINE-MODES=\$(stty -a | tr ' ;' '\\n\\n' | grep -c -x -e icanon -e echo)" Enter
  wait_for "Please enter your name:" || fail "no logon prompt"
  keys "Sam Sysop" Enter
  wait_for "Sam Sysop (LOCAL)" || fail "no status bar after the logon"
  local pid
  pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -n 1)
  [ -n "$pid" ] || fail "no door process under the shell"
  [ "$(flag alternate_on)" = 1 ] || fail "the door does not use the alternate screen"
  echo "$pid"
}

# The door ended with the given status and the terminal is as it was.
check_end() {
  local sig=$1 status=$2
  wait_for "DOOR-ENDED=" || fail "the door did not end on SIG$sig"
  grep -qF "DOOR-ENDED=$status LINE-MODES=2" <<<"$PANE" ||
    fail "SIG$sig: not 'DOOR-ENDED=$status LINE-MODES=2' (status, icanon and echo back on)"
  [ "$(modes)" = "$before" ] || fail "SIG$sig: terminal modes $(modes), before the door $before"
}

# SIGPIPE is ignored: the door goes on, then ends on F9.
door=$(start_door)
kill -PIPE "$door"
sleep 0.5
keys Home
wait_for "[F9]" || fail "the door did not go on after SIGPIPE"
keys F9
check_end PIPE 0

# SIGPOLL is SIGIO on Linux (bash's kill knows it by that name only).
for sig in HUP INT QUIT TERM USR1 USR2 ALRM VTALRM PROF XCPU XFSZ IO PWR; do
  door=$(start_door)
  kill -s "$sig" "$door" || fail "kill -s $sig failed"
  check_end "$sig" 0
done

# The door's crash handler stands in place of a sanitizer's, so the sanitizer build is
# tested the same way.
for sig in SEGV TRAP; do
  door=$(start_door)
  kill -s "$sig" "$door" || fail "kill -s $sig failed"
  check_end "$sig" $((128 + $(kill -l "$sig")))
done

echo "PASS"
