"""Runs the real orvanel binary on a temporary data folder and a free loopback
port, and asks it with dig or raw UDP datagrams.

Only the standard library; every wait is bounded and every process started
here is stopped by its PID.
"""

import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DATA = os.path.join(HERE, "data")

LOG_LINE = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  (.*)$")

# Generous: a sanitizer build on a busy two-core machine starts slowly.
START_TIMEOUT = 60.0
LOG_TIMEOUT = 20.0
STOP_TIMEOUT = 20.0

# The exit code ctest reads as "skipped" (SKIP_RETURN_CODE in tests/CMakeLists.txt).
SKIPPED = 77


def binary():
    path = os.environ.get("ORVANEL_BIN")
    if not path:
        path = os.path.join(REPO, "build", "src", "orvanel")
    return path


def free_udp_port(address="127.0.0.1"):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((address, 0))
        return s.getsockname()[1]


def crlf(lines):
    """Joins lines the way the data files are written: CR LF after each."""
    return "".join(line + "\r\n" for line in lines)


def test_root(count=2):
    """A named.root whose servers live on loopback addresses, so that any
    question the server passes on stays on this machine."""
    lines = ["; test root servers"]
    for i in range(count):
        name = "%s.root.test." % chr(ord("a") + i)
        lines.append(". 3600000 NS %s" % name)
        lines.append("%s 3600000 A 127.0.1.%d" % (name, i + 1))
    return crlf(lines)


def shipped_root_on_loopback():
    """The shipped data/named.root with every address moved to 127.0.1.x:
    the same names and layout, but nothing a test asks leaves the machine."""
    out = []
    n = 0
    with open(os.path.join(REPO, "data", "named.root"), newline="") as f:
        for line in f:
            line = line.rstrip("\r\n")
            words = line.split()
            if len(words) == 4 and words[2] == "A":
                n += 1
                words[3] = "127.0.1.%d" % n
                line = " ".join(words)
            out.append(line)
    return crlf(out)


class Record:
    """One resource record as dig prints it."""

    def __init__(self, name, ttl, rclass, rtype, data):
        self.name, self.ttl, self.rclass, self.rtype, self.data = (
            name, ttl, rclass, rtype, data)

    def key(self):
        return (self.name, self.rtype, self.data)

    def full(self):
        return (self.name, self.ttl, self.rtype, self.data)

    def __repr__(self):
        return "%s %d %s %s %s" % (self.name, self.ttl, self.rclass,
                                   self.rtype, self.data)


class DigResult:
    """The parts of dig's output that the tests look at."""

    def __init__(self, text, returncode):
        self.text = text
        self.returncode = returncode
        self.status = None
        self.flags = set()
        self.counts = {}
        self.sections = {"QUESTION": [], "ANSWER": [], "AUTHORITY": [],
                         "ADDITIONAL": []}
        self._parse()

    @property
    def answered(self):
        return self.status is not None

    @property
    def answer(self):
        return self.sections["ANSWER"]

    @property
    def authority(self):
        return self.sections["AUTHORITY"]

    @property
    def additional(self):
        return self.sections["ADDITIONAL"]

    @property
    def question(self):
        return self.sections["QUESTION"]

    def _parse(self):
        section = None
        for line in self.text.splitlines():
            m = re.search(r"->>HEADER<<- opcode: (\S+), status: (\S+), id: (\d+)",
                          line)
            if m:
                self.opcode, self.status, self.id = m.group(1), m.group(2), int(m.group(3))
                continue
            m = re.match(r";; flags:([^;]*);(.*)$", line)
            if m:
                self.flags = set(m.group(1).split())
                for name, value in re.findall(r"(\w+): (\d+)", m.group(2)):
                    self.counts[name] = int(value)
                continue
            m = re.match(r";; (QUESTION|ANSWER|AUTHORITY|ADDITIONAL) SECTION:", line)
            if m:
                section = m.group(1)
                continue
            if not line.strip():
                section = None
                continue
            if section == "QUESTION" and line.startswith(";"):
                words = line[1:].split()
                if len(words) >= 3:
                    self.sections[section].append(tuple(words[:3]))
                continue
            if section and not line.startswith(";"):
                words = line.split(None, 4)
                if len(words) >= 4:
                    data = words[4] if len(words) > 4 else ""
                    self.sections[section].append(
                        Record(words[0], int(words[1]), words[2], words[3],
                               " ".join(data.split())))

    def __str__(self):
        return self.text


class Server:
    """One orvanel process on its own data folder."""

    def __init__(self, files=None, settings=(), address="127.0.0.1",
                 args=("--headless",), root=None, directory=None, env=None):
        """files: {name: text or bytes} written into the data folder.
        settings: lines of orvanel.ini; "DNSBind: <address>" is added.
        root: the text of named.root (default: two root servers on loopback).
        env: variables added to the program's environment."""
        self.address = address
        self.extra_env = dict(env or {})
        self.args = list(args)
        self.dir = directory or tempfile.mkdtemp(prefix="orvanel-e2e-")
        self._own_dir = directory is None
        self.port = None
        self.proc = None
        self.returncode = None
        self.killed = False     # the last stop needed SIGKILL
        self._lines = []        # (timestamp or None, text) from standard output
        self._stderr = []
        self._cond = threading.Condition()
        self._threads = []
        files = dict(files or {})
        files.setdefault("named.root", test_root() if root is None else root)
        if settings is not None:
            ini = list(settings)
            if address and not any(s.lower().startswith("dnsbind") for s in ini):
                ini.append("DNSBind: %s" % address)
            files.setdefault("orvanel.ini", crlf(ini))
        for name, content in files.items():
            self.write(name, content)

    # --- files -----------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, content):
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        mode = "wb" if isinstance(content, bytes) else "w"
        with open(path, mode, **({} if mode == "wb" else {"newline": ""})) as f:
            f.write(content)
        return path

    def read(self, name):
        with open(self.path(name), newline="") as f:
            return f.read()

    # --- process ---------------------------------------------------------

    def start(self, wait_for="DNS service started", port=None, attempts=3):
        """Starts the binary and waits for a log line starting with wait_for
        (None: do not wait). Retries on another port if the bind fails."""
        before = set(os.listdir(self.dir))
        for attempt in range(attempts):
            self.port = port or free_udp_port(self.address or "127.0.0.1")
            self._launch()
            if wait_for is None:
                return self
            deadline = time.monotonic() + START_TIMEOUT
            while time.monotonic() < deadline:
                if self.find(r"^" + re.escape(wait_for)) is not None:
                    return self
                if self.find(r"^Binding DNS service") is not None and port is None:
                    break
                if self.proc.poll() is not None:
                    # A server that cannot bind ends by itself: read what it
                    # wrote before telling a lost port from a failure.
                    for t in self._threads:
                        t.join(timeout=5)
                    if self.find(r"^" + re.escape(wait_for)) is not None:
                        return self
                    if self.find(r"^Binding DNS service") is not None and port is None:
                        break
                    raise AssertionError("orvanel exited with %s during start-up\n%s"
                                         % (self.proc.returncode, self.transcript()))
                with self._cond:
                    self._cond.wait(0.2)
            else:
                self.stop()
                raise AssertionError("no log line %r within %.0f s\n%s"
                                     % (wait_for, START_TIMEOUT, self.transcript()))
            self.stop()
            # Another process took the port first. This attempt's shutdown
            # wrote its files (named.cache, ...): the next starts as this one did.
            for name in set(os.listdir(self.dir)) - before:
                gone = self.path(name)
                if os.path.isdir(gone):
                    shutil.rmtree(gone)
                else:
                    os.remove(gone)
        raise AssertionError("could not bind a port in %d attempts\n%s"
                             % (attempts, self.transcript()))

    def _launch(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env.update(self.extra_env)
        cmd = [binary()] + self.args + ["--dir", self.dir,
                                        "--dns-port", str(self.port)]
        with self._cond:
            self._lines = []
            self._stderr = []
        self.returncode = None
        self.killed = False
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env)
        self._threads = [
            threading.Thread(target=self._pump, args=(self.proc.stdout, True),
                             daemon=True),
            threading.Thread(target=self._pump, args=(self.proc.stderr, False),
                             daemon=True),
        ]
        for t in self._threads:
            t.start()

    def _pump(self, stream, is_stdout):
        for raw in iter(stream.readline, b""):
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            with self._cond:
                if is_stdout:
                    m = LOG_LINE.match(line)
                    self._lines.append((m.group(1), m.group(2)) if m else (None, line))
                else:
                    self._stderr.append(line)
                self._cond.notify_all()
        stream.close()

    def send_signal(self, sig):
        if self.proc and self.proc.poll() is None:
            os.kill(self.proc.pid, sig)

    def wait(self, timeout=STOP_TIMEOUT):
        """Waits for the process to end by itself; returns its exit code or
        None if it is still running."""
        try:
            self.returncode = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        for t in self._threads:
            t.join(5)
        return self.returncode

    def stop(self, sig=signal.SIGTERM, timeout=STOP_TIMEOUT):
        """Sends sig, then SIGKILL after timeout; returns the exit code
        (negative: killed by that signal)."""
        if self.proc is None:
            return None
        if self.proc.poll() is None:
            try:
                os.kill(self.proc.pid, sig)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=timeout)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=timeout)
                self.killed = True
        for t in self._threads:
            t.join(5)
        self.returncode = self.proc.returncode
        return self.returncode

    def cleanup(self):
        self.stop()
        if self._own_dir:
            shutil.rmtree(self.dir, ignore_errors=True)

    # --- log -------------------------------------------------------------

    def lines(self):
        """The texts of the log lines written so far (without date and time)."""
        with self._cond:
            return [text for _, text in self._lines]

    def raw_lines(self):
        with self._cond:
            return list(self._lines)

    def stderr(self):
        with self._cond:
            return list(self._stderr)

    def mark(self):
        """A position in the log, for waits that only look at later lines."""
        with self._cond:
            return len(self._lines)

    def find(self, pattern, start=0):
        rx = re.compile(pattern)
        with self._cond:
            for i in range(start, len(self._lines)):
                if rx.search(self._lines[i][1]):
                    return i
        return None

    def wait_for_line(self, text, start=0, timeout=LOG_TIMEOUT):
        """Waits until a log line at or after start equals text; returns its
        index. Raises AssertionError with the transcript on time-out."""
        return self.wait_for(r"^" + re.escape(text) + r"$", start, timeout)

    def wait_for(self, pattern, start=0, timeout=LOG_TIMEOUT):
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self._cond:
            while True:
                for i in range(start, len(self._lines)):
                    if rx.search(self._lines[i][1]):
                        return i
                left = deadline - time.monotonic()
                if left <= 0 or (self.proc and self.proc.poll() is not None
                                 and not any(t.is_alive() for t in self._threads)):
                    break
                self._cond.wait(min(left, 0.5))
        raise AssertionError("no log line matching %r\n%s"
                             % (pattern, self.transcript()))

    def transcript(self, last=80):
        with self._cond:
            out = ["--- orvanel %s (dir %s, port %s) stdout:" %
                   (" ".join(self.args), self.dir, self.port)]
            out += [("%s  %s" % l) if l[0] else l[1] for l in self._lines[-last:]]
            out.append("--- stderr:")
            out += self._stderr[-last:]
        return "\n".join(out)

    # --- questions -------------------------------------------------------

    def dig(self, name, rtype="A", *options):
        cmd = ["dig", "@" + (self.address or "127.0.0.1"), "-p", str(self.port),
               "+tries=1", "+time=2", "+notcp"] + list(options) + ["-t", rtype, "-q", name]
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=30)
        return DigResult(p.stdout + p.stderr, p.returncode)

    def dig_reverse(self, address, *options):
        cmd = ["dig", "@" + (self.address or "127.0.0.1"), "-p", str(self.port),
               "+tries=1", "+time=2", "+notcp"] + list(options) + ["-x", address]
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=30)
        return DigResult(p.stdout + p.stderr, p.returncode)

    def udp(self, datagram, timeout=3.0):
        """Sends one datagram from a fresh socket; returns the reply or None."""
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            s.settimeout(timeout)
            s.sendto(datagram, (self.address or "127.0.0.1", self.port))
            try:
                return s.recvfrom(65535)[0]
            except socket.timeout:
                return None


def closed_by_peer(s, timeout):
    """True once the server has closed the TCP socket `s` (end of stream or
    reset), within `timeout`; anything it sends before is read and dropped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, min(1.0, deadline - time.monotonic())))
        try:
            data = s.recv(65536)
        except socket.timeout:
            continue
        except (ConnectionResetError, BrokenPipeError):
            return True
        if not data:
            return True
    return False


def encode_name(name):
    out = b""
    for label in name.strip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode()
    return out + b"\x00"


def query(name, qtype=1, qclass=1, qid=0x1234, flags=0x01, qdcount=1):
    """A DNS query datagram: flags is the first flags byte (0x01 = RD)."""
    header = struct.pack(">HBBHHHH", qid, flags, 0, qdcount, 0, 0, 0)
    return header + encode_name(name) + struct.pack(">HH", qtype, qclass)


def header(qid=0x1234, flags=0x01, qdcount=1):
    return struct.pack(">HBBHHHH", qid, flags, 0, qdcount, 0, 0, 0)


class ServerTestCase(unittest.TestCase):
    """Base class: start_server() registers the stop and the clean-up, so a
    failing test still ends its processes."""

    @classmethod
    def start_class_server(cls, **kwargs):
        wait_for = kwargs.pop("wait_for", "DNS service started")
        server = Server(**kwargs)
        cls.addClassCleanup(server.cleanup)
        # A crash or a sanitizer report at shutdown fails the class.
        cls.addClassCleanup(cls._stopped_cleanly, server)
        server.start(wait_for=wait_for)
        return server

    @staticmethod
    def _stopped_cleanly(server):
        code = server.stop()
        if code not in (0, None):
            raise AssertionError("the class's server ended with %s\n%s" % (code, server.transcript()))

    def make_server(self, **kwargs):
        """A server whose files are written but which is not started yet."""
        server = Server(**kwargs)
        self.addCleanup(server.cleanup)
        return server

    def start_server(self, **kwargs):
        wait_for = kwargs.pop("wait_for", "DNS service started")
        server = self.make_server(**kwargs)
        server.start(wait_for=wait_for)
        return server

    def assertRecords(self, server, reply, section, expected, full=True, msg=""):
        got = [r.full() if full else r.key() for r in reply.sections[section]]
        self.assertEqual(got, list(expected),
                         "%s section %s\n%s\n%s" % (msg, section, reply,
                                                   server.transcript(30)))


def require_all():
    """True where every test must run: CI has root and every peer that
    scripts/deps.sh installs."""
    return os.environ.get("ORVANEL_REQUIRE_ALL") == "1"


def main(**kwargs):
    """unittest.main for a test script that tells when tests did not run:
    each skip is printed as a "SKIP: test: reason" line, and a run that
    skipped any test or ran none exits SKIPPED (fails under require_all)."""
    result = unittest.main(exit=False, **kwargs).result
    skips = [(test.id(), reason) for test, reason in result.skipped]
    if result.testsRun == len(result.skipped):
        skips.append((os.path.basename(sys.argv[0]), "no test ran"))
    for name, reason in skips:
        print("SKIP: %s: %s" % (name, reason), file=sys.stderr)
    if not result.wasSuccessful():
        sys.exit(1)
    if not skips:
        sys.exit(0)
    if require_all():
        print("FAIL: skipped where ORVANEL_REQUIRE_ALL=1 wants every test to run", file=sys.stderr)
        sys.exit(1)
    sys.exit(SKIPPED)
