"""Query intake: referrals for non-recursive questions, "not implemented"
replies, and datagrams that are malformed or odd."""

import os
import socket
import struct

from orvanel_harness import (REPO, ServerTestCase, crlf, encode_name, header,
                             main, query, shipped_root_on_loopback)

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "mail.example.com. 86400 A 192.168.0.5",
])


def shipped_root_servers():
    """(name, address) of the root servers in data/named.root, in file order."""
    names, addresses = [], {}
    with open(os.path.join(REPO, "data", "named.root")) as f:
        for line in f:
            words = line.split(";")[0].split()
            if len(words) == 4 and words[0] == "." and words[2] == "NS":
                names.append(words[3])
            elif len(words) == 4 and words[2] == "A":
                addresses[words[0]] = words[3]
    return [(n, addresses.get(n)) for n in names]


class ShippedRootFileTest(ServerTestCase):
    def test_root_file_lists_thirteen_servers_with_addresses(self):
        servers = shipped_root_servers()
        self.assertEqual(len(servers), 13, servers)
        for name, address in servers:
            self.assertRegex(name, r"^[a-m]\.root-servers\.net\.$")
            self.assertRegex(address or "", r"^\d+\.\d+\.\d+\.\d+$", name)


class IntakeTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(
            files={"named.perm": ZONE}, settings=[],
            root=shipped_root_on_loopback())

    def socket(self):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(s.close)
        s.bind(("127.0.0.1", 0))
        s.settimeout(5)
        return s

    def send(self, s, datagram):
        s.sendto(datagram, ("127.0.0.1", self.server.port))

    def assertNoReply(self, s, wait=0.5):
        s.settimeout(wait)
        try:
            data = s.recv(65535)
        except socket.timeout:
            return
        self.fail("unexpected reply %r\n%s" % (data, self.server.transcript(20)))

    def assertStillServes(self):
        r = self.server.dig("mail.example.com.", "A")
        self.assertEqual(r.status, "NOERROR", "%s\n%s" % (r, self.server.transcript(20)))

    def test_non_recursive_question_outside_zones_gets_root_referral(self):
        roots = [(name, "127.0.1.%d" % (i + 1))
                 for i, (name, _) in enumerate(shipped_root_servers())]
        for name in ["www.outside.test.", "outside."]:
            with self.subTest(name=name):
                r = self.server.dig(name, "A", "+norec")
                self.assertEqual(r.status, "NOERROR", r)
                self.assertNotIn("aa", r.flags, r)
                self.assertNotIn("rd", r.flags, r)
                self.assertRecords(self.server, r, "ANSWER", [])
                self.assertRecords(self.server, r, "AUTHORITY",
                                   [(".", 3600000, "NS", n) for n, _ in roots])
                self.assertRecords(self.server, r, "ADDITIONAL",
                                   [(n, 3600000, "A", a) for n, a in roots])

    def test_unsupported_questions_get_not_implemented_with_query_echoed(self):
        junk = b"\xde\xad\xbe\xef"
        cases = [
            # The meta types but ANY are no questions for a cache.
            ("MAILA question", query("www.example.com", 254), [
                "Request from 127.0.0.1 for MAILA-record for www.example.com.",
                "Sending answer to 127.0.0.1 about MAILA-record for www.example.com.",
                "-> Error 4: Not implemented."]),
            ("MAILB question", query("mail.example.com", 253), [
                "Request from 127.0.0.1 for MAILB-record for mail.example.com.",
                "Sending answer to 127.0.0.1 about MAILB-record for mail.example.com.",
                "-> Error 4: Not implemented."]),
            ("CHAOS class", query("version.bind", 16, qclass=3), [
                "DNS Request from 127.0.0.1 for CHAOS class record",
                "Sending answer to 127.0.0.1 about CHAOS class record",
                "-> Error 4: Not implemented."]),
            ("CHAOS class, A", query("mail.example.com", 1, qclass=3), [
                "DNS Request from 127.0.0.1 for CHAOS class record",
                "Sending answer to 127.0.0.1 about CHAOS class record",
                "-> Error 4: Not implemented."]),
            ("CSNET class", query("mail.example.com", 1, qclass=2), [
                "DNS Request from 127.0.0.1 for CSNET class record",
                "Sending answer to 127.0.0.1 about CSNET class record",
                "-> Error 4: Not implemented."]),
            ("Hesiod class", query("mail.example.com", 1, qclass=4), [
                "DNS Request from 127.0.0.1 for Hesiod [Dyer 87] class record",
                "Sending answer to 127.0.0.1 about Hesiod [Dyer 87] class record",
                "-> Error 4: Not implemented."]),
            ("class ANY", query("mail.example.com", 1, qclass=255), [
                "DNS Request from 127.0.0.1 for Unknown class",
                "Sending answer to 127.0.0.1 about Unknown class",
                "-> Error 4: Not implemented."]),
            ("inverse query", query("mail.example.com", flags=0x08 | 0x01), [
                "DNS Request from 127.0.0.1(Inverse Query Request)",
                "Sending answer to 127.0.0.1 about Inverse Query Request",
                "-> Error 4: Not implemented."]),
            ("status request", query("mail.example.com", flags=0x10), [
                "DNS Request from 127.0.0.1(Server Status Request)",
                "Sending answer to 127.0.0.1 about Server Status Request",
                "-> Error 4: Not implemented."]),
            ("opcode 5", query("mail.example.com", flags=0x28 | 0x04 | 0x02), [
                "DNS Request from 127.0.0.1(Unknown Query Type)",
                "Sending answer to 127.0.0.1 about Unknown Query Type",
                "-> Error 4: Not implemented."]),
            ("MAILA with bytes after the question", query("a.example.com", 254) + junk, [
                "Request from 127.0.0.1 for MAILA-record for a.example.com.",
                "Sending answer to 127.0.0.1 about MAILA-record for a.example.com.",
                "-> Error 4: Not implemented."]),
        ]
        for what, datagram, expected in cases:
            with self.subTest(what):
                s = self.socket()
                start = self.server.mark()
                self.send(s, datagram)
                try:
                    reply = s.recv(65535)
                except socket.timeout:
                    self.fail("no reply\n" + self.server.transcript(20))
                echo = datagram[:2] + bytes([datagram[2] | 0x80, 0x84]) + datagram[4:]
                self.assertEqual(reply.hex(), echo.hex(), self.server.transcript(20))
                first = self.server.wait_for_line(expected[0], start)
                self.server.wait_for_line(expected[-1], first)
                self.assertEqual(self.server.lines()[first:first + len(expected)],
                                 expected, self.server.transcript(20))

    def test_dig_sees_not_implemented(self):
        for name, rtype, options in [("www.example.com.", "MAILA", []),
                                     ("version.bind.", "TXT", ["-c", "CH"]),
                                     ("www.example.com.", "MAILB", ["+noedns"])]:
            with self.subTest(name=name, options=options):
                r = self.server.dig(name, rtype, *options)
                self.assertEqual(r.status, "NOTIMP", r)
                self.assertIn("qr", r.flags, r)
                self.assertIn("ra", r.flags, r)
                rclass = "CH" if "CH" in options else "IN"
                self.assertEqual(r.question, [(name, rclass, rtype)], r)
                self.assertEqual(r.answer, [], r)

    def test_incomplete_requests_get_no_reply(self):
        cases = [
            ("header only", header()),
            ("QDCOUNT 0 before a question", query("mail.example.com", qdcount=0)),
            ("name runs past the end", header() + b"\x04host"),
            ("name without its terminating byte", header() + b"\x04host\x07example"),
            ("fewer than 4 bytes after the name",
             header() + encode_name("mail.example.com") + b"\x00\x01"),
            ("pointer cut in half", header() + b"\x04host\xc0"),
        ]
        for what, datagram in cases:
            with self.subTest(what):
                s = self.socket()
                start = self.server.mark()
                self.send(s, datagram)
                self.server.wait_for_line("Incomplete DNS Request from 127.0.0.1", start)
                self.assertNoReply(s)
        self.assertStillServes()

    def test_datagram_shorter_than_a_header_is_dropped_silently(self):
        s = self.socket()
        start = self.server.mark()
        self.send(s, header(qid=0x1111)[:11])
        # Datagrams are handled in order, so once the second one is answered
        # the first one has been seen too.
        self.send(s, query("mail.example.com", qid=0x2222))
        reply = s.recv(65535)
        self.assertEqual(struct.unpack(">H", reply[:2])[0], 0x2222)
        self.server.wait_for_line(
            "-> Answer: A-record for mail.example.com. = 192.168.0.5", start)
        self.assertIsNone(self.server.find("Incomplete", start),
                          self.server.transcript(20))
        self.assertNoReply(s)

    def test_odd_datagrams_do_not_stop_the_server(self):
        cases = [
            ("type 65280", query("mail.example.com", 65280)),
            ("type 32768", query("mail.example.com", 32768)),
            ("a reply nobody asked for", query("mail.example.com", flags=0x80)),
            ("looping compression pointer",
             header() + b"\xc0\x0c" + struct.pack(">HH", 1, 1)),
            ("pointer past the end",
             header() + b"\x04host\xc0\xff" + struct.pack(">HH", 1, 1)),
            ("label length 64 to 191", header() + b"\x50" + b"a" * 80 + b"\x00"
             + struct.pack(">HH", 1, 1)),
            ("63 labels of 63 bytes",
             header() + (b"\x3f" + b"x" * 63) * 63 + b"\x00" + struct.pack(">HH", 1, 1)),
            ("all ones", b"\xff" * 600),
        ]
        for what, datagram in cases:
            with self.subTest(what):
                s = self.socket()
                self.send(s, datagram)
                self.assertStillServes()
                self.assertIsNone(self.server.proc.poll(), self.server.transcript(20))


if __name__ == "__main__":
    main()
