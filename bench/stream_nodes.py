#!/usr/bin/env python3
"""N nodes at once: N real doors, each showing a 1 MiB ANSI file to its own caller on a
socket pair, all started together. For each N reports the CPU time each door spent per
MiB shown (from the file's Enter to its closing prompt: reading the file, the local
screen, the serial driver and the line) and what each caller got per second.
Target: at most 40 ms of CPU per MiB, at every N.

Usage: stream_nodes.py KELVARO_BINARY [N ...]   (default 1 10 50)
"""
import os
import random
import selectors
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

PROMPT = b"Press <any key> to return to menu"
FILE_BYTES = 1 << 20


def ansi_art(size):
    """Colour changes, blocks and line ends, with now and then a cursor move."""
    rng = random.Random(7)
    blocks = b"\xdb\xdc\xdd\xde\xdf\xb0\xb1\xb2 "
    out = bytearray()
    while len(out) < size:
        out += b"\x1b[%d;%dm" % (30 + rng.randrange(8), 40 + rng.randrange(8))
        out += bytes(rng.choice(blocks) for _ in range(20))
        if rng.randrange(4) == 0:
            out += b"\r\n"
        if rng.randrange(16) == 0:
            out += b"\x1b[%d;1H" % (1 + rng.randrange(23))
    return bytes(out[:size]) + b"\r\n"


def run(binary, board, nodes):
    doors = [Door(binary, board) for _ in range(nodes)]
    try:
        for d in doors:
            d.read_until(b"Main Category Menu", 60)
            d.caller.sendall(b"\r")  # the gallery
        for d in doors:
            d.read_until(b"Welcome to Kelvaro", 60)
        time.sleep(0.3)
        sel = selectors.DefaultSelector()
        for d in doors:
            d.caller.setblocking(False)
            d.received = bytearray()
            sel.register(d.caller, selectors.EVENT_READ, d)
        cpu0 = [d.cpu_seconds() for d in doors]
        start = time.monotonic()
        for d in doors:
            d.caller.sendall(b"\r")  # its first file: the 1 MiB one
        done = {}
        cpu = {}
        while len(done) < nodes:
            if time.monotonic() - start > 300:
                raise TimeoutError("the streams did not end")
            for key, _ in sel.select(1.0):
                d = key.data
                try:
                    data = d.caller.recv(1 << 20)
                except BlockingIOError:
                    continue
                if not data:
                    raise EOFError("a door hung up")
                d.received += data
                if d not in done and PROMPT in d.received[-4096:]:
                    done[d] = time.monotonic() - start
                    cpu[d] = d.cpu_seconds()
                    sel.unregister(d.caller)
        per_mib = [(cpu[d] - c0) * 1e3 * FILE_BYTES / max(len(d.received), 1)
                   for d, c0 in zip(doors, cpu0)]
        rates = [len(d.received) / done[d] / 1e6 for d in doors]
        return per_mib, rates
    finally:
        for d in doors:
            d.close()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    counts = [int(a) for a in sys.argv[2:]] or [1, 10, 50]
    board = Board()
    board.write("art/welcome.ans", ansi_art(FILE_BYTES))
    ok = True
    try:
        for n in counts:
            per_mib, rates = run(binary, board, n)
            print("N=%-3d CPU per MiB shown: median %.1f ms, worst %.1f ms; each caller got "
                  "median %.1f MB/s, slowest %.1f MB/s (target <= 40 ms per MiB)"
                  % (n, statistics.median(per_mib), max(per_mib), statistics.median(rates),
                     min(rates)))
            ok = ok and statistics.median(per_mib) <= 40
    finally:
        board.remove()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
