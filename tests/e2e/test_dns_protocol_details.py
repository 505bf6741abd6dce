"""Protocol details outside checkers look at: TC only when an Answer or
Authority record had to go (glue is dropped without it), the question's
case repeated exactly (dig with mixed case; unbound downstream with
use-caps-for-id, which drops replies whose case differs), and the SOA of a
negative answer with the TTL min(SOA TTL, MINIMUM)."""

import re
import socket
import struct
import subprocess
import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main, query

DOWNSTREAM = "127.0.55.2"  # unbound asking Orvanel with 0x20 case
FORWARDER = "127.0.55.3"   # unbound Orvanel forwards to
MX_COUNT = 40

ZONE = crlf([
    "lab.test. 3600 SOA ns1.lab.test. admin.lab.test. 1 3600 600 86400 300",
    "lab.test. 3600 NS ns1.lab.test.",
    "ns1.lab.test. 3600 A 127.0.0.1",
    "www.lab.test. 3600 A 10.1.0.1",
] + ["mx.lab.test. 3600 MX %d m%02d.lab.test." % (i, i) for i in range(MX_COUNT)]
  + ["m%02d.lab.test. 3600 A 10.3.0.%d" % (i, i + 1) for i in range(MX_COUNT)])


def soa_ttls(result):
    return [r.ttl for r in result.authority if r.rtype == "SOA"]


class ProtocolDetailsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE}, settings=[])

    def test_tc_only_when_an_answer_record_is_left_out(self):
        cases = [
            # All 40 answers fit 1232 bytes, not all 40 glue records: no TC.
            ("EDNS 1232 cuts only glue", ["+bufsize=1232"], False, MX_COUNT),
            # 512 bytes hold fewer than 40 answers: TC.
            ("plain UDP cuts answers", ["+noedns"], True, None),
        ]
        for what, options, tc, answers in cases:
            with self.subTest(what):
                r = self.server.dig("mx.lab.test.", "MX", "+ignore", *options)
                context = "%s\n%s" % (r, self.server.transcript(10))
                self.assertEqual(r.status, "NOERROR", context)
                self.assertEqual("tc" in r.flags, tc, context)
                if answers is not None:
                    self.assertEqual(len(r.answer), answers, context)
                    glue = [x for x in r.additional if x.rtype == "A"]
                    self.assertGreater(len(glue), 0, context)
                    self.assertLess(len(glue), MX_COUNT, "nothing was cut; the test shows nothing\n" + context)
                size = int(r.text.split("MSG SIZE  rcvd: ")[1].split()[0])
                self.assertLessEqual(size, 1232 if "+bufsize=1232" in options else 512, context)
        # Without TC dig keeps the UDP reply; over TCP everything comes.
        r = self.server.dig("mx.lab.test.", "MX", "+bufsize=1232")
        self.assertNotIn("(TCP)", r.text)
        r = self.server.dig("mx.lab.test.", "MX", "+tcp")
        self.assertEqual(len([x for x in r.additional if x.rtype == "A"]), MX_COUNT, r)

    def test_do_is_echoed(self):
        for options, flags in [(["+dnssec"], "flags: do;"), (["+edns"], "flags:;")]:
            with self.subTest(options=options):
                r = self.server.dig("www.lab.test.", "A", *options)
                self.assertIn("; EDNS: version: 0, %s udp: 1232" % flags, r.text)
                self.assertEqual([x.data for x in r.answer], ["10.1.0.1"], r)

    def test_the_question_comes_back_in_the_clients_case(self):
        for name, rtype in [("WwW.LaB.TeSt.", "A"), ("MX.lab.TEST.", "MX"), ("nothere.LAB.test.", "A"),
                            ("WWW.LAB.TEST.", "MX")]:
            with self.subTest(name=name, rtype=rtype):
                start = self.server.mark()
                r = self.server.dig(name, rtype)
                self.assertRegex(r.text, r"(?m)^;%s\s+IN\s+%s$" % (re.escape(name), rtype), r)
                # Matching and the log go by the lower-case name.
                self.server.wait_for_line("Request from 127.0.0.1 for %s-record for %s" % (rtype, name.lower()),
                                          start)
        r = self.server.dig("WwW.LaB.TeSt.", "A")
        self.assertEqual([(x.name, x.data) for x in r.answer], [("WwW.LaB.TeSt.", "10.1.0.1")], r)
        # The bytes themselves, over UDP and TCP.
        q = query("wWw.lAb.TEst", qid=0x5151)
        reply = self.server.udp(q)
        self.assertEqual(reply[12:12 + len(q) - 16], q[12:-4])
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
        self.addCleanup(s.close)
        s.sendall(struct.pack(">H", len(q)) + q)
        data = b""
        while len(data) < 2 or len(data) < 2 + struct.unpack(">H", data[:2])[0]:
            chunk = s.recv(4096)
            self.assertTrue(chunk, "closed before the reply")
            data += chunk
        self.assertEqual(data[2 + 12:2 + 12 + len(q) - 16], q[12:-4])

    def test_negative_answers_soa_ttl_is_the_minimum(self):
        for name, rtype, status in [("www.lab.test.", "MX", "NOERROR"), ("nothere.lab.test.", "A", "NXDOMAIN"),
                                    ("deep.nothere.lab.test.", "MX", "NXDOMAIN")]:
            with self.subTest(name=name, rtype=rtype):
                r = self.server.dig(name, rtype)
                self.assertEqual(r.status, status, r)
                self.assertEqual(r.answer, [], r)
                self.assertEqual(soa_ttls(r), [300], r)
        # The SOA asked for itself keeps its own TTL.
        r = self.server.dig("lab.test.", "SOA")
        self.assertEqual([x.ttl for x in r.answer], [3600], r)


def unbound_0x20(address, target, port):
    """unbound forwarding every name to Orvanel with the case of each question
    mixed at random; it drops a reply whose question differs in case. Its
    own data answers a question without RD, which is not forwarded."""
    return rp.ForwardingUnbound(address, {".": ["%s@%d" % (target, port)]}, ready="ready.probe.",
                                extra=["use-caps-for-id: yes",
                                       "qname-minimisation: no",
                                       "harden-glue: no",
                                       'local-zone: "test." nodefault',
                                       'local-data: "ready.probe. 60 IN SOA ns.ready.probe. h.ready.probe. 1 60 60 60 60"'])


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class CaseForIdTest(ServerTestCase):
    def test_unbound_with_use_caps_for_id_is_answered_at_once(self):
        if rp.port_in_use(DOWNSTREAM):
            raise AssertionError("%s:53 is already in use" % DOWNSTREAM)
        server = self.start_server(files={"named.perm": ZONE}, settings=[])
        peers = rp.Peers()
        self.addCleanup(peers.stop_all)
        peers.start(unbound_0x20(DOWNSTREAM, "127.0.0.1", server.port))
        for name, want in [("www.lab.test.", ["10.1.0.1"]), ("m07.lab.test.", ["10.3.0.8"])]:
            with self.subTest(name):
                start = server.mark()
                p = subprocess.run(["dig", "@" + DOWNSTREAM, "+tries=1", "+time=5", "-t", "A", "-q", name],
                                   stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                context = "%s\n%s\n%s" % (p.stdout + p.stderr, server.transcript(20), peers.transcripts())
                got = re.findall(r"(?m)^%s\s+\d+\s+IN\s+A\s+(\S+)$" % re.escape(name), p.stdout)
                self.assertEqual(got, want, context)
                # One question was enough: a reply in the wrong case would be dropped and asked again.
                server.wait_for(r"^Request from \S+ for A-record for %s$" % re.escape(name), start)
                time.sleep(1.0)  # any question asked again is in the log by now
                asked = [line for line in server.lines()[start:]
                         if line.startswith("Request from ") and line.endswith(" for A-record for " + name)]
                self.assertEqual(len(asked), 1, context)


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class NegativeForwardedTest(ServerTestCase):
    def test_nxdomain_and_nodata_through_a_forwarder_carry_the_minimum(self):
        if rp.port_in_use(FORWARDER):
            raise AssertionError("%s:53 is already in use" % FORWARDER)
        peers = rp.Peers()
        self.addCleanup(peers.stop_all)
        peers.start(rp.Unbound(FORWARDER, ["fwd.test."],
                               ["fwd.test. 3600 IN SOA ns.fwd.test. h.fwd.test. 1 3600 600 86400 120",
                                "here.fwd.test. 600 IN A 10.4.0.1"]))
        server = self.start_server(files={"named.perm": ZONE},
                                   settings=["RecursionOut: YES", "CacheTTL: 60 ", "NS: %s" % FORWARDER])
        for name, rtype, status in [("gone.fwd.test.", "A", "NXDOMAIN"), ("here.fwd.test.", "MX", "NOERROR")]:
            for when in ("forwarded", "from the cache"):
                with self.subTest(name=name, when=when):
                    r = server.dig(name, rtype)
                    context = "%s\n%s\n%s" % (r, server.transcript(20), peers.transcripts())
                    self.assertEqual(r.status, status, context)
                    ttls = soa_ttls(r)
                    self.assertEqual(len(ttls), 1, context)
                    self.assertLessEqual(ttls[0], 120, context)
                    self.assertGreater(ttls[0], 100, context)


if __name__ == "__main__":
    main()
