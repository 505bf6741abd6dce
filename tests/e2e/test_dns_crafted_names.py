"""A question name made of log and cache-file lines (CR LF, blanks, ";"),
asked through the real server and forwarded to a real unbound: the name is
logged escaped on one line (standard output and the daily file), the
cache file written at shutdown holds no line made of it, and after a
restart no forged record is served."""

import datetime
import os
import re
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, main

UNBOUND = "127.0.53.36"

# As dig reads it: \013 CR, \010 LF, \032 a blank.
CRAFTED = r"x\013\010victim.test\03286400\032A\0326.6.6.6\032;.test"
# As the log shows it (the server writes names in lower case).
SHOWN = r"x\013\010victim.test\03286400\032a\0326.6.6.6\032\059.test."
PLAIN = "www.crafted.test."
PLAIN_ADDRESS = "10.1.9.9"

# What the cache reader takes for a name: nothing but these.
OWNER = re.compile(r"^(\.|([a-z0-9-]+\.)+)$")


@unittest.skipUnless(rp.have("unbound") and rp.have("dig"), "unbound and dig are needed")
class CraftedNameTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.Unbound(UNBOUND, ["crafted.test."],
                                   ["%s 300 IN A %s" % (PLAIN, PLAIN_ADDRESS)]))

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(40), self.peers.transcripts())

    def test_crafted_question_neither_forges_log_lines_nor_poisons_the_cache_file(self):
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % UNBOUND, "WriteLog: YES"])
        mark = server.mark()
        r = server.dig(CRAFTED, "A", "+rec", "+time=10")
        self.assertEqual(r.status, "NXDOMAIN", self.context(server, r))
        server.wait_for_line("Sending reply to 127.0.0.1 about A-record for %s:" % SHOWN, mark)
        r = server.dig(PLAIN, "A", "+rec", "+time=10")
        self.assertEqual([(x.name, x.data) for x in r.answer], [(PLAIN, PLAIN_ADDRESS)], self.context(server, r))

        # Standard output: the name on one line each time, escaped.
        lines = server.lines()[mark:]
        self.assertIn("Request from 127.0.0.1 for A-record for %s" % SHOWN, lines, self.context(server))
        self.assertIn("Reply from %s about A-record for %s:" % (UNBOUND, SHOWN), lines, self.context(server))
        for stamp, text in server.raw_lines():
            self.assertIsNotNone(stamp, "a line without its date and time: %r" % text)
            self.assertFalse(text.startswith("victim"), text)

        # The daily file: the same lines, nothing starts with the forged text.
        day = datetime.datetime.now().strftime("%Y%m%d")
        with open(server.path("logs", day + ".log"), "rb") as f:
            daily = f.read().decode("latin-1")
        self.assertTrue(daily.endswith("\r\n"))
        daily_lines = daily[:-2].split("\r\n")
        for line in daily_lines:
            self.assertRegex(line, r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  ", repr(line))
            self.assertNotIn("\r", line)
            self.assertNotIn("\n", line)
        self.assertTrue(any(line.endswith("Request from 127.0.0.1 for A-record for " + SHOWN)
                            for line in daily_lines), daily)

        # named.cache at shutdown: only names the reader takes as they are.
        self.assertEqual(server.stop(), 0, self.context(server))
        cache = server.read("named.cache")
        self.assertNotIn("victim", cache)
        entries = rp.cache_entries(cache)
        for name, _, rtype, data in entries:
            self.assertRegex(name, OWNER, cache)
        self.assertIn((PLAIN, "A", PLAIN_ADDRESS), [(n, t, d) for n, _, t, d in entries], cache)
        for line in cache.split("\r\n")[:-1]:
            self.assertRegex(line, r"^(;.*|\S+ \d+ [A-Z]+( \S+)*)$", repr(line))

        # Restarted on that file: the learned record is back, no forged one.
        mark = server.mark()
        server.start()
        r = server.dig("victim.test.", "A", "+norec")
        self.assertEqual(r.answer, [], self.context(server, r))
        self.assertNotIn("6.6.6.6", r.text)
        r = server.dig(PLAIN, "A", "+norec")
        self.assertEqual([(x.name, x.data) for x in r.answer], [(PLAIN, PLAIN_ADDRESS)], self.context(server, r))


if __name__ == "__main__":
    main(verbosity=2)
