#!/usr/bin/env bash
# The real door across a daylight-saving change: started under faketime seconds before the
# autumn change (02:59:56 summer time, then 02:00 again) and before the spring change
# (01:59:56, then 03:00), the host's wall clock jumps an hour while the door waits for a
# key; the door's clock does not. The caller's time is not used up, the status bar still
# counts the minutes since the start, and the door answers and ends as usual.
# The monotonic clock is left real (FAKETIME_DONT_FAKE_MONOTONIC=1).
# Usage: clock_faketime.sh KELVARO_BINARY SOURCE_DIR
set -u
BIN=$(realpath "${1:?usage: clock_faketime.sh KELVARO_BINARY SOURCE_DIR}")

# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux
need_tool faketime faketime

# shellcheck source=../support/tmux_pane.bash
source "$(dirname "$0")/../support/tmux_pane.bash"
tmux_pane_start clock

printf 'GAP\r\n.\r\nTest Board\r\n\r\n0\r\n' >"$WORK/door.cfg"
export LANG=C.UTF-8
# Central European time, written out so that no time zone database is needed.
export TZ='CET-1CEST,M3.5.0,M10.5.0/3'
export FAKETIME_DONT_FAKE_MONOTONIC=1
# A sanitizer build must accept the preloaded library ahead of its runtime.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0"

# faketime moves the wall clock of what it runs, and the change happens.
seen=$(faketime "2026-10-25 00:59:58 UTC" sh -c 'date +%H:%M:%Z; sleep 3; date +%H:%M:%Z' 2>&1)
[ "$seen" = $'02:59:CEST\n02:00:CET' ] ||
  skip_test "faketime does not move the clock here ($seen): install the Debian package faketime, whose library the program must be able to preload"

tm -f /dev/null new-session -d -s door -x 80 -y 25 -n door -c "$WORK" \
  "env PS1='READY> ' bash --norc --noprofile" || fail "tmux did not start a shell"
wait_for "READY>" || fail "no shell prompt"

# Autumn: 02:59:56 CEST is 00:59:56 UTC; spring: 01:59:56 CET is 00:59:56 UTC.
for start in "2026-10-25 00:59:56 UTC" "2026-03-29 00:59:56 UTC"; do
  keys "clear; faketime '$start' '$BIN' door.cfg LOCAL; echo DOOR-ENDED=\$?" Enter
  wait_for "Please enter your name:" || fail "no logon prompt ($start)"
  keys "Sam Sysop" Enter
  wait_for "Sam Sysop (LOCAL)" || fail "no status bar after the logon ($start)"
  # Past the change by some seconds, however slowly the door started.
  sleep 8
  capture
  grep -qF "DOOR-ENDED" <<<"$PANE" && fail "the door ended at the clock change ($start)"
  grep -qF "expired" <<<"$PANE" && fail "the caller's time expired at the clock change ($start)"
  bar=$(sed -n 24,25p <<<"$PANE")
  grep -qE 'Time On  :   0' <<<"$bar" || fail "Time On is not 0 after the change ($start)"
  grep -qE 'Time Left : (60|59)' <<<"$bar" || fail "Time Left jumped at the change ($start)"
  keys Home
  wait_for "[F9] Quit Door" || fail "the door does not answer after the change ($start)"
  keys F9
  wait_for "DOOR-ENDED=" || fail "the door did not end on F9 ($start)"
  grep -qF "DOOR-ENDED=0" <<<"$PANE" || fail "exit status not 0 after F9 ($start)"
done

echo "PASS"
