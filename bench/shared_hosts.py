#!/usr/bin/env python3
"""One board on two hosts: a GlusterFS volume on the loopback, mounted twice through FUSE
(host A and host B), real doors on each mount showing art that a writer on host B keeps
replacing, in place under a write lock or by writing a new file and renaming it over the
old name. For each run it prints, per mount: showings, whole ones, torn ones (two
generations in one showing, lines missing, an empty showing), FILE ERROR! screens,
stalls (a showing that took over STALL seconds from Enter to its closing prompt), the
slowest showing, and sessions that ended (the door exited; a new one takes its place).
A server run stops the volume's brick in the middle for a while and starts it again.

Not a test and not for CI: it needs root, /dev/fuse, and Debian's glusterfs-server and
glusterfs-client (apt-get install glusterfs-server glusterfs-client). Everything it
starts listens on 127.0.0.2 only, lives under one temporary directory and is stopped at
the end; each run is bounded by --seconds.

Usage: shared_hosts.py [--seconds S] [--doors N] [--runs LIST] KELVARO_BINARY [OLD_BINARY]
  runs: a comma-separated list from
    inplace, rename            writer kinds, volume and mounts as Debian sets them up
    inplace-volume, rename-volume
                               the same with the README's volume options
    inplace-mount, rename-mount
                               the same with the README's mount options
    inplace-recipe, rename-recipe
                               the same with both
    periodic                   a writer that locks every file for --hold seconds once a
                               second, on the second, Debian's settings
    outage-short, outage-long  the in-place writer, Debian's settings; the brick stopped
                               for --short-outage or --long-outage seconds
  OLD_BINARY, when given, is run through the same runs after KELVARO_BINARY (a door
  built before a change, to compare).
"""
import argparse
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HOST = "127.0.0.2"  # a loopback address of its own: glusterd refuses 127.0.0.1 for bricks
VOLUME = "kelbench"
ART_FILES = 8
SHOW_PROMPT = b"Press <any key> to return to menu"
ERROR_PROMPT = b"Press <any key> to return to Selection Menu"
FILE_MENU = b"ANSI File Selection Menu"
CATEGORY_MENU = b"Main Category Menu"
EMPTY_LIST = b"No files to view"
CATEGORY_ENTRY = b"Bench art"
FILE_ENTRY = b"Art 01"
KEEP_TORN = os.environ.get("KEEP_TORN")  # a directory: each torn showing is kept there
LINE = re.compile(rb"G(\d{6}) F(\d\d) L(\d{4})/(\d{4})")
DROP_LINES = ["COM1:", "2400", "8", "1", "0", "Y", "Y", "Y", "Y", "JOE CALLER", "SOMEWHERE",
              "555", "555", "", "50", "112", "12-19-94", "2700", "45", "GR", "23", "Y"]
# The README's recipe. Volume options: no caching of attributes or file contents in the
# GlusterFS client, no writes acknowledged before the server has them. Mount options: no
# attribute or entry caching in the FUSE client, reads past the kernel's page cache.
RECIPE_VOLUME = ("performance.write-behind=off,performance.stat-prefetch=off,"
                 "performance.quick-read=off,performance.open-behind=off,"
                 "performance.io-cache=off,performance.read-ahead=off")
RECIPE_MOUNT = "attribute-timeout=0,entry-timeout=0,negative-timeout=0,direct-io-mode=enable"


def art(file_no, generation):
    """One generation of one art file: every line names both, and its place among the
    generation's line count, which changes from one generation to the next (so does the
    file's size)."""
    lines = 30 + (generation * 7 + file_no * 3) % 23
    out = bytearray()
    for i in range(1, lines + 1):
        out += b"\x1b[1;3%dmG%06d F%02d L%04d/%04d " % (i % 7 + 1, generation, file_no, i, lines)
        out += b"\xdb" * (20 + (i * generation) % 30) + b"\r\n"
    return bytes(out)


def run_cmd(args, check=True, quiet=True):
    r = subprocess.run(args, stdin=subprocess.DEVNULL, capture_output=quiet, text=True)
    if check and r.returncode != 0:
        raise RuntimeError("%s failed: %s%s" % (" ".join(args), r.stdout or "", r.stderr or ""))
    return r


class Gluster:
    """glusterd with a working directory of its own, one volume of one brick, and two FUSE
    mounts of it, all on the loopback."""

    def __init__(self, top):
        self.top = top
        self.work = os.path.join(top, "glusterd")
        self.brick = os.path.join(top, "brick")
        self.mounts = [os.path.join(top, "host-a"), os.path.join(top, "host-b")]
        for d in [self.work, self.brick] + self.mounts:
            os.makedirs(d, exist_ok=True)
        with open("/etc/glusterfs/glusterd.vol") as f:
            vol = f.read()
        vol = vol.replace("/var/lib/glusterd", self.work)
        vol = vol.replace("option transport-type socket",
                          "option transport-type socket\n"
                          "    option transport.socket.bind-address %s" % HOST)
        self.volfile = os.path.join(top, "glusterd.vol")
        with open(self.volfile, "w") as f:
            f.write(vol)
        self.glusterd = subprocess.Popen(
            ["glusterd", "-N", "-f", self.volfile, "-l", os.path.join(top, "glusterd.log")],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if run_cmd(["gluster", "--mode=script", "pool", "list"], check=False).returncode == 0:
                break
            time.sleep(0.1)
        run_cmd(["gluster", "--mode=script", "volume", "create", VOLUME,
                 "%s:%s" % (HOST, self.brick), "force"])
        run_cmd(["gluster", "--mode=script", "volume", "start", VOLUME])
        self.mounted = []

    def mount(self, options):
        for m in self.mounts:
            args = ["mount", "-t", "glusterfs"]
            if options:
                args += ["-o", options]
            run_cmd(args + ["%s:/%s" % (HOST, VOLUME), m])
            self.mounted.append(m)

    def set_volume(self, options):
        """Volume options "key=value,..." on a volume put back to its defaults first."""
        run_cmd(["gluster", "--mode=script", "volume", "reset", VOLUME, "all"], check=False)
        for item in filter(None, options.split(",")):
            key, value = item.split("=", 1)
            run_cmd(["gluster", "--mode=script", "volume", "set", VOLUME, key, value])

    def unmount(self):
        for m in self.mounted:
            run_cmd(["umount", "-l", m], check=False)
        self.mounted = []

    def brick_pid(self):
        out = run_cmd(["gluster", "--mode=script", "volume", "status", VOLUME, "detail"]).stdout
        m = re.search(r"^Pid\s*:\s*(\d+)", out, re.M)
        return int(m.group(1)) if m and m.group(1) != "0" else None

    def stop_brick(self):
        pid = self.brick_pid()
        if pid:
            os.kill(pid, signal.SIGKILL)

    def start_brick(self):
        run_cmd(["gluster", "--mode=script", "volume", "start", VOLUME, "force"])

    def close(self):
        self.unmount()
        pid = self.brick_pid() if self.glusterd.poll() is None else None
        run_cmd(["gluster", "--mode=script", "volume", "stop", VOLUME], check=False)
        if pid:
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.glusterd.terminate()
        try:
            self.glusterd.wait(10)
        except subprocess.TimeoutExpired:
            self.glusterd.kill()
            self.glusterd.wait()


def write_board(directory):
    os.makedirs(directory, exist_ok=True)

    def put(name, data):
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data)
    put("t.cfg", b"GAP\r\n.\r\nThe Bench Board\r\nfree\r\n0\r\n")
    put("DOOR.SYS", "".join(line + "\r\n" for line in DROP_LINES).encode())
    put("CATEGORY.DAT", b"ART.LST,Bench art,0\r\n")
    put("ART.LST", b"".join(b"ART%02d.ANS,Art %02d,0\r\n" % (i, i)
                            for i in range(1, ART_FILES + 1)))
    for i in range(1, ART_FILES + 1):
        put("ART%02d.ANS" % i, art(i, 0))


def writer(directory, kind, period, seconds, sync):
    """Replaces every art file once per period, one after another: in place under a
    whole-file write lock (truncated and written again, then unlocked), or by writing a
    new file beside it and renaming that over the old name; with sync, the data is
    flushed to the server before the unlock or the rename."""
    stop_at = time.monotonic() + seconds
    if kind == "periodic":
        return periodic_writer(directory, period, stop_at)
    generation = 0
    step = period / ART_FILES
    next_at = time.monotonic()
    while time.monotonic() < stop_at:
        generation += 1
        for i in range(1, ART_FILES + 1):
            data = art(i, generation)
            path = os.path.join(directory, "ART%02d.ANS" % i)
            try:
                if kind == "rename":
                    tmp = os.path.join(directory, ".ART%02d.ANS.new" % i)
                    with open(tmp, "wb") as f:
                        f.write(data)
                        f.flush()
                        if sync:
                            os.fsync(f.fileno())
                    os.rename(tmp, path)
                else:
                    fd = os.open(path, os.O_RDWR)
                    try:
                        fcntl.lockf(fd, fcntl.LOCK_EX)
                        os.ftruncate(fd, 0)
                        os.pwrite(fd, data, 0)
                        if sync:
                            os.fsync(fd)
                        fcntl.lockf(fd, fcntl.LOCK_UN)
                    finally:
                        os.close(fd)
            except OSError:
                time.sleep(0.1)  # the server is away: the writer tries again later
            next_at += step
            time.sleep(max(0.0, next_at - time.monotonic()))


def periodic_writer(directory, hold, stop_at):
    """Once a second, on the second: locks every art file for writing, writes each again,
    and keeps them locked for hold seconds (a job that rebuilds the art on a timer)."""
    generation = 0
    next_at = time.monotonic()
    while time.monotonic() < stop_at:
        generation += 1
        fds = []
        try:
            for i in range(1, ART_FILES + 1):
                fd = os.open(os.path.join(directory, "ART%02d.ANS" % i), os.O_RDWR)
                fds.append(fd)
                fcntl.lockf(fd, fcntl.LOCK_EX)
                os.ftruncate(fd, 0)
                os.pwrite(fd, art(i, generation), 0)
                os.fsync(fd)
            time.sleep(hold)
        except OSError:
            pass
        for fd in fds:
            os.close(fd)  # the close gives the lock back
        next_at += 1.0
        time.sleep(max(0.0, next_at - time.monotonic()))


class Stats:
    def __init__(self):
        self.lock = threading.Lock()
        self.showings = self.whole = self.torn = self.file_errors = 0
        self.stalls = self.ended = 0
        self.slowest = 0.0
        self.exit_codes = {}
        self.torn_kinds = {}
        self.empty_lists = 0
        self.stuck_doors = []

    def add(self, seconds, outcome, stall_limit):
        with self.lock:
            self.showings += 1
            self.slowest = max(self.slowest, seconds)
            if seconds > stall_limit:
                self.stalls += 1
            if outcome == "whole":
                self.whole += 1
            elif outcome == "file error":
                self.file_errors += 1
            else:
                self.torn += 1
                self.torn_kinds[outcome] = self.torn_kinds.get(outcome, 0) + 1

    def stuck(self, what):
        with self.lock:
            self.stuck_doors.append(what)

    def empty_list(self):
        with self.lock:
            self.empty_lists += 1

    def session_ended(self, code):
        with self.lock:
            self.ended += 1
            self.exit_codes[code] = self.exit_codes.get(code, 0) + 1


def judge(data, file_no):
    """What the caller saw of one showing."""
    if b"FILE ERROR!" in data:
        return "file error"
    start = data.rfind(b"Loading screen....")
    lines = LINE.findall(data[start if start >= 0 else 0:])
    if not lines:
        return "empty"
    generations = {g for g, _, _, _ in lines}
    if len(generations) > 1:
        return "two generations"
    if any(int(f) != file_no for _, f, _, _ in lines):
        return "another file"
    count = int(lines[0][3])
    seen = sorted(int(n) for _, _, n, _ in lines)
    if seen != list(range(1, count + 1)):
        return "lines missing"
    return "whole"


class Caller(threading.Thread):
    """One node's caller: starts a door on a socket pair in the board's directory on its
    mount and asks for art files round the list until the run ends; a door that ends is
    counted and replaced."""

    def __init__(self, binary, directory, stats, stop_at, stall_limit, log_dir, seed):
        super().__init__(daemon=True)
        self.binary, self.directory, self.stats = binary, directory, stats
        self.stop_at, self.stall_limit, self.log_dir, self.seed = (
            stop_at, stall_limit, log_dir, seed)

    def start_door(self):
        caller, door_end = socket.socketpair()
        fd = door_end.fileno()
        self.log = open(os.path.join(self.log_dir, "door-%d.log" % self.seed), "ab")
        try:
            proc = subprocess.Popen(
                [self.binary, "--speaker=off", "--com1=fd:%d" % fd, "t.cfg"],
                cwd=self.directory, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                stderr=self.log, pass_fds=[fd])
        except OSError:
            caller.close()
            raise
        finally:
            door_end.close()
        caller.settimeout(0.2)
        return caller, proc

    def read_until(self, caller, proc, texts):
        """What the door sent up to the first of texts, and which it was (None when the
        door hung up or the run is long over); what came after it is kept for the next
        call."""
        data = self.pending
        while True:
            found = [(data.find(t), t) for t in texts if t in data]
            if found:
                at, t = min(found)
                end = at + len(t)
                self.pending = data[end:]
                return bytes(data[:end]), t
            if time.monotonic() > self.stop_at + 70:
                # Far past the run's end: give up, and say where the door was.
                try:
                    with open("/proc/%d/wchan" % proc.pid) as f:
                        where = f.read().strip() or "running"
                except OSError:
                    where = "gone"
                text = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b" ", bytes(data[-300:]))
                text = re.sub(rb"\s+", b" ", text).decode("cp437")[-120:]
                self.stats.stuck("waiting for %s; door in %s; last seen: %s" % (
                    "/".join(t.decode() for t in texts), where, text))
                self.pending = bytearray()
                return bytes(data), None
            try:
                got = caller.recv(65536)
            except socket.timeout:
                continue
            if not got:
                self.pending = bytearray()
                return bytes(data), None
            data += got

    def run(self):
        n = self.seed
        while time.monotonic() < self.stop_at:
            try:
                caller, proc = self.start_door()
            except OSError:  # the mount is out of reach: no door starts in it
                self.log.close()
                time.sleep(0.5)
                continue
            self.pending = bytearray()
            try:
                # A menu's heading comes before its list is read; its first entry (or the
                # empty list) after. Keys are sent only once the entries are there.
                _, seen = self.read_until(caller, proc, [CATEGORY_MENU])
                while seen is not None and time.monotonic() < self.stop_at:
                    entry = CATEGORY_ENTRY if seen == CATEGORY_MENU else FILE_ENTRY
                    _, listed = self.read_until(caller, proc, [entry, EMPTY_LIST])
                    if listed is None:
                        seen = None
                        break
                    if listed == EMPTY_LIST:  # the list could not be read
                        self.stats.empty_list()
                        caller.sendall(b" ")
                        _, seen = self.read_until(caller, proc, [FILE_MENU, CATEGORY_MENU])
                        continue
                    if seen == CATEGORY_MENU:
                        caller.sendall(b"\r")
                        _, seen = self.read_until(caller, proc, [FILE_MENU, CATEGORY_MENU])
                        continue
                    n += 1
                    file_no = n % ART_FILES + 1
                    started = time.monotonic()
                    caller.sendall(b"2" * (file_no - 1) + b"\r")
                    data, seen = self.read_until(caller, proc, [SHOW_PROMPT, ERROR_PROMPT])
                    if seen is None:
                        break
                    outcome = judge(data, file_no)
                    self.stats.add(time.monotonic() - started, outcome, self.stall_limit)
                    if KEEP_TORN and outcome not in ("whole", "file error"):
                        with open(os.path.join(KEEP_TORN, "torn-%d-%d.bin" % (self.seed, n)),
                                  "wb") as f:
                            f.write(data)
                    caller.sendall(b" ")
                    _, seen = self.read_until(caller, proc, [FILE_MENU, CATEGORY_MENU])
            except OSError:  # the door hung up while a key was sent
                seen = None
            try:
                if seen is None:
                    try:
                        code = proc.wait(5)
                    except subprocess.TimeoutExpired:
                        code = "no answer"
                    self.stats.session_ended(code)
            finally:
                caller.close()
                if proc.poll() is None:
                    proc.kill()
                proc.wait()
                self.log.close()


def door_notes(log_dir, host):
    """What the doors of one mount told the sysop about files they could not show, with
    the names taken out, and how often."""
    notes = {}
    for name in os.listdir(log_dir):
        seed = int(name.split("-")[1].split(".")[0])
        if seed // 1000 != host:
            continue
        with open(os.path.join(log_dir, name), "rb") as f:
            for line in f.read().decode("utf-8", "replace").splitlines():
                if "file" not in line and "error" not in line.lower():
                    continue
                line = re.sub(r"\S*ART\d\d\.ANS\S*|/\S+", "NAME", line)
                notes[line] = notes.get(line, 0) + 1
    return notes


def one_run(gluster, binary, name, args, top):
    kind = name.split("-")[0] if name.startswith(("rename", "periodic")) else "inplace"
    period = args.hold if kind == "periodic" else args.period
    settings = name.rsplit("-", 1)[1] if "-" in name else ""
    gluster.set_volume(RECIPE_VOLUME if settings in ("volume", "recipe") else "")
    gluster.mount(RECIPE_MOUNT if settings in ("mount", "recipe") else "")
    try:
        board_b = os.path.join(gluster.mounts[1], "board")
        write_board(board_b)
        log_dir = tempfile.mkdtemp(prefix="doors-", dir=top)
        start = time.monotonic()
        stop_at = start + args.seconds
        stats = [Stats(), Stats()]
        callers = []
        for host in range(2):
            directory = os.path.join(gluster.mounts[host], "board")
            for i in range(args.doors):
                callers.append(Caller(binary, directory, stats[host], stop_at, args.stall,
                                      log_dir, host * 1000 + i * 37))
        for c in callers:
            c.start()
        time.sleep(1.0)  # the doors reach their menus before the writer starts
        writer_proc = subprocess.Popen(
            [sys.executable, os.path.abspath(__file__), "--writer", board_b, kind,
             str(period), str(stop_at - time.monotonic()), "1" if args.sync else "0"],
            stdin=subprocess.DEVNULL)
        outage = {"outage-short": args.short_outage, "outage-long": args.long_outage}.get(name)
        if outage:
            time.sleep(max(0.0, min(10.0, args.seconds / 4)))
            gluster.stop_brick()
            time.sleep(outage)
            gluster.start_brick()
        for c in callers:
            c.join(max(0.0, stop_at + 80 - time.monotonic()))
        writer_proc.wait()
        for host in range(2):
            stats[host].notes = door_notes(log_dir, host)
        return stats
    finally:
        gluster.unmount()


def print_row(binary_label, name, host, s):
    torn = s.torn
    kinds = ", ".join("%s %d" % kv for kv in sorted(s.torn_kinds.items()))
    codes = ", ".join("%s: %d" % kv for kv in sorted(s.exit_codes.items(), key=str))
    print("%-7s %-15s %-6s %9d %7d %5d %11d %7d %8.1f %6d  %s%s%s" % (
        binary_label, name, host, s.showings, s.whole, torn, s.file_errors, s.stalls,
        s.slowest, s.ended, ("torn: " + kinds + "  ") if kinds else "",
        ("empty lists %d  " % s.empty_lists) if s.empty_lists else "",
        ("exit codes " + codes) if codes else ""))
    for note, count in sorted(getattr(s, "notes", {}).items(), key=lambda kv: -kv[1])[:4]:
        print("          %5d x %s" % (count, note[:110]))
    for what in s.stuck_doors[:3]:
        print("          stuck: %s" % what)
    sys.stdout.flush()


def main():
    if len(sys.argv) == 7 and sys.argv[1] == "--writer":
        writer(sys.argv[2], sys.argv[3], float(sys.argv[4]), float(sys.argv[5]),
               sys.argv[6] == "1")
        return
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("binary")
    p.add_argument("old_binary", nargs="?")
    p.add_argument("--seconds", type=float, default=45.0, help="length of each run")
    p.add_argument("--doors", type=int, default=10, help="doors on each mount")
    p.add_argument("--period", type=float, default=0.37,
                   help="seconds in which the writer replaces every art file once")
    p.add_argument("--sync", action="store_true",
                   help="the writer flushes each file to the server before it unlocks or renames")
    p.add_argument("--hold", type=float, default=0.3,
                   help="seconds of each second the periodic writer keeps every file locked")
    p.add_argument("--stall", type=float, default=2.0, help="a slower showing is a stall")
    p.add_argument("--short-outage", type=float, default=20.0)
    p.add_argument("--long-outage", type=float, default=75.0)
    p.add_argument("--runs", default="inplace,rename,inplace-volume,rename-volume,"
                   "inplace-recipe,rename-recipe,periodic,outage-short,outage-long")
    args = p.parse_args()
    if os.geteuid() != 0 or not os.path.exists("/dev/fuse") or not shutil.which("glusterd"):
        sys.exit("needs root, /dev/fuse and glusterd (apt-get install glusterfs-server "
                 "glusterfs-client)")
    binaries = [("new", os.path.abspath(args.binary))]
    if args.old_binary:
        binaries.append(("old", os.path.abspath(args.old_binary)))
    top = tempfile.mkdtemp(prefix="kelvaro-hosts-")
    gluster = Gluster(top)
    try:
        print("%d doors on each of two FUSE mounts of one GlusterFS volume (%s); a writer on "
              "host B replaces each of %d art files every %.2f s; runs of %.0f s; a stall "
              "is a showing over %.1f s%s" % (args.doors, HOST, ART_FILES, args.period,
                                              args.seconds, args.stall,
                                              "; the writer syncs" if args.sync else ""))
        print("%-7s %-15s %-6s %9s %7s %5s %11s %7s %8s %6s" % (
            "door", "run", "mount", "showings", "whole", "torn", "FILE ERROR!", "stalls",
            "slowest", "ended"))
        for label, binary in binaries:
            for name in args.runs.split(","):
                stats = one_run(gluster, binary, name, args, top)
                print_row(label, name, "A", stats[0])
                print_row(label, name, "B", stats[1])
    finally:
        gluster.close()
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
