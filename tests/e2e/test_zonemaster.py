"""zonemaster-cli, an outside checker, against a zone Orvanel serves on port
53 of a loopback address: its TCP, EDNS and question-case test cases leave
no message of NOTICE or above; nor do its consistency cases (serials, SOA,
name servers) against a zone served by Orvanel and nsd as its secondary. Its root hints point at a loopback address where nothing
listens, so nothing it asks leaves the machine."""

import json
import os
import shutil
import subprocess
import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main

ADDRESS = "127.0.53.70"
SILENT_ROOT = "127.0.53.71"

ZONE = crlf([
    "zm.test. 3600 SOA ns1.zm.test. admin.zm.test. 1 3600 600 86400 300",
    "zm.test. 3600 NS ns1.zm.test.",
    "ns1.zm.test. 3600 A %s" % ADDRESS,
    "www.zm.test. 3600 A 127.0.53.80",
])

# The test cases about TCP and EDNS: reachability over UDP and TCP, EDNS
# support, an unknown EDNS version, an unknown option, the Z bits, and OPT
# in a truncated reply; the question's case kept in the reply, and the same
# answer to a question in any case.
CASES = ["Connectivity/connectivity01", "Connectivity/connectivity02",
         "Nameserver/nameserver02", "Nameserver/nameserver10", "Nameserver/nameserver11",
         "Nameserver/nameserver12", "Nameserver/nameserver13",
         "Nameserver/nameserver08", "Nameserver/nameserver09"]
PROBLEMS = {"NOTICE", "WARNING", "ERROR", "CRITICAL"}


# The same zone with mail, then with AAAA and TXT records added: the checks
# of the name server, the zone, its syntax, consistency and delegation find
# nothing in the second that they did not find in the first.
MAIL = ["zm.test. 3600 MX 10 mail.zm.test.", "mail.zm.test. 3600 A 127.0.53.81"]
NEW_TYPES = ["www.zm.test. 3600 AAAA 2001:db8::80", "mail.zm.test. 3600 AAAA 2001:db8::25",
             'zm.test. 3600 TXT "v=spf1 mx -all"', 'zm.test. 3600 TXT "verify=1234" "; second"']
MODULES = ["Nameserver", "Zone", "Syntax", "Consistency", "Delegation"]


def run_zonemaster(server, tests):
    """zonemaster-cli's entries for `tests` (case or module names) against
    zm.test served by `server`, and its standard error."""
    hints = server.write("zonemaster.hints", ". 3600000 NS a.root.test.\na.root.test. 3600000 A %s\n"
                         % SILENT_ROOT)
    cmd = ["zonemaster-cli", "--no-ipv6", "--hints", hints, "--ns", "ns1.zm.test/%s" % ADDRESS,
           "--level", "DEBUG", "--show-testcase", "--json-stream", "--no-progress"]
    for case in tests:
        cmd += ["--test", case]
    cmd.append("zm.test")
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
                       env=dict(os.environ, LC_ALL="C.UTF-8"))
    entries = [json.loads(line) for line in (l.strip() for l in p.stdout.splitlines()) if line.startswith("{")]
    return entries, p.stderr


def findings(entries):
    return {(e.get("testcase", "").upper(), e.get("tag")) for e in entries if e.get("level") in PROBLEMS}


@unittest.skipUnless(shutil.which("zonemaster-cli"), "zonemaster-cli is needed")
class ZonemasterTest(ServerTestCase):
    def setUp(self):
        for address in (ADDRESS, SILENT_ROOT):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 is already in use" % address)

    def test_aaaa_and_txt_records_bring_no_new_finding(self):
        found = {}
        for label, extra in (("before", MAIL), ("with AAAA and TXT", MAIL + NEW_TYPES)):
            server = self.make_server(files={"named.perm": ZONE + crlf(extra)}, settings=[], address=ADDRESS)
            server.start(port=53)
            entries, stderr = run_zonemaster(server, MODULES)
            context = "%s\n%s\n%s" % (stderr[-2000:], "\n".join(
                json.dumps(e) for e in entries if e.get("level") != "DEBUG3")[-6000:], server.transcript(30))
            self.assertEqual(server.stop(), 0, context)
            found[label] = (findings(entries), entries, context)
        new, entries, context = found["with AAAA and TXT"]
        self.assertEqual(new - found["before"][0], set(), context)
        # The AAAA check ran and asked Orvanel for AAAA records.
        aaaa = [e for e in entries if e.get("testcase", "").upper() == "NAMESERVER05"]
        self.assertIn("TEST_CASE_END", {e.get("tag") for e in aaaa}, context)
        self.assertIn("AAAA", {e.get("args", {}).get("type") for e in aaaa}, context)

    def test_no_tcp_or_edns_message_is_left(self):
        server = self.make_server(files={"named.perm": ZONE}, settings=[], address=ADDRESS)
        server.start(port=53)
        entries, stderr = run_zonemaster(server, CASES)
        context = "%s\n%s\n%s" % (stderr[-2000:], "\n".join(
            json.dumps(e) for e in entries if e.get("level") != "DEBUG3")[-6000:], server.transcript(30))
        wanted = {c.split("/")[1].upper() for c in CASES}
        ended = {e["args"].get("testcase", "").upper() for e in entries if e.get("tag") == "TEST_CASE_END"}
        self.assertEqual(wanted - ended, set(), "test cases that did not run\n" + context)
        problems = [e for e in entries if e.get("testcase", "").upper() in wanted and e.get("level") in PROBLEMS]
        self.assertEqual(problems, [], context)
        tags = {e.get("tag") for e in entries}
        self.assertIn("EDNS0_SUPPORT", tags, context)
        self.assertIn("QNAME_CASE_SENSITIVE", tags, context)
        self.assertNotIn("QNAME_CASE_INSENSITIVE", tags, context)
        # It did ask Orvanel, over both transports.
        self.assertIsNotNone(server.find(r"^Request from 127\.0\.0\.1 for SOA-record for zm\.test\.$"), context)


PAIR_PRIMARY = "127.0.53.74"
PAIR_SECONDARY = "127.0.53.75"
PAIR_ZONE = crlf([
    "zs.test. 3600 SOA ns1.zs.test. admin.zs.test. 5 3600 600 1209600 300",
    "zs.test. 3600 NS ns1.zs.test.",
    "zs.test. 3600 NS ns2.zs.test.",
    "ns1.zs.test. 3600 A %s" % PAIR_PRIMARY,
    "ns2.zs.test. 3600 A %s" % PAIR_SECONDARY,
    "www.zs.test. 3600 A 127.0.53.80",
])
CONSISTENCY = ["Consistency/consistency0%d" % i for i in range(1, 7)]


class NSDCopy(rp.NSD):
    """nsd as the secondary of zs.test., copying it from Orvanel."""

    def command(self):
        cmd = super().command()
        with open(cmd[-1]) as f:
            conf = [l for l in f.read().splitlines() if not l.startswith(("zone:", "    name:", "    zonefile:"))]
        conf += ["zone:", "    name: zs.test.", '    zonefile: "copy.db"',
                 "    request-xfr: %s NOKEY" % PAIR_PRIMARY, "    allow-notify: 127.0.0.0/8 NOKEY"]
        self.write("nsd.conf", "\n".join(conf) + "\n")
        return cmd


@unittest.skipUnless(shutil.which("zonemaster-cli") and rp.have("nsd"), "zonemaster-cli and nsd are needed")
class ZonemasterPairTest(ServerTestCase):
    def test_a_primary_and_its_secondary_are_consistent(self):
        for address in (PAIR_PRIMARY, PAIR_SECONDARY, SILENT_ROOT):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 is already in use" % address)
        server = self.make_server(files={"named.perm": PAIR_ZONE}, settings=["NAME: ns1.zs.test"],
                                  address=PAIR_PRIMARY)
        server.start(port=53)
        nsd = NSDCopy(PAIR_SECONDARY, {"zs.test.": ""})
        self.addCleanup(nsd.cleanup)
        nsd.start()
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            p = subprocess.run(["dig", "@" + PAIR_SECONDARY, "+short", "+norec", "+tries=1", "+time=1", "-t", "SOA",
                                "zs.test."], capture_output=True, text=True, timeout=30)
            if " 5 3600 600 1209600 300" in p.stdout:
                break
            time.sleep(0.2)
        else:
            self.fail("nsd never served the copy\n%s\n%s" % (server.transcript(30), nsd.transcript()))
        hints = server.write("zonemaster.hints", ". 3600000 NS a.root.test.\na.root.test. 3600000 A %s\n"
                             % SILENT_ROOT)
        cmd = ["zonemaster-cli", "--no-ipv6", "--hints", hints, "--ns", "ns1.zs.test/%s" % PAIR_PRIMARY,
               "--ns", "ns2.zs.test/%s" % PAIR_SECONDARY, "--level", "DEBUG", "--json-stream", "--no-progress"]
        for case in CONSISTENCY:
            cmd += ["--test", case]
        cmd.append("zs.test")
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        entries = [json.loads(l) for l in (x.strip() for x in p.stdout.splitlines()) if l.startswith("{")]
        context = "%s\n%s\n%s" % (p.stderr[-2000:], "\n".join(
            json.dumps(e) for e in entries if e.get("level") != "DEBUG3")[-6000:], server.transcript(30))
        wanted = {c.split("/")[1].upper() for c in CONSISTENCY}
        ended = {e["args"].get("testcase", "").upper() for e in entries if e.get("tag") == "TEST_CASE_END"}
        self.assertEqual(wanted - ended, set(), "test cases that did not run\n" + context)
        problems = [e for e in entries if e.get("testcase", "").upper() in wanted and e.get("level") in PROBLEMS]
        self.assertEqual(problems, [], context)
        # Both were asked, and the serial was one.
        self.assertIn("ONE_SOA_SERIAL", {e.get("tag") for e in entries}, context)


if __name__ == "__main__":
    main()
