"""Iterating from a test root whose zone has a dead name server: fresh names
come as fast as from an unbound iterating from the same root, run side by
side; and a name server that comes back is asked again once its back-off
has passed, with one real question."""

import re
import socket
import time
import unittest
import urllib.request

import dead_servers_lab as lab
import recursion_peers as rp
from orvanel_harness import ServerTestCase, main

# The first back-off of a server that left two questions in a row
# unanswered, and the bound of each wait here.
FIRST_BACK_OFF = 5
WAIT_BOUND = 30.0


def free_tcp_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@unittest.skipUnless(rp.have("nsd") and rp.have("unbound"), "nsd and unbound are needed")
class DeadNameServerTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        lab.start_authorities(cls.peers)
        cls.peers.start(lab.iterating_unbound())

    def context(self, server):
        return "%s\n%s" % (server.transcript(60), self.peers.transcripts())

    def test_fresh_names_with_a_dead_name_server_come_as_fast_as_from_unbound(self):
        server = self.start_server(settings=[], root=lab.root_hints())
        warmed, asked = rp.side_by_side({"orvanel": (server.address or "127.0.0.1", server.port),
                                         "unbound": (lab.ITERATING, 53)}, lab.NAMES[0], lab.NAMES[1:])
        self.assertEqual({who: rcode for who, (_, rcode) in warmed.items()}, {"orvanel": 0, "unbound": 0},
                         self.context(server))
        figures = {who: lab.summary(replies) for who, replies in asked.items()}
        print("30 fresh names iterating, total s: orvanel %.3f unbound %.3f; p95 s: orvanel %.4f unbound %.4f"
              % (figures["orvanel"][0], figures["unbound"][0], figures["orvanel"][1], figures["unbound"][1]))
        for who, (_, _, unanswered) in figures.items():
            self.assertEqual(unanswered, 0, "%s left names unanswered\n%s" % (who, self.context(server)))
        (total, tail, _), (their_total, their_tail, _) = figures["orvanel"], figures["unbound"]
        # A few milliseconds of slack: on loopback both are near nothing.
        self.assertLessEqual(total, 1.5 * their_total + 0.05, self.context(server))
        self.assertLessEqual(tail, 1.5 * their_tail + 0.005, self.context(server))
        asked_dead = [s for s in rp.sends(server) if s[2] == lab.DEAD and s[4] in lab.NAMES[1:]]
        self.assertEqual(asked_dead, [], "the dead name server was asked again\n" + self.context(server))

    def test_a_name_server_that_comes_back_is_asked_again_after_its_back_off(self):
        metrics = free_tcp_port()
        server = self.start_server(settings=[], root=lab.root_hints(),
                                   args=("--headless", "--metrics", "127.0.0.1:%d" % metrics))
        server.wait_for_line("Metrics page at http://127.0.0.1:%d/metrics" % metrics)

        def sample(name):
            """The metrics page's figure `name` for the server that comes back."""
            page = urllib.request.urlopen("http://127.0.0.1:%d/metrics" % metrics, timeout=5).read().decode()
            m = re.search(r'^%s\{server="%s"\} (\S+)$' % (name, re.escape(lab.BACK)), page, re.M)
            return float(m.group(1)) if m else None

        def wait_for_sample(name, wanted):
            deadline = time.monotonic() + WAIT_BOUND
            while sample(name) != wanted and time.monotonic() < deadline:
                time.sleep(0.1)
            self.assertEqual(sample(name), wanted, "%s\n%s" % (name, self.context(server)))

        # Two questions of the zone whose only server is silent: it times
        # out twice in a row and is left alone for the first back-off.
        for count, name in enumerate(["x1.solo.", "x2.solo."], 1):
            mark = server.mark()
            server.dig(name, "A", "+time=1")  # not waiting for its answer
            server.wait_for_line("Sending request to ns.solo. (%s) for A-record for %s" % (lab.BACK, name), mark)
            wait_for_sample("orvanel_upstream_recent_timeouts", count)
        left = sample("orvanel_upstream_backoff_seconds")
        self.assertTrue(left is not None and 0 < left <= FIRST_BACK_OFF, "back-off %s s\n%s" % (left, self.context(server)))
        peers = rp.Peers()
        self.addCleanup(peers.stop_all)
        back = peers.start(lab.back_server())

        # During the back-off a zone's other server is asked.
        mark = server.mark()
        r = server.dig("y1.back.", "A", "+time=5")
        self.assertEqual([x.data for x in r.answer], ["10.58.1.1"], "%s\n%s" % (r, self.context(server)))
        server.wait_for_line("Sending reply to 127.0.0.1 about A-record for y1.back.:", mark)
        self.assertEqual([s[2] for s in rp.sends(server, mark) if s[2] != lab.ROOT], [lab.LIVE],
                         self.context(server))

        # Once it has passed, the next question goes to the server that came
        # back, and its answer is the reply.
        wait_for_sample("orvanel_upstream_backoff_seconds", 0)
        mark = server.mark()
        r = server.dig("y2.back.", "A", "+time=5")
        self.assertEqual([x.data for x in r.answer], ["10.58.1.1"], "%s\n%s" % (r, self.context(server)))
        server.wait_for_line("Sending reply to 127.0.0.1 about A-record for y2.back.:", mark)
        self.assertEqual([s[2] for s in rp.sends(server, mark)], [lab.BACK], self.context(server))
        server.wait_for_line("Reply from %s about A-record for y2.back.:" % lab.BACK, mark)
        self.assertEqual(sample("orvanel_upstream_recent_timeouts"), 0, self.context(server))
        # The zone that has no other server is answered again too.
        r = server.dig("x3.solo.", "A", "+time=5")
        self.assertEqual([x.data for x in r.answer], ["10.58.2.1"], "%s\n%s" % (r, self.context(server)))
        self.assertTrue(back.proc and back.proc.poll() is None, back.transcript())


if __name__ == "__main__":
    main(verbosity=2)
