#!/usr/bin/env python3
"""N nodes at once: N real doors, each showing a set of ANSI files to its own caller on a
socket pair, all started together, for each caller profile; beside them, in the same
round, N `cat`s of the same files into the same kind of socket pair.

For each profile and N it reports the CPU time each door spent per MiB of the files it
showed (the sum of the files' sizes, whatever the profile makes of them on the line):
from each file's Enter to its closing prompt (reading the file, the local screen, the
serial driver and the line), not the menus between. Each cat's CPU per MiB runs from
after its start (it waits in a FIFO's open, started, while its CPU time is read) to its
end. Each figure is the median node of a round, then the median of the rounds; the worst
node of every round is given too, with what each caller got per second.

Usage: stream_nodes.py KELVARO_BINARY [OPTION]... [N ...]   (default N: 1 10 50)
  --caller=PROFILE[,PROFILE]  the door's --caller profiles to measure, each in turn
                              (ansi-bbs, vt, vt-utf8, auto; may be given more than once;
                              default: ansi-bbs,vt,vt-utf8)
  --art=PATH                  a display file, or a directory whose ANSI and text files
                              (.ans .asc .ice .diz .nfo .txt .lit, in any letter case,
                              searched through) are shown; may be given more than once.
                              Default: one generated 1 MiB ANSI file
  --rounds=R                  rounds of every profile and N (default 5)
  --target=MS                 the most CPU per MiB a door may spend (default 40): the
                              exit status is 1 when a median is above it
"""
import os
import random
import selectors
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

PROMPT = b"Press <any key> to return to menu"
MIB = 1 << 20
ART_SUFFIXES = (".ans", ".asc", ".ice", ".diz", ".nfo", ".txt", ".lit")
PROFILES = ("ansi-bbs", "vt", "vt-utf8", "auto")
QUIET_S = 0.1  # the menu is drawn, and the marker on its entry, when nothing came this long
LIMIT_S = 600  # a round that takes longer has hung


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


def art_files(paths):
    """The files of the --art arguments, in order: files as given, directories searched."""
    files = []
    for path in paths:
        if os.path.isdir(path):
            found = []
            for root, _, names in os.walk(path):
                found += [os.path.join(root, n) for n in names
                          if n.lower().endswith(ART_SUFFIXES)]
            files += sorted(found)
        elif os.path.isfile(path):
            files.append(path)
        else:
            raise SystemExit("--art=%s: no such file or directory" % path)
    files = [f for f in files if os.path.getsize(f) > 0]
    if not files:
        raise SystemExit("--art: no display files found")
    return files


def bench_board(files):
    """The sample board with one category whose list holds the files, copied into art/."""
    board = Board()
    board.write("CATEGORY.DAT", b"LISTS\\BENCH.LST,The Bench Files,0\r\n")
    lines = []
    for i, src in enumerate(files):
        shutil.copyfile(src, os.path.join(board.dir, "art", "b%05d.ans" % i))
        lines.append(b"ART\\B%05d.ANS,Bench file %05d,0\r\n" % (i, i))
    board.write("lists/bench.lst", b"".join(lines))
    return board


class Node:
    """One door and its caller's walk: each file in turn, Enter to its closing prompt."""

    def __init__(self, binary, board, profile, sizes):
        self.door = Door(binary, board, ["--caller=" + profile])
        self.sizes = sizes
        self.file = 0
        self.state = "menu"  # menu: keys sent, the menu being drawn; show: a file shown
        self.last_data = time.monotonic()
        self.tail = b""
        self.cpu = 0.0
        self.shown_s = 0.0
        self.cpu0 = self.start = 0.0

    def received(self, data, now):
        self.last_data = now
        self.tail = (self.tail + data)[-4096:]
        if self.state == "show" and PROMPT in self.tail:
            self.cpu += self.door.cpu_seconds() - self.cpu0
            self.shown_s += now - self.start
            self.file += 1
            self.tail = b""
            if self.file < len(self.sizes):
                # Back to the menu, and the marker down to the next file.
                self.door.caller.sendall(b" " + b"2" * self.file)
                self.state = "menu"
            else:
                self.state = "done"

    def quiet(self, now):
        if self.state == "menu" and now - self.last_data >= QUIET_S:
            self.cpu0 = self.door.cpu_seconds()
            self.start = now
            self.state = "show"
            self.door.caller.sendall(b"\r")


def run_doors(binary, board, profile, sizes, nodes):
    """Per node: CPU ms per MiB of the files shown, and MB/s of them on its line."""
    doors = []
    try:
        for _ in range(nodes):
            doors.append(Node(binary, board, profile, sizes))
        for n in doors:
            n.door.read_until(b"Main Category Menu", 60)
            n.door.caller.sendall(b"\r")  # the bench files' menu
        for n in doors:
            n.door.read_until(b"Bench file 00000", 60)
        sel = selectors.DefaultSelector()
        for n in doors:
            n.door.caller.setblocking(False)
            n.last_data = time.monotonic()
            sel.register(n.door.caller, selectors.EVENT_READ, n)
        end = time.monotonic() + LIMIT_S
        while any(n.state != "done" for n in doors):
            if time.monotonic() > end:
                raise TimeoutError("the doors did not show every file")
            for key, _ in sel.select(0.01):
                try:
                    data = key.fileobj.recv(1 << 20)
                except BlockingIOError:
                    continue
                if not data:
                    raise EOFError("a door hung up")
                key.data.received(data, time.monotonic())
            now = time.monotonic()
            for n in doors:
                n.quiet(now)
        total = sum(sizes)
        return ([n.cpu * 1e3 * MIB / total for n in doors],
                [total / n.shown_s / 1e6 for n in doors])
    finally:
        for n in doors:
            n.door.close()


def task_cpu_seconds(pid):
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1e9


def run_cats(files, nodes, work):
    """Per cat: CPU ms per MiB of the same files into a socket pair, its start left out."""
    cats = []
    try:
        for i in range(nodes):
            fifo = os.path.join(work, "start%d" % i)
            if not os.path.exists(fifo):
                os.mkfifo(fifo)
            reader, writer = socket.socketpair()
            proc = subprocess.Popen(["cat", fifo] + files, stdout=writer,
                                    stdin=subprocess.DEVNULL)
            writer.close()
            cats.append([proc, reader, fifo, None, 0.0, None])
        for c in cats:
            c[3] = os.open(c[2], os.O_WRONLY)  # returns once cat has opened it
            c[4] = task_cpu_seconds(c[0].pid)
        for c in cats:
            os.close(c[3])  # the FIFO ends: cat goes on to the files
        sel = selectors.DefaultSelector()
        for c in cats:
            sel.register(c[1], selectors.EVENT_READ, c)
        left = len(cats)
        end = time.monotonic() + LIMIT_S
        while left:
            if time.monotonic() > end:
                raise TimeoutError("cat did not end")
            for key, _ in sel.select(1.0):
                if key.fileobj.recv(1 << 20):
                    continue
                c = key.data
                sel.unregister(c[1])
                os.waitid(os.P_PID, c[0].pid, os.WEXITED | os.WNOWAIT)  # a zombie yet
                c[5] = task_cpu_seconds(c[0].pid) - c[4]
                left -= 1
        total = sum(os.path.getsize(f) for f in files)
        return [c[5] * 1e3 * MIB / total for c in cats]
    finally:
        for c in cats:
            c[1].close()
            c[0].kill()
            c[0].wait()


def parse(argv):
    opts = {"profiles": [], "art": [], "rounds": 5, "target": 40.0, "counts": []}
    for a in argv:
        if a.startswith("--caller="):
            for p in a.split("=", 1)[1].split(","):
                if p not in PROFILES:
                    raise SystemExit("--caller=%s: use %s" % (p, ", ".join(PROFILES)))
                opts["profiles"].append(p)
        elif a.startswith("--art="):
            opts["art"].append(a.split("=", 1)[1])
        elif a.startswith("--rounds="):
            opts["rounds"] = int(a.split("=", 1)[1])
        elif a.startswith("--target="):
            opts["target"] = float(a.split("=", 1)[1])
        elif a.isdigit():
            opts["counts"].append(int(a))
        else:
            raise SystemExit("unknown argument %s\n%s" % (a, __doc__))
    opts["profiles"] = opts["profiles"] or ["ansi-bbs", "vt", "vt-utf8"]
    opts["counts"] = opts["counts"] or [1, 10, 50]
    return opts


def main():
    if len(sys.argv) < 2 or sys.argv[1].startswith("-"):
        print(__doc__)
        return 2
    binary = os.path.realpath(sys.argv[1])
    opts = parse(sys.argv[2:])
    work = tempfile.mkdtemp(prefix="kelvaro_stream_")
    try:
        if opts["art"]:
            files = art_files(opts["art"])
        else:
            files = [os.path.join(work, "generated.ans")]
            with open(files[0], "wb") as f:
                f.write(ansi_art(MIB))
        sizes = [os.path.getsize(f) for f in files]
        board = bench_board(files)
        print("%d file(s), %.2f MiB in all; %d round(s); medians of the rounds, each the "
              "median node" % (len(files), sum(sizes) / MIB, opts["rounds"]))
        # [profile][N] -> per round: (median node, worst node, median MB/s, slowest MB/s)
        doors = {p: {n: [] for n in opts["counts"]} for p in opts["profiles"]}
        cats = {n: [] for n in opts["counts"]}
        try:
            for _ in range(opts["rounds"]):
                for n in opts["counts"]:
                    for p in opts["profiles"]:
                        per_mib, rates = run_doors(binary, board, p, sizes, n)
                        doors[p][n].append((statistics.median(per_mib), max(per_mib),
                                            statistics.median(rates), min(rates)))
                    cats[n].append(statistics.median(run_cats(files, n, work)))
        finally:
            board.remove()
    finally:
        shutil.rmtree(work, ignore_errors=True)

    ok = True
    print("%-9s %4s  %14s %12s  %12s %9s  %14s" % ("profile", "N", "door ms/MiB", "worst node",
                                                  "cat ms/MiB", "door/cat", "caller MB/s"))
    for p in opts["profiles"]:
        for n in opts["counts"]:
            rounds = doors[p][n]
            door = statistics.median(r[0] for r in rounds)
            worst = max(r[1] for r in rounds)
            rate = statistics.median(r[2] for r in rounds)
            slowest = min(r[3] for r in rounds)
            cat = statistics.median(cats[n])
            print("%-9s %4d  %14.2f %12.2f  %12.3f %8.1fx  %6.1f (min %.1f)"
                  % (p, n, door, worst, cat, door / cat if cat > 0 else float("inf"), rate,
                     slowest))
            ok = ok and door <= opts["target"]
    print("target: at most %g ms of door CPU per MiB shown, for every profile and N"
          % opts["target"])
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
