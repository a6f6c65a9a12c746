#!/usr/bin/env python3
"""A hostile caller against the real door for a minute (or --seconds N): random bytes at
full speed on a raw socket line (fd:3), Esc left out so that the menus do not end the door.
Reports the bytes the door took, its CPU time, whether it survived, and how long it took
to end once the caller hung up.

    bench/hostile_caller.py build-serial/kelvaro [--seconds 60]
"""
import argparse
import os
import random
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import time

DOOR_SYS = ["COM1:", "2400", "8", "1", "0", "Y", "Y", "Y", "Y", "HOSTILE CALLER", "NOWHERE",
            "555", "555", "", "50", "112", "12-19-94", "2700", "45", "GR", "23", "Y"]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--seconds", type=float, default=60)
    args = ap.parse_args()
    top = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    board = tempfile.mkdtemp(prefix="kelvaro_hostile_")
    try:
        shutil.copytree(os.path.join(top, "examples"), board, dirs_exist_ok=True)
        with open(os.path.join(board, "t.cfg"), "w", newline="") as f:
            f.write("GAP\r\n.\r\nThe Test Board\r\nfree\r\n0\r\n")
        with open(os.path.join(board, "DOOR.SYS"), "w", newline="") as f:
            f.write("\r\n".join(DOOR_SYS) + "\r\n")
        door_end, caller = socket.socketpair()
        door = subprocess.Popen(
            [os.path.abspath(args.binary), "--speaker=off", "--com1=fd:3", "t.cfg"], cwd=board,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            pass_fds=(3,), preexec_fn=lambda: os.dup2(door_end.fileno(), 3))
        door_end.close()
        caller.setblocking(False)
        rng = random.Random(1)
        sent = received = 0
        start = time.monotonic()
        while time.monotonic() - start < args.seconds and door.poll() is None:
            noise = bytes(b if b != 0x1B else 0x20 for b in rng.randbytes(4096))
            try:
                sent += caller.send(noise)
            except BlockingIOError:
                pass
            r, _, _ = select.select([caller], [], [], 0.001)
            if r:
                try:
                    received += len(caller.recv(1 << 16))
                except BlockingIOError:
                    pass
        survived = door.poll() is None
        cpu = cpu_seconds(door.pid) if survived else float("nan")
        wall = time.monotonic() - start
        # Let the door catch up, give it a last key so that it writes, and hang up.
        quiet_since = time.monotonic()
        while time.monotonic() - quiet_since < 0.5 and time.monotonic() - start < wall + 10:
            r, _, _ = select.select([caller], [], [], 0.1)
            try:
                if r and caller.recv(1 << 16):
                    quiet_since = time.monotonic()
            except BlockingIOError:
                pass
        try:
            caller.send(b"\r")
        except BlockingIOError:
            pass  # the door's input is still full of noise: it hangs up without the key
        hung_up = time.monotonic()
        caller.close()
        try:
            code = door.wait(timeout=30)
        except subprocess.TimeoutExpired:
            door.kill()
            code = "still running after 30 s"
        print(f"flood: {wall:.1f} s, {sent / wall / 1e6:.2f} MB/s taken by the door "
              f"({sent} bytes), {received} bytes sent back")
        print(f"door CPU during the flood: {cpu:.2f} s ({100 * cpu / wall:.0f}% of one core)")
        print(f"survived the flood: {survived}; exit code after the hang-up: {code} "
              f"in {time.monotonic() - hung_up:.2f} s")
        return 0 if survived and code == 0 else 1
    finally:
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
