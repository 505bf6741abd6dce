"""Iterative resolution (RecursionOut off) from a test root: knot serves the
root on one address, nsd the TLD on a second, knot the zones below it on a
third. named.root points at the test root only."""

import os
import re
import shutil
import unittest

import recursion_peers as rp
from orvanel_harness import REPO, ServerTestCase, main

ROOT = "127.0.53.40"
TLD = "127.0.53.41"
LEAF = "127.0.53.42"
SILENT = "127.0.53.49"  # nothing listens here

SETTINGS = ["CacheTTL: 60 "]


def start_authorities(cls, root=ROOT, tld=TLD, leaf=LEAF, silent=SILENT):
    """knot for the root, nsd for tld., knot for the zones below it."""
    if rp.port_in_use(silent):
        raise AssertionError("%s:53 must stay silent, but something listens" % silent)
    cls.peers = rp.Peers()
    cls.addClassCleanup(cls.peers.stop_all)
    addresses = {"ROOT": root, "TLD": tld, "LEAF": leaf, "SILENT": silent}
    cls.peers.start(rp.Knot(root, {".": rp.zone_file("root.zone", **addresses)}))
    cls.peers.start(rp.NSD(tld, {"tld.": rp.zone_file("tld.zone", **addresses)}))
    cls.peers.start(rp.Knot(leaf, {"glue.tld.": rp.zone_file("glue.tld.zone", **addresses),
                                   "outside.tld.": rp.zone_file("outside.tld.zone", **addresses),
                                   "pair.tld.": rp.zone_file("pair.tld.zone", **addresses)}))


def root_hints_for(root=ROOT):
    return rp.root_hints([("a.root.test.", root)])


@unittest.skipUnless(rp.have("knotd") and rp.have("nsd"), "knot and nsd are needed")
class IterativeTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        start_authorities(cls)

    def start(self):
        return self.start_server(settings=SETTINGS, root=root_hints_for())

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(80), self.peers.transcripts())

    def assertInOrder(self, server, lines, start=0):
        """Each line appears in the log after the one before it."""
        at = start
        for line in lines:
            at = server.wait_for_line(line, at) + 1

    def wait_for_reply(self, server, rtype, name, start):
        """The reply to dig's question is logged after it was sent: the
        lines of its batch may reach us a moment after dig has it."""
        return server.wait_for_line("Sending reply to 127.0.0.1 about %s-record for %s:" % (rtype, name), start)

    def stop_and_read_cache(self, server):
        self.assertEqual(server.stop(), 0, self.context(server))
        return rp.cache_entries(server.read("named.cache"))

    def test_delegation_with_glue(self):
        server = self.start()
        mark = server.mark()
        r = server.dig("www.glue.tld.", "A", "+time=15")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.rtype, x.data) for x in r.answer],
                         [("www.glue.tld.", "A", "10.53.0.1")], self.context(server, r))
        self.assertLessEqual(r.answer[0].ttl, 300)
        self.assertInOrder(server, [
            "Sending request to a.root.test. (%s) for A-record for www.glue.tld." % ROOT,
            "Reply from %s about A-record for www.glue.tld.:" % ROOT,
            "-> Authority: NS-record for tld. = ns.tld.",
            "-> Additional: A-record for ns.tld. = %s" % TLD,
            "Sending request to ns.tld. (%s) for A-record for www.glue.tld." % TLD,
            "Reply from %s about A-record for www.glue.tld.:" % TLD,
            "-> Authority: NS-record for glue.tld. = ns.glue.tld.",
            "-> Additional: A-record for ns.glue.tld. = %s" % LEAF,
            "Sending request to ns.glue.tld. (%s) for A-record for www.glue.tld." % LEAF,
            "Reply from %s about A-record for www.glue.tld.:" % LEAF,
            "-> Answer: A-record for www.glue.tld. = 10.53.0.1",
        ], mark)
        self.assertEqual(len(rp.sends(server, mark)), 3, self.context(server))

        # Asked again: from the cache, nobody is asked.
        mark = server.mark()
        r = server.dig("www.glue.tld.", "A")
        self.assertEqual([x.data for x in r.answer], ["10.53.0.1"], self.context(server, r))
        self.wait_for_reply(server, "A", "www.glue.tld.", mark)
        self.assertEqual(rp.sends(server, mark), [])
        # A name of the same zone goes straight to the zone's server.
        mark = server.mark()
        r = server.dig("glue.tld.", "MX", "+time=10")
        self.assertEqual([x.data for x in r.answer], ["10 mail.glue.tld."], self.context(server, r))
        self.wait_for_reply(server, "MX", "glue.tld.", mark)
        self.assertEqual([s[2] for s in rp.sends(server, mark)], [LEAF], self.context(server))

        entries = self.stop_and_read_cache(server)
        by_key = {(n, t, d): ttl for n, ttl, t, d in entries}
        for key, most in [(("www.glue.tld.", "A", "10.53.0.1"), 300),
                          (("tld.", "NS", "ns.tld."), 86400),
                          (("ns.tld.", "A", TLD), 86400),
                          (("glue.tld.", "NS", "ns.glue.tld."), 3600),
                          (("ns.glue.tld.", "A", LEAF), 3600),
                          (("glue.tld.", "MX", "10 mail.glue.tld."), 3600)]:
            with self.subTest(record=key):
                self.assertIn(key, by_key, entries)
                self.assertGreater(by_key[key], 0)
                self.assertLessEqual(by_key[key], most)

    def test_server_outside_the_zone_without_glue_is_found_by_a_sub_request(self):
        server = self.start()
        mark = server.mark()
        r = server.dig("www.outside.tld.", "A", "+time=20")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.data) for x in r.answer], [("www.outside.tld.", "10.53.0.2")],
                         self.context(server, r))
        self.assertInOrder(server, [
            "Sending request to ns.tld. (%s) for A-record for www.outside.tld." % TLD,
            "-> Authority: NS-record for outside.tld. = ns1.glue.tld.",
            # The sub-request for the server's address.
            "Sending request to ns.tld. (%s) for A-record for ns1.glue.tld." % TLD,
            "Sending request to ns.glue.tld. (%s) for A-record for ns1.glue.tld." % LEAF,
            "-> Answer: A-record for ns1.glue.tld. = %s" % LEAF,
            "Sending request to ns1.glue.tld. (%s) for A-record for www.outside.tld." % LEAF,
            "-> Answer: A-record for www.outside.tld. = 10.53.0.2",
        ], mark)
        # The sub-request's own answer goes to nobody: one reply, to dig.
        self.wait_for_reply(server, "A", "www.outside.tld.", mark)
        self.assertEqual(len([l for l in server.lines()[mark:] if l.startswith("Sending reply to ")]), 1,
                         self.context(server))

    def test_unreachable_server_does_not_keep_the_zone_from_its_other_server(self):
        server = self.start()
        mark = server.mark()
        # Generous: when host.silent.tld. is picked first, its sub-request
        # waits 2 seconds for the silent server and 10 more before giving up.
        r = server.dig("www.pair.tld.", "A", "+time=40")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.data) for x in r.answer], [("www.pair.tld.", "10.53.0.3")],
                         self.context(server, r))
        self.wait_for_reply(server, "A", "www.pair.tld.", mark)
        asked = rp.sends(server, mark)
        silent_first = any(s[2] == SILENT for s in asked)
        self.assertLessEqual(len([s for s in asked if s[2] == SILENT]), 1, self.context(server))
        print("silent server asked first:", silent_first)

    def test_alias_into_another_zone_is_followed(self):
        server = self.start()
        r = server.dig("alias.glue.tld.", "A", "+time=20")
        self.assertEqual(r.status, "NOERROR", self.context(server, r))
        self.assertEqual([(x.name, x.rtype, x.data) for x in r.answer],
                         [("alias.glue.tld.", "CNAME", "www.outside.tld."),
                          ("www.outside.tld.", "A", "10.53.0.2")], self.context(server, r))

    def test_only_server_inside_the_zone_without_glue(self):
        server = self.start()
        mark = server.mark()
        # The delegation can never be followed: it is dropped and the TLD's
        # servers have nothing more to say, so the request is given up with
        # one server-failure reply.
        r = server.dig("www.inzone.tld.", "A", "+time=25")
        self.assertEqual(r.status, "SERVFAIL", self.context(server, r))
        self.assertEqual(r.answer, [], self.context(server, r))
        server.wait_for_line("-> Header: Server Failure.", mark)
        replies = [l for l in server.lines()[mark:] if l.startswith("Sending reply to ")]
        self.assertEqual(replies, ["Sending reply to 127.0.0.1 about A-record for www.inzone.tld.:"],
                         self.context(server))
        server.wait_for_line("-> Authority: NS-record for inzone.tld. = ns.inzone.tld.", mark)
        asked = rp.sends(server, mark)
        self.assertEqual([(s[2], s[4]) for s in asked],
                         [(ROOT, "www.inzone.tld."), (TLD, "www.inzone.tld.")], self.context(server))
        self.assertLess(len(server.lines()) - mark, 40, "the log keeps growing\n" + self.context(server))

        # Resolution above it still works.
        mark = server.mark()
        r = server.dig("www.glue.tld.", "A", "+time=15")
        self.assertEqual([x.data for x in r.answer], ["10.53.0.1"], self.context(server, r))
        self.wait_for_reply(server, "A", "www.glue.tld.", mark)
        self.assertEqual(rp.sends(server, mark)[0][2], TLD, "the TLD referral was not kept")

        entries = self.stop_and_read_cache(server)
        self.assertEqual([e for e in entries if e[0] == "inzone.tld."], [], entries)
        self.assertIn(("tld.", "NS", "ns.tld."), [(n, t, d) for n, _, t, d in entries])


class ShippedRootTest(ServerTestCase):
    def test_data_folder_root_servers_load(self):
        with open(os.path.join(REPO, "data", "named.root"), newline="") as f:
            shipped = f.read()
        expected = re.findall(r"^\. \d+ NS (\S+)", shipped, re.M)
        self.assertEqual(len(expected), 13)
        server = self.start_server(settings=[], root=shipped)
        # Asked without recursion, so nothing leaves the machine.
        r = server.dig(".", "NS", "+norec")
        self.assertEqual(r.status, "NOERROR", server.transcript())
        self.assertEqual(sorted(x.data for x in r.answer), sorted(expected), server.transcript())
        self.assertEqual(rp.sends(server), [])


if __name__ == "__main__":
    main(verbosity=2)
