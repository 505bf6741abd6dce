"""Answers from expired records: names cached from a real unbound with a
short TTL, then unbound stopped and the TTL run out. A client with dig's
own 2-second time-out gets the expired records with TTL 30, each at once
rather than never; with "ServeStale: NO" it gets the server failure of
old. Once unbound is back, names are answered fresh from it again, and the
expired records never reach the cache file. A second server where nothing
listens keeps the question open past the client's time-out: the expired
records answer before it."""

import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, main

UNBOUND = "127.0.57.1"
SILENT = "127.0.57.2"  # nothing listens: a query there is never answered

TTL = 2  # seconds unbound gives its records
NAMES = {"n%d.stale.test." % i: "10.57.0.%d" % i for i in range(1, 6)}


def settings(*extra, servers=(UNBOUND,)):
    return ["RecursionOut: YES"] + ["NS: %s" % s for s in servers] + list(extra)


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class StaleAnswersTest(ServerTestCase):
    def setUp(self):
        self.peers = rp.Peers()
        self.addCleanup(self.peers.stop_all)
        self.unbound = self.start_unbound()

    def start_unbound(self):
        return self.peers.start(rp.Unbound(
            UNBOUND, ["stale.test."],
            ["%s %d IN A %s" % (n, TTL, a) for n, a in NAMES.items()] +
            ["stale.test. 3600 IN SOA ns.stale.test. host.stale.test. 1 3600 900 86400 120"]))

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(60), self.peers.transcripts())

    def learn_then_lose_the_server(self, server):
        """Every name cached from unbound; then unbound stopped and the
        cached records left to expire."""
        for name, address in NAMES.items():
            r = server.dig(name, "A", "+time=10")
            self.assertEqual(r.status, "NOERROR", self.context(server, r))
            self.assertEqual([(x.name, x.data) for x in r.answer], [(name, address)], self.context(server, r))
            self.assertLessEqual(r.answer[0].ttl, TTL)
        self.unbound.stop()
        time.sleep(TTL + 2)

    def assert_stale_answers(self, server):
        """Each name answered from its expired records within dig's own
        2-second limit, with TTL 30, once."""
        for name, address in NAMES.items():
            with self.subTest(name=name):
                mark = server.mark()
                start = time.monotonic()
                r = server.dig(name, "A", "+time=2", "+tries=1")  # a reply after 2 s is no reply
                seconds = time.monotonic() - start
                self.assertEqual(r.status, "NOERROR", self.context(server, r))
                self.assertEqual([x.full() for x in r.answer], [(name, 30, "A", address)], self.context(server, r))
                print("%s answered from expired records after %.2f s" % (name, seconds))
                server.wait_for_line("-> Answer from expired cache (stale): A-record for %s = %s" % (name, address),
                                     mark)
                # A server was asked all the same (one that timed out twice in a row is left alone a while).
                self.assertTrue([s for s in rp.sends(server, mark) if s[4] == name], self.context(server))
                replies = [l for l in server.lines()[mark:] if l.startswith("Sending reply to ")]
                self.assertEqual(len(replies), 1, self.context(server))

    def test_expired_records_answer_within_the_clients_time_out(self):
        server = self.start_server(settings=settings())
        self.learn_then_lose_the_server(server)
        self.assert_stale_answers(server)

        # Back again, unbound answers the names afresh.
        self.unbound = self.start_unbound()
        first = next(iter(NAMES))
        mark = server.mark()
        r = server.dig(first, "A", "+time=10")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.data) for x in r.answer], [(first, NAMES[first])], self.context(server, r))
        self.assertLessEqual(r.answer[0].ttl, TTL, self.context(server, r))
        server.wait_for_line("-> Answer: A-record for %s = %s" % (first, NAMES[first]), mark)

        # The expired records are for answering only: the cache file holds none.
        self.assertEqual(server.stop(), 0)
        cached = [e[0] for e in rp.cache_entries(server.read("named.cache"))]
        for name in list(NAMES)[1:]:
            self.assertNotIn(name, cached)

    def test_a_silent_second_server_does_not_hold_the_answer_up(self):
        if rp.port_in_use(SILENT):
            raise AssertionError("%s:53 must stay silent, but something listens" % SILENT)
        server = self.start_server(settings=settings(servers=(UNBOUND, SILENT)))
        self.learn_then_lose_the_server(server)
        self.assert_stale_answers(server)
        # The servers are still being asked when the answer has gone.
        self.assertIsNotNone(server.find(r"^Sending request to external \(%s\)" % SILENT.replace(".", r"\.")),
                             self.context(server))

    def test_turned_off_a_server_failure_as_before(self):
        server = self.start_server(settings=settings("ServeStale: NO"))
        self.learn_then_lose_the_server(server)
        name = next(iter(NAMES))
        mark = server.mark()
        r = server.dig(name, "A", "+time=25", "+tries=1")
        self.assertEqual(r.status, "SERVFAIL", self.context(server, r))
        self.assertEqual(r.answer, [], self.context(server, r))
        self.assertIn(UNBOUND, [s[2] for s in rp.sends(server, mark) if s[4] == name], self.context(server))
        server.wait_for_line("-> Header: Server Failure.", mark)
        self.assertIsNone(server.find(r"expired cache", mark), self.context(server))


if __name__ == "__main__":
    main(verbosity=2)
