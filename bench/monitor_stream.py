#!/usr/bin/env python3
"""What a watcher costs the caller: the real door, headless with --monitor on a socket-pair
caller, sends a large display file (coloured text, every line changing the local screen);
the time from the caller's Enter to the closing prompt is taken with no watcher attached
and with one `kelvaro --watch` drawing in a tmux pane, runs interleaved; medians and the
slowdown are reported. Target: at most 10 % slower with one watcher.

    bench/monitor_stream.py build/kelvaro [--runs 5] [--lines 20000]
"""
import argparse
import os
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

DOOR_SYS = ["COM1:", "2400", "8", "1", "0", "Y", "Y", "Y", "Y", "BENCH CALLER", "NOWHERE",
            "555", "555", "", "50", "112", "12-19-94", "2700", "45", "GR", "23", "Y"]
PROMPT = b"Press <any key> to return to menu"


def make_board(lines):
    board = tempfile.mkdtemp(prefix="kelvaro_monitor_bench_")
    with open(os.path.join(board, "t.cfg"), "w", newline="") as f:
        f.write("GAP\r\n.\r\nThe Bench Board\r\nfree\r\n0\r\n")
    with open(os.path.join(board, "DOOR.SYS"), "w", newline="") as f:
        f.write("\r\n".join(DOOR_SYS) + "\r\n")
    with open(os.path.join(board, "CATEGORY.DAT"), "w", newline="") as f:
        f.write("BIG.LST,The Big One,0\r\n")
    with open(os.path.join(board, "BIG.LST"), "w", newline="") as f:
        f.write("BIG.ANS,A long coloured file,0\r\n")
    with open(os.path.join(board, "BIG.ANS"), "w", newline="") as f:
        for i in range(lines):
            f.write("\x1b[1;%dm%05d " % (31 + i % 7, i) + "kelvaro monitor bench " * 3 + "\r\n")
    return board


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def read_until(sock, marker, limit, buf):
    end = time.monotonic() + limit
    while marker not in buf:
        left = end - time.monotonic()
        if left <= 0:
            raise RuntimeError("the door never showed %r" % marker)
        sock.settimeout(left)
        chunk = sock.recv(1 << 16)
        if not chunk:
            raise RuntimeError("the door hung up")
        buf.extend(chunk)
        if len(buf) > 1 << 20:
            del buf[: len(buf) - 4096]
    del buf[: buf.index(marker) + len(marker)]


def one_run(binary, board, watch):
    sock_path = os.path.join(board, "node.sock")
    door_end, caller = socket.socketpair()
    door = subprocess.Popen(
        [binary, "--speaker=off", "--com1=fd:3", "--monitor=" + sock_path, "t.cfg"], cwd=board,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=(3,), preexec_fn=lambda: os.dup2(door_end.fileno(), 3))
    door_end.close()
    tmux = ["tmux", "-L", "kelvaro-monitor-bench-%d" % os.getpid()]
    buf = bytearray()
    try:
        read_until(caller, b"Main Category Menu", 20, buf)
        if watch:
            subprocess.run(tmux + ["-f", "/dev/null", "new-session", "-d", "-s", "w", "-x", "80",
                                   "-y", "25", "LANG=C.UTF-8 %s --watch %s" % (binary, sock_path)],
                           check=True)
            for _ in range(100):
                out = subprocess.run(tmux + ["capture-pane", "-p", "-t", "w"],
                                     capture_output=True, text=True).stdout
                if "Main Category Menu" in out:
                    break
                time.sleep(0.05)
            else:
                raise RuntimeError("the watcher never showed the node")
        caller.sendall(b"\r")
        read_until(caller, b"ANSI File Selection Menu", 20, buf)
        time.sleep(0.3)
        buf.clear()
        cpu = cpu_seconds(door.pid)
        start = time.monotonic()
        caller.sendall(b"\r")
        read_until(caller, PROMPT, 300, buf)
        elapsed = time.monotonic() - start
        return elapsed, cpu_seconds(door.pid) - cpu
    finally:
        if watch:
            subprocess.run(tmux + ["kill-server"], stderr=subprocess.DEVNULL)
        door.kill()
        door.wait()
        caller.close()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--lines", type=int, default=20000)
    args = ap.parse_args()
    if shutil.which("tmux") is None:
        print("SKIP: tmux is not installed")
        return 0
    binary = os.path.abspath(args.binary)
    board = make_board(args.lines)
    try:
        alone, watched = [], []
        for _ in range(args.runs):
            alone.append(one_run(binary, board, False))
            watched.append(one_run(binary, board, True))
        a = statistics.median(t for t, _ in alone)
        w = statistics.median(t for t, _ in watched)
        ca = statistics.median(c for _, c in alone)
        cw = statistics.median(c for _, c in watched)
        slower = 100 * (w - a) / a
        print("stream of %d lines: %.3f s without a watcher, %.3f s with one (medians of %d); "
              "%+.1f%% (target at most +10%%)" % (args.lines, a, w, args.runs, slower))
        print("the door's CPU time (utime+stime) for it: %.2f s without, %.2f s with one"
              % (ca, cw))
        return 0 if slower <= 10 else 1
    finally:
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
