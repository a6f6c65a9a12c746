#!/usr/bin/env python3
"""Key to answer: the time from a caller's key arriving at the real door to the first byte
of its answer, through the door's own key wait, on a socket pair.

The door waits at the category menu; the caller presses 2 and 8 in turn (the marker moves
down and up, a short answer each time), waits for the answer to end, and presses again.
Reports the median, the 99th percentile and the worst of the samples.
Targets: median under 1 ms, 99th percentile under 5 ms.

Usage: key_latency.py KELVARO_BINARY [KEYS]   (default 500 keys)
"""
import os
import select
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

QUIET_S = 0.02  # an answer has ended when nothing more came for this long


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    board = Board()
    door = Door(binary, board)
    try:
        door.read_until(b"Main Category Menu")
        time.sleep(0.5)
        sock = door.caller
        sock.setblocking(False)
        try:
            while sock.recv(65536):
                pass
        except BlockingIOError:
            pass
        samples = []
        for i in range(keys):
            key = b"2" if i % 2 == 0 else b"8"
            start = time.perf_counter()
            sock.send(key)
            select.select([sock], [], [], 5.0)
            first = time.perf_counter()
            got = sock.recv(65536)
            if not got:
                raise EOFError("the door hung up")
            samples.append(first - start)
            while select.select([sock], [], [], QUIET_S)[0]:
                if not sock.recv(65536):
                    raise EOFError("the door hung up")
        samples.sort()
        median = statistics.median(samples) * 1e3
        p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))] * 1e3
        worst = samples[-1] * 1e3
        print("key to answer over %d keys: median %.3f ms, 99th percentile %.3f ms, "
              "worst %.3f ms (targets: median < 1 ms, p99 < 5 ms)" % (keys, median, p99, worst))
        return 0 if median < 1 and p99 < 5 else 1
    finally:
        door.close()
        board.remove()


if __name__ == "__main__":
    sys.exit(main())
