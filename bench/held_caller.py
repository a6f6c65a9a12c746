#!/usr/bin/env python3
"""A caller who holds the door's output, against the real door: the time from each ending
signal to the door's exit while the caller has stopped reading in the middle of a long
file (and under an XOFF with no XON), and the door's memory under a telnet option flood
from a caller who never reads.

    bench/held_caller.py build/kelvaro [--flood-seconds 5] [--only signals|flood|storm]

Each signal run: the door on a socket pair with small buffers, --monitor and --log; the
caller opens a file of 2 MiB and stops reading; one second later the signal. Reported:
the milliseconds from the signal to the exit, the exit code, whether the monitor's socket
is gone and the log has the end line. The flood runs: the door on telnet:3; the caller
sends IAC DO 99 IAC WILL 99 (one request repeated) or IAC DO 0 IAC DONT 0 (a state
change each time) as fast as the door takes them and reads nothing; reported: the bytes
taken and the door's resident memory (VmRSS) before and after, with its peak (VmHWM).
--only storm: ending signals 0 to 10 ms after the door's exec (start-up), counted by how
the door ended.
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board  # noqa: E402

END_SIGNALS = ["HUP", "INT", "QUIT", "TERM", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU",
               "XFSZ", "POLL", "PWR"]


def long_art():
    line = b"\x1b[1;33mKELVARO \x1b[0;36mstars and more stars across the sky\r\n"
    return line * ((2 << 20) // len(line))


def start(binary, board, line, extra=(), small=True):
    caller, door_end = socket.socketpair()
    if small:
        door_end.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, 4096)
        caller.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

    def child():
        os.dup2(door_end.fileno(), 3)

    proc = subprocess.Popen(
        [binary, "--speaker=off", "--com1=%s:3" % line, *extra, "t.cfg"], cwd=board.dir,
        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
        pass_fds=[3], preexec_fn=child)
    door_end.close()
    return proc, caller


def read_until(caller, text, limit=20.0):
    got = bytearray()
    caller.settimeout(0.2)
    end = time.monotonic() + limit
    while text not in got and time.monotonic() < end:
        try:
            data = caller.recv(65536)
        except socket.timeout:
            continue
        if not data:
            break
        got += data
    return text in got


def wait_exit(proc, limit=10.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        code = proc.poll()
        if code is not None:
            return code, time.monotonic()
        time.sleep(0.0005)
    return None, time.monotonic()


def memory(pid):
    fields = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                fields[key] = int(value.split()[0])
    return fields


def signal_run(binary, board, sig, xoff=False, second=False):
    sock = os.path.join(board.dir, "node.sock")
    log = os.path.join(board.dir, "door.log")
    if os.path.exists(log):
        os.unlink(log)
    proc, caller = start(binary, board, "fd", ["--monitor=" + sock, "--log=" + log])
    try:
        if not read_until(caller, b"Main Category Menu"):
            return "no menu"
        caller.sendall(b"\r")
        if not read_until(caller, b"Welcome to Kelvaro"):
            return "no file menu"
        caller.sendall(b"\r\x13" if xoff else b"\r")  # the long file; the caller reads no more
        time.sleep(1.0)
        if proc.poll() is not None:
            return "ended before the signal"
        sent = time.monotonic()
        os.kill(proc.pid, getattr(signal, "SIG" + sig))
        if second:
            time.sleep(0.02)  # the first is being handled
            os.kill(proc.pid, signal.SIGINT)
        code, ended = wait_exit(proc)
        if code is None:
            proc.kill()
            proc.wait()
            return "still running 10 s after SIG%s" % sig
        with open(log, errors="replace") as f:
            logged = "end: ended" in f.read()
        return "%7.1f ms  exit %d  socket %s  end logged %s" % (
            (ended - sent) * 1000, code, "left" if os.path.exists(sock) else "gone", logged)
    finally:
        caller.close()
        if proc.poll() is None:
            proc.kill()
            proc.wait()


def flood_run(binary, board, request, seconds):
    proc, caller = start(binary, board, "telnet", small=False)
    try:
        if not read_until(caller, b"Main Category Menu"):
            return "no menu"
        time.sleep(0.3)
        before = memory(proc.pid)
        caller.setblocking(False)
        chunk = request * (65536 // len(request))
        taken = 0
        end = time.monotonic() + seconds
        while time.monotonic() < end and proc.poll() is None:
            try:
                taken += caller.send(chunk)
            except BlockingIOError:
                time.sleep(0.001)
        if proc.poll() is not None:
            return "the door ended during the flood"
        after = memory(proc.pid)
        return "%8.1f MiB taken in %.0f s; VmRSS %d -> %d KiB (peak %d KiB)" % (
            taken / 1048576, seconds, before["VmRSS"], after["VmRSS"], after["VmHWM"])
    finally:
        caller.close()
        proc.kill()
        proc.wait()


def storm_run(binary, board, runs):
    """SIGTERM, SIGHUP and SIGINT at once, 0 to 10 ms after the door's exec, runs times:
    how many ended in order (exit 0) and how many the signal killed."""
    ended = killed = hung = 0
    for i in range(runs):
        proc, caller = start(binary, board, "fd", small=False)
        until = time.perf_counter() + 0.010 * (i % 20) / 20
        while time.perf_counter() < until:
            pass
        for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            try:
                os.kill(proc.pid, sig)
            except ProcessLookupError:
                pass
        code, _ = wait_exit(proc, 5.0)
        if code is None:
            proc.kill()
            proc.wait()
            hung += 1
        elif code == 0:
            ended += 1
        else:
            killed += 1
        caller.close()
    return "%d ended in order (exit 0), %d killed by the signal, %d hung" % (ended, killed, hung)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--flood-seconds", type=float, default=5)
    ap.add_argument("--storm-runs", type=int, default=200)
    ap.add_argument("--only", choices=["signals", "flood", "storm"],
                    help="run one half (the flood alone measures a door that signals hang)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    board = Board()
    try:
        board.write("art/welcome.ans", long_art())
        if args.only == "storm":
            print("signal storm 0 to 10 ms after exec, %d runs: %s" % (
                args.storm_runs, storm_run(binary, board, args.storm_runs)))
            return 0
        if args.only != "flood":
            print("signal to exit, the caller no longer reading in the middle of a 2 MiB file:")
            for sig in END_SIGNALS:
                print("  SIG%-7s %s" % (sig, signal_run(binary, board, sig)))
            print("  SIGTERM under an XOFF with no XON: %s" % signal_run(binary, board, "TERM",
                                                                          xoff=True))
            print("  SIGTERM, then SIGINT at once:      %s" % signal_run(binary, board, "TERM",
                                                                          second=True))
        if args.only == "signals":
            return 0
        print("telnet option flood, the caller reading nothing:")
        print("  IAC DO 99 IAC WILL 99 repeated:  %s" % flood_run(
            binary, board, b"\xff\xfd\x63\xff\xfb\x63", args.flood_seconds))
        print("  IAC DO 0 IAC DONT 0 repeated:    %s" % flood_run(
            binary, board, b"\xff\xfd\x00\xff\xfe\x00", args.flood_seconds))
    finally:
        board.remove()


if __name__ == "__main__":
    sys.exit(main())
