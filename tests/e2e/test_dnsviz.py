"""dnsviz, an outside checker, probes a zone Orvanel serves: inside a
network namespace of its own with only loopback, so nothing it asks leaves
the machine. It finds no reply whose question lost its case and no negative
answer without the zone's SOA."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

from netns import Lab, NetnsServer, ip, unavailable
from orvanel_harness import crlf, main

ZONE = crlf([
    "zm.test. 3600 SOA ns1.zm.test. admin.zm.test. 1 3600 600 86400 300",
    "zm.test. 3600 NS ns1.zm.test.",
    "ns1.zm.test. 3600 A 127.0.0.1",
    "www.zm.test. 3600 A 127.0.53.80",
    "zm.test. 3600 MX 10 www.zm.test.",
])
CASE_AND_SOA = {"CASE_NOT_PRESERVED", "MISSING_SOA_FOR_NODATA", "MISSING_SOA_FOR_NXDOMAIN"}


def codes(node, found):
    """Every finding code in dnsviz's grok output, with its context."""
    if isinstance(node, dict):
        if "code" in node:
            found.append((node["code"], node.get("description", "")))
        for value in node.values():
            codes(value, found)
    elif isinstance(node, list):
        for value in node:
            codes(value, found)
    return found


@unittest.skipUnless(shutil.which("dnsviz"), "dnsviz is needed")
class DnsvizTest(unittest.TestCase):
    def setUp(self):
        reason = unavailable()
        if reason:
            self.skipTest(reason)
        self.lab = Lab()
        self.addCleanup(self.lab.close)
        # dnsviz wants an address of the outside world before it probes over IPv4.
        ip("-n", self.lab.server, "addr", "add", "10.99.0.1/24", "dev", "lo")
        self.work = tempfile.mkdtemp(prefix="orvanel-dnsviz-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def test_no_case_or_missing_soa_finding(self):
        server = NetnsServer(self.lab.server, files={"named.perm": ZONE}, settings=[], address="127.0.0.1")
        self.addCleanup(server.cleanup)
        server.start(port=53)
        probe = os.path.join(self.work, "probe.json")
        rc, out = self.lab.run(self.lab.server, ["dnsviz", "probe", "-4", "-a", "zm.test", "-s", "127.0.0.1",
                                                 "-o", probe, "zm.test"], timeout=240)
        self.assertEqual(rc, 0, "%s\n%s" % (out, server.transcript(30)))
        p = subprocess.run(["dnsviz", "grok", "-l", "warning", "-r", probe], stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        found = codes(json.loads(p.stdout or "{}"), [])
        context = "%s\n%s" % (json.dumps(found, indent=1), server.transcript(30))
        # dnsviz asked for a name that is not there and a type the name lacks.
        self.assertIsNotNone(server.find(r"^Request from 127\.0\.0\.1 for \S+-record for [a-z0-9]{10}\.zm\.test\.$"),
                             context)
        self.assertEqual([c for c in found if c[0] in CASE_AND_SOA], [], context)


if __name__ == "__main__":
    main()
