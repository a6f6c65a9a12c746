#!/usr/bin/env bash
# The sysop's keys on the real door in a terminal: F7 and F6 on the status bar, Home to
# the help page and back, Alt+D into a real shell and back to the same screen, F10 chat
# with Esc redrawing the screen, F9 to end the door.
#
# Usage: sysop_tmux.sh KELVARO_BINARY SOURCE_DIR
set -u

bin=$(realpath "${1:?usage: $0 KELVARO_BINARY SOURCE_DIR}")
src=${2:?usage: $0 KELVARO_BINARY SOURCE_DIR}

# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux

sock="kelvaro-sysop-$$"
tmp=$(mktemp -d)
cleanup() {
  tmux -L "$sock" kill-server >/dev/null 2>&1
  rm -rf "$tmp"
}
trap cleanup EXIT

cp -r "$src/examples/." "$tmp/"

t() { tmux -L "$sock" "$@"; }
screen() { t capture-pane -p -t door 2>/dev/null; }
screen_colours() { t capture-pane -p -e -t door 2>/dev/null; }
# The screen cell by cell with its colours, one row a line: a blank shows only its
# background, since its foreground cannot be seen.
cells() {
  t capture-pane -p -e -t door 2>/dev/null | LC_ALL=C awk '
    BEGIN { fg = "d"; bg = "d"; bold = 0; blink = 0; rev = 0 }
    {
      out = ""; line = $0
      while (length(line) > 0) {
        if (match(line, /^\033\[[0-9;]*m/)) {
          n = split(substr(line, 3, RLENGTH - 3), p, ";")
          if (n == 0) { n = 1; p[1] = 0 }
          for (i = 1; i <= n; i++) {
            v = p[i] + 0
            if (v == 0) { fg = "d"; bg = "d"; bold = 0; blink = 0; rev = 0 }
            else if (v == 1) bold = 1
            else if (v == 5) blink = 1
            else if (v == 7) rev = 1
            else if (v == 22) bold = 0
            else if (v == 25) blink = 0
            else if (v == 27) rev = 0
            else if (v >= 30 && v <= 37 || v >= 90 && v <= 97) fg = v
            else if (v == 39) fg = "d"
            else if (v >= 40 && v <= 47 || v >= 100 && v <= 107) bg = v
            else if (v == 49) bg = "d"
            else if (v == 38 || v == 48) {
              c = (p[i + 1] == 5) ? p[i + 2] : p[i + 2] "," p[i + 3] "," p[i + 4]
              i += (p[i + 1] == 5) ? 2 : 4
              if (v == 38) fg = "x" c; else bg = "x" c
            }
          }
          line = substr(line, RLENGTH + 1)
          continue
        }
        ch = substr(line, 1, 1); line = substr(line, 2)
        if (ch == " ") out = out "[" (rev ? fg : bg) "]"
        else out = out ch "{" fg "/" bg "/" bold blink rev "}"
      }
      print out
    }'
}
# The status bar's two rows with their colours, captured on their own.
bar() { t capture-pane -p -e -t door -S 23 -E 24 2>/dev/null | mask_minutes; }
keys() { t send-keys -t door "$@"; }
cursor() { t display-message -p -t door '#{cursor_x} #{cursor_y}'; }  # 0-based

fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen
  exit 1
}

# Waits until the screen shows the text (fixed string), for up to about ten seconds.
wait_for() {
  local i
  for ((i = 0; i < ${2:-100}; i++)); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  return 1
}
wait_gone() {
  local i
  for ((i = 0; i < 100; i++)); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  return 1
}
# Waits until two captures a moment apart agree (the door is waiting for a key).
settle() {
  local a b i
  a=$(screen_colours)
  for ((i = 0; i < 50; i++)); do
    sleep 0.3
    b=$(screen_colours)
    [[ $a == "$b" ]] && return 0
    a=$b
  done
  return 1
}

# The minute counters move with the clock; everything else on the bar must not.
mask_minutes() { sed -E 's/(Time (On  |Left )[:] *)-?[0-9]+/\1##/'; }
# minutes_left, as Time On plus Time Left on the caller page.
minutes_left() {
  local on left
  on=$(screen | sed -n 24p | sed -nE 's/.*Time On  : *(-?[0-9]+).*/\1/p')
  left=$(screen | sed -n 25p | sed -nE 's/.*Time Left : *(-?[0-9]+).*/\1/p')
  [[ -n $on && -n $left ]] || return 1
  echo $((on + left))
}
wait_minutes() {
  local i
  for ((i = 0; i < 50; i++)); do
    [[ $(minutes_left) == "$1" ]] && return 0
    sleep 0.1
  done
  return 1
}

# The pane stays after the door ends, with its last screen.
printf 'set -g remain-on-exit on\nset -g default-terminal screen\n' >"$tmp/tmux.conf"
t -f "$tmp/tmux.conf" new-session -d -s door -x 80 -y 25 \
  "cd '$tmp' && env COMSPEC=/bin/sh SHELL=/bin/sh '$bin' door.cfg LOCAL; echo \$? >'$tmp/exit-code'" ||
  fail "tmux did not start"

wait_for "Please enter your name:" || fail "no logon prompt"
keys -l "Sam Sysop"
keys Enter
wait_for "Sam Sysop (LOCAL)" || fail "no status bar with the caller"
settle || fail "the door's screen does not settle"

# --- F7 gives five minutes, F6 takes them ---------------------------------------------------
[[ $(minutes_left) == 60 ]] || fail "a local logon should start with 60 minutes"
keys F7
wait_minutes 65 || fail "F7 did not give five minutes on the bar"
keys F6
wait_minutes 60 || fail "F6 did not take five minutes on the bar"

# --- Home: the help page and back ---------------------------------------------------------
settle
bar_before=$(bar)
keys Home
wait_for "[F6] Take 5 Minutes" || fail "Home did not show the help page"
screen | grep -q "Sam Sysop" && fail "the help page kept the caller page's text"
keys Home
wait_for "[HOME] For Help" || fail "Home did not bring the caller page back"
settle
[[ $(bar) == "$bar_before" ]] ||
  fail "the caller page differs after Home twice"

# --- Alt+D: a real shell, and back to the same screen ---------------------------------------
settle
mapfile -t before < <(screen)
read -r cx cy < <(cursor)
bar_before=$(bar)

keys M-d
sleep 1
keys -l 'echo shell-was-here-$((6*7)) in "$PWD"'
keys Enter
# The shell starts in the door's directory and has the terminal.
wait_for "shell-was-here-42 in $tmp" || fail "the shell did not run the command"
keys -l 'exit'
keys Enter
wait_for "Your sysop is back....." || fail "the door did not come back from the shell"
settle

# The screen from before, with the shell's lines written at the cursor: an empty line,
# the line the caller saw, the return line; the door window (rows 1-23) scrolls.
sim=("${before[@]:0:23}")
r=$cy
newline() {
  if ((r == 22)); then
    sim=("${sim[@]:1}" "")
  else
    r=$((r + 1))
  fi
}
put() {
  local old=${sim[$r]}
  sim[$r]="$1${old:${#1}}"
}
newline
put "Your sysop has dropped to DOS....."
newline
put "Your sysop is back....."
newline
mapfile -t after < <(screen)
for ((i = 0; i < 23; i++)); do
  [[ ${after[$i]%"${after[$i]##*[! ]}"} == "${sim[$i]%"${sim[$i]##*[! ]}"}" ]] ||
    fail "row $((i + 1)) after the shell: '${after[$i]}', expected '${sim[$i]}'"
done
[[ $(bar) == "$bar_before" ]] ||
  fail "the status bar differs after the shell"
read -r ax ay < <(cursor)
[[ $ax == 0 && $ay == "$r" ]] || fail "cursor at $ax,$ay after the shell, expected 0,$r"

# --- F10: chat, a few words, Esc and the screen drawn again ---------------------------------
settle
before_cells=$(cells)
bar_before=$(bar)
mapfile -t before < <(screen)
read -r cx cy < <(cursor)

keys F10
wait_for "Chat mode entered.........." || fail "F10 did not start chat"
keys -l "hello from the sysop"
wait_for "hello from the sysop" || fail "the sysop's words did not appear"
keys F10  # nothing: chat is running already
keys Escape
wait_gone "Chat mode entered.........." || fail "Esc did not end chat"
settle

# Rows above the cursor come back with their colours; the cursor's row up to the cursor.
mapfile -t after < <(screen)
[[ $(cells | sed -n "1,${cy}p") == "$(sed -n "1,${cy}p" <<<"$before_cells")" ]] ||
  fail "rows 1 to $cy differ after chat"
[[ ${after[$cy]:0:$cx} == "${before[$cy]:0:$cx}" ]] || fail "the cursor's row differs after chat"
[[ $(bar) == "$bar_before" ]] || fail "the status bar differs after chat"
read -r ax ay < <(cursor)
[[ $ax == "$cx" && $ay == "$cy" ]] || fail "cursor at $ax,$ay after chat, expected $cx,$cy"

# --- F9 ends the door ----------------------------------------------------------------------
keys F9
for ((i = 0; i < 100; i++)); do
  [[ -s $tmp/exit-code ]] && break
  sleep 0.1
done
[[ -s $tmp/exit-code ]] || fail "F9 did not end the door"
status=$(cat "$tmp/exit-code")
[[ $status == 0 ]] || fail "the door ended with exit code $status after F9"

echo "PASS"
