"""An upstream reply that comes truncated over UDP is asked again over TCP
of the same server: knot serves a name with more addresses than the 1232
bytes of Orvanel's EDNS queries hold, once as the external server Orvanel
forwards to, once as the root it iterates from."""

import re
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main

FORWARDER = "127.0.53.60"
ROOT = "127.0.53.61"
BIG = 100  # 16 bytes each: past 1232


def big_zone(origin):
    lines = ["$ORIGIN %s" % origin, "$TTL 3600",
             "@ SOA ns hostmaster 1 3600 600 86400 300",
             "@ NS ns",
             "ns A 127.0.0.1"]
    lines += ["big A 10.9.%d.%d" % (i // 200, i % 200 + 1) for i in range(BIG)]
    lines += ["small A 10.8.0.1"]
    return "\n".join(lines) + "\n"


@unittest.skipUnless(rp.have("knotd"), "knot is needed")
class TruncatedUpstreamTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        for address in (FORWARDER, ROOT):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 is already in use" % address)
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Knot(FORWARDER, {"fwd.test.": big_zone("fwd.test.")}))
        cls.peers.start(rp.Knot(ROOT, {".": big_zone(".")}))

    def ask_through(self, server, name, address_prefix):
        start = server.mark()
        r = server.dig(name, "A", "+noedns", "+ignore")
        context = "%s\n%s\n%s" % (r, server.transcript(40), self.peers.transcripts())
        self.assertEqual(r.status, "NOERROR", context)
        # The client asked over plain UDP: it gets what fits, marked truncated.
        self.assertIn("tc", r.flags, context)
        server.wait_for_line("-> Header: Truncated - asking again over TCP.", start)
        again = server.wait_for(r"^Sending request to \S+ over TCP for A-record for %s$" % re.escape(name), start)
        self.assertIn(address_prefix, server.lines()[again], context)
        # Over TCP it gets all of it, now from the cache.
        r = server.dig(name, "A", "+tcp")
        self.assertEqual(r.status, "NOERROR", context)
        self.assertNotIn("tc", r.flags)
        self.assertEqual(len(r.answer), BIG, context)
        self.assertEqual(sorted(x.data for x in r.answer),
                         sorted("10.9.%d.%d" % (i // 200, i % 200 + 1) for i in range(BIG)))

    def test_forwarding(self):
        server = self.start_server(settings=["RecursionOut: YES", "CacheTTL: 60 ", "NS: %s" % FORWARDER])
        self.ask_through(server, "big.fwd.test.", FORWARDER)
        # A small answer is taken over UDP as before.
        start = server.mark()
        r = server.dig("small.fwd.test.", "A")
        self.assertEqual([x.data for x in r.answer], ["10.8.0.1"], server.transcript(20))
        self.assertIsNone(server.find("over TCP", start))

    def test_iterating(self):
        server = self.start_server(settings=["CacheTTL: 60 "], root=rp.root_hints([("a.root.test.", ROOT)]))
        self.ask_through(server, "big.", ROOT)


if __name__ == "__main__":
    main()
