#!/usr/bin/env python3
"""A real art pack through the real door: how many pieces an ANSI-BBS caller gets whole,
and the door's CPU time per MiB of art shown.

Each piece is shown by the door (headless, its caller an ANSI-BBS terminal on a socket
pair): the caller picks it from a one-entry list, and the bytes the door sends between the
display's clear and the closing prompt are kept. The piece draws whole when an ANSI-BBS
terminal draws those bytes exactly as it draws the file itself, every cell of every row
(the rows that scrolled away included). CPU is the door's own (its scheduler count), from
the caller's Enter on the piece to the closing prompt, so start-up and menus are left out.

Not a test; nothing here runs in CI. The pack comes from a public archive, for example:

    # (fetch github:blocktronics/artpacks with the search tool's fetch: a bare git dir)
    bench/art_pack.py --git /work/.mirror/blocktronics+artpacks/repo/.git --pack Blockfury
    bench/art_pack.py --git /work/.mirror/blocktronics+artpacks/repo/.git   # every pack
    bench/art_pack.py --dir /tmp/some_pack [--binary build/kelvaro] [--limit 40]

Run it with --binary of an older build beside the current one to compare the two.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from door_bench_board import Board, Door  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
PROMPT = b"Press <any key> to return to menu"
LIMIT = 120.0  # seconds a step may take: a large piece on a slow build takes long


# ---------------------------------------------------------------------------------------
# What an ANSI-BBS terminal draws: 80 columns, the wrap after column 80 at once, ESC [ 2 J
# and a form feed clear and home, control codes other than CR LF BS TAB BEL NUL ESC drawn as
# glyphs, control sequences to their final byte, iCE colours. The screen is 25 rows that
# scroll; the rows that scroll off are kept, so a tall piece is compared whole.

PC = [0, 4, 2, 6, 1, 5, 3, 7]


class Terminal:
    ROWS, COLS = 25, 80

    def __init__(self):
        self.rows = [self.blank_row(0x07)]
        self.top = 0  # the screen's first row in self.rows
        self.col, self.row = 1, 1
        self.saved = (1, 1)
        self.attr = 0x07
        self.ice = False

    def blank_row(self, attr):
        return [(32, attr)] * self.COLS

    def at(self, row):
        i = self.top + row - 1
        while len(self.rows) <= i:
            self.rows.append(self.blank_row(self.attr))
        return i

    def line_feed(self):
        if self.row < self.ROWS:
            self.row += 1
        else:
            self.top += 1
        self.at(self.row)

    def put(self, ch):
        i = self.at(self.row)
        row = list(self.rows[i])
        row[self.col - 1] = (ch, self.attr)
        self.rows[i] = row
        if self.col < self.COLS:
            self.col += 1
        else:
            self.col = 1
            self.line_feed()

    def clear(self):
        self.rows = [self.blank_row(self.attr)]
        self.top = 0
        self.col, self.row = 1, 1

    def sequence(self, params, private, foreign, final):
        if foreign:
            return
        if private:
            if params == b"33" and final in b"hl":
                self.ice = final == ord("h")
            return
        n = [int(p) if p else 0 for p in params.split(b";")]

        def count(i):
            return n[i] if i < len(n) and n[i] > 0 else 1

        if final in (ord("H"), ord("f")):
            self.row = min(count(0), self.ROWS)
            self.col = min(count(1), self.COLS)
        elif final == ord("A"):
            self.row = max(1, self.row - count(0))
        elif final == ord("B"):
            self.row = min(self.ROWS, self.row + count(0))
        elif final == ord("C"):
            self.col = min(self.COLS, self.col + count(0))
        elif final == ord("D"):
            self.col = max(1, self.col - count(0))
        elif final == ord("J") and n[0] == 2:
            self.clear()
        elif final == ord("K") and n[0] == 0:
            i = self.at(self.row)
            row = list(self.rows[i])
            for c in range(self.col - 1, self.COLS):
                row[c] = (32, self.attr)
            self.rows[i] = row
        elif final == ord("s"):
            self.saved = (self.col, self.row)
        elif final == ord("u"):
            self.col, self.row = self.saved
        elif final == ord("m"):
            for v in n:
                if v == 0:
                    self.attr = 0x07
                elif v == 1:
                    self.attr |= 0x08
                elif v == 5:
                    self.attr |= 0x80
                elif 30 <= v <= 37:
                    self.attr = (self.attr & 0xF8) | PC[v - 30]
                elif 40 <= v <= 47:
                    self.attr = (self.attr & 0x8F) | PC[v - 40] << 4

    def feed(self, data):
        state, params, private, foreign = 0, b"", False, False
        for b in data:
            if state == 1:
                if b == 0x5B:
                    state, params, private, foreign = 2, b"", False, False
                    continue
                state = 0
                self.put(27)
                if b == 27:
                    state = 1
                    continue
            elif state == 2:
                if 0x30 <= b <= 0x3F:
                    if 0x30 <= b <= 0x39 or b == 0x3B:
                        params += bytes([b])
                    elif b >= 0x3C and not params and not private:
                        private = True
                    else:
                        foreign = True
                    continue
                if 0x20 <= b <= 0x2F:
                    foreign = True
                    continue
                state = 0
                if 0x40 <= b <= 0x7E:
                    self.sequence(params, private, foreign, b)
                continue
            if b == 27:
                state = 1
            elif b in (0, 7):
                pass
            elif b == 8:
                self.col = max(1, self.col - 1)
            elif b == 9:
                self.col = min(self.COLS, (self.col - 1) // 8 * 8 + 9)
            elif b == 10:
                self.line_feed()
            elif b == 12:
                self.clear()
            elif b == 13:
                self.col = 1
            else:
                self.put(b)
        return self

    def cells(self):
        """Every row as (character, foreground, background) cells, blanks by their
        background alone; trailing blank rows left out."""
        out = []
        for row in self.rows:
            cells = []
            for ch, attr in row:
                fg, bg = attr & 0x0F, (attr >> 4) & 7
                if attr & 0x80 and self.ice:
                    bg += 8
                cells.append((32, 0, bg) if ch in (0, 32, 255) or fg == bg else (ch, fg, bg))
            out.append(cells)
        while out and all(c == (32, 0, 0) for c in out[-1]):
            out.pop()
        return out


def known_cause(art):
    """What of the door's own display rules changes a piece that does not draw whole."""
    causes = []
    if art.count(b"@") >= 2:
        causes.append("@ tokens taken as macros")
    if b"\x0e" in art or b"\x1b[M" in art:
        causes.append("a music mark")
    if re.search(rb"\r(?!\n)", art):
        causes.append("a lone CR, sent as CR LF")
    if not art.lstrip(b"\r\n").startswith(b"\x1b["):
        causes.append("no colour of its own at the start")
    return ", ".join(causes) or "unknown"


def file_art(data):
    """The piece as a display file holds it: up to a Ctrl-Z (the SAUCE record follows)."""
    end = data.find(b"\x1a")
    return data if end < 0 else data[:end]


# ---------------------------------------------------------------------------------------
# The door.


def show(binary, board, data):
    """The bytes the door sent for the piece and the CPU seconds it took."""
    board.write("art/piece.ans", data)
    s = Door(binary, board, ["--caller=ansi-bbs"])
    try:
        s.read_until(b"Main Category Menu", LIMIT)
        s.caller.sendall(b"\r")
        s.read_until(b"The piece", LIMIT)
        time.sleep(0.1)
        start_at = len(s.received)
        cpu = s.cpu_seconds()
        s.caller.sendall(b"\r")
        s.read_until(PROMPT, LIMIT)
        cpu = s.cpu_seconds() - cpu
        sent = bytes(s.received[start_at:])
    finally:
        s.close()
    # From the clear after "Loading screen...." to the closing prompt's first colour.
    loading = sent.find(b"Loading screen....")
    begin = sent.find(b"\x1b[2J", loading) + 4
    end = sent.rfind(b"\x1b[0;34;44m", begin, sent.find(PROMPT, begin))
    return sent[begin:end], cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--binary", default=os.path.join(ROOT, "build", "kelvaro"))
    ap.add_argument("--git", help="a git directory of art packs (bare is fine)")
    ap.add_argument("--pack", action="append", default=[],
                    help="a pack's folder in --git (again for more; none: every pack)")
    ap.add_argument("--dir", help="a folder of pieces instead")
    ap.add_argument("--limit", type=int, default=0, help="at most this many pieces")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="kelvaro_pack_")
    try:
        folder = args.dir
        pieces = []  # (pack, folder, name)
        if args.git:
            packs = args.pack or [p for p in subprocess.run(
                ["git", "--git-dir", args.git, "ls-tree", "--name-only", "-z", "HEAD"],
                check=True, capture_output=True).stdout.decode().split("\0") if p and
                "." not in p]
            for i, pack in enumerate(packs):
                folder = extract(args.git, pack, os.path.join(work, str(i)))
                pieces += [(pack, folder, n) for n in sorted(os.listdir(folder))]
        else:
            pieces = [("", folder, n) for n in sorted(os.listdir(folder))
                      if n.lower().endswith(".ans")]
        names = pieces
        if args.limit:
            names = names[:args.limit]
        board = Board()
        board.write("CATEGORY.DAT", b"LISTS\\PIECE.LST,Art pack,0\r\n")
        board.write("lists/piece.lst", b"ART\\PIECE.ANS,The piece,0\r\n")
        whole = 0
        total_bytes = 0
        total_cpu = 0.0
        long_lines = 0
        for pack, folder, name in names:
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            art = file_art(data)
            sent, cpu = show(os.path.abspath(args.binary), board, data)
            want = Terminal().feed(art).cells()
            got = Terminal().feed(sent).cells()
            ok = want == got
            whole += ok
            total_bytes += len(art)
            total_cpu += cpu
            longest = max(len(l) for l in art.split(b"\r")) if art else 0
            long_lines += longest > 255
            if args.verbose or not ok:
                print("%-5s %-48s %8d bytes, longest line %6d%s" %
                      ("whole" if ok else "WRONG", (pack + "/" + name)[:48], len(art), longest,
                       "" if ok else " (" + known_cause(art) + ")"))
        board.remove()
        mib = total_bytes / (1 << 20)
        print("%s: %d of %d pieces draw whole (%d with lines over 255 bytes); "
              "%.2f MiB of art, door CPU %.3f s, %.3f s per MiB" %
              (args.binary, whole, len(names), long_lines, mib, total_cpu,
               total_cpu / mib if mib else 0.0))
    finally:
        shutil.rmtree(work, ignore_errors=True)


def extract(git_dir, pack, into):
    """The pack's pieces (.ans) out of a git directory into a folder, blob by blob."""
    listing = subprocess.run(["git", "--git-dir", git_dir, "ls-tree", "-r", "-z", "HEAD", "--",
                              pack], check=True, capture_output=True).stdout
    folder = os.path.join(into, "pack")
    os.makedirs(folder)
    for entry in listing.split(b"\0"):
        if not entry:
            continue
        meta, path = entry.split(b"\t", 1)
        name = os.path.basename(path.decode("utf-8", "replace"))
        if not name.lower().endswith(".ans"):
            continue
        blob = subprocess.run(["git", "--git-dir", git_dir, "cat-file", "blob", meta.split()[2]],
                              capture_output=True)
        if blob.returncode == 0:
            with open(os.path.join(folder, name), "wb") as f:
                f.write(blob.stdout)
    return folder


if __name__ == "__main__":
    main()
