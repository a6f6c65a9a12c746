#!/usr/bin/env bash
# The real door in a terminal: started in local mode in an 80x25 tmux pane, a name typed
# at the logon prompt, the status bar and its colours checked, the door ended with the
# sysop's F9 and by SIGTERM, SIGHUP and SIGINT, the sign-off seen, the terminal found as it
# was before; art wider than the screen wraps in its colour.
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
for args in "--console=terminal --com1=stdio door.cfg" "--bogus door.cfg" "door.cfg LOCAL" \
  "--console=headless door.cfg LOCAL"; do
  # shellcheck disable=SC2086
  out=$(cd "$NOTTY" && "$BIN" $args 2>&1 </dev/null)
  status=$?
  [ "$status" = 2 ] || { echo "FAIL: status $status for '$args' without a terminal: $out"; exit 1; }
done
rmdir "$NOTTY"

# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux

# shellcheck source=../support/tmux_pane.bash
source "$(dirname "$0")/../support/tmux_pane.bash"
tmux_pane_start test
SESSION=base
export WAIT_TENTHS=50  # wait_for: five seconds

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

# 4. SIGHUP and SIGINT end the door as SIGTERM does: status 0, the terminal put back.
for sig in HUP INT; do
  keys "clear; '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
  logon
  door_pid=$(ps -o pid= --ppid "$shell_pid" | tr -d ' ' | head -n 1)
  [ -n "$door_pid" ] || fail "no door process under the shell for SIG$sig"
  kill -"$sig" "$door_pid"
  wait_for "DOOR-ENDED=" || fail "the door did not end on SIG$sig"
  grep -qF "DOOR-ENDED=0" <<<"$PANE" || fail "exit status not 0 after SIG$sig"
  [ "$(flag alternate_on)" = 0 ] || fail "alternate screen still on after SIG$sig"
  modes_after="$(flag cursor_flag) $(flag keypad_cursor_flag) $(flag keypad_flag) $(flag wrap_flag) $(flag insert_flag)"
  [ "$modes_before" = "$modes_after" ] ||
    fail "terminal modes $modes_before before, $modes_after after SIG$sig"
done

# 5. Art wider than the screen: the part past column 80 wraps onto the next row in the
#    line's colour on the sysop's terminal, the 80th column included, also when the wrap
#    scrolls the window. The colour of a cell is read from capture-pane -e, whose colour
#    changes carry across row ends.
WIDE="$WORK/wide"
mkdir -p "$WIDE/ART" "$WIDE/LISTS"
cp "$WORK/door.cfg" "$WIDE/door.cfg"
printf 'LISTS\\WIDE.LST,Wide art,0\r\n' >"$WIDE/CATEGORY.DAT"
printf 'ART\\WIDE.ANS,Wide lines,0\r\n' >"$WIDE/LISTS/WIDE.LST"
# Two rows, a wide line on rows 3 and 4, 18 rows more, and a second wide line that starts
# on the window's bottom row: its wrap and its line end scroll the window up by two, so
# the first wide line ends on rows 1 and 2, the second on rows 21 and 22.
{
  printf 'top\r\nof the file\r\n'
  printf '\033[0;1;32;44m%sH12345\r\n' "$(printf 'G%.0s' $(seq 1 79))"
  for i in $(seq 1 18); do printf '\033[0;37;40mfiller %s\r\n' "$i"; done
  printf '\033[0;1;33;41m%sQ67890\r\n' "$(printf 'Y%.0s' $(seq 1 79))"
} >"$WIDE/ART/WIDE.ANS"
# The attribute state (foreground, bold, background) at a cell of the pane.
cell_colour() {
  tm capture-pane -p -e -t "$SESSION:door" | awk -v R="$1" -v C="$2" '
    function sgr(list,   n, p, i, v) {
      n = split(list, p, ";")
      if (n == 0) { fg = "d"; bg = "d"; bold = 0 }
      for (i = 1; i <= n; i++) {
        v = p[i] + 0
        if (p[i] == "" || v == 0) { fg = "d"; bg = "d"; bold = 0 }
        else if (v == 1) bold = 1
        else if (v == 22) bold = 0
        else if (v >= 30 && v <= 37) fg = v - 30
        else if (v >= 90 && v <= 97) fg = v - 90 + 8
        else if (v == 39) fg = "d"
        else if (v >= 40 && v <= 47) bg = v - 40
        else if (v >= 100 && v <= 107) bg = v - 100 + 8
        else if (v == 49) bg = "d"
        else if ((v == 38 || v == 48) && p[i + 1] == 5) { if (v == 38) fg = p[i + 2]; else bg = p[i + 2]; i += 2 }
      }
    }
    BEGIN { fg = "d"; bg = "d"; bold = 0 }
    {
      col = 0; line = $0
      while (length(line) > 0) {
        if (substr(line, 1, 2) == "\033[") {
          end = index(line, "m"); sgr(substr(line, 3, end - 3)); line = substr(line, end + 1); continue
        }
        col++
        if (NR == R && col == C) { print fg "/" bold "/" bg; exit }
        line = substr(line, 2)
      }
    }'
}
SESSION=t3
tm new-session -d -s t3 -x 80 -y 25 -n door -c "$WIDE" \
  "'$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?; exec sleep 600" || fail "tmux did not start the door"
logon
keys Enter
wait_for "Wide lines" || fail "no file menu on the wide board"
keys Enter
wait_for "Press <any key>" || fail "the wide file was not shown"
grep -qE '^G{79}H$' <<<"$(sed -n 1p <<<"$PANE")" || fail "the first wide line is not on row 1"
first=$(cell_colour 1 1)
[ "$first" != "d/0/d" ] && [ -n "$first" ] || fail "the wide line has no colour: '$first'"
for at in "1 80" "2 1" "2 5"; do
  # shellcheck disable=SC2086
  got=$(cell_colour $at)
  [ "$got" = "$first" ] || fail "cell (row col) $at in '$got', the line's colour is '$first'"
done
# The line that wrapped on the bottom row: scrolled up by the wrap and its line end.
grep -qE '^Y{79}Q$' <<<"$(sed -n 21p <<<"$PANE")" || fail "the scrolled wide line is not on row 21"
bottom=$(cell_colour 21 1)
[ "$bottom" != "$first" ] && [ "$bottom" != "d/0/d" ] || fail "the scrolled wide line in '$bottom'"
for at in "21 80" "22 1" "22 5"; do
  # shellcheck disable=SC2086
  got=$(cell_colour $at)
  [ "$got" = "$bottom" ] || fail "cell (row col) $at in '$got', the line's colour is '$bottom'"
done
keys Escape
sleep 0.3
keys Escape
sleep 0.3
keys Escape
wait_for "DOOR-ENDED=0" || fail "the door did not end after the wide file"

# 6. A terminal that cannot address the cursor is refused as an unknown one is; a terminal
#    smaller than 80x25 is told so in one line, which stays on it after the door's end.
SESSION=t4
tm new-session -d -s t4 -x 80 -y 24 -n door -c "$WORK" \
  "env PS1='READY> ' bash --norc --noprofile" || fail "tmux did not start a shell"
wait_for "READY>" || fail "no shell prompt"
for term in dumb vt9x; do
  keys "clear; TERM=$term '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
  wait_for "DOOR-ENDED=" || fail "the door did not end on TERM=$term"
  grep -qF "DOOR-ENDED=2" <<<"$PANE" || fail "TERM=$term not refused with status 2"
  grep -qF "cannot drive the terminal '$term'" <<<"$PANE" || fail "no reason given for TERM=$term"
done
keys "clear; '$BIN' --log='$WORK/door.log' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
wait_for "Please enter your name:" || fail "no logon prompt on an 80x24 terminal"
# At start, over the terminal's last row until a key: what the small terminal hides.
wait_for "kelvaro: terminal 80x24, not 80x25: the status bar's second row (row 25) hidden" ||
  fail "no size note on the screen at start"
keys "Sam Sysop" Enter
wait_for "Time On" || fail "no status bar on an 80x24 terminal"
keys F9
wait_for "DOOR-ENDED=0" || fail "the door did not end on F9 on an 80x24 terminal"
grep -qF "kelvaro: terminal 80x24, not 80x25: the status bar's second row (row 25) hidden" <<<"$PANE" ||
  fail "no warning about the 80x24 terminal"
grep -qF "terminal 80x24, not 80x25" "$WORK/door.log" || fail "the log has no size warning"
grep -qF "start: local logon of Sam Sysop" "$WORK/door.log" || fail "the log has no session start"
grep -qF "end: the sysop ended the door (F9), exit status 0" "$WORK/door.log" ||
  fail "the log has no session end: $(cat "$WORK/door.log")"

echo "PASS"
