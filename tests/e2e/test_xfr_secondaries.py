"""nsd and knot as secondaries of a zone Orvanel is primary for, each in a
network namespace of its own on one LAN with Orvanel: the zone they copy
by AXFR is compared record by record with Orvanel's own, an address that
is none of the zone's name servers is refused, and a change of named.perm
with SIGHUP reaches both by NOTIFY within 5 s."""

import signal
import struct
import time
import unittest

import netns
import recursion_peers as rp
from xfr_peers import KnotSecondary, NSDSecondary
from orvanel_harness import DigResult, crlf, main, query

PRIMARY = "10.77.0.1"
NSD_AT = "10.77.0.21"
KNOT_AT = "10.77.0.22"
STRANGER = "10.77.0.30"
WAIT = 20.0

ZONE = "xfr.test."
PERM = crlf([
    "xfr.test. 3600 SOA ns1.xfr.test. hostmaster.xfr.test. 41 3600 600 1209600 300",
    "xfr.test. 3600 NS ns1.xfr.test.",
    "xfr.test. 3600 NS ns2.xfr.test.",
    "xfr.test. 3600 NS ns3.xfr.test.",
    "ns1.xfr.test. 3600 A 10.77.0.1",
    "ns2.xfr.test. 3600 A 10.77.0.21",
    "ns3.xfr.test. 3600 A 10.77.0.22",
    "xfr.test. 3600 MX 10 mail.xfr.test.",
    "mail.xfr.test. 600 A 10.77.0.40",
    "www.xfr.test. 600 CNAME mail.xfr.test.",
    "lab.xfr.test. 3600 NS ns.lab.xfr.test.",
    "ns.lab.xfr.test. 3600 A 10.77.5.1",
    "pc.lab.xfr.test. 3600 A 10.77.5.9",
] + ["host%d.xfr.test. 60 A 10.77.%d.%d" % (i, 10 + i // 200, i % 200) for i in range(600)])


def records(dig_text):
    """The records of a dig AXFR transcript as (name, ttl, type, data), sorted."""
    out = []
    for line in dig_text.splitlines():
        if not line.strip() or line.startswith(";"):
            continue
        words = line.split(None, 4)
        if len(words) == 5 and words[2] == "IN":
            out.append((words[0].lower(), int(words[1]), words[3], " ".join(words[4].split())))
    return sorted(out)


class SecondariesTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        reason = netns.unavailable("dig", "nsd", "knotd")
        if reason:
            raise unittest.SkipTest(reason)
        cls.lab = netns.Lab()
        cls.addClassCleanup(cls.lab.close)
        lan = cls.lab.lan(PRIMARY + "/24", clients=3)
        cls.ns = {}
        for client, address in zip(lan.clients, (NSD_AT, KNOT_AT, STRANGER)):
            netns.ip("-n", client.ns, "addr", "add", address + "/24", "dev", "lan0")
            cls.ns[address] = client.ns
        cls.server = netns.NetnsServer(cls.lab.server, address=PRIMARY, files={"named.perm": PERM},
                                       settings=["NAME: ns1.xfr.test"])
        cls.addClassCleanup(cls.server.cleanup)
        cls.server.start()
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        with netns.inside(cls.ns[NSD_AT]):
            cls.peers.start(NSDSecondary(NSD_AT, ZONE, PRIMARY, cls.server.port))
        with netns.inside(cls.ns[KNOT_AT]):
            cls.peers.start(KnotSecondary(KNOT_AT, ZONE, PRIMARY, cls.server.port))

    def axfr(self, ns, at, port=53):
        code, out = self.lab.run(ns, ["dig", "@" + at, "-p", str(port), "+tries=1", "+time=5",
                                      "-t", "AXFR", "-q", ZONE], timeout=60)
        return DigResult(out or "", code)

    def soa_serial(self, ns, at):
        code, out = self.lab.run(ns, ["dig", "@" + at, "+tries=1", "+time=2", "+norec", "+short",
                                      "-t", "SOA", "-q", ZONE], timeout=30)
        words = (out or "").split()
        return int(words[2]) if code == 0 and len(words) == 7 else None

    def context(self, text=""):
        return "%s\n%s\n%s" % (text, self.server.transcript(40), self.peers.transcripts())

    def test_the_zone_arrives_whole_at_both(self):
        own = self.axfr(self.lab.server, PRIMARY, self.server.port)
        ours = records(own.text)
        # The SOA twice, the zone's records once each, the delegation's glue but not what lies below it.
        self.assertEqual(len(ours), 13 + 600, self.context(own.text))
        self.assertEqual(ours.count(("xfr.test.", 3600, "SOA",
                                     "ns1.xfr.test. hostmaster.xfr.test. 41 3600 600 1209600 300")), 2)
        self.assertNotIn("pc.lab.xfr.test.", [r[0] for r in ours])
        self.assertIn(("ns.lab.xfr.test.", 3600, "A", "10.77.5.1"), ours)
        for name, at in (("nsd", NSD_AT), ("knot", KNOT_AT)):
            with self.subTest(secondary=name):
                got = netns.wait_until(lambda: self.soa_serial(self.ns[at], at) == 41, WAIT)
                self.assertTrue(got, self.context("%s never served serial 41" % name))
                theirs = records(self.axfr(self.ns[at], at).text)
                self.assertEqual(theirs, ours, self.context(name))
                self.server.wait_for("^Zone transfer of xfr.test to %s: " % at, 0, WAIT)

    def test_an_address_of_no_name_server_is_refused(self):
        mark = self.server.mark()
        r = self.axfr(self.ns[STRANGER], PRIMARY, self.server.port)
        self.assertIn("Transfer failed", r.text, self.context(r.text))
        self.assertEqual(records(r.text), [])
        self.server.wait_for_line("Zone transfer of xfr.test refused to %s" % STRANGER, mark, WAIT)

    def test_transfers_over_udp(self):
        mark = self.server.mark()
        reply = self.server.udp(query(ZONE, 252, qid=0x5150))
        self.assertIsNotNone(reply, self.context())
        qid, flags, qd, an, ns, ar = struct.unpack(">HHHHHH", reply[:12])
        self.assertEqual((qid, flags & 0x800F, qd, an), (0x5150, 0x8001, 1, 0), self.context())  # FORMERR
        self.server.wait_for_line("-> Error 1: Zone transfers go over TCP.", mark, WAIT)
        # IXFR over UDP: the SOA alone, with authority.
        reply = self.server.udp(query(ZONE, 251, qid=0x5151))
        self.assertIsNotNone(reply, self.context())
        qid, flags, qd, an, ns, ar = struct.unpack(">HHHHHH", reply[:12])
        self.assertEqual((qid, flags & 0x840F, qd, an), (0x5151, 0x8400, 1, 1), self.context())

    def test_updates_by_sighup_reach_both_by_notify(self):
        # Runs last (by name): the zone changes. named.perm changed by hand, with its serial raised, and SIGHUP.
        changed = PERM.replace(" 41 3600 600 1209600 300", " 42 3600 600 1209600 300") + \
            "added.xfr.test. 600 A 10.77.0.41\r\n"
        self.server.write("named.perm", changed)
        mark = self.server.mark()
        self.server.send_signal(signal.SIGHUP)
        for at in (NSD_AT, KNOT_AT):
            self.server.wait_for_line("Sending NOTIFY to %s for xfr.test" % at, mark, WAIT)
        told = time.monotonic()
        for name, at in (("nsd", NSD_AT), ("knot", KNOT_AT)):
            with self.subTest(secondary=name):
                got = netns.wait_until(lambda: self.answer(self.ns[at], at, "added.xfr.test.") == ["10.77.0.41"],
                                       5.0 - (time.monotonic() - told))
                self.assertTrue(got, self.context("%s did not get the change by NOTIFY within 5 s" % name))
                self.assertEqual(self.soa_serial(self.ns[at], at), 42)

    def answer(self, ns, at, name):
        code, out = self.lab.run(ns, ["dig", "@" + at, "+tries=1", "+time=1", "+norec", "+short", "-t", "A",
                                      "-q", name], timeout=30)
        return (out or "").split() if code == 0 else None


if __name__ == "__main__":
    main()
