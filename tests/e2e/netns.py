"""Network namespaces for DHCP tests: one server namespace and client
namespaces, each client joined to a bridge in the server namespace by a veth
pair. Names carry the PID and a counter, so parallel runs never meet, and
close() removes everything, processes first.

    lab = Lab(); self.addCleanup(lab.close)
    lan = lab.lan("10.77.0.1/24", clients=2)
    proc = lab.spawn(lan.clients[0].ns, ["busybox", "udhcpc", ...])
"""

import ctypes
import itertools
import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from orvanel_harness import Server, crlf

CLONE_NEWNET = 0x40000000
STOP_TIMEOUT = 10.0
_counter = itertools.count(1)
_libc = ctypes.CDLL(None, use_errno=True)


def ip(*args, check=True):
    p = subprocess.run(["ip", *args], stdin=subprocess.DEVNULL,
                       capture_output=True, text=True, timeout=30)
    if check and p.returncode != 0:
        raise RuntimeError("ip %s: %s" % (" ".join(args), p.stderr.strip()))
    return p


def unavailable(*tools):
    """Why namespace tests cannot run here, or None when they can."""
    if os.geteuid() != 0:
        return "needs root for network namespaces"
    for tool in ("ip",) + tools:
        if shutil.which(tool) is None:
            return "%s is not installed" % tool
    probe = "orvprobe%d" % os.getpid()
    if ip("netns", "add", probe, check=False).returncode != 0:
        return "ip netns is not available"
    ip("netns", "del", probe, check=False)
    return None


def _setns(path):
    fd = os.open(path, os.O_RDONLY)
    try:
        if _libc.setns(fd, CLONE_NEWNET) != 0:
            err = ctypes.get_errno()
            raise OSError(err, os.strerror(err), path)
    finally:
        os.close(fd)


class inside:
    """Runs this thread, and what it starts, in namespace ns for a while."""

    def __init__(self, ns):
        self.ns = ns

    def __enter__(self):
        self.own = os.open("/proc/thread-self/ns/net", os.O_RDONLY)
        try:
            _setns("/run/netns/" + self.ns)
        except BaseException:
            os.close(self.own)
            raise
        return self

    def __exit__(self, *exc):
        try:
            if _libc.setns(self.own, CLONE_NEWNET) != 0:
                raise OSError(ctypes.get_errno(), "setns back")
        finally:
            os.close(self.own)
        return False


def stop_process(proc, sig=signal.SIGTERM, timeout=STOP_TIMEOUT):
    """Stops proc by its PID: sig, then SIGKILL. Returns the exit code."""
    if proc.poll() is None:
        try:
            os.kill(proc.pid, sig)
            proc.wait(timeout=timeout)
        except ProcessLookupError:
            pass
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait(timeout=timeout)
    return proc.returncode


class Client:
    def __init__(self, ns, iface, mac):
        self.ns, self.iface, self.mac = ns, iface, mac

    @property
    def client_id(self):
        """The identifier udhcpc sends: hardware type 1 and the MAC, in hex."""
        return "01" + self.mac.replace(":", "").upper()


class Lan:
    def __init__(self, bridge, address, clients):
        self.bridge, self.address, self.clients = bridge, address, clients

    @property
    def server_ip(self):
        return self.address.split("/")[0]


class Lab:
    def __init__(self):
        self.tag = "%d%d" % (os.getpid() % 100000, next(_counter))
        self.namespaces = []
        self.processes = []
        self._lans = 0
        self.server = self._namespace("s")

    def _namespace(self, role):
        name = "orv%s%s%d" % (self.tag, role, len(self.namespaces))
        ip("netns", "add", name)
        self.namespaces.append(name)
        ip("-n", name, "link", "set", "lo", "up")
        return name

    def lan(self, address, clients=1):
        """A bridge in the server namespace carrying address (a.b.c.d/len)
        and `clients` client namespaces, each with an interface "lan0" on it,
        up but without an address. MACs are 02:77:<lan>:00:00:<n>."""
        self._lans += 1
        k = self._lans
        bridge = "obr%d" % k
        ip("-n", self.server, "link", "add", bridge, "type", "bridge")
        ip("-n", self.server, "addr", "add", address, "dev", bridge)
        ip("-n", self.server, "link", "set", bridge, "up")
        out = []
        for j in range(1, clients + 1):
            ns = self._namespace("c")
            port = "op%dc%d" % (k, j)
            mac = "02:77:%02x:00:00:%02x" % (k, j)
            ip("link", "add", "lan0", "netns", ns, "address", mac, "type", "veth",
               "peer", "name", port, "netns", self.server)
            ip("-n", self.server, "link", "set", port, "master", bridge)
            ip("-n", self.server, "link", "set", port, "up")
            ip("-n", ns, "link", "set", "lan0", "up")
            out.append(Client(ns, "lan0", mac))
        return Lan(bridge, address, out)

    def spawn(self, ns, argv, **kwargs):
        """Starts argv in namespace ns; `ip netns exec` execs, so the PID is
        the program's own. Stopped by close() if still running."""
        kwargs.setdefault("stdin", subprocess.DEVNULL)
        kwargs.setdefault("stdout", subprocess.PIPE)
        kwargs.setdefault("stderr", subprocess.STDOUT)
        proc = subprocess.Popen(["ip", "netns", "exec", ns, *argv], **kwargs)
        self.processes.append(proc)
        return proc

    def run(self, ns, argv, timeout=60):
        """Runs argv in ns to its end (bounded); returns (exit code, output)."""
        proc = self.spawn(ns, argv, text=True)
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            stop_process(proc)
            out, _ = proc.communicate()
            return None, out
        return proc.returncode, out

    def close(self):
        for proc in self.processes:
            stop_process(proc)
            for stream in (proc.stdout, proc.stderr):
                if stream:
                    stream.close()
        self.processes = []
        for ns in reversed(self.namespaces):
            ip("netns", "del", ns, check=False)
        self.namespaces = []


class NetnsServer(Server):
    """An orvanel process in a namespace: start, dig and udp run inside it,
    so the harness's port search, waits and stops work unchanged."""

    def __init__(self, ns, **kwargs):
        self.ns = ns
        super().__init__(**kwargs)

    def start(self, *args, **kwargs):
        with inside(self.ns):
            return super().start(*args, **kwargs)

    def dig(self, *args):
        with inside(self.ns):
            return super().dig(*args)

    def dig_reverse(self, *args):
        with inside(self.ns):
            return super().dig_reverse(*args)

    def udp(self, *args, **kwargs):
        with inside(self.ns):
            return super().udp(*args, **kwargs)


def wait_until(predicate, timeout=20.0, step=0.1):
    """Polls predicate until it is true or timeout passes; returns its last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


# --- DHCP clients and the test base --------------------------------------

HERE = os.path.dirname(os.path.abspath(__file__))
DHCP_DATA = os.path.join(HERE, "data", "dhcp")
SCOPE_LINE = "lan.example. 3600 DHCP 10.77.0.100 10.77.0.199 255.255.255.0 10.77.0.1"


def parse_events(text):
    """The blocks of the event scripts as dicts, in order."""
    events, block = [], {}
    for line in text.splitlines():
        if line == "--":
            events.append(block)
            block = {}
        elif "=" in line:
            key, value = line.split("=", 1)
            block[key] = value
    return events


def lease_lines(server):
    """dhcp.dat as a list of lines (CR LF removed); [] when there is none."""
    try:
        text = server.read("dhcp.dat")
    except FileNotFoundError:
        return []
    return text.split("\r\n")[:-1] if text.endswith("\r\n") else text.split("\r\n")


class DHCPTestCase(unittest.TestCase):
    """A fresh lab per test; servers and clients are stopped and the
    namespaces removed also when the test fails."""

    tools = ("busybox", "dig")

    def setUp(self):
        reason = unavailable(*self.tools)
        if reason:
            self.skipTest(reason)
        self.lab = Lab()
        self.addCleanup(self.lab.close)
        self.events_dir = tempfile.mkdtemp(prefix="orvanel-dhcp-")
        self.addCleanup(shutil.rmtree, self.events_dir, True)
        self._events = 0

    def start_server(self, perm=(SCOPE_LINE,), settings=(), address="10.77.0.1",
                     wait_for_dhcp=("10.77.0.1",), files=None):
        files = dict(files or {})
        files.setdefault("named.perm", crlf(list(perm)))
        server = NetnsServer(self.lab.server, files=files, settings=list(settings),
                             address=address)
        self.addCleanup(server.cleanup)
        server.start()
        for scope_ip in wait_for_dhcp:
            server.wait_for_line("DHCP service started on " + scope_ip)
        return server

    def events_file(self):
        self._events += 1
        return os.path.join(self.events_dir, "events%d.txt" % self._events)

    def udhcpc_argv(self, client, host, *extra, script="udhcpc_script.sh"):
        argv = ["busybox", "udhcpc", "-i", client.iface, "-f", "-t", "5", "-T", "2",
                "-s", os.path.join(DHCP_DATA, script)]
        if host:
            argv += ["-x", "hostname:" + host]
        return argv + list(extra)

    def udhcpc_once(self, client, host, *extra):
        """udhcpc until it has a lease (or gives up); returns (exit code,
        output, events)."""
        events = self.events_file()
        env = dict(os.environ, ORV_EVENTS=events)
        proc = self.lab.spawn(client.ns, self.udhcpc_argv(client, host, "-q", "-n", *extra),
                              text=True, env=env)
        try:
            out, _ = proc.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            stop_process(proc)
            out, _ = proc.communicate()
        return proc.returncode, out, self.read_events(events)

    def udhcpc_daemon(self, client, host, *extra):
        """A udhcpc that stays; returns (process, events file)."""
        events = self.events_file()
        env = dict(os.environ, ORV_EVENTS=events)
        proc = self.lab.spawn(client.ns, self.udhcpc_argv(client, host, *extra),
                              text=True, env=env)
        return proc, events

    @staticmethod
    def read_events(path):
        try:
            with open(path) as f:
                return parse_events(f.read())
        except FileNotFoundError:
            return []

    def wait_event(self, path, name, count=1, timeout=30.0):
        got = wait_until(lambda: [e for e in self.read_events(path)
                                  if e.get("event") == name][count - 1:], timeout)
        self.assertTrue(got, "no %r event in %s: %s" % (name, path, self.read_events(path)))
        return got[0]

    def raw(self, client, msg_type, wait=5.0, **options):
        """One message from data/dhcp/raw_client.py; the reply dict or None."""
        argv = ["python3", os.path.join(DHCP_DATA, "raw_client.py"), client.iface, msg_type,
                "--wait", str(wait)]
        for key, value in options.items():
            argv += ["--" + key, value]
        rc, out = self.lab.run(client.ns, argv, timeout=wait + 30)
        self.assertEqual(rc, 0, out)
        return json.loads(out.strip().splitlines()[-1])["reply"]
