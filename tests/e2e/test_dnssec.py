"""DNSSEC behind Orvanel: zones signed with ldns-signzone (one with NSEC,
one with NSEC3) on nsd, and validators holding their trust anchors. A
validating unbound that forwards to Orvanel, which forwards to nsd, finds
the same answers secure as one forwarding straight to nsd, and so does one
behind an Orvanel that iterates from a signed test root delegating with DS;
BIND's delv, asking Orvanel itself, validates them too. A signature
tampered with on nsd's side still fails behind Orvanel, and dig sees
signatures only when it asks with DO. Servers of before EDNS still answer
through Orvanel."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, main

NSD = "127.0.53.100"
THROUGH = "127.0.53.101"  # validates, forwards to Orvanel
DIRECT = "127.0.53.102"   # validates, forwards to nsd
FORMERR = "127.0.53.103"  # knows no EDNS: FORMERR
SILENT = "127.0.53.104"   # knows no EDNS: no answer
ROOT = "127.0.53.105"     # a signed test root delegating the zones with DS
ITERATED = "127.0.53.106"  # validates from the root's key, forwards to an Orvanel that iterates

ZONES = {
    "signed.lab.": [],       # NSEC
    "signed3.lab.": ["-n"],  # NSEC3
}


def zone_text(zone):
    return "\n".join([
        "$ORIGIN %s" % zone,
        "$TTL 300",
        "@ 3600 IN SOA ns.%s admin.%s 1 3600 900 86400 120" % (zone, zone),
        "@ IN NS ns",
        "ns IN A %s" % NSD,
        "www IN A 10.53.0.1",
        'www IN TXT "signed text"',
        "alias IN CNAME www",
        "*.wild IN A 10.53.0.9",
        'bad IN TXT "tampered with"',
        "",
    ])


def root_text(ds_records):
    """The test root: its server, and each zone delegated to nsd with its DS."""
    lines = ["$ORIGIN .", "$TTL 300",
             ". 3600 IN SOA a.root.test. admin.root.test. 1 3600 900 86400 120",
             ". IN NS a.root.test.", "a.root.test. IN A %s" % ROOT]
    for zone in ZONES:
        lines += ["%s IN NS ns.%s" % (zone, zone), "ns.%s IN A %s" % (zone, NSD)]
    return "\n".join(lines + ds_records) + "\n"


def sign(workdir, zone, text=None):
    """Signs the zone in workdir; returns (signed text, KSK DNSKEY record,
    its DS record)."""
    name = zone.rstrip(".") or "."
    run = lambda *cmd: subprocess.run(cmd, cwd=workdir, check=True, capture_output=True, text=True,
                                      timeout=60).stdout.strip()
    ksk = run("ldns-keygen", "-a", "ECDSAP256SHA256", "-k", name)
    zsk = run("ldns-keygen", "-a", "ECDSAP256SHA256", name)
    path = os.path.join(workdir, (name if zone != "." else "root") + ".zone")
    with open(path, "w") as f:
        f.write(text or zone_text(zone))
    run("ldns-signzone", *ZONES.get(zone, []), path, ksk, zsk)
    with open(path + ".signed") as f:
        signed = f.read()
    with open(os.path.join(workdir, ksk + ".key")) as f:
        key = f.read().split(";")[0].split()
    with open(os.path.join(workdir, ksk + ".ds")) as f:
        ds = f.read().split(";")[0].strip()
    return tamper(signed, "bad." + zone), key, ds


def tamper(signed, owner):
    """The zone with one byte of the TXT signature of owner changed."""
    out = []
    for line in signed.splitlines():
        words = line.split()
        if len(words) > 5 and words[0] == owner and words[3] == "RRSIG" and words[4] == "TXT":
            sig = list(words[-1])
            sig[10] = "A" if sig[10] != "A" else "B"
            words[-1] = "".join(sig)
            line = "\t".join(words)
        out.append(line)
    return "\n".join(out) + "\n"


def validator(address, forward_to, anchors, zones=tuple(ZONES)):
    """unbound validating with the test anchors, forwarding the test zones."""
    return rp.ForwardingUnbound(address, {zone: [forward_to] for zone in zones}, ready="ready.test.",
                                modules="validator iterator",
                                extra=["val-log-level: 2"] + ['trust-anchor: "%s"' % a for a in anchors])


def ask(address, name, rtype, *options, port=53):
    cmd = ["dig", "@" + address, "-p", str(port), "+tries=2", "+time=5"] + list(options) + ["-t", rtype, "-q", name]
    p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    from orvanel_harness import DigResult
    return DigResult(p.stdout + p.stderr, p.returncode)


@unittest.skipUnless(all(rp.have(p) for p in ("nsd", "unbound", "ldns-signzone", "delv")),
                     "nsd, unbound, ldnsutils and delv are needed")
class DnssecBehindOrvanelTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="orvanel-dnssec-")
        cls.addClassCleanup(shutil.rmtree, cls.work, True)
        zones, cls.keys, ds = {}, {}, []
        for zone in ZONES:
            zones[zone], cls.keys[zone], zone_ds = sign(cls.work, zone)
            ds.append(zone_ds)
        root, root_key, _ = sign(cls.work, ".", root_text(ds))
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.peers.start(rp.NSD(NSD, zones))
        cls.peers.start(rp.NSD(ROOT, {".": root}))
        cls.server = cls.start_class_server(settings=["RecursionOut: YES", "AutoCNAME: YES", "NS: %s" % NSD])
        cls.iterating = cls.start_class_server(settings=["AutoCNAME: YES"],
                                               root=rp.root_hints([("a.root.test.", ROOT)]))
        anchors = [" ".join(k) for k in cls.keys.values()]
        cls.peers.start(validator(DIRECT, NSD, anchors))
        cls.peers.start(validator(THROUGH, "127.0.0.1@%d" % cls.server.port, anchors))
        cls.peers.start(validator(ITERATED, "127.0.0.1@%d" % cls.iterating.port, [" ".join(root_key)], ["."]))

    def context(self, reply=None):
        return "%s\n%s\n%s" % (reply or "", self.server.transcript(80), self.peers.transcripts())

    def test_answers_are_as_secure_through_orvanel_as_straight_from_nsd(self):
        for zone in ZONES:
            cases = [
                # name, type, status, answer types
                ("www." + zone, "A", "NOERROR", ["A"]),
                ("www." + zone, "TXT", "NOERROR", ["TXT"]),
                ("nx." + zone, "A", "NXDOMAIN", []),
                ("www." + zone, "MX", "NOERROR", []),  # no data
                ("alias." + zone, "A", "NOERROR", ["CNAME", "A"]),
                ("x.wild." + zone, "A", "NOERROR", ["A"]),
                (zone, "DNSKEY", "NOERROR", ["DNSKEY", "DNSKEY"]),
            ]
            for name, rtype, status, types in cases:
                for validator in (DIRECT, THROUGH):
                    with self.subTest(name=name, type=rtype, validator=validator):
                        r = ask(validator, name, rtype, "+dnssec")
                        self.assertEqual(r.status, status, self.context(r))
                        self.assertIn("ad", r.flags, self.context(r))
                        self.assertEqual([x.rtype for x in r.answer if x.rtype != "RRSIG"], types, self.context(r))

    def test_answers_are_secure_through_an_orvanel_that_iterates_from_a_signed_root(self):
        for zone in ZONES:
            cases = [
                ("www." + zone, "A", "NOERROR", ["A"]),
                ("www." + zone, "TXT", "NOERROR", ["TXT"]),
                ("nx." + zone, "A", "NXDOMAIN", []),
                ("www." + zone, "MX", "NOERROR", []),
                ("alias." + zone, "A", "NOERROR", ["CNAME", "A"]),
                ("x.wild." + zone, "A", "NOERROR", ["A"]),
                (zone, "DS", "NOERROR", ["DS"]),
            ]
            for name, rtype, status, types in cases:
                with self.subTest(name=name, type=rtype):
                    r = ask(ITERATED, name, rtype, "+dnssec")
                    context = "%s\n%s\n%s" % (r, self.iterating.transcript(80), self.peers.transcripts())
                    self.assertEqual(r.status, status, context)
                    self.assertIn("ad", r.flags, context)
                    self.assertEqual([x.rtype for x in r.answer if x.rtype != "RRSIG"], types, context)
        r = ask(ITERATED, "bad.signed.lab.", "TXT", "+dnssec")
        self.assertEqual(r.status, "SERVFAIL", self.context(r))

    def test_a_tampered_signature_still_fails_behind_orvanel(self):
        for zone in ZONES:
            for validator in (DIRECT, THROUGH):
                with self.subTest(zone=zone, validator=validator):
                    r = ask(validator, "bad." + zone, "TXT", "+dnssec")
                    self.assertEqual(r.status, "SERVFAIL", self.context(r))
        # Orvanel itself passes the bad signature on and never claims anything.
        r = self.server.dig("bad.signed.lab.", "TXT", "+dnssec", "+time=10")
        self.assertEqual(r.status, "NOERROR", self.context(r))
        self.assertNotIn("ad", r.flags, self.context(r))
        self.assertEqual(sorted(x.rtype for x in r.answer), ["RRSIG", "TXT"], self.context(r))

    def test_dig_gets_signatures_only_with_dnssec(self):
        for zone in ZONES:
            with self.subTest(zone=zone):
                mark = self.server.mark()
                r = self.server.dig("www." + zone, "A", "+dnssec", "+time=10")
                self.assertEqual(r.status, "NOERROR", self.context(r))
                self.assertEqual([x.rtype for x in r.answer], ["A", "RRSIG"], self.context(r))
                self.assertRegex(r.text, r"; EDNS: version: 0, flags: do;", self.context(r))
                self.assertNotIn("ad", r.flags)
                self.server.wait_for_line("-> DNSSEC: 1 signature, 0 proofs", mark)

                mark = self.server.mark()
                r = self.server.dig("www." + zone, "A")
                self.assertEqual([x.rtype for x in r.answer], ["A"], self.context(r))
                self.assertEqual(self.server.find(r"^-> DNSSEC:", mark), None)

                r = self.server.dig("nx." + zone, "A", "+dnssec", "+time=10")
                self.assertEqual(r.status, "NXDOMAIN", self.context(r))
                proof = "NSEC3" if zone == "signed3.lab." else "NSEC"
                self.assertIn(proof, [x.rtype for x in r.authority], self.context(r))
                self.assertIn("RRSIG", [x.rtype for x in r.authority], self.context(r))
                r = self.server.dig("nx." + zone, "A")
                self.assertEqual([x.rtype for x in r.authority], ["SOA"], self.context(r))

    def test_delv_validates_what_orvanel_serves(self):
        anchors = os.path.join(self.work, "anchors.conf")
        with open(anchors, "w") as f:
            f.write("trust-anchors {\n")
            for key in self.keys.values():
                f.write('  %s static-key %s %s %s "%s";\n' % (key[0], key[3], key[4], key[5], "".join(key[6:])))
            f.write("};\n")
        for name, rtype in (("www.signed.lab.", "A"), ("www.signed3.lab.", "TXT"), ("nx.signed.lab.", "A"),
                            ("nx.signed3.lab.", "TXT"), ("x.wild.signed3.lab.", "A"), ("x.wild.signed.lab.", "TXT")):
            with self.subTest(name=name, type=rtype):
                p = subprocess.run(["delv", "@127.0.0.1", "-p", str(self.server.port), "-a", anchors,
                                    "+root=" + next(z for z in ZONES if name.endswith("." + z)), name, rtype],
                                   capture_output=True, text=True, timeout=60)
                self.assertIn("fully validated", p.stdout + p.stderr,
                              "%s\n%s" % (p.stdout + p.stderr, self.context()))


class PlainUpstream(rp.Peer):
    """A server of before EDNS (data/plain_upstream.py)."""

    def __init__(self, address, mode):
        super().__init__(address)
        self.mode = mode

    def command(self):
        return [sys.executable, os.path.join(rp.HERE, "data", "plain_upstream.py"), self.address, self.mode]

    def queries(self):
        with open(self.log_path) as f:
            return [tuple(line.split()) for line in f if line.startswith(("edns ", "plain "))]


class UpstreamWithoutEdnsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        cls.formerr = cls.peers.start(PlainUpstream(FORMERR, "formerr"))
        cls.silent = cls.peers.start(PlainUpstream(SILENT, "silent"))

    def context(self, server, reply=None):
        return "%s\n%s\n%s" % (reply or "", server.transcript(40), self.peers.transcripts())

    def test_a_server_answering_formerr_is_asked_again_plainly_and_remembered(self):
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % FORMERR])
        for name in ("one.plain.test.", "two.plain.test."):
            r = server.dig(name, "A", "+time=10")
            self.assertEqual([x.data for x in r.answer], ["10.77.0.1"], self.context(server, r))
        self.assertEqual(self.formerr.queries()[-3:],
                         [("edns", "one.plain.test."), ("plain", "one.plain.test."), ("plain", "two.plain.test.")])
        self.assertIsNotNone(server.find(r"^-> Header: Format Error"))

    def test_a_server_that_never_answers_edns_is_asked_plainly_after_two_silences(self):
        server = self.start_server(settings=["RecursionOut: YES", "NS: %s" % SILENT])
        statuses = []
        for i in range(4):
            r = server.dig("n%d.silent.test." % i, "A", "+time=20")
            statuses.append(r.status)
            if r.answer:
                break
        self.assertEqual(statuses, ["SERVFAIL", "SERVFAIL", "NOERROR"], self.context(server))
        self.assertEqual([q[0] for q in self.silent.queries()[-3:]], ["edns", "edns", "plain"])


if __name__ == "__main__":
    main()
