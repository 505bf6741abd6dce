"""Servers that do not answer: forwarding to a silent server and a live
unbound, fresh names come as fast as from an unbound forwarding to the same
two, run side by side; a machine without a network gets its server failure
at once; localhost and the private reverse names are answered without a
query to anyone."""

import socket
import threading
import time
import unittest

import netns
import recursion_peers as rp
from orvanel_harness import ServerTestCase, encode_name, main

LIVE = "127.0.53.50"
DEAD = "127.0.53.51"       # nothing listens: a query there is never answered
COMPARED = "127.0.53.52"   # unbound forwarding to DEAD and LIVE
LISTENER = "127.0.53.53"   # records every query it gets, answers none

NAMES = ["n%02d.dead.test." % i for i in range(31)]  # the first warms both up
ADDRESS = {name: "10.5.0.%d" % (i + 1) for i, name in enumerate(NAMES)}


class Listener:
    """A UDP socket on port 53 that counts the questions it gets."""

    def __init__(self, address):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, 53))
        self.sock.settimeout(0.2)
        self.questions = []
        self.running = True
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        while self.running:
            try:
                data, _ = self.sock.recvfrom(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            self.questions.append(data)

    def close(self):
        self.running = False
        self.thread.join(5)
        self.sock.close()


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class DeadForwarderTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        for address in (DEAD, COMPARED, LISTENER):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 must be free, but something listens" % address)
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Unbound(LIVE, ["dead.test."],
                                   ["%s 300 IN A %s" % (n, a) for n, a in ADDRESS.items()] +
                                   ["dead.test. 3600 IN SOA ns.dead.test. host.dead.test. 1 3600 900 86400 120"]))
        cls.peers.start(rp.ForwardingUnbound(COMPARED, {"dead.test.": [DEAD, LIVE]},
                                             extra=['local-zone: "test." nodefault']))

    def context(self, server):
        return "%s\n%s" % (server.transcript(60), self.peers.transcripts())

    def test_fresh_names_with_the_silent_server_first_come_as_fast_as_from_unbound(self):
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % DEAD, "NS: %s" % LIVE])
        # Both meet the two servers on a first name (and may wait for the
        # silent one then); the 30 names after it are measured in turns.
        warmed, asked = rp.side_by_side({"orvanel": (server.address or "127.0.0.1", server.port),
                                         "unbound": (COMPARED, 53)}, NAMES[0], NAMES[1:])
        self.assertEqual({who: rcode for who, (_, rcode) in warmed.items()}, {"orvanel": 0, "unbound": 0},
                         self.context(server))
        times = {}
        for who, replies in asked.items():
            unanswered = [n for n, (_, rcode) in zip(NAMES[1:], replies) if rcode != 0]
            self.assertEqual(unanswered, [], "%s left names unanswered\n%s" % (who, self.context(server)))
            times[who] = [seconds for seconds, _ in replies]
        total = {who: sum(t) for who, t in times.items()}
        tail = {who: rp.p95(t) for who, t in times.items()}
        print("30 fresh names, total s: orvanel %.3f unbound %.3f; p95 s: orvanel %.4f unbound %.4f"
              % (total["orvanel"], total["unbound"], tail["orvanel"], tail["unbound"]))
        # A few milliseconds of slack: on loopback both are near nothing.
        self.assertLessEqual(total["orvanel"], 1.5 * total["unbound"] + 0.05, self.context(server))
        self.assertLessEqual(tail["orvanel"], 1.5 * tail["unbound"] + 0.005, self.context(server))
        asked_dead = [s for s in rp.sends(server) if s[2] == DEAD and s[4] in NAMES[1:]]
        self.assertEqual(asked_dead, [], "the silent server was asked again")

    def test_local_names_are_answered_and_nobody_is_asked(self):
        listener = Listener(LISTENER)
        self.addCleanup(listener.close)
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % LISTENER],
                                   files={"named.perm": "5.1.168.192.in-addr.arpa. 3600 PTR printer.lan.\r\n"})
        cases = [
            (["localhost.", "A"], "NOERROR", ["127.0.0.1"]),
            (["db.localhost.", "A"], "NOERROR", ["127.0.0.1"]),
            (["-x", "127.0.0.1"], "NOERROR", ["localhost."]),
            (["-x", "192.168.1.5"], "NOERROR", ["printer.lan."]),
            (["-x", "192.168.7.7"], "NXDOMAIN", []),
            (["-x", "10.1.2.3"], "NXDOMAIN", []),
            (["-x", "172.20.0.1"], "NXDOMAIN", []),
            (["-x", "169.254.1.1"], "NXDOMAIN", []),
        ]
        for question, status, data in cases:
            with self.subTest(question=question):
                if question[0] == "-x":
                    r = server.dig_reverse(question[1])
                else:
                    r = server.dig(question[0], question[1])
                self.assertEqual(r.status, status, "%s\n%s" % (r, self.context(server)))
                self.assertEqual([x.data for x in r.answer], data, r)
                if status == "NXDOMAIN":
                    self.assertEqual([x.rtype for x in r.authority], ["SOA"], r)
        # A name elsewhere does reach the listener: it would have seen the others.
        server.dig("www.example.org.", "A", "+time=1")
        deadline = time.monotonic() + 5
        while not listener.questions and time.monotonic() < deadline:
            time.sleep(0.05)
        asked = [q for q in listener.questions if encode_name("www.example.org.") not in q]
        self.assertEqual(asked, [], "local names were sent upstream")
        self.assertEqual(len(listener.questions), 1, "the listener heard nothing at all")


@unittest.skipIf(netns.unavailable("dig"), netns.unavailable("dig") or "")
class OfflineTest(ServerTestCase):
    def test_with_no_route_a_recursive_question_fails_within_a_second(self):
        lab = netns.Lab()
        self.addCleanup(lab.close)
        # Only loopback: every upstream send fails at once, unreachable.
        server = netns.NetnsServer(lab.server, settings=["RecursionOut: YES", "NS: 192.0.2.53", "NS: 198.51.100.53"])
        self.addCleanup(server.cleanup)
        server.start()
        mark = server.mark()
        with netns.inside(lab.server):
            seconds, rcode = rp.timed_query(server.address or "127.0.0.1", server.port, "www.example.org.")
        print("offline server failure after %.3f s" % (seconds or -1))
        self.assertEqual(rcode, 2, server.transcript(30))
        self.assertLess(seconds, 1.0, server.transcript(30))
        server.wait_for_line("-> Header: Server Failure.", mark)
        errors = [l for l in server.lines()[mark:] if l.startswith("XR-WS Error")]
        self.assertEqual(len(errors), 2, server.transcript(30))


if __name__ == "__main__":
    main()
