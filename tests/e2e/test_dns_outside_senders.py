"""Who may use the cache and recursion: the server runs in a network
namespace on 10.77.0.1/24; one client namespace asks from that network, the
other from an address range of its own (198.51.100.0/24), routed to the
server but not one of its networks. dig is the client."""

import unittest

import netns
from orvanel_harness import DigResult, crlf, main

SERVER = "10.77.0.1"
INSIDE = "10.77.0.20"
OUTSIDE = "198.51.100.10"
SILENT = "10.77.0.99"  # the forwarder: nothing answers there

PERM = crlf([
    "held.test. 3600 SOA ns.held.test. admin.held.test. 1 3600 600 86400 300",
    "held.test. 3600 NS ns.held.test.",
    "ns.held.test. 3600 A 10.77.0.1",
    "www.held.test. 3600 A 10.77.0.30",
])
CACHE = crlf([
    "; Orvanel - Cache",
    ";",
    "cached.example.org. 86400 A 10.9.9.9",
])


class OutsideSendersTest(unittest.TestCase):
    def setUp(self):
        reason = netns.unavailable("dig")
        if reason:
            self.skipTest(reason)
        self.lab = netns.Lab()
        self.addCleanup(self.lab.close)
        lan = self.lab.lan(SERVER + "/24", clients=2)
        self.inside_ns, self.outside_ns = lan.clients[0].ns, lan.clients[1].ns
        netns.ip("-n", self.inside_ns, "addr", "add", INSIDE + "/24", "dev", "lan0")
        # Its own range, reaching the server's network over the same link.
        netns.ip("-n", self.outside_ns, "addr", "add", OUTSIDE + "/24", "dev", "lan0")
        netns.ip("-n", self.outside_ns, "route", "add", SERVER + "/32", "dev", "lan0")
        netns.ip("-n", self.lab.server, "route", "add", OUTSIDE + "/32", "dev", lan.bridge)
        self.server = netns.NetnsServer(
            self.lab.server, address=SERVER,
            files={"named.perm": PERM, "named.cache": CACHE},
            settings=["RecursionOut: YES", "NS: %s" % SILENT])
        self.addCleanup(self.server.cleanup)
        self.server.start()

    def dig(self, ns, name, *options):
        code, out = self.lab.run(ns, ["dig", "@" + SERVER, "-p", str(self.server.port), "+tries=1",
                                      "+time=3", "+notcp", *options, "-t", "A", "-q", name], timeout=30)
        return DigResult(out or "", code)

    def context(self, r):
        return "%s\n%s" % (r, self.server.transcript(40))

    def test_outside_senders_get_the_zones_but_no_cache_or_recursion(self):
        # The zone's answer goes to everyone.
        for ns, source in ((self.inside_ns, INSIDE), (self.outside_ns, OUTSIDE)):
            with self.subTest(source=source, name="www.held.test."):
                mark = self.server.mark()
                r = self.dig(ns, "www.held.test.")
                self.assertEqual(r.status, "NOERROR", self.context(r))
                self.assertIn("aa", r.flags, self.context(r))
                self.assertEqual([(x.name, x.data) for x in r.answer], [("www.held.test.", "10.77.0.30")],
                                 self.context(r))
                self.server.wait_for_line("Request from %s for A-record for www.held.test." % source, mark)
            with self.subTest(source=source, name="nothing.held.test."):
                r = self.dig(ns, "nothing.held.test.")
                self.assertEqual(r.status, "NXDOMAIN", self.context(r))

        # An outside name and a cached one: refused, and nothing asked upstream.
        for name in ("www.example.org.", "cached.example.org."):
            for flag in ("+rec", "+norec"):
                with self.subTest(source=OUTSIDE, name=name, flag=flag):
                    mark = self.server.mark()
                    r = self.dig(self.outside_ns, name, flag)
                    self.assertEqual(r.status, "REFUSED", self.context(r))
                    self.assertEqual(r.answer, [], self.context(r))
                    self.assertEqual(r.authority, [], self.context(r))
                    self.assertEqual([q[0] for q in r.question], [name], self.context(r))
                    self.server.wait_for_line("-> Header: Refused - will not answer this client or this query type.",
                                              mark)
                    self.assertIsNone(self.server.find(r"^Sending request to ", mark), self.context(r))

        # The same names from the server's own network: the cache answers,
        # and an unknown name is forwarded.
        r = self.dig(self.inside_ns, "cached.example.org.")
        self.assertEqual(r.status, "NOERROR", self.context(r))
        self.assertEqual([(x.name, x.data) for x in r.answer], [("cached.example.org.", "10.9.9.9")], self.context(r))
        mark = self.server.mark()
        self.dig(self.inside_ns, "www.example.org.")
        self.server.wait_for_line("Sending request to external (%s) for A-record for www.example.org." % SILENT,
                                  mark)


if __name__ == "__main__":
    main(verbosity=2)
