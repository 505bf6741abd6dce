"""Orvanel as a secondary of nsd, each in a network namespace of its own on
one LAN: the zone nsd serves is copied and served with authority, a change
on nsd reaches Orvanel by NOTIFY within 5 s, a restart with nsd stopped
still serves the copy, and once EXPIRE has passed without nsd the zone
answers SERVFAIL. A primary whose address Orvanel's records lack is
looked up through the forwarder (nsd itself, which holds its name)."""

import os
import signal
import time
import unittest

import netns
import recursion_peers as rp
from orvanel_harness import crlf, main

ORVANEL = "10.77.0.1"
NSD_AT = "10.77.0.21"
ZONE = "sec.test."
WAIT = 20.0
EXPIRE = 30

PERM = crlf([
    "sec.test. 3600 SOA ns.nsd.test. admin.sec.test. 1 3600 600 1209600 60",
    "ns.nsd.test. 3600 A %s" % NSD_AT,
])


OWN_ZONE = "\n".join(["$ORIGIN nsd.test.", "$TTL 60", "@ IN SOA ns.nsd.test. admin.nsd.test. 1 3600 600 86400 60",
                      "@ IN NS ns.nsd.test.", "ns IN A %s" % NSD_AT]) + "\n"


def zone_text(serial, hosts):
    lines = ["$ORIGIN sec.test.", "$TTL 60",
             "@ IN SOA ns.nsd.test. admin.sec.test. %d 3600 5 %d 60" % (serial, EXPIRE),
             "@ IN NS ns.nsd.test."]
    lines += ["%s IN A %s" % (name, address) for name, address in hosts]
    return "\n".join(lines) + "\n"


class NSDPrimary(rp.NSD):
    """nsd serving the zone, giving it to Orvanel and telling it of changes."""

    def __init__(self, address, orvanel_port, text):
        # Its own name too, for an Orvanel that has to look it up; the zone
        # last, as the lines added below belong to the last zone (zone1.db).
        super().__init__(address, zones={"nsd.test.": OWN_ZONE, ZONE: text})
        self.orvanel_port = orvanel_port

    def command(self):
        cmd = super().command()
        with open(cmd[-1]) as f:
            conf = f.read().rstrip("\n").splitlines()
        conf += ["    provide-xfr: %s NOKEY" % ORVANEL]
        if self.orvanel_port is not None:
            conf += ["    notify: %s@%d NOKEY" % (ORVANEL, self.orvanel_port)]
        self.write("nsd.conf", "\n".join(conf) + "\n")
        return cmd


class NSDLab(unittest.TestCase):
    """Orvanel and nsd on one LAN; the tests are the subclasses'."""
    perm = PERM
    settings = ("NAME: ns1.orv.test",)
    nsd_first = False

    def setUp(self):
        reason = netns.unavailable("dig", "nsd")
        if reason:
            self.skipTest(reason)
        self.lab = netns.Lab()
        self.addCleanup(self.lab.close)
        lan = self.lab.lan(ORVANEL + "/24", clients=1)
        self.nsd_ns = lan.clients[0].ns
        netns.ip("-n", self.nsd_ns, "addr", "add", NSD_AT + "/24", "dev", "lan0")
        self.server = netns.NetnsServer(self.lab.server, address=ORVANEL, files={"named.perm": self.perm},
                                        settings=list(self.settings))
        self.addCleanup(self.server.cleanup)
        if not self.nsd_first:
            self.server.start()
        # Started first, nsd cannot tell Orvanel (whose port is not known yet) of changes.
        self.nsd = NSDPrimary(NSD_AT, None if self.nsd_first else self.server.port,
                              zone_text(100, [("www", "10.77.9.1")]))
        self.addCleanup(self.nsd.cleanup)
        with netns.inside(self.nsd_ns):
            self.nsd.start()
        if self.nsd_first:
            self.server.start()

    def context(self, r=""):
        return "%s\n%s\n%s" % (r, self.server.transcript(40), self.nsd.transcript())

    def answer(self, name):
        """Orvanel's answer once it is the given status, or the last one."""
        return self.server.dig(name, "A", "+norec")

    def wait_answer(self, name, want, timeout=WAIT):
        """Waits until Orvanel answers name with (status, [addresses])."""
        last = [None]

        def check():
            r = self.answer(name)
            last[0] = r
            return (r.status, [a.data for a in r.answer]) == want
        netns.wait_until(check, timeout)
        return last[0]


class SecondaryOfNSDTest(NSDLab):
    def test_copied_notified_kept_and_expired(self):
        r = self.wait_answer("www.sec.test.", ("NOERROR", ["10.77.9.1"]))
        self.assertEqual((r.status, [a.data for a in r.answer]), ("NOERROR", ["10.77.9.1"]), self.context(r))
        self.assertIn("aa", r.flags, self.context(r))
        self.server.wait_for_line("Zone sec.test transferred from %s: serial 100, 3 records" % NSD_AT, 0, WAIT)

        # A change on nsd: its NOTIFY brings it within 5 s (REFRESH alone would take an hour).
        self.nsd.write("zone1.db", zone_text(101, [("www", "10.77.9.1"), ("new", "10.77.9.2")]))
        future = time.time() + 2
        os.utime(os.path.join(self.nsd.dir, "zone1.db"), (future, future))
        mark = self.server.mark()
        os.kill(self.nsd.proc.pid, signal.SIGHUP)
        self.server.wait_for_line("NOTIFY from %s for sec.test" % NSD_AT, mark, WAIT)
        notified = time.monotonic()
        r = self.wait_answer("new.sec.test.", ("NOERROR", ["10.77.9.2"]), 5.0)
        self.assertEqual([a.data for a in r.answer], ["10.77.9.2"], self.context(r))
        self.assertLess(time.monotonic() - notified, 5.0)
        self.assertIn("aa", r.flags)

        # nsd stops; a restart of Orvanel serves the copy from its file.
        self.nsd.stop()
        self.assertEqual(self.server.stop(), 0, self.context())
        self.assertIn("sec.test.secondary", os.listdir(self.server.dir))
        self.server.start()
        r = self.answer("new.sec.test.")
        self.assertEqual((r.status, [a.data for a in r.answer]), ("NOERROR", ["10.77.9.2"]), self.context(r))
        self.assertIn("aa", r.flags, self.context(r))

        # EXPIRE passes without nsd: SERVFAIL.
        r = self.wait_answer("www.sec.test.", ("SERVFAIL", []), EXPIRE + WAIT)
        self.assertEqual(r.status, "SERVFAIL", self.context(r))
        self.server.wait_for_line("Zone sec.test expired: no refresh from its primary for %d seconds" % EXPIRE, 0,
                                  WAIT)


class PrimaryLookedUpTest(NSDLab):
    perm = PERM.split("\r\n")[0] + "\r\n"  # the SOA alone: no address for ns.nsd.test
    settings = ("NAME: ns1.orv.test", "RecursionOut: YES", "NS: %s" % NSD_AT)
    # The look-up is tried at the start (and again after RETRY, 600 s): the forwarder must be up.
    nsd_first = True

    def test_the_primary_is_looked_up_then_the_zone_copied(self):
        r = self.wait_answer("www.sec.test.", ("NOERROR", ["10.77.9.1"]))
        self.assertEqual((r.status, [a.data for a in r.answer]), ("NOERROR", ["10.77.9.1"]), self.context(r))
        self.assertIn("aa", r.flags, self.context(r))
        self.server.wait_for_line("Zone sec.test: looking up its primary ns.nsd.test", 0, WAIT)
        self.server.wait_for_line("Zone sec.test transferred from %s: serial 100, 3 records" % NSD_AT, 0, WAIT)


if __name__ == "__main__":
    main()
