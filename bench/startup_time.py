#!/usr/bin/env python3
"""Start-up to the first menu, and a waiting node's memory, through the real door.

Each run starts the door headless on the sample board (a GAP drop file, its caller on
fd:N of a socket pair, --caller=auto) and plays a caller whose terminal answers the
start-up question at once: each cursor-position request is answered as an ANSI-BBS
terminal answers it (1;1 after the clear, 1;3 after the two-byte character) the moment it
arrives. The time runs from just before the door is started to the first menu's last
byte (the selection marker on the first entry and the cursor parked under the menu).

Beside each run, in the same round, the anchor: `cat` of the bytes the door sent, started
the same way into the same kind of socket pair and timed the same way, so what Python's
start of a process and the socket cost is seen beside the door's own time.

Once the menu is drawn, the door waits for a key: its proportional set size (Pss in
/proc/PID/smaps_rollup) is read then, the door being the only one of ours running, with
the rest of the rollup for where it goes (--verbose), and by mapping (--mappings: the
program, each library, the heap, the stack). A busy machine shares the libraries' pages
among many processes, a quiet one among few: --alone (as root) counts each page the door
maps whole, or half where this bench maps it too, the most a node alone can cost.

Usage: startup_time.py KELVARO_BINARY [--runs=N] [--target-ms=MS] [--target-pss-kib=KIB]
                       [--verbose] [--mappings] [--alone]
The exit status is 1 when a median is above its target (defaults: 5 ms, 600 KiB).

Not a test; nothing here runs in CI.
"""
import argparse
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

QUESTION = b"\x1b[6n"
ANSWERS = (b"\x1b[1;1R", b"\x1b[1;3R")  # an ANSI-BBS terminal: homed by the clear, CP437
MENU_END = b"<\xc4\xc4\x1b[23;1H"  # the marker's right half on the first entry, cursor parked
LIMIT_S = 10.0


def receive_until(sock, end_mark, answer, limit=LIMIT_S):
    """Reads until end_mark (or the peer's end, or the limit); answers the questions as
    they come. Returns the bytes and the time the last of them came."""
    received = bytearray()
    asked = 0
    deadline = time.monotonic() + limit
    sock.settimeout(limit)
    while end_mark not in received:
        if time.monotonic() > deadline:
            raise TimeoutError("no %r in %d bytes" % (end_mark, len(received)))
        data = sock.recv(65536)
        if not data:
            break
        received += data
        while answer and received.count(QUESTION) > asked:
            sock.sendall(ANSWERS[min(asked, len(ANSWERS) - 1)])
            asked += 1
    return bytes(received), time.perf_counter()


def smaps_rollup(pid):
    fields = {}
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            parts = line.split()
            if len(parts) >= 3 and parts[-1] == "kB":
                fields[parts[0].rstrip(":")] = int(parts[1])
    return fields


def smaps_by_mapping(pid):
    """The waiting node's memory by what is mapped (a file, [heap], [stack], anonymous):
    Rss, Pss, Private_Dirty and Shared_Clean in KiB, summed over that file's mappings."""
    totals = {}
    name = None
    with open("/proc/%d/smaps" % pid) as f:
        for line in f:
            parts = line.split()
            if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                name = os.path.basename(parts[5]) if len(parts) > 5 else "[anon]"
                if len(parts) > 5 and parts[5].startswith("["):
                    name = parts[5]
                totals.setdefault(name, {k: 0 for k in MAPPING_FIELDS})
            elif parts and parts[0].rstrip(":") in MAPPING_FIELDS:
                totals[name][parts[0].rstrip(":")] += int(parts[1])
    return totals


MAPPING_FIELDS = ("Rss", "Pss", "Private_Dirty", "Shared_Clean")


def page_frames(pid):
    """The page frame of each present page of pid, by (address, mapping name); needs root
    (the frame numbers in /proc/PID/pagemap read as 0 otherwise)."""
    frames = {}
    with open("/proc/%d/pagemap" % pid, "rb") as pagemap, open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            parts = line.split()
            lo, hi = (int(x, 16) for x in parts[0].split("-"))
            if lo >= 1 << 47:
                continue  # [vsyscall]
            name = parts[5] if len(parts) > 5 else "[anon]"
            name = name if name.startswith("[") else os.path.basename(name)
            pagemap.seek(lo // 4096 * 8)
            entries = pagemap.read((hi - lo) // 4096 * 8)
            for i in range(len(entries) // 8):
                entry = int.from_bytes(entries[i * 8:i * 8 + 8], "little")
                if entry >> 63:
                    frames[(lo + i * 4096, name)] = entry & ((1 << 55) - 1)
    return frames


def pss_alone(pid):
    """The door's Pss by mapping as on a machine where no other process of ours runs: each
    page counted whole, or half where this bench (the one other process sure to be there)
    maps it too. What a quiet machine's other processes share is left out, so this is the
    most a node alone can cost."""
    ours = set(page_frames(os.getpid()).values())
    if ours == {0}:
        raise SystemExit("--alone needs root: /proc/PID/pagemap gives no page frames")
    by = {}
    for (_, name), frame in page_frames(pid).items():
        by[name] = by.get(name, 0) + (2 if frame in ours else 4)
    return by


def door_run(binary, board, mappings=False, alone=False):
    """One start of the door: seconds to the menu's end, the bytes, the rollup (and the
    memory by mapping, or as a node alone, when asked)."""
    door = Door(binary, board, ["--caller=auto"])
    try:
        data, at = receive_until(door.caller, MENU_END, answer=True)
        if MENU_END not in data:
            raise RuntimeError("the door ended before its menu")
        time.sleep(0.05)  # the door is in its key wait; nothing else of ours runs
        rollup = smaps_rollup(door.proc.pid)
        if mappings:
            rollup["mappings"] = smaps_by_mapping(door.proc.pid)
        if alone:
            rollup["alone"] = pss_alone(door.proc.pid)
    finally:
        door.close()
    return at - door.started, data, rollup


def cat_run(path):
    """The anchor: cat of the door's bytes into a socket pair, timed the same way."""
    caller, cat_end = socket.socketpair()
    start = time.perf_counter()
    proc = subprocess.Popen(["cat", path], stdin=subprocess.DEVNULL, stdout=cat_end,
                            stderr=subprocess.DEVNULL)
    cat_end.close()
    try:
        data, at = receive_until(caller, MENU_END, answer=False)
    finally:
        caller.close()
        proc.wait()
    if MENU_END not in data:
        raise RuntimeError("cat sent no menu")
    return at - start


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=40)
    ap.add_argument("--target-ms", type=float, default=5.0)
    ap.add_argument("--target-pss-kib", type=float, default=600.0)
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--mappings", action="store_true",
                    help="the median Rss, Pss, Private_Dirty, Shared_Clean of each mapping")
    ap.add_argument("--alone", action="store_true",
                    help="the Pss of a node alone: pages shared with this bench only (root)")
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)

    board = Board()
    sample = tempfile.NamedTemporaryFile(prefix="kelvaro_menu_", delete=False)
    try:
        _, data, _ = door_run(binary, board)  # a first start fills the page cache
        sample.write(data)
        sample.close()
        door_s, cat_s, pss, rollups = [], [], [], []
        for _ in range(args.runs):
            s, _, rollup = door_run(binary, board, args.mappings, args.alone)
            door_s.append(s)
            pss.append(rollup.get("Pss", 0))
            rollups.append(rollup)
            cat_s.append(cat_run(sample.name))
    finally:
        board.remove()
        os.unlink(sample.name)

    door_ms = statistics.median(door_s) * 1e3
    cat_ms = statistics.median(cat_s) * 1e3
    pss_kib = statistics.median(pss)
    print("%s: %d runs, %d bytes to the first menu" % (binary, args.runs, len(data)))
    print("start-up to the first menu: median %.2f ms (min %.2f, max %.2f)" %
          (door_ms, min(door_s) * 1e3, max(door_s) * 1e3))
    print("cat of the same bytes:      median %.2f ms (min %.2f, max %.2f)" %
          (cat_ms, min(cat_s) * 1e3, max(cat_s) * 1e3))
    print("door minus cat:             %.2f ms" % (door_ms - cat_ms))
    print("waiting node's Pss:         median %d KiB (min %d, max %d)" %
          (pss_kib, min(pss), max(pss)))
    if args.verbose:
        keys = [k for k in rollups[0] if k != "Rss"]
        for k in ["Rss"] + keys:
            print("  %-16s %6d kB" % (k, statistics.median(r.get(k, 0) for r in rollups)))
    if args.mappings:
        names = sorted({n for r in rollups for n in r["mappings"]},
                       key=lambda n: -rollups[0]["mappings"].get(n, {}).get("Pss", 0))
        print("  %-22s %6s %6s %8s %8s  (KiB, medians)" % ("mapping", "Rss", "Pss",
                                                         "Pri_Dirty", "Sh_Clean"))
        for n in names:
            print("  %-22s" % n + "".join(
                " %6d" % statistics.median(r["mappings"].get(n, {}).get(k, 0) for r in rollups)
                if k in ("Rss", "Pss") else
                " %8d" % statistics.median(r["mappings"].get(n, {}).get(k, 0) for r in rollups)
                for k in MAPPING_FIELDS))
    if args.alone:
        # The anchor: sleep(1), a small program of the C library alone, waiting as the
        # node waits, measured the same way; no program linked with the C library costs
        # less here.
        anchor = subprocess.Popen(["sleep", "30"])
        try:
            time.sleep(0.1)
            anchor_kib = sum(pss_alone(anchor.pid).values())
        finally:
            anchor.kill()
            anchor.wait()
        print("sleep(1) alone, the same way:  %d KiB" % anchor_kib)
        totals = [sum(r["alone"].values()) for r in rollups]
        print("a node alone (pages shared with this bench only): median %d KiB (min %d, max %d)"
              % (statistics.median(totals), min(totals), max(totals)))
        names = sorted({n for r in rollups for n in r["alone"]},
                       key=lambda n: -rollups[0]["alone"].get(n, 0))
        for n in names:
            print("  %-22s %6d" % (n, statistics.median(r["alone"].get(n, 0) for r in rollups)))
    return 1 if door_ms > args.target_ms or pss_kib > args.target_pss_kib else 0


if __name__ == "__main__":
    sys.exit(main())
