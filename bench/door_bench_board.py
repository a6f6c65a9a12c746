"""A temporary board for the timing scripts: a copy of the sample board with a GAP
configuration t.cfg and a caller's DOOR.SYS on COM1, and doors started on socket pairs.

Used by key_latency.py and stream_nodes.py (not a test; nothing here runs in CI).
"""
import os
import shutil
import socket
import subprocess
import tempfile
import time

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")

DROP_LINES = ["COM1:", "2400", "8", "1", "0", "Y", "Y", "Y", "Y", "JOE CALLER", "SOMEWHERE",
              "555", "555", "", "50", "112", "12-19-94", "2700", "45", "GR", "23", "Y"]


class Board:
    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="kelvaro_bench_")
        shutil.copytree(EXAMPLES, self.dir, dirs_exist_ok=True)
        self.write("t.cfg", b"GAP\r\n.\r\nThe Bench Board\r\nfree\r\n0\r\n")
        self.write("DOOR.SYS", "".join(l + "\r\n" for l in DROP_LINES).encode())

    def write(self, name, data):
        with open(os.path.join(self.dir, name), "wb") as f:
            f.write(data)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class Door:
    """The real door, headless, with its caller on fd:N of a socket pair; options go to
    the door ahead of its configuration, prefix (a tool that runs the door) before it."""

    def __init__(self, binary, board, options=(), prefix=()):
        self.caller, door_end = socket.socketpair()
        fd = door_end.fileno()
        self.stderr = open(os.path.join(board.dir, "stderr.txt"), "ab")
        self.started = time.perf_counter()  # the moment the door is started
        self.proc = subprocess.Popen(
            [*prefix, binary, "--speaker=off", "--com1=fd:%d" % fd, *options, "t.cfg"],
            cwd=board.dir,
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
            pass_fds=[fd])
        door_end.close()
        self.received = bytearray()

    def read_until(self, text, limit=30.0):
        end = time.monotonic() + limit
        self.caller.settimeout(0.2)
        while text not in self.received:
            if time.monotonic() > end:
                raise TimeoutError("the door never sent %r" % text)
            try:
                data = self.caller.recv(65536)
            except socket.timeout:
                continue
            if not data:
                raise EOFError("the door hung up")
            self.received += data

    def cpu_seconds(self):
        """CPU time the door has used, from the scheduler's count in nanoseconds (or the
        coarser utime + stime where that is not kept)."""
        try:
            with open("/proc/%d/schedstat" % self.proc.pid) as f:
                return int(f.read().split()[0]) / 1e9
        except (OSError, ValueError, IndexError):
            with open("/proc/%d/stat" % self.proc.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        try:
            self.caller.close()
        finally:
            self.proc.kill()
            self.proc.wait()
            self.stderr.close()
