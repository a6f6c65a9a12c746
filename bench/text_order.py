#!/usr/bin/env python3
"""Writes packaging/text_order.txt: the functions of the door that run from its start to
its first key wait, which the link lays out together (lld's --symbol-ordering-file), so
that a waiting node maps a few 64 KiB windows of the program's text, not all of them.

The door runs under callgrind on the sample board, headless, its caller on a socket pair
answering the start-up question as an ANSI-BBS terminal; the counts are dumped once the
first menu is drawn and a few key-wait cycles have passed, and again after some seconds
of key-wait cycles alone. Esc then ends the door, whose last steps are counted apart.
The functions of the door's binary with a count, by their linker names, hottest first
within each part: those of the wait cycles first (at its first key wait the door gives
back the pages of its start, and a waiting node maps again only what its wait runs), then
the rest of the start, then those of the end, so that they do not come between the
functions a node runs before it waits.

Usage: text_order.py KELVARO_BINARY [OUTPUT]   (default OUTPUT: packaging/text_order.txt)
Run it on a build made with -ffunction-sections (any optimized build with lld found);
a stale list only costs memory, never correctness: names no longer there are skipped.
Needs valgrind. Not a test; nothing here runs in CI.
"""
import os
import re
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402
from startup_time import MENU_END, receive_until  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")

HEADER = """\
# The door's functions that run from its start to its first key wait, laid out together
# by the link (lld --symbol-ordering-file): those of the key-wait cycles, the C runtime's
# start code, the rest of the start, each part hottest first, then the functions of the
# door's end. Written by bench/text_order.py;
# a name that is gone is skipped, a new function lands after these.
"""


# The start code of the C runtime's objects (crt1, crtbegin), local symbols of theirs.
START_CODE = ("_start", "deregister_tm_clones", "register_tm_clones", "__do_global_dtors_aux",
              "frame_dummy")
# The code that gives the start's pages back runs once, in the first wait: beside the
# wait's code, so that running it maps no window of the start again.
RELEASE_CODE = re.compile(r"release_start_pages|collect_object|collect_runs|file_page_or_absent")


def profile(binary, out):
    """Three counts: the start up to a few key-wait cycles (OUT.1), only key-wait cycles
    (OUT.2), the door's end after Esc (OUT)."""
    board = Board()
    door = Door(binary, board, ["--caller=auto"],
                prefix=["valgrind", "--tool=callgrind", "--demangle=no",
                        "--callgrind-out-file=" + out])
    try:
        receive_until(door.caller, MENU_END, answer=True, limit=120)
        for label, seconds in (("start", 1), ("waiting", 3)):
            time.sleep(seconds)  # key-wait cycles
            subprocess.run(["callgrind_control", "--dump=" + label, str(door.proc.pid)],
                           check=True, capture_output=True)
        door.caller.sendall(b"\x1b")  # Esc at the menu ends the door, and callgrind writes
        try:
            door.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            pass
    finally:
        door.close()
        board.remove()


def functions(binary, out):
    """The binary's functions with a count in the profile, hottest first."""
    report = subprocess.run(["callgrind_annotate", "--threshold=100", out],
                            check=True, capture_output=True, text=True).stdout
    names = []
    base = os.path.basename(binary)
    for line in report.splitlines():
        m = re.match(r"^\s*[\d,]+\s+(?:\([^)]*\)\s+)?\S*?:(\S+)\s+\[(\S+)\]", line)
        if m and os.path.basename(m.group(2)) == base:
            name = m.group(1)  # clones (.isra.0, .cold) are symbols of their own
            if name.startswith("0x"):
                continue  # code without a symbol: its address names nothing at the link
            if name not in names:
                names.append(name)
    return names


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    binary = os.path.abspath(sys.argv[1])
    output = sys.argv[2] if len(sys.argv) > 2 else os.path.join(ROOT, "packaging",
                                                                 "text_order.txt")
    with tempfile.TemporaryDirectory() as work:
        out = os.path.join(work, "callgrind.out")
        profile(binary, out)
        # What a waiting node runs comes first, beside the calls into the libraries: at
        # the first key wait the door gives back the pages of its start (see
        # platform/posix/machine/start_pages.h), and the wait maps again only these.
        start = functions(binary, out + ".1")
        names = functions(binary, out + ".2")
        names += [n for n in start if RELEASE_CODE.search(n) and n not in names]
        # Then the C runtime's start code (it runs at every start, and the profile sees
        # it without a name) and the rest of the start, then the end.
        names += [n for n in START_CODE if n not in names]
        names += [n for n in start if n not in names]
        names += [n for n in functions(binary, out) if n not in names]
    if not names:
        raise SystemExit("no functions of %s in the profile" % binary)
    with open(output, "w") as f:
        f.write(HEADER + "".join(n + "\n" for n in names))
    print("%s: %d functions" % (output, len(names)))


if __name__ == "__main__":
    main()
