#!/usr/bin/env bash
# Browses the sample board in a real 80x25 terminal: the category menu, paging over three
# pages and back, a file shown with a macro filled in, the FILE ERROR! screen of a missing
# file, Esc out to the end of the door.
# Usage: browse_tmux.sh <kelvaro binary> <source dir>
set -u
bin=${1:?binary}
src=${2:?source dir}
# shellcheck source=../support/skip.bash
source "$(dirname "$0")/../support/skip.bash"
need_tool tmux tmux
sock="kelvaro-browse-$$"
tm() { tmux -L "$sock" "$@"; }
cleanup() { tm kill-server >/dev/null 2>&1 || true; }
trap cleanup EXIT

fail() {
  echo "FAIL: $*"
  echo "---- screen ----"
  tm capture-pane -p -t browse 2>/dev/null || true
  exit 1
}
screen() { tm capture-pane -p -t browse; }
# Waits until the screen shows the text (a fixed string), up to about 10 seconds.
wait_for() {
  for _ in $(seq 1 100); do
    screen | grep -qF -- "$1" && return 0
    sleep 0.1
  done
  fail "the screen never showed: $1"
}
wait_gone() {
  for _ in $(seq 1 100); do
    screen | grep -qF -- "$1" || return 0
    sleep 0.1
  done
  fail "the screen still shows: $1"
}
keys() { tm send-keys -t browse "$@"; }

tm -f /dev/null new-session -d -s browse -x 80 -y 25 \
  "cd '$src/examples' && TERM=xterm-256color '$bin' door.cfg LOCAL; echo \"DOOR-EXIT=\$?\"; sleep 60"
tm set-option -t browse remain-on-exit on >/dev/null

wait_for "Please enter your name"
keys -l "Tess Tester"
keys Enter
wait_for "Main Category Menu"
wait_for "Kelvaro v2.0"
wait_for "The ANSI Art Gallery"
screen | grep -qF "SysOp Corner" && fail "a category above the caller's level is listed"

# Everything: 25 entries, 24 of them for a local caller (one needs security 10): three
# pages, the last holding two.
keys 2 2 2 Enter
wait_for "ANSI File Selection Menu"
wait_for "Welcome to Kelvaro (full screen)"
screen | grep -qF "The Back Room" && fail "an entry above the caller's level is listed"
for _ in $(seq 1 11); do keys 2; done
wait_for "House Rules"
wait_gone "Macros Filled In For You"
for _ in $(seq 1 11); do keys 2; done
wait_for "Encore: Six Frame Styles"
wait_gone "House Rules"
keys 8
wait_for "Encore: The Maze"
wait_for "House Rules"
for _ in $(seq 1 21); do keys 8; done
wait_for "Macros Filled In For You"

# The local keyboard's arrows and page keys move as the caller's do: PgDn and PgUp turn
# the page, Down from the last row opens the next page, Up from its first row goes back.
keys NPage
wait_for "House Rules"
wait_gone "Macros Filled In For You"
keys PPage
wait_for "Macros Filled In For You"
wait_gone "House Rules"
for _ in $(seq 1 11); do keys Down; done
wait_for "House Rules"
wait_gone "Macros Filled In For You"
keys Up
wait_for "Macros Filled In For You"
for _ in $(seq 1 10); do keys Up; done  # back to the first entry, which Enter shows below

# The first entry: full-screen art with the board's name and the caller's first name.
keys Enter
wait_for "Press <any key> to return to menu"
wait_for "Welcome to Kelvaro Demo Board, Tess!"
keys Space
wait_for "ANSI File Selection Menu"

# The second entry's file is missing.
keys 2 Enter
wait_for "FILE ERROR!"
wait_for "ART\\LOST.ANS"
wait_for "is somehow misnamed or has been erased."
keys Space
wait_for "ANSI File Selection Menu"

# Esc back to the categories, Esc out of the door.
keys Escape
wait_for "Main Category Menu"
keys Escape
wait_for "DOOR-EXIT=0"
echo "PASS: browsed the sample board"
