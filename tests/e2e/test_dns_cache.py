"""The cache file: read at start-up with its TTLs aged by the file's age,
answered from, and written back at shutdown."""

import os
import re
import time

from orvanel_harness import ServerTestCase, crlf, main

CACHE = crlf([
    "; Orvanel - Cache",
    "; CACHE-TIME 2000-01-01 00:00:00",
    ";",
    "cached.example. 3600 A 10.9.8.7",
    "old.cached.example. 60 A 10.9.8.6",
    "cached.example. 3600 SOA ns.cached.example. host.cached.example. 1 2 3 4 5",
    "gone.cached.example. 3600 NE cached.example.",
    "dataless.cached.example. 3600 REMX cached.example.",
    "cached.example. 7200 MX 5 mx.cached.example.",
])

# The lines expected back in the rewritten file, in store order; the TTL is
# matched separately.
WRITTEN = [
    (r"cached\.example\.", r"A 10\.9\.8\.7", 3600),
    (r"cached\.example\.", r"SOA ns\.cached\.example\. host\.cached\.example\. 1 2 3 4 5", 3600),
    (r"gone\.cached\.example\.", r"NE cached\.example\.", 3600),
    (r"dataless\.cached\.example\.", r"REMX cached\.example\.", 3600),
    (r"cached\.example\.", r"MX 5 mx\.cached\.example\.", 7200),
]


def age(path, seconds):
    """Makes the file `seconds` old; returns the time it was done, from
    which the server's clock ages the entries further."""
    now = time.time()
    os.utime(path, (now - seconds, now - seconds))
    return now


def window(test, ttl, expected, since, context=""):
    """ttl is expected, less the seconds gone since `since` (and one for
    the rounding of each of the two ends)."""
    test.assertLessEqual(ttl, expected, context)
    test.assertGreaterEqual(ttl, expected - (time.time() - since) - 2, context)


class CacheFileTest(ServerTestCase):
    def query_cases(self, server, aged, since):
        """Asks for every kind of cached entry; aged is how many seconds the
        entries had lost at `since`."""
        soa_data = "ns.cached.example. host.cached.example. 1 2 3 4 5"
        # (name, type, status, answer (name, type, data, ttl written), authority);
        # a negative answer's SOA goes with its MINIMUM (None), 5 s, below what is left of its TTL.
        cases = [
            ("cached.example.", "A", "NOERROR",
             [("cached.example.", "A", "10.9.8.7", 3600)], None),
            ("cached.example.", "MX", "NOERROR",
             [("cached.example.", "MX", "5 mx.cached.example.", 7200)], None),
            ("old.cached.example.", "A", "NOERROR", [], None),
            ("gone.cached.example.", "A", "NXDOMAIN", [],
             [("cached.example.", "SOA", soa_data, None)]),
            ("dataless.cached.example.", "MX", "NOERROR", [],
             [("cached.example.", "SOA", soa_data, None)]),
        ]
        for name, rtype, status, answer, authority in cases:
            with self.subTest(name=name, type=rtype, aged=aged):
                r = server.dig(name, rtype, "+norec")
                context = "%s\n%s" % (r, server.transcript(30))
                self.assertEqual(r.status, status, context)
                self.assertNotIn("aa", r.flags, context)
                sections = [("ANSWER", answer)]
                if authority is not None:
                    sections.append(("AUTHORITY", authority))
                for section, expected in sections:
                    got = r.sections[section]
                    self.assertEqual([x.key() for x in got],
                                     [(n, t, d) for n, t, d, _ in expected], context)
                    for record, (_, _, _, ttl) in zip(got, expected):
                        if ttl is None:
                            self.assertEqual(record.ttl, 5, context)
                        else:
                            window(self, record.ttl, ttl - aged, since, context)

    def written_ttls(self, server, expected, since):
        """The TTLs of the rewritten file, each checked against expected."""
        text = server.read("named.cache")
        self.assertTrue(text.endswith("\r\n"), repr(text[-40:]))
        lines = text.split("\r\n")[:-1]
        self.assertEqual(lines[0], "; Orvanel - Cache", text)
        self.assertRegex(lines[1], r"^; CACHE-TIME \d{4}-\d\d-\d\d \d\d:\d\d:\d\d$")
        self.assertEqual(lines[2], ";", text)
        records = lines[3:]
        self.assertEqual(len(records), len(WRITTEN), text)
        ttls = []
        for line, (name, rest, _), ttl in zip(records, WRITTEN, expected):
            m = re.fullmatch(r"%s (\d+) %s" % (name, rest), line)
            self.assertIsNotNone(m, "line %r\n%s" % (line, text))
            ttls.append(int(m.group(1)))
            window(self, ttls[-1], ttl, since, line)
        return ttls

    def test_cache_survives_restarts_with_aged_ttls(self):
        server = self.make_server(files={"named.cache": CACHE}, settings=[])
        since = age(server.path("named.cache"), 100)
        server.start()
        self.query_cases(server, 100, since)

        self.assertEqual(server.stop(), 0, server.transcript())
        first = self.written_ttls(server, [ttl - 100 for _, _, ttl in WRITTEN], since)

        since = age(server.path("named.cache"), 200)
        server.start()
        ttls = [t - 200 for t in first]
        r = server.dig("cached.example.", "A", "+norec")
        self.assertEqual([x.key() for x in r.answer],
                         [("cached.example.", "A", "10.9.8.7")], r)
        window(self, r.answer[0].ttl, ttls[0], since, r)
        self.assertEqual(server.stop(), 0, server.transcript())
        self.written_ttls(server, ttls, since)


if __name__ == "__main__":
    main()
