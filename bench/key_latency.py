#!/usr/bin/env python3
"""Key to answer: the time from a caller's key arriving at the real door to the first byte
of its answer, through the door's own key wait, on a socket pair; beside it, in the same
run and through the same client, a plain echo server (cat on the other end of the same
kind of socket pair), which is what the client and the sockets cost by themselves.

The door waits at the category menu; the caller presses 2 and 8 in turn (the marker moves
down and up, a short answer each time), waits for the answer to end, and presses again.
Reports the median, the 99th percentile and the worst of the samples, for both.
Targets (the door): median under 1 ms, 99th percentile under 5 ms.

Usage: key_latency.py KELVARO_BINARY [KEYS]   (default 500 keys)
"""
import os
import select
import socket
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

QUIET_S = 0.02  # an answer has ended when nothing more came for this long


def drain(sock):
    try:
        while sock.recv(65536):
            pass
    except BlockingIOError:
        pass


def key_to_answer(sock, keys):
    """The client: each key's time to the first byte of its answer, in seconds."""
    sock.setblocking(False)
    drain(sock)
    samples = []
    for i in range(keys):
        key = b"2" if i % 2 == 0 else b"8"
        start = time.perf_counter()
        sock.send(key)
        select.select([sock], [], [], 5.0)
        first = time.perf_counter()
        got = sock.recv(65536)
        if not got:
            raise EOFError("the other end hung up")
        samples.append(first - start)
        while select.select([sock], [], [], QUIET_S)[0]:
            if not sock.recv(65536):
                raise EOFError("the other end hung up")
    samples.sort()
    return samples


def summary(samples):
    median = statistics.median(samples) * 1e3
    p99 = samples[min(len(samples) - 1, int(len(samples) * 0.99))] * 1e3
    return median, p99, samples[-1] * 1e3


def door_samples(binary, keys):
    board = Board()
    door = Door(binary, board)
    try:
        door.read_until(b"Main Category Menu")
        time.sleep(0.5)
        return key_to_answer(door.caller, keys)
    finally:
        door.close()
        board.remove()


def echo_samples(keys):
    client, server_end = socket.socketpair()
    echo = subprocess.Popen(["cat"], stdin=server_end, stdout=server_end)
    server_end.close()
    try:
        return key_to_answer(client, keys)
    finally:
        client.close()
        echo.kill()
        echo.wait()


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    keys = int(sys.argv[2]) if len(sys.argv) > 2 else 500
    door = summary(door_samples(binary, keys))
    echo = summary(echo_samples(keys))
    print("key to answer over %d keys (median, 99th percentile, worst):" % keys)
    print("  the door:                     %.3f ms, %.3f ms, %.3f ms" % door)
    print("  plain echo server (cat):      %.3f ms, %.3f ms, %.3f ms" % echo)
    print("  the door less the echo server: median %.3f ms, 99th percentile %.3f ms"
          % (door[0] - echo[0], door[1] - echo[1]))
    print("targets (the door): median < 1 ms, p99 < 5 ms")
    return 0 if door[0] < 1 and door[1] < 5 else 1


if __name__ == "__main__":
    sys.exit(main())
