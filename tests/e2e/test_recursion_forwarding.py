"""Forwarding (RecursionOut on) to real external servers: unbound and
dnsmasq answer from local data only; an address where nothing listens plays
the server that does not answer, and an unbound that refuses the test names
plays the server that will not answer them."""

import socket
import struct
import subprocess
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, encode_name, main

UNBOUND = "127.0.53.30"
DEAD = "127.0.53.31"
DEAD2 = "127.0.53.32"
DNSMASQ = "127.0.53.33"
REFUSER = "127.0.53.35"

NAMES = {"www.fwd.test.": "10.1.2.3", "one.fwd.test.": "10.1.2.11",
         "two.fwd.test.": "10.1.2.12", "three.fwd.test.": "10.1.2.13",
         "four.fwd.test.": "10.1.2.14"}
# The server to ask first is drawn at random, so five names may never draw a
# given one: these are asked, one by one, until it has been drawn.
SPARE = {"spare%d.fwd.test." % i: "10.1.4.%d" % i for i in range(1, 17)}


def names_until(drawn):
    """NAMES, then spare names while drawn() is false."""
    yield from NAMES.items()
    for item in SPARE.items():
        if drawn():
            return
        yield item


def settings(*servers, cache_ttl=60):
    return ["RecursionOut: YES", "CacheTTL: %d " % cache_ttl] + ["NS: %s" % s for s in servers]


@unittest.skipUnless(rp.have("unbound") and rp.have("dnsmasq"), "unbound and dnsmasq are needed")
class ForwardingTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        for address in (DEAD, DEAD2):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 must stay silent, but something listens" % address)
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Unbound(UNBOUND, ["fwd.test."],
                                   ["%s 300 IN A %s" % (n, a) for n, a in {**NAMES, **SPARE}.items()] +
                                   ["fwd.test. 3600 IN SOA ns.fwd.test. host.fwd.test. 1 3600 900 86400 120"]))
        cls.peers.start(rp.Dnsmasq(DNSMASQ, [("www.mask.test", "10.1.3.4")]))
        cls.peers.start(rp.Unbound(REFUSER, ["ready.refuser.test."], [],
                                   extra=['local-zone: "fwd.test." always_refuse']))

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(60), self.peers.transcripts())

    def ask_forwarded(self, server, name, address):
        """Asks name, checks its answer; the servers asked for it, in order."""
        mark = server.mark()
        r = server.dig(name, "A", "+time=15", "+tries=1")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.rtype, x.data) for x in r.answer], [(name, "A", address)],
                         self.context(server, r))
        server.wait_for_line("-> Answer: A-record for %s = %s" % (name, address), mark)
        asked = [s for s in rp.sends(server, mark) if s[4] == name]
        ips = [s[2] for s in asked]
        self.assertTrue(all(s[1] == "external" and s[3] == "A" for s in asked), asked)
        self.assertEqual(sorted(set(ips)), sorted(ips), "a server was asked twice: %s" % asked)
        self.assertEqual(ips[-1], UNBOUND, asked)
        return asked

    def test_answer_comes_through_the_working_server_each_asked_at_most_once(self):
        # Fresh, the server knows nothing of either and draws one at random;
        # once the silent one has let a question time out, the working one
        # is asked first. Started afresh until the silent one was drawn.
        first, rest = list(NAMES.items())[0], list(NAMES.items())[1:]
        orders = []
        for attempt in range(12):
            with self.subTest(attempt=attempt):
                server = self.start_server(settings=settings(DEAD, UNBOUND))
                asked = self.ask_forwarded(server, *first)
                orders.append(tuple(s[2] for s in asked))
                if asked[0][2] == DEAD:
                    # The silent one first: the answer came 2 seconds later.
                    self.assertEqual(len(asked), 2, asked)
                    self.assertGreaterEqual(rp.seconds_between(asked[0][0], asked[1][0]), 2, asked)
                    for name, address in rest:
                        with self.subTest(name=name):
                            later = self.ask_forwarded(server, name, address)
                            self.assertEqual([s[2] for s in later], [UNBOUND], "the silent server asked again")
                    break
                server.stop()
        print("forwarding orders seen:", orders)
        self.assertIn(DEAD, [o[0] for o in orders], "the silent server was never asked first")

    def test_nobody_answering_gives_one_server_failure_reply(self):
        server = self.start_server(settings=settings(DEAD, DEAD2))
        mark = server.mark()
        r = server.dig("www.fwd.test.", "A", "+time=25")
        self.assertEqual(r.status, "SERVFAIL", self.context(server, r))
        self.assertEqual([q[0] for q in r.question], ["www.fwd.test."], self.context(server, r))
        self.assertEqual(r.answer, [])
        asked = [s for s in rp.sends(server, mark) if s[4] == "www.fwd.test."]
        self.assertEqual(sorted(s[2] for s in asked), [DEAD, DEAD2], self.context(server))
        gap = rp.seconds_between(asked[0][0], asked[1][0])
        self.assertGreaterEqual(gap, 2, asked)
        print("seconds between the two servers:", gap)
        self.assertIsNone(server.find(r"^Reply from ", mark), self.context(server))
        server.wait_for_line("-> Header: Server Failure.", mark)
        replies = [l for l in server.lines()[mark:]
                   if l == "Sending reply to 127.0.0.1 about A-record for www.fwd.test.:"]
        self.assertEqual(len(replies), 1, self.context(server))
        # Given up: the server still serves others, and nothing more is asked.
        after = server.mark()
        r2 = server.dig("www.fwd.test.", "A", "+norec")
        self.assertEqual(r2.status, "NOERROR", self.context(server, r2))
        self.assertEqual(rp.sends(server, after), [])

    def test_a_refusing_server_is_passed_over_and_nothing_negative_kept(self):
        # A refusal answers quickly: the refusing server stays in the draw
        # while its round trip is near the working one's, so names are
        # asked until it was drawn first (fresh starts draw at random).
        refused_first = 0
        for attempt in range(8):
            server = self.start_server(settings=settings(REFUSER, UNBOUND))
            for name, address in names_until(lambda: refused_first > 0):
                with self.subTest(name=name, attempt=attempt):
                    mark = server.mark()
                    r = server.dig(name, "A", "+time=15", "+tries=1")
                    self.assertEqual(r.status, "NOERROR", self.context(server, r))
                    self.assertEqual([(x.name, x.data) for x in r.answer], [(name, address)], self.context(server, r))
                    ips = [s[2] for s in rp.sends(server, mark) if s[4] == name]
                    if ips[0] == REFUSER:
                        refused_first += 1
                        server.wait_for_line("Reply from %s about A-record for %s:" % (REFUSER, name), mark)
                        self.assertIsNotNone(server.find(r"^-> Header: Refused", mark), self.context(server))
                    self.assertEqual(ips[-1], UNBOUND, self.context(server))
                    self.assertLessEqual(len(ips), 2, self.context(server))
            self.assertEqual(server.stop(), 0)
            for entry in rp.cache_entries(server.read("named.cache")):
                self.assertNotIn(entry[2], ("NE", "REA"), entry)
            if refused_first:
                break
        print("names asked of the refusing server first:", refused_first)
        self.assertGreater(refused_first, 0, "the refusing server was never asked first")

    def test_forged_replies_from_another_address_are_not_taken(self):
        server = self.start_server(settings=settings(DEAD))
        mark = server.mark()
        dig = subprocess.Popen(["dig", "@127.0.0.1", "-p", str(server.port), "+tries=1", "+time=20",
                                "www.fwd.test.", "A"], stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            server.wait_for_line("Sending request to external (%s) for A-record for www.fwd.test." % DEAD, mark)
            # Every ID, as someone off the path would try them, but from the
            # wrong address: one reply each to the server's DNS port.
            question = encode_name("www.fwd.test.") + struct.pack(">HH", 1, 1)
            record = encode_name("www.fwd.test.") + struct.pack(">HHIH", 1, 1, 86400, 4) + bytes([6, 6, 6, 6])
            forged = 200
            with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                s.bind(("127.0.0.1", 0))
                for qid in range(1, forged + 1):
                    header = struct.pack(">HBBHHHH", qid, 0x85, 0x80, 1, 1, 0, 0)
                    s.sendto(header + question + record, ("127.0.0.1", server.port))
            out, _ = dig.communicate(timeout=40)
        finally:
            if dig.poll() is None:
                dig.kill()
                dig.wait(10)
        self.assertNotIn("6.6.6.6", out)
        # The one real server never answers: the request is given up.
        self.assertIn("status: SERVFAIL", out)
        lines = server.lines()[mark:]
        # Loopback may drop some of a burst; each one that arrived is refused.
        rejected = [l for l in lines if l == "Reply from 127.0.0.1 (about nothing ?):"]
        self.assertGreater(len(rejected), 0, self.context(server))
        self.assertLessEqual(len(rejected), forged)
        self.assertEqual([l for l in lines if l.startswith("Reply from 127.0.0.1 about")], [])
        self.assertEqual(server.stop(), 0)
        self.assertNotIn("6.6.6.6", server.read("named.cache"))

    def test_dnsmasq_as_the_external_server(self):
        server = self.start_server(settings=settings(DNSMASQ))
        r = server.dig("www.mask.test.", "A", "+time=10")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.data) for x in r.answer], [("www.mask.test.", "10.1.3.4")],
                         self.context(server, r))
        self.assertIn("ra", r.flags)

    def test_client_without_recursion_is_answered_at_once_and_nothing_forwarded(self):
        server = self.start_server(settings=settings(UNBOUND))
        mark = server.mark()
        r = server.dig("www.fwd.test.", "A", "+norec")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual(r.answer, [])
        self.assertEqual(rp.sends(server, mark), [])


if __name__ == "__main__":
    main(verbosity=2)
