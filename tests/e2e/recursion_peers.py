"""Real DNS servers as peers of the recursion tests: unbound or dnsmasq as
an external (forwarding) server, knot and nsd as authoritative servers for
a test root, a TLD and the zones below it. Each listens on port 53 of its
own loopback address, with its configuration in a temporary folder, and is
stopped by its PID (SIGTERM, then SIGKILL).

Only the standard library; every wait is bounded.
"""

import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data", "recursion")

START_TIMEOUT = 30.0
STOP_TIMEOUT = 10.0


def have(program):
    return shutil.which(program) is not None or os.path.exists(program)


def wire_name(name):
    return b"".join(bytes([len(l)]) + l.encode() for l in name.strip(".").split(".") if l) + b"\0"


def probe(address, name, qtype=6, timeout=0.5):
    """Asks address:53 one question; returns the reply or None."""
    q = struct.pack(">HBBHHHH", 0x5151, 0, 0, 1, 0, 0, 0) + wire_name(name) + struct.pack(">HH", qtype, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        try:
            s.sendto(q, (address, 53))
            return s.recvfrom(4096)[0]
        except OSError:
            return None


def timed_query(address, port, name, timeout=10.0):
    """(seconds, rcode) of one recursive A question over UDP, as a client
    waits for it; (None, None) unanswered."""
    qid = random.randint(1, 65535)
    query = struct.pack(">HBBHHHH", qid, 0x01, 0, 1, 0, 0, 0) + wire_name(name) + struct.pack(">HH", 1, 1)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(timeout)
        start = time.monotonic()
        s.sendto(query, (address, port))
        deadline = start + timeout
        while time.monotonic() < deadline:
            try:
                reply = s.recv(4096)
            except socket.timeout:
                break
            if len(reply) >= 12 and struct.unpack(">H", reply[:2])[0] == qid:
                return time.monotonic() - start, reply[3] & 0x0F
    return None, None


def p95(values):
    ordered = sorted(values)
    return ordered[max(0, -(-len(ordered) * 95 // 100) - 1)]


def side_by_side(resolvers, warm, names):
    """Cold resolvers {label: (address, port)}, each first asked `warm` (it
    meets the servers then, and may wait for a silent one; asked again as a
    client would, up to 4 times), then every one of `names` in turns, one
    question at a time. Returns ({label: (seconds, rcode) of warm, the
    seconds of all its tries}, {label: [(seconds, rcode)] of names}); None
    for what went unanswered."""
    warmed = {}
    for label, (address, port) in resolvers.items():
        start = time.monotonic()
        for _ in range(4):
            _, rcode = timed_query(address, port, warm, timeout=5.0)
            if rcode is not None:
                break
        warmed[label] = (time.monotonic() - start, rcode)
    times = {label: [] for label in resolvers}
    for name in names:
        for label, (address, port) in resolvers.items():
            times[label].append(timed_query(address, port, name))
    return warmed, times


def port_in_use(address):
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        try:
            s.bind((address, 53))
        except OSError:
            return True
    return False


class Peer:
    """One server process on address:53."""

    ready_qtype = 6  # SOA: every zone has one

    def __init__(self, address, zones=None, workdir=None):
        """zones: {zone name: zone file text}."""
        self.address = address
        self.zones = dict(zones or {})
        self.dir = workdir or tempfile.mkdtemp(prefix="orvanel-peer-")
        self.proc = None
        self.log_path = os.path.join(self.dir, "peer.log")

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def command(self):
        raise NotImplementedError

    def ready_name(self):
        """A name the peer answers once it has loaded its data."""
        return next(iter(self.zones), ".")

    def start(self):
        if port_in_use(self.address):
            raise AssertionError("%s:53 is already in use; cannot start %s"
                                 % (self.address, type(self).__name__))
        cmd = self.command()
        log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=log,
                                     stderr=subprocess.STDOUT, cwd=self.dir)
        log.close()
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("%s exited with %s during start-up\n%s"
                                     % (cmd[0], self.proc.returncode, self.transcript()))
            reply = probe(self.address, self.ready_name(), self.ready_qtype)
            if reply is not None and len(reply) >= 4 and (reply[3] & 0x0F) != 5:
                return self
            time.sleep(0.2)
        self.stop()
        raise AssertionError("%s did not answer on %s:53 within %.0f s\n%s"
                             % (cmd[0], self.address, START_TIMEOUT, self.transcript()))

    def stop(self):
        if self.proc is None:
            return
        if self.proc.poll() is None:
            try:
                os.kill(self.proc.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout=STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(timeout=STOP_TIMEOUT)
        self.proc = None

    def cleanup(self):
        self.stop()
        shutil.rmtree(self.dir, ignore_errors=True)

    def transcript(self):
        try:
            with open(self.log_path, errors="replace") as f:
                return "--- %s on %s:\n%s" % (type(self).__name__, self.address, f.read()[-4000:])
        except OSError:
            return ""


class Knot(Peer):
    """knotd serving the given zones, authoritative only."""

    def command(self):
        conf = ["server:",
                '    rundir: "%s"' % self.dir,
                "    user: root:root",
                "    listen: %s@53" % self.address,
                "    udp-workers: 1",
                "    tcp-workers: 1",
                "    background-workers: 1",
                "database:",
                '    storage: "%s"' % self.dir,
                "log:",
                "  - target: stderr",
                "    any: info",
                "template:",
                "  - id: default",
                '    storage: "%s"' % self.dir,
                "    zonefile-sync: -1",
                "    journal-content: none",
                "zone:"]
        for i, (zone, text) in enumerate(self.zones.items()):
            path = self.write("zone%d.db" % i, text)
            conf += ["  - domain: %s" % zone, '    file: "%s"' % path]
        self.write("knot.conf", "\n".join(conf) + "\n")
        return ["knotd", "-c", os.path.join(self.dir, "knot.conf"),
                "-s", os.path.join(self.dir, "knot.sock")]


class NSD(Peer):
    """nsd serving the given zones."""

    def command(self):
        conf = ["server:",
                "    ip-address: %s" % self.address,
                "    port: 53",
                '    username: ""',
                '    chroot: ""',
                '    zonesdir: "%s"' % self.dir,
                '    pidfile: "%s"' % os.path.join(self.dir, "nsd.pid"),
                '    database: ""',
                '    xfrdfile: "%s"' % os.path.join(self.dir, "xfrd.state"),
                '    zonelistfile: "%s"' % os.path.join(self.dir, "zone.list"),
                '    xfrdir: "%s"' % self.dir,
                "    server-count: 1",
                "    do-ip6: no",
                "    verbosity: 1",
                "remote-control:",
                "    control-enable: no"]
        for i, (zone, text) in enumerate(self.zones.items()):
            self.write("zone%d.db" % i, text)
            conf += ["zone:", "    name: %s" % zone, '    zonefile: "zone%d.db"' % i]
        self.write("nsd.conf", "\n".join(conf) + "\n")
        return ["nsd", "-d", "-c", os.path.join(self.dir, "nsd.conf")]


class Unbound(Peer):
    """unbound as an external server that knows only its local data: every
    other name is a static (empty) local zone, so it never asks anyone."""

    def __init__(self, address, local_zones, local_data, workdir=None, extra=()):
        """extra: further lines of the server section."""
        super().__init__(address, workdir=workdir)
        self.local_zones = list(local_zones)
        self.local_data = list(local_data)
        self.extra = list(extra)

    def ready_name(self):
        return self.local_zones[0]

    def server_lines(self, modules="iterator"):
        """The server section's lines that every unbound here shares."""
        return ["server:",
                "    interface: %s" % self.address,
                "    port: 53",
                "    do-daemonize: no",
                '    username: ""',
                '    chroot: ""',
                '    directory: "%s"' % self.dir,
                '    pidfile: ""',
                "    use-syslog: no",
                '    logfile: ""',
                "    verbosity: 1",
                "    num-threads: 1",
                "    do-ip6: no",
                "    access-control: 127.0.0.0/8 allow",
                '    module-config: "%s"' % modules]

    def command(self):
        conf = self.server_lines() + ['    local-zone: "." static']
        for z in self.local_zones:
            conf.append('    local-zone: "%s" static' % z)
        for d in self.local_data:
            conf.append('    local-data: "%s"' % d)
        conf += ["    " + line for line in self.extra]
        conf += ["remote-control:", "    control-enable: no"]
        self.write("unbound.conf", "\n".join(conf) + "\n")
        return ["unbound", "-d", "-c", os.path.join(self.dir, "unbound.conf")]


class ForwardingUnbound(Unbound):
    """unbound with a cold cache forwarding zones to other servers:
    forwards {zone: [address, or address@port]}; a local zone of its own
    (`ready`) tells when it is up without asking anyone."""

    def __init__(self, address, forwards, ready="ready.invalid.", modules="iterator", extra=(), workdir=None):
        """extra: further lines of the server section."""
        super().__init__(address, [ready], [], workdir=workdir, extra=extra)
        self.forwards = dict(forwards)
        self.modules = modules

    def command(self):
        conf = self.server_lines(self.modules) + [
            "    do-not-query-localhost: no",
            '    local-zone: "%s" static' % self.local_zones[0]]
        conf += ["    " + line for line in self.extra]
        conf += ["remote-control:", "    control-enable: no"]
        for zone, servers in self.forwards.items():
            conf += ["forward-zone:", '    name: "%s"' % zone] + ["    forward-addr: %s" % s for s in servers]
        self.write("unbound.conf", "\n".join(conf) + "\n")
        return ["unbound", "-d", "-c", os.path.join(self.dir, "unbound.conf")]


class IteratingUnbound(Unbound):
    """unbound with a cold cache resolving from a test root, step by step,
    as a resolver on a network does."""

    def __init__(self, address, root_servers, workdir=None):
        """root_servers: [(name, address)] of the test root."""
        super().__init__(address, ["ready.invalid."], [], workdir=workdir)
        self.root_servers = list(root_servers)

    def command(self):
        hints = "".join(". 3600000 NS %s\n%s 3600000 A %s\n" % (n, n, a) for n, a in self.root_servers)
        conf = self.server_lines() + [
            "    do-not-query-localhost: no",
            '    root-hints: "%s"' % self.write("root.hints", hints),
            '    local-zone: "ready.invalid." static',
            '    local-zone: "test." nodefault',
            "remote-control:", "    control-enable: no"]
        self.write("unbound.conf", "\n".join(conf) + "\n")
        return ["unbound", "-d", "-c", os.path.join(self.dir, "unbound.conf")]


class Dnsmasq(Peer):
    """dnsmasq answering its host records, asking nobody; or, given
    servers, forwarding every other name to them with a cold cache,
    choosing among them as it does by default."""

    ready_qtype = 1

    def __init__(self, address, host_records, workdir=None, servers=()):
        super().__init__(address, workdir=workdir)
        self.host_records = list(host_records)  # (name, address)
        self.servers = list(servers)

    def ready_name(self):
        return self.host_records[0][0]

    def command(self):
        cmd = ["dnsmasq", "--keep-in-foreground", "--conf-file=/dev/null",
               "--listen-address=%s" % self.address, "--bind-interfaces",
               "--port=53", "--no-resolv", "--no-hosts", "--no-poll",
               "--pid-file=", "--user=root", "--log-facility=-"]
        for name, address in self.host_records:
            cmd.append("--host-record=%s,%s" % (name, address))
        return cmd + ["--server=%s" % s for s in self.servers]


def zone_file(name, **addresses):
    """A zone file of data/recursion with its {ROOT}, {TLD}, {LEAF}
    addresses filled in, so test files running at once use their own."""
    with open(os.path.join(DATA, name)) as f:
        text = f.read()
    for key, value in addresses.items():
        text = text.replace("{%s}" % key, value)
    return text


class Peers:
    """Starts several peers; stop_all() ends every one that was started,
    also when a later one fails to start."""

    def __init__(self):
        self.started = []

    def start(self, peer):
        self.started.append(peer)
        peer.start()
        return peer

    def stop_all(self):
        for peer in reversed(self.started):
            peer.cleanup()
        self.started = []

    def transcripts(self):
        return "\n".join(p.transcript() for p in self.started)


# --- reading orvanel's log and cache file ------------------------------------

def cache_entries(text):
    """The records of a named.cache text: (name, ttl, type, data) tuples."""
    out = []
    for line in text.splitlines():
        line = line.strip()
        if not line or line.startswith(";"):
            continue
        words = line.split(None, 3)
        if len(words) >= 3 and words[1].lstrip("-").isdigit():
            out.append((words[0], int(words[1]), words[2], words[3] if len(words) > 3 else ""))
    return out


def sends(server, start=0):
    """The "Sending request to NAME (IP) for TYPE-record for QNAME" lines
    from log position start on: (time text, server name, ip, type, qname)."""
    import re
    rx = re.compile(r"^Sending request to (\S+) \((\S+)\) for (\S+)-record for (\S+)$")
    out = []
    for stamp, text in server.raw_lines()[start:]:
        m = rx.match(text)
        if m:
            out.append((stamp,) + m.groups())
    return out


def seconds_between(stamp1, stamp2):
    """Whole seconds between two log time stamps "yyyy-mm-dd hh:mm:ss"."""
    import datetime
    f = "%Y-%m-%d %H:%M:%S"
    return (datetime.datetime.strptime(stamp2, f) - datetime.datetime.strptime(stamp1, f)).total_seconds()


def root_hints(servers):
    """named.root text for [(name, address)], CR LF line ends."""
    lines = ["; test root"]
    for name, address in servers:
        lines.append(". 3600000 NS %s" % name)
        lines.append("%s 3600000 A %s" % (name, address))
    return "".join(l + "\r\n" for l in lines)
