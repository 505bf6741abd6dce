"""kill -9 at random moments: while the shutdown writes named.cache and
dhcp.dat, and while leases are being granted. After every kill each data
file is the old or the new whole file, never a torn one, and the next normal
start and stop leaves nothing but the data files in the folder."""

import os
import random
import re
import signal
import sys
import time
import unittest

from orvanel_harness import HERE, ServerTestCase, crlf, main, query, test_root

CACHE_RECORDS = 20000
CACHE_HEAD = re.compile(r"\A; Orvanel - Cache\r\n; CACHE-TIME \d{4}-\d\d-\d\d \d\d:\d\d:\d\d\r\n;\r\n")
CACHE_LINE = re.compile(r"^(\S+) \d+ (A \d+\.\d+\.\d+\.\d+|MX \d+ \S+|CNAME \S+|NE \S+)$")
LEASE_HEAD = "; Orvanel - DHCP Leases\r\n"
LEASE_LINE = re.compile(r"^\S+ \d+\.\d+\.\d+\.\d+ \S+ \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
SETTINGS = ["Name: ns1.crash.test", "HostsTTL: 3600 ", "DNSBind: 127.0.0.1"]


def cache_text():
    lines = ["; Orvanel - Cache", "; CACHE-TIME 2026-01-01 00:00:00", ";"]
    for i in range(CACHE_RECORDS):
        kind = i % 4
        name = "c%05d.cache.test." % i
        if kind == 0:
            lines.append("%s 86400 A 10.8.%d.%d" % (name, i >> 8 & 255, i & 255))
        elif kind == 1:
            lines.append("%s 86400 MX 10 mail.%s" % (name, name))
        elif kind == 2:
            lines.append("%s 86400 CNAME t%05d.cache.test." % (name, i))
        else:
            lines.append("%s 86400 NE cache.test." % name)
    return crlf(lines)


def leases_text(count=200):
    lines = ["; Orvanel - DHCP Leases"]
    for i in range(count):
        lines.append("pc%03d.lan.test. 192.168.%d.%d 0102%08X 2099-01-15 17:30:%02d"
                     % (i, i >> 8, i & 255, i, i % 60))
    return crlf(lines)


def cache_keys(text):
    """The records of a whole cache file without their TTLs; raises
    AssertionError for a torn or malformed one."""
    head = CACHE_HEAD.match(text)
    if not head or not text.endswith("\r\n"):
        raise AssertionError("torn named.cache: %r ... %r" % (text[:80], text[-80:]))
    keys = []
    for line in text[head.end():].split("\r\n")[:-1]:
        m = CACHE_LINE.match(line)
        if not m:
            raise AssertionError("bad named.cache line %r" % line)
        keys.append((m.group(1), m.group(2)))
    return keys


def lease_lines(text):
    if not text.startswith(LEASE_HEAD) or not text.endswith("\r\n"):
        raise AssertionError("torn dhcp.dat: %r ... %r" % (text[:80], text[-80:]))
    lines = text[len(LEASE_HEAD):].split("\r\n")[:-1]
    bad = [line for line in lines if not LEASE_LINE.match(line)]
    if bad:
        raise AssertionError("bad dhcp.dat lines %r" % bad[:3])
    return lines


def read(path):
    with open(path, newline="", encoding="latin-1") as f:
        return f.read()


class KillDuringShutdownTest(ServerTestCase):
    CYCLES = 40

    def test_files_stay_whole_when_shutdown_writes_are_killed(self):
        server = self.make_server(files={"named.root": test_root(), "named.cache": cache_text(),
                                         "dhcp.dat": leases_text()},
                                  settings=None)
        server.write("orvanel.ini", crlf(SETTINGS))
        data_files = sorted(os.listdir(server.dir))
        old_keys = cache_keys(server.read("named.cache"))
        old_leases = server.read("dhcp.dat")
        old_settings = server.read("orvanel.ini")
        # Each data file: how to tell that it is one whole version.
        checks = [
            ("named.cache", lambda text: self.assertEqual(cache_keys(text), old_keys)),
            # Rewritten at every shutdown with the same leases: the same bytes.
            ("dhcp.dat", lambda text: self.assertEqual(text, old_leases)),
            ("orvanel.ini", lambda text: self.assertEqual(text, old_settings)),
        ]

        # How long a shutdown takes here, so the kills fall inside it.
        server.start()
        began = time.monotonic()
        self.assertEqual(server.stop(), 0, server.transcript())
        shutdown = time.monotonic() - began

        rng = random.Random(11)
        leftovers = set()
        killed_in_shutdown = 0
        window = shutdown * 1.2
        cycle = 0
        # At least CYCLES rounds; more, up to three times as many, while too
        # few kills landed inside a shutdown (one shutdown timed on a busy
        # machine says little of the next): each that came too late narrows
        # the window.
        while cycle < self.CYCLES or (killed_in_shutdown <= self.CYCLES // 4 and cycle < 3 * self.CYCLES):
            cycle += 1
            server.start()
            server.send_signal(signal.SIGTERM)
            time.sleep(rng.uniform(0, window))
            server.send_signal(signal.SIGKILL)
            rc = server.wait()
            self.assertIsNotNone(rc, "orvanel did not end after SIGKILL")
            killed = rc == -signal.SIGKILL
            killed_in_shutdown += killed
            if not killed:
                window *= 0.8
            for name, check in checks:
                with self.subTest(cycle=cycle, file=name):
                    check(read(server.path(name)))
            leftovers |= set(os.listdir(server.dir)) - set(data_files)
        # Most kills must have landed before the process ended by itself, or
        # the loop tested nothing.
        self.assertGreater(killed_in_shutdown, self.CYCLES // 4,
                           "shutdown %.3f s, %d rounds; the kills came too late" % (shutdown, cycle))

        # A normal start and stop leaves the data files and nothing else,
        # whatever the killed writers left behind.
        server.start()
        self.assertEqual(server.stop(), 0, server.transcript())
        for name, check in checks:
            check(read(server.path(name)))
        self.assertEqual(sorted(os.listdir(server.dir)), data_files,
                         "left by killed writers: %s" % sorted(leftovers))


class KillDuringLeaseChurnTest(unittest.TestCase):
    """Leases granted in network namespaces while DNS questions and their
    log lines keep the server busy; kill -9 at random moments."""

    CYCLES = 6

    def setUp(self):
        import netns
        reason = netns.unavailable()
        if reason:
            self.skipTest(reason)
        self.netns = netns
        self.lab = netns.Lab()
        self.addCleanup(self.lab.close)

    def test_lease_file_stays_whole_when_killed_while_granting(self):
        netns = self.netns
        lan = self.lab.lan("10.77.0.1/24", clients=1)
        server = netns.NetnsServer(self.lab.server, address="10.77.0.1",
                                   files={"named.perm": crlf([netns.SCOPE_LINE]),
                                          "named.cache": cache_text()},
                                   settings=["WriteLog: YES"])
        self.addCleanup(server.cleanup)
        data_files = sorted(os.listdir(server.dir))
        churn = os.path.join(HERE, "data", "faults", "lease_churn.py")
        rng = random.Random(13)
        grants = 0
        for cycle in range(self.CYCLES):
            server.start()
            server.wait_for_line("DHCP service started on 10.77.0.1")
            proc = self.lab.spawn(lan.clients[0].ns,
                                  [sys.executable, churn, lan.clients[0].iface, "10.77.0.1", "20"],
                                  text=True)
            try:
                # Let the churn run a while, with questions beside it.
                deadline = time.monotonic() + rng.uniform(1.0, 3.0)
                n = 0
                while time.monotonic() < deadline and n < 2000:
                    server.udp(query("c%05d.cache.test." % (n % CACHE_RECORDS), flags=0), timeout=0.5)
                    n += 1
                grants += sum(1 for line in server.lines()
                              if line.startswith("Sending DHCP Acknowledgement to "))
                server.send_signal(signal.SIGKILL)
                self.assertIsNotNone(server.wait(), "orvanel did not end after SIGKILL")
            finally:
                netns.stop_process(proc)
                proc.communicate()
            with self.subTest(cycle=cycle):
                if os.path.exists(server.path("dhcp.dat")):
                    lease_lines(read(server.path("dhcp.dat")))
                self.assertEqual(cache_keys(read(server.path("named.cache"))),
                                 cache_keys(cache_text()))
        self.assertGreater(grants, 0, "no lease was granted: the churn tested nothing")
        self.assertTrue(os.path.exists(server.path("dhcp.dat")), "no lease was ever written")

        # The leases written before the last kill come back after a restart.
        before = lease_lines(read(server.path("dhcp.dat")))
        server.start()
        server.wait_for_line("DHCP service started on 10.77.0.1")
        self.assertEqual(server.stop(), 0, server.transcript())
        self.assertEqual(lease_lines(read(server.path("dhcp.dat"))), before)
        leftovers = sorted(set(os.listdir(server.dir)) - set(data_files) - {"dhcp.dat", "logs"})
        self.assertEqual(leftovers, [], "left beside the data files")


if __name__ == "__main__":
    main()
