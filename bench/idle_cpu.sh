#!/usr/bin/env bash
# CPU cost of a waiting door: the real binary in local mode in a tmux pane, left at a
# key prompt for a while; reports the process's CPU time over the wait (utime + stime
# from /proc/PID/stat) and the share of one core. Target: under 1%.
# Usage: idle_cpu.sh KELVARO_BINARY [SECONDS] [DOOR_OPTION]...   (default 10 seconds)
# e.g. idle_cpu.sh build/kelvaro 10 --monitor=/tmp/node1.sock: a monitor with no watcher.
set -u
BIN=${1:?usage: idle_cpu.sh KELVARO_BINARY [SECONDS]}
BIN=$(realpath "$BIN")
SECONDS_TO_WAIT=${2:-10}
shift $(($# < 2 ? $# : 2))
DOOR_OPTIONS=""
for option in "$@"; do DOOR_OPTIONS+=" '$option'"; done
command -v tmux >/dev/null 2>&1 || { echo "SKIP: tmux is not installed"; exit 0; }

SOCK=kelvaro-bench-$$
WORK=$(mktemp -d)
trap 'tmux -L "$SOCK" kill-server >/dev/null 2>&1; rm -rf "$WORK"' EXIT
printf 'GAP\r\n.\r\nBench Board\r\n\r\n0\r\n' >"$WORK/door.cfg"

tmux -L "$SOCK" -f /dev/null new-session -d -s bench -x 80 -y 25 -c "$WORK" \
  "LANG=C.UTF-8 exec '$BIN'$DOOR_OPTIONS door.cfg LOCAL"
pid=$(tmux -L "$SOCK" display -p -t bench '#{pane_pid}')
for _ in $(seq 1 50); do
  tmux -L "$SOCK" capture-pane -p -t bench | grep -q "Please enter your name" && break
  sleep 0.1
done
tmux -L "$SOCK" send-keys -t bench "Idle Bench" Enter
for _ in $(seq 1 50); do
  tmux -L "$SOCK" capture-pane -p -t bench | grep -q "(LOCAL)" && break
  sleep 0.1
done
sleep 0.5  # the door is at its first key prompt now
[ -r "/proc/$pid/stat" ] || { echo "FAIL: the door is not running"; exit 1; }

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
hz=$(getconf CLK_TCK)
start_ticks=$(ticks)
start_ns=$(date +%s%N)
sleep "$SECONDS_TO_WAIT"
end_ticks=$(ticks)
end_ns=$(date +%s%N)

awk -v t=$((end_ticks - start_ticks)) -v hz="$hz" -v ns=$((end_ns - start_ns)) 'BEGIN {
  cpu = t / hz; wall = ns / 1e9;
  printf "idle wait: %.1f s wall, %.3f s CPU (utime+stime), %.2f%% of one core (target < 1%%)\n",
         wall, cpu, 100 * cpu / wall
  exit (100 * cpu / wall < 1) ? 0 : 1
}'
