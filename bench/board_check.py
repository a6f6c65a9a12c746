#!/usr/bin/env python3
"""Time of `kelvaro --check` on a large board: 500 lists in CATEGORY.DAT, 20,000 display
files of 1 to 6 KiB (ANSI art lines with CR LF) spread over 50 directories, every name in
the lists in upper case and every file on disk in lower case, so the door's letter-case
matching runs for each one. One list line in a thousand names a missing file. Reports the
whole-process wall time of each run (best and median) and whether the best is under the
target of 2 seconds.

    bench/board_check.py build/kelvaro [--runs 5] [--lists 500] [--files 20000]
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def make_board(board, lists, files):
    rng = random.Random(13)
    dirs = 50
    os.makedirs(os.path.join(board, "lists"))
    for d in range(dirs):
        os.makedirs(os.path.join(board, "art", f"d{d:02}"))
    names = []
    for i in range(files):
        d = i % dirs
        name = f"f{i:05}.ans"
        lines = []
        size = rng.randint(1024, 6 * 1024)
        while sum(len(l) + 2 for l in lines) < size:
            lines.append("\x1b[1;3%dm" % rng.randint(0, 7) + "\xdb\xb2\xb1\xb0" * rng.randint(5, 18))
        with open(os.path.join(board, "art", f"d{d:02}", name), "w", encoding="latin-1",
                  newline="") as f:
            f.write("\r\n".join(lines) + "\r\n\x1a")
        names.append(f"ART\\D{d:02}\\{name.upper()}")
    missing = 0
    per_list = files // lists
    with open(os.path.join(board, "CATEGORY.DAT"), "w", newline="") as cat:
        for l in range(lists):
            cat.write(f"LISTS\\L{l:03}.LST,Category {l},0\r\n")
            with open(os.path.join(board, "lists", f"l{l:03}.lst"), "w", newline="") as f:
                for k in range(per_list):
                    n = l * per_list + k
                    if n % 1000 == 999:
                        f.write(f"ART\\GONE{n}.ANS,A file the sysop erased,0\r\n")
                        missing += 1
                    f.write(f"{names[n]},File {n} of the board,{n % 3 * 10}\r\n")
    with open(os.path.join(board, "door.cfg"), "w", newline="") as f:
        f.write("GAP\r\n.\r\nBench Board\r\n\r\n0\r\n")
    return missing


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("binary")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--lists", type=int, default=500)
    ap.add_argument("--files", type=int, default=20000)
    args = ap.parse_args()
    binary = os.path.abspath(args.binary)
    board = tempfile.mkdtemp(prefix="kelvaro_check_bench_")
    try:
        missing = make_board(board, args.lists, args.files)
        times = []
        for _ in range(args.runs):
            start = time.perf_counter()
            run = subprocess.run([binary, "--check", "door.cfg"], cwd=board,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            times.append(time.perf_counter() - start)
        # The notes (the drop file the board writes for each call is not there) are no
        # problems of the board.
        problems = [line for line in run.stdout.decode("utf-8", "replace").splitlines()
                    if ": note: " not in line]
        print(f"board: {args.lists} lists, {args.files} display files, {missing} missing")
        print(f"exit status {run.returncode}, {len(problems)} problems reported")
        print("wall time: best %.3f s, median %.3f s over %d runs"
              % (min(times), statistics.median(times), len(times)))
        ok = len(problems) == missing and run.returncode == (1 if missing else 0)
        if not ok:
            print("FAIL: the report does not match the board")
            print("\n".join(problems[:10]))
            return 1
        if min(times) >= 2.0:
            print("FAIL: over the 2 s target")
            return 1
        print("OK: under the 2 s target")
        return 0
    finally:
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
