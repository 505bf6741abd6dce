"""Negative caching against real servers: NXDOMAIN and NODATA replies
become markers that live for the SOA's minimum (raised to CacheTTL), are
answered from the cache while they live, and are written to named.cache."""

import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, main
from test_recursion_iterative import root_hints_for, start_authorities

UNBOUND = "127.0.53.34"
# Its own authorities: the iterative tests may run at the same time.
ROOT, TLD, LEAF, SILENT = "127.0.54.40", "127.0.54.41", "127.0.54.42", "127.0.54.49"


def soa(r):
    return [(x.name, x.rtype) for x in r.authority]


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class ForwardedNegativeTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Unbound(UNBOUND, ["neg.test.", "short.test."], [
            "neg.test. 3600 IN SOA ns.neg.test. host.neg.test. 1 3600 900 86400 120",
            "www.neg.test. 300 IN A 10.4.0.1",
            "short.test. 3600 IN SOA ns.short.test. host.short.test. 1 3600 900 86400 2",
            "www.short.test. 300 IN A 10.4.0.2",
        ]))

    def start(self):
        return self.start_server(settings=["RecursionOut: YES", "NS: %s" % UNBOUND])

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(60), self.peers.transcripts())

    def test_markers_answer_from_the_cache_and_are_written(self):
        server = self.start()
        cases = [
            # name, type, status, log line of the first reply, marker type in the file
            ("nx.neg.test.", "A", "NXDOMAIN", "-> Header: Name does not exist!", "NE"),
            ("www.neg.test.", "MX", "NOERROR", "-> Answer: There are no MX-Records for www.neg.test.", "REMX"),
        ]
        for name, rtype, status, line, _ in cases:
            with self.subTest(name=name, type=rtype):
                mark = server.mark()
                r = server.dig(name, rtype, "+time=10")
                self.assertEqual(r.status, status, self.context(server, r))
                self.assertEqual(r.answer, [])
                self.assertEqual(soa(r), [("neg.test.", "SOA")], self.context(server, r))
                server.wait_for_line(line, mark)
                self.assertEqual(len(rp.sends(server, mark)), 1)

                mark = server.mark()
                r = server.dig(name, rtype)
                self.assertEqual(r.status, status, self.context(server, r))
                self.assertEqual(soa(r), [("neg.test.", "SOA")], self.context(server, r))
                self.assertEqual(rp.sends(server, mark), [], "asked again while the marker lives\n"
                                 + self.context(server))
        self.assertEqual(server.stop(), 0)
        entries = rp.cache_entries(server.read("named.cache"))
        for name, _, _, _, marker in cases:
            with self.subTest(marker=marker):
                found = [e for e in entries if e[0] == name and e[2] == marker]
                self.assertEqual(len(found), 1, entries)
                self.assertEqual(found[0][3], "neg.test.")
                self.assertGreater(found[0][1], 0)
                self.assertLessEqual(found[0][1], 120)

    def test_expired_marker_is_asked_again(self):
        server = self.start()
        mark = server.mark()
        r = server.dig("nx.short.test.", "A", "+time=10")
        self.assertEqual(r.status, "NXDOMAIN", self.context(server, r))
        self.assertEqual(len(rp.sends(server, mark)), 1)
        time.sleep(4)  # the marker lives 2 seconds
        mark = server.mark()
        r = server.dig("nx.short.test.", "A", "+time=10")
        self.assertEqual(r.status, "NXDOMAIN", self.context(server, r))
        self.assertEqual(len(rp.sends(server, mark)), 1, self.context(server))


@unittest.skipUnless(rp.have("knotd") and rp.have("nsd"), "knot and nsd are needed")
class IterativeNegativeTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        start_authorities(cls, ROOT, TLD, LEAF, SILENT)

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(80), self.peers.transcripts())

    def test_authoritative_negative_answers_become_markers(self):
        cases = [
            # name, type, status, zone, TTL the marker gets
            ("nx.glue.tld.", "A", "NXDOMAIN", "glue.tld.", 120),
            ("glue.tld.", "A", "NOERROR", "glue.tld.", 120),
            ("www.outside.tld.", "MX", "NOERROR", "outside.tld.", 60),  # MINIMUM 30, raised
            ("nosuch.", "A", "NXDOMAIN", ".", 3600),
        ]
        # A run slow enough for a marker to near its end is run again, on a
        # fresh server: its TTL would no longer tell what it was given.
        for attempt in range(3):
            server = self.start_server(settings=["CacheTTL: 60 "], root=root_hints_for(ROOT))
            made = {}
            for name, rtype, status, zone, _ in cases:
                with self.subTest(name=name, type=rtype, attempt=attempt):
                    r = server.dig(name, rtype, "+time=20")
                    made[name] = time.monotonic()
                    self.assertEqual(r.status, status, self.context(server, r))
                    self.assertEqual(r.answer, [])
                    self.assertEqual(soa(r), [(zone, "SOA")], self.context(server, r))
                    mark = server.mark()
                    r = server.dig(name, rtype)
                    self.assertEqual(r.status, status, self.context(server, r))
                    self.assertEqual(rp.sends(server, mark), [], self.context(server))
            self.assertEqual(server.stop(), 0)
            written = time.monotonic()
            slow = [c[0] for c in cases if c[0] in made and written - made[c[0]] > c[4] - 5]
            if not slow:
                break
            print("too slow for the markers of %s: again" % slow)
        else:
            self.fail("three runs too slow for the markers of %s" % slow)
        entries = rp.cache_entries(server.read("named.cache"))
        for name, rtype, status, zone, ttl in cases:
            with self.subTest(marker=name):
                marker = "NE" if status == "NXDOMAIN" else "RE" + rtype
                found = [e for e in entries if e[0] == name and e[2] == marker]
                elapsed = written - made[name]
                self.assertEqual(len(found), 1, entries)
                self.assertEqual(found[0][3], zone)
                self.assertLessEqual(found[0][1], ttl)
                self.assertGreaterEqual(found[0][1], ttl - elapsed - 2)

if __name__ == "__main__":
    main(verbosity=2)
