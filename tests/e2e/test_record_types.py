"""Record types beyond the six of old, through forwarding (a real unbound)
and iteration (knot for a test root, nsd for the zone): Orvanel's answer
equals the upstream's own, comes again from the cache, and after a restart
from named.cache with the upstream stopped. Own data: AAAA, TXT and SRV from
named.perm."""

import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, main

UNBOUND = "127.0.53.90"
ROOT = "127.0.53.91"
ZONE = "127.0.53.92"

# One zone's records of every kind, in master-file text both servers read.
# HTTPS in the generic form: priority 1, the root as target, alpn "h2".
RECORDS = [
    ("www.rt.", "AAAA", "2001:db8::80"),
    ("v6only.rt.", "AAAA", "2001:db8::6"),
    ("txt.rt.", "TXT", '"v=spf1 -all" "second string" "quote \\" and ; semicolon"'),
    ("_sip._tcp.rt.", "SRV", "0 5 5060 sip.rt."),
    ("rt.", "CAA", '0 issue "ca.example.net"'),
    ("ssh.rt.", "SSHFP", "1 1 123456789ABCDEF67890123456789ABCDEF67890"),
    ("https.rt.", "HTTPS", "\\# 10 0001 00 0001 0003 026832"),
    ("priv.rt.", "TYPE65280", "\\# 4 deadbeef"),
]
SOA = "rt. 3600 IN SOA ns.rt. host.rt. 1 3600 900 86400 120"


def zone_text():
    lines = ["$ORIGIN rt.", "$TTL 300", SOA, "rt. 3600 IN NS ns.rt.", "ns.rt. 3600 IN A %s" % ZONE]
    lines += ["%s 300 IN %s %s" % r for r in RECORDS]
    return "\n".join(lines) + "\n"


def root_text():
    return "\n".join([
        "$ORIGIN .", "$TTL 3600",
        ". SOA a.root.test. host.root.test. 1 1800 900 604800 300",
        ". NS a.root.test.",
        "a.root.test. A %s" % ROOT,
        "rt. NS ns.rt.",
        "ns.rt. A %s" % ZONE,
    ]) + "\n"


def keys(result):
    return [(x.name, x.rtype, x.data) for x in result.answer]


class TypesCase(ServerTestCase):
    upstream = None  # the address whose own answers are the reference

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(60), self.peers.transcripts())

    def reference(self, name, rtype):
        import subprocess
        from orvanel_harness import DigResult
        p = subprocess.run(["dig", "@" + self.upstream, "+tries=1", "+time=3", "+norec" if self.iterative else "+rec",
                            "-t", rtype, "-q", name], capture_output=True, text=True, timeout=30)
        return DigResult(p.stdout + p.stderr, p.returncode)

    def check_types(self, server):
        """Each type: the upstream's answer, then the same from the cache."""
        wanted = {}
        for name, rtype, _ in RECORDS:
            with self.subTest(name=name, type=rtype, asked="first"):
                ref = self.reference(name, rtype)
                self.assertEqual(ref.status, "NOERROR", ref)
                r = server.dig(name, rtype, "+time=10")
                self.assertEqual(r.status, "NOERROR", self.context(server, r))
                self.assertEqual(keys(r), keys(ref), self.context(server, r))
                wanted[(name, rtype)] = keys(ref)
            with self.subTest(name=name, type=rtype, asked="again"):
                mark = server.mark()
                r = server.dig(name, rtype)
                self.assertEqual(keys(r), wanted[(name, rtype)], self.context(server, r))
                self.assertEqual([s for s in rp.sends(server, mark) if s[4] == name], [],
                                 "asked upstream again\n" + self.context(server, r))
        # A name with IPv6 only: no A records, and the no-data answer is no error.
        r = server.dig("v6only.rt.", "A", "+time=10")
        self.assertEqual((r.status, r.answer), ("NOERROR", []), self.context(server, r))
        return wanted

    def check_restart(self, server, wanted, upstream):
        self.assertEqual(server.stop(), 0, self.context(server))
        cache = server.read("named.cache")
        upstream.stop()
        server.start()
        for (name, rtype), answer in wanted.items():
            with self.subTest(name=name, type=rtype, asked="after the restart"):
                r = server.dig(name, rtype)
                self.assertEqual(keys(r), answer, "%s\n%s" % (cache, self.context(server, r)))
        lines = [l for l in cache.splitlines() if l.startswith("priv.rt. ")]
        self.assertEqual(len(lines), 1, cache)
        self.assertRegex(lines[0], r"^priv\.rt\. \d+ TYPE65280 \\# 4 deadbeef$")


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class ForwardedTypesTest(TypesCase):
    upstream = UNBOUND
    iterative = False

    def test_every_type_through_forwarding_cache_and_cache_file(self):
        self.peers = rp.Peers()
        self.addCleanup(self.peers.stop_all)
        # In single quotes: the TXT data holds double quotes of its own.
        data = [SOA.replace(" IN ", " ")] + ["%s 300 %s %s" % r for r in RECORDS]
        unbound = rp.Unbound(UNBOUND, ["rt."], [], extra=["local-data: '%s'" % d for d in data])
        self.peers.start(unbound)
        server = self.start_server(settings=["RecursionOut: YES", "CacheTTL: 60 ", "NS: %s" % UNBOUND])
        wanted = self.check_types(server)
        self.check_restart(server, wanted, unbound)


@unittest.skipUnless(rp.have("knotd") and rp.have("nsd"), "knot and nsd are needed")
class IteratedTypesTest(TypesCase):
    upstream = ZONE
    iterative = True

    def test_every_type_through_iteration_cache_and_cache_file(self):
        self.peers = rp.Peers()
        self.addCleanup(self.peers.stop_all)
        self.peers.start(rp.Knot(ROOT, {".": root_text()}))
        nsd = rp.NSD(ZONE, {"rt.": zone_text()})
        self.peers.start(nsd)
        server = self.start_server(settings=["CacheTTL: 60 "], root=rp.root_hints([("a.root.test.", ROOT)]))
        wanted = self.check_types(server)
        self.check_restart(server, wanted, nsd)


class OwnDataTypesTest(ServerTestCase):
    PERM = "\r\n".join([
        "; Orvanel Permanent Records",
        "own.test. 3600 SOA ns.own.test. host.own.test. 1 3600 900 86400 300",
        "own.test. 3600 NS ns.own.test.",
        "ns.own.test. 3600 A 127.0.0.1",
        "www.own.test. 3600 A 10.7.0.1",
        "www.own.test. 3600 AAAA 2001:db8::7",
        'own.test. 3600 TXT "v=spf1 -all" "a;b"',
        "_ldap._tcp.own.test. 3600 SRV 0 10 389 ns.own.test.",
        "bad.own.test. 3600 AAAA 10.0.0.1",
    ]) + "\r\n"

    def test_named_perm_types_answered_with_authority(self):
        server = self.start_server(files={"named.perm": self.PERM}, settings=[])
        server.wait_for_line("-> Line 9 of '%s' skipped: no AAAA data" % server.path("named.perm"))
        cases = [
            ("www.own.test.", "AAAA", [("www.own.test.", "AAAA", "2001:db8::7")]),
            ("own.test.", "TXT", [("own.test.", "TXT", '"v=spf1 -all" "a;b"')]),
            ("_ldap._tcp.own.test.", "SRV", [("_ldap._tcp.own.test.", "SRV", "0 10 389 ns.own.test.")]),
            ("bad.own.test.", "AAAA", []),
        ]
        for name, rtype, answer in cases:
            with self.subTest(name=name, type=rtype):
                r = server.dig(name, rtype)
                self.assertIn("aa", r.flags, r)
                self.assertEqual(keys(r), answer, "%s\n%s" % (r, server.transcript(30)))
        mark = server.mark()
        server.dig("www.own.test.", "AAAA")
        server.wait_for_line("-> Answer: AAAA-record for www.own.test. = 2001:db8::7", mark)
        # ANY lists the new types beside the old.
        r = server.dig("own.test.", "ANY")
        self.assertIn(("own.test.", "TXT", '"v=spf1 -all" "a;b"'), keys(r), r)
        # No such name carries the zone's SOA.
        r = server.dig("nothere.own.test.", "AAAA")
        self.assertEqual(r.status, "NXDOMAIN", r)
        self.assertEqual([(x.name, x.rtype) for x in r.authority], [("own.test.", "SOA")], r)


if __name__ == "__main__":
    main()
