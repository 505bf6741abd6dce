"""The metrics page of --metrics: after dnsperf has sent a known number of
questions, curl finds exactly those counts; promtool accepts the page;
other paths get 404 and oversized requests 431; slow, oversized or too
many HTTP clients are closed while DNS answers go on; and the upstream
servers' round trips and time-outs, as the resolver found them, are on
the page: a real unbound that answers, and an address where nothing does."""

import os
import re
import shutil
import socket
import subprocess
import tempfile
import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main
from orvanel_harness import closed_by_peer as harness_closed_by_peer

UPSTREAM = "127.0.53.96"  # unbound answering the forwarded names
SILENT = "127.0.53.97"    # nothing listens: a query there is never answered

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "mail.example.com. 86400 A 192.168.0.5",
    "ns1.example.com. 86400 A 192.168.0.1",
])

ANSWERED = 600      # A questions for mail.example.com
NXDOMAIN = 150      # questions for a name the zone does not have
MAX_CONNECTIONS = 16
# Generous: the server closes a request not whole after about 5 s, on a
# one-second tick.
CLOSE_TIMEOUT = 30.0


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def closed_by_peer(s, timeout=CLOSE_TIMEOUT):
    return harness_closed_by_peer(s, timeout)


def samples(page):
    """{'name{labels}': value} of the page's samples."""
    out = {}
    for line in page.splitlines():
        if line and not line.startswith("#"):
            key, value = line.rsplit(" ", 1)
            out[key] = float(value)
    return out


class MetricsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.metrics_port = free_tcp_port()
        cls.server = cls.start_class_server(
            files={"named.perm": ZONE}, settings=[],
            args=("--headless", "--metrics", "127.0.0.1:%d" % cls.metrics_port))
        cls.server.wait_for_line("Metrics page at http://127.0.0.1:%d/metrics" % cls.metrics_port)
        cls.url = "http://127.0.0.1:%d/metrics" % cls.metrics_port

    def curl(self, url=None, *options):
        r = subprocess.run(["curl", "-sS", "--max-time", "20", *options, url or self.url],
                           capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def status(self, url):
        return self.curl(url, "-o", "/dev/null", "-w", "%{http_code}")

    def assert_dns_answers(self, why):
        r = self.server.dig("mail.example.com", "A", "+tries=1", "+time=3")
        self.assertTrue(r.answered, "%s\n%s" % (why, self.server.transcript(30)))
        self.assertEqual([x.data for x in r.answer], ["192.168.0.5"], why)

    def test_1_counts_after_dnsperf_are_exact(self):
        if not shutil.which("dnsperf"):
            self.skipTest("dnsperf is not installed")
        before = samples(self.curl())
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            self.addCleanup(os.unlink, f.name)
            for i in range(ANSWERED + NXDOMAIN):
                f.write("mail.example.com A\n" if i % 5 else "nothere.example.com A\n")
        r = subprocess.run(["dnsperf", "-s", "127.0.0.1", "-p", str(self.server.port), "-d", f.name,
                            "-n", "1", "-q", "20", "-t", "10"],
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        sent = int(re.search(r"Queries sent:\s+(\d+)", r.stdout).group(1))
        done = int(re.search(r"Queries completed:\s+(\d+)", r.stdout).group(1))
        self.assertEqual((sent, done), (ANSWERED + NXDOMAIN, ANSWERED + NXDOMAIN), r.stdout)

        after = samples(self.curl())
        def delta(key):
            return after.get(key, 0) - before.get(key, 0)
        self.assertEqual(delta('orvanel_queries_total{type="A",rcode="NOERROR",transport="udp"}'), ANSWERED)
        self.assertEqual(delta('orvanel_queries_total{type="A",rcode="NXDOMAIN",transport="udp"}'), NXDOMAIN)
        self.assertEqual(delta('orvanel_answers_total{source="zone"}'), ANSWERED + NXDOMAIN)
        self.assertEqual(delta('orvanel_answers_total{source="cache"}'), 0)

    def test_2_promtool_accepts_the_page(self):
        if not shutil.which("promtool"):
            self.skipTest("promtool (Debian package prometheus) is not installed")
        self.server.dig("mail.example.com", "A")
        page = self.curl()
        r = subprocess.run(["promtool", "check", "metrics"], input=page, capture_output=True, text=True,
                           timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + page)

    def test_3_other_paths_and_methods(self):
        base = "http://127.0.0.1:%d" % self.metrics_port
        for path, code in (("/", "404"), ("/metricsx", "404"), ("/metrics/", "404"), ("/metrics?x=1", "200")):
            with self.subTest(path=path):
                self.assertEqual(self.status(base + path), code)
        self.assertEqual(self.curl(self.url, "-o", "/dev/null", "-w", "%{http_code}", "-X", "POST"), "405")
        self.assertEqual(self.curl(self.url, "-o", "/dev/null", "-w", "%{http_code}",
                                   "-H", "X-Big: " + "a" * 9000), "431")

    def test_4_slow_and_oversized_clients_cannot_stop_dns(self):
        # More slow clients than the bound, each sending half a request.
        slow = []
        for i in range(MAX_CONNECTIONS + 4):
            s = socket.create_connection(("127.0.0.1", self.metrics_port), timeout=10)
            self.addCleanup(s.close)
            s.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\n")
            slow.append(s)
        # One that sends far more than a request may hold, without an end.
        big = socket.create_connection(("127.0.0.1", self.metrics_port), timeout=10)
        self.addCleanup(big.close)
        try:
            big.sendall(b"GET /metrics HTTP/1.1\r\nX: " + b"a" * 65536)
        except (ConnectionResetError, BrokenPipeError):
            pass
        self.assert_dns_answers("DNS while slow HTTP clients wait")
        # The oldest gave way to the newest: the first four are closed at once.
        for s in slow[:4]:
            self.assertTrue(closed_by_peer(s, timeout=10), "the oldest connection stays open")
        # A whole request still gets the page while the others hang.
        self.assertIn("orvanel_answers_total", self.curl())
        self.assertTrue(closed_by_peer(big), "the oversized request stays open")
        for s in slow[4:]:
            self.assertTrue(closed_by_peer(s), "a request not whole stays open")
        self.assert_dns_answers("DNS after the slow HTTP clients")
        self.assertIn("orvanel_answers_total", self.curl())


def promtool_check(test, page):
    if not shutil.which("promtool"):
        return
    r = subprocess.run(["promtool", "check", "metrics"], input=page, capture_output=True, text=True, timeout=60)
    test.assertEqual(r.returncode, 0, r.stdout + r.stderr + "\n" + page)


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class UpstreamMetricsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        if rp.port_in_use(SILENT):
            raise AssertionError("%s:53 must stay silent, but something listens" % SILENT)
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Unbound(UPSTREAM, ["up.test."],
                                   ["n%d.up.test. 300 IN A 10.9.0.%d" % (i, i) for i in range(1, 5)] +
                                   ["up.test. 3600 IN SOA ns.up.test. host.up.test. 1 3600 900 86400 120"]))

    def forwarding_to(self, server_address):
        port = free_tcp_port()
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % server_address],
                                   args=("--headless", "--metrics", "127.0.0.1:%d" % port))
        server.wait_for_line("Metrics page at http://127.0.0.1:%d/metrics" % port)
        return server, "http://127.0.0.1:%d/metrics" % port

    def page(self, url):
        r = subprocess.run(["curl", "-sS", "--max-time", "20", url], capture_output=True, text=True, timeout=30)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r.stdout

    def test_answering_server_has_its_round_trip(self):
        server, url = self.forwarding_to(UPSTREAM)
        for i in (1, 2, 3):
            r = server.dig("n%d.up.test" % i, "A", "+tries=1", "+time=5")
            self.assertEqual([x.data for x in r.answer], ["10.9.0.%d" % i],
                             "%s\n%s" % (server.transcript(30), self.peers.transcripts()))
        page = self.page(url)
        got = samples(page)
        label = '{server="%s"}' % UPSTREAM
        self.assertEqual(got.get("orvanel_upstream_queries_total" + label), 3, page)
        self.assertEqual(got.get("orvanel_upstream_answers_total" + label), 3, page)
        rtt = got.get("orvanel_upstream_rtt_seconds" + label)
        self.assertIsNotNone(rtt, page)
        self.assertTrue(0 < rtt < 2, page)  # a loopback round trip, far within the longest wait
        self.assertEqual(got.get("orvanel_upstream_recent_timeouts" + label), 0, page)
        self.assertEqual(got.get("orvanel_upstream_backoff_seconds" + label), 0, page)
        self.assertIn("# TYPE orvanel_upstream_rtt_seconds gauge", page)
        promtool_check(self, page)

    def test_silent_server_has_time_outs_and_backs_off(self):
        server, url = self.forwarding_to(SILENT)
        label = '{server="%s"}' % SILENT
        # Each name is asked of the one server, which never answers: SERVFAIL
        # or nothing, after the wait; two in a row and it is left alone.
        for i in (1, 2):
            server.dig("n%d.up.test" % i, "A", "+tries=1", "+time=5")
            deadline = time.monotonic() + 15
            while samples(self.page(url)).get("orvanel_upstream_recent_timeouts" + label, 0) < i:
                self.assertLess(time.monotonic(), deadline, self.page(url) + server.transcript(30))
                time.sleep(0.2)
        seen = time.monotonic()
        page = self.page(url)
        got = samples(page)
        self.assertEqual(got.get("orvanel_upstream_recent_timeouts" + label), 2, page)
        self.assertNotIn("orvanel_upstream_rtt_seconds" + label, got, "a round trip of a server that never answered")
        self.assertGreaterEqual(got.get("orvanel_upstream_timeouts_total" + label, 0), 1, page)
        backoff = got.get("orvanel_upstream_backoff_seconds" + label)
        self.assertIsNotNone(backoff, page)
        self.assertTrue(0 <= backoff <= 5, page)  # the first back-off is 5 s
        if time.monotonic() - seen < 3:
            self.assertGreaterEqual(backoff, 1, page)
        promtool_check(self, page)


if __name__ == "__main__":
    main()
