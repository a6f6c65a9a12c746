#!/usr/bin/env bash
# The real door in a terminal: started in local mode in an 80x25 tmux pane, a name typed
# at the logon prompt, the status bar and its colours checked, the door ended with the
# sysop's F9 and by SIGTERM, the sign-off seen, and the terminal found as it was before.
# Usage: startup_tmux.sh KELVARO_BINARY SOURCE_DIR
set -u
BIN=${1:?usage: startup_tmux.sh KELVARO_BINARY SOURCE_DIR}
BIN=$(realpath "$BIN")

# 0. Without a terminal: the start-up report goes to standard error, and a console that
#    cannot be had is refused with status 2.
NOTTY=$(mktemp -d)
out=$("$BIN" 2>&1 </dev/null)
status=$?
[ "$status" = 0 ] || { echo "FAIL: status $status without parameters"; exit 1; }
grep -qF "■ ERROR: Config file name not specified on command line!" <<<"$out" ||
  { echo "FAIL: no start-up report on standard error: $out"; exit 1; }
for args in "--console=terminal --com1=stdio door.cfg" "--bogus door.cfg" "door.cfg LOCAL"; do
  # shellcheck disable=SC2086
  out=$(cd "$NOTTY" && "$BIN" $args 2>&1 </dev/null)
  status=$?
  [ "$status" = 2 ] || { echo "FAIL: status $status for '$args' without a terminal: $out"; exit 1; }
done
rmdir "$NOTTY"

if ! command -v tmux >/dev/null 2>&1; then
  echo "SKIP: tmux is not installed"
  exit 0
fi

SOCK=kelvaro-test-$$
WORK=$(mktemp -d)
PANE=""
cleanup() {
  tmux -L "$SOCK" kill-server >/dev/null 2>&1
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "--- pane:"
  printf '%s\n' "$PANE"
  exit 1
}
tm() { tmux -L "$SOCK" "$@"; }
SESSION=base
capture() { PANE=$(tm capture-pane -p -t "$SESSION:door" 2>/dev/null); }
flag() { tm display -p -t "$SESSION:door" "#{$1}"; }
keys() { tm send-keys -t "$SESSION:door" "$@"; }
# Waits up to five seconds for a text to show in the pane.
wait_for() {
  for _ in $(seq 1 50); do
    capture
    grep -qF -- "$1" <<<"$PANE" && return 0
    sleep 0.1
  done
  return 1
}

# A local configuration: the BBS type and drop directory are not looked at in local mode.
printf 'GAP\r\n.\r\nTest Board\r\n\r\n0\r\n' >"$WORK/door.cfg"
export LANG=C.UTF-8

logon() {
  wait_for "Please enter your name:" || fail "no logon prompt"
  keys "Sam Sysop" Enter
  wait_for "Sam Sysop (LOCAL)" || fail "no status bar after the logon"
}

check_status_bar() {
  local bar
  bar=$(sed -n '24,25p' <<<"$PANE")
  for text in "Sam Sysop (LOCAL)" "Time On" "Security Level" "[HOME] For Help" "Time Left"; do
    grep -qF -- "$text" <<<"$bar" || fail "status bar without '$text'"
  done
  # The status bar is drawn in colour: its row carries a colour or reverse attribute.
  tm capture-pane -p -e -t "$SESSION:door" | sed -n 24p | grep -qE $'\e\\[([0-9;]*;)?(4[0-7]|7|10[0-7])[;m]' ||
    fail "status bar row 24 has no colour"
}

# 1. The door as the pane's program, the terminal's alternate screen off, so that its
#    last screen stays in the pane: the sign-off after F9.
# One server for all runs; its options are set before a door starts.
tm -f /dev/null new-session -d -s base -x 80 -y 25 "exec sleep 600" || fail "tmux did not start"
tm set-option -g alternate-screen off >/dev/null
SESSION=t1
tm new-session -d -s t1 -x 80 -y 25 -n door -c "$WORK" \
  "'$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?; exec sleep 600" || fail "tmux did not start the door"
logon
check_status_bar
keys F9
wait_for "DOOR-ENDED=" || fail "the door did not end on F9"
grep -qF "DOOR-ENDED=0" <<<"$PANE" || fail "exit status not 0 after F9"
grep -qF "« Varnel v1.0 »" <<<"$PANE" || fail "no sign-off after F9"
tm kill-session -t t1

# 2. The door started from a shell as a sysop would: while it runs the alternate screen
#    is on; after its end the shell's prompt is back with the terminal's modes as before.
tm set-option -g alternate-screen on >/dev/null
SESSION=t2
tm new-session -d -s t2 -x 80 -y 25 -n door -c "$WORK" \
  "env PS1='READY> ' bash --norc --noprofile" || fail "tmux did not start a shell"
wait_for "READY>" || fail "no shell prompt"
modes_before="$(flag cursor_flag) $(flag keypad_cursor_flag) $(flag keypad_flag) $(flag wrap_flag) $(flag insert_flag)"
printf '#!/bin/sh\necho IN-THE-SHELL; read answer\n' >"$WORK/shell.sh"
chmod +x "$WORK/shell.sh"
keys "COMSPEC='$WORK/shell.sh' '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
logon
[ "$(flag alternate_on)" = 1 ] || fail "the door does not use the alternate screen"
# A smaller terminal shows the top-left part; back at 80x25 the whole screen is redrawn.
tm resize-window -t "$SESSION:door" -x 60 -y 20
sleep 0.5
capture
grep -qF "Kelvaro v2.0" <<<"$PANE" || fail "nothing drawn on a 60x20 terminal"
if grep -qF "Time Left" <<<"$PANE"; then fail "rows past 20 drawn on a 60x20 terminal"; fi
tm resize-window -t "$SESSION:door" -x 80 -y 25
wait_for "Time Left" || fail "the status bar is not redrawn after a resize"
# Alt+D: the sysop's shell gets the terminal as the sysop had it, then the door takes it
# back and draws its screen again.
keys M-d
wait_for "IN-THE-SHELL" || fail "the shell did not start on Alt+D"
grep -qF "Type EXIT to return to the door....." <<<"$PANE" || fail "no hint above the shell"
[ "$(flag alternate_on)" = 0 ] || fail "the shell runs on the door's screen"
keys Enter
wait_for "Your sysop is back....." || fail "the door did not come back after the shell"
grep -qF "Sam Sysop (LOCAL)" <<<"$PANE" || fail "no status bar after the shell"
[ "$(flag alternate_on)" = 1 ] || fail "the door's screen is not back after the shell"
keys F9
wait_for "DOOR-ENDED=0" || fail "the door did not end with status 0 on F9"
[ "$(flag alternate_on)" = 0 ] || fail "alternate screen still on after the end"
modes_after="$(flag cursor_flag) $(flag keypad_cursor_flag) $(flag keypad_flag) $(flag wrap_flag) $(flag insert_flag)"
[ "$modes_before" = "$modes_after" ] ||
  fail "terminal modes (cursor keypad-cursor keypad wrap insert) $modes_before before, $modes_after after"

# 3. SIGTERM while the door waits for a key: it ends through its sign-off with status 0
#    and the terminal is put back the same way.
keys "clear; COMSPEC='$WORK/no-such-shell' '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
logon
# A shell that cannot start is reported on the door's screen, and again after the end.
keys M-d
wait_for "Unable to Drop to DOS!" || fail "no report of a shell that cannot start"
shell_pid=$(flag pane_pid)
door_pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -n 1)
[ -n "$door_pid" ] || fail "no door process under the shell"
kill -TERM "$door_pid"
wait_for "DOOR-ENDED=0" || fail "the door did not end with status 0 on SIGTERM"
[ "$(flag alternate_on)" = 0 ] || fail "alternate screen still on after SIGTERM"
grep -qF "Unable to Drop to DOS!" <<<"$PANE" || fail "the shell's failure is not repeated after the end"
modes_after="$(flag cursor_flag) $(flag keypad_cursor_flag) $(flag keypad_flag) $(flag wrap_flag) $(flag insert_flag)"
[ "$modes_before" = "$modes_after" ] ||
  fail "terminal modes $modes_before before, $modes_after after SIGTERM"

echo "PASS"
