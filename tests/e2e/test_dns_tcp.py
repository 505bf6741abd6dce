"""DNS over TCP, EDNS(0) and truncation, asked by dig, kdig and raw
sockets: questions over TCP one per connection and several on one, a large
answer cut over UDP and fetched whole over TCP, the client's EDNS size, and
BADVERS and FORMERR for what the server does not speak."""

import socket
import struct
import subprocess

from orvanel_harness import ServerTestCase, crlf, encode_name, header, main, query

BIG = 100  # A records of big.example.com.: 1,633 bytes, far more than 512

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "ns1.example.com. 86400 A 192.168.0.1",
    "mail.example.com. 86400 A 192.168.0.5",
    "example.com. 86400 MX 10 mail.example.com.",
    "logged.example.com. 86400 A 192.168.0.7",
    "mxlog.example.com. 86400 MX 10 mail.example.com.",
] + ["big.example.com. 86400 A 10.1.%d.%d" % (i // 250, i % 250 + 1)
     for i in range(BIG)])

OPT_1232 = b"\x00" + struct.pack(">HHIH", 41, 1232, 0, 0)


def with_additional(datagram, records, count):
    """The query with `records` as its Additional section of `count` records."""
    return datagram[:10] + struct.pack(">H", count) + datagram[12:] + records


def opt(size=1232, version=0, do=False, options=b""):
    return b"\x00" + struct.pack(">HHBBHH", 41, size, 0, version,
                                 0x8000 if do else 0, len(options)) + options


def frame(message):
    return struct.pack(">H", len(message)) + message


def read_exactly(s, n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
        data += chunk
    return data


def read_message(s):
    (length,) = struct.unpack(">H", read_exactly(s, 2))
    return read_exactly(s, length)


def counts(message):
    return struct.unpack(">HHHH", message[4:12])


def skip_name(m, at):
    while True:
        n = m[at]
        if n == 0:
            return at + 1
        if n >= 192:
            return at + 2
        at += n + 1


def records(message):
    """(section, type, class, rdata) of every record, read strictly to the end."""
    qd, an, ns, ar = counts(message)
    at = 12
    for _ in range(qd):
        at = skip_name(message, at) + 4
    out = []
    for section, n in (("answer", an), ("authority", ns), ("additional", ar)):
        for _ in range(n):
            at = skip_name(message, at)
            rtype, rclass, _ttl, rdlength = struct.unpack(">HHIH", message[at:at + 10])
            at += 10
            out.append((section, rtype, rclass, message[at:at + rdlength]))
            at += rdlength
    if at != len(message):
        raise AssertionError("%d bytes after the last record" % (len(message) - at))
    return out


class TcpTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE}, settings=[])

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
        self.addCleanup(s.close)
        return s

    def dig(self, name, rtype, *options):
        cmd = ["dig", "@127.0.0.1", "-p", str(self.server.port), "+tries=1",
               "+time=5"] + list(options) + ["-t", rtype, "-q", name]
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=60)
        return p.stdout + p.stderr

    def kdig(self, *args):
        cmd = ["kdig", "@127.0.0.1", "-p", str(self.server.port), "+retry=0",
               "+timeout=5"] + list(args)
        p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                           text=True, timeout=60)
        return p.stdout + p.stderr

    def log_of_one_question(self, ask, request, last, start=0):
        """The log lines of one question, from its request line to `last`,
        both at or after `start`; and where they end."""
        ask()
        first = self.server.wait_for_line(request, start)
        end = self.server.wait_for_line(last, first)
        return self.server.lines()[first:end + 1], end + 1

    # --- TCP ---------------------------------------------------------------

    def test_dig_over_tcp_gets_the_answer_and_the_same_log_lines_as_udp(self):
        # A name only this test asks, so no other test's lines are taken for its own.
        request = "Request from 127.0.0.1 for A-record for logged.example.com."
        last = "-> Answer: A-record for logged.example.com. = 192.168.0.7"
        over_udp, end = self.log_of_one_question(
            lambda: self.dig("logged.example.com.", "A", "+notcp"), request, last)
        out = []
        over_tcp, _ = self.log_of_one_question(
            lambda: out.append(self.dig("logged.example.com.", "A", "+tcp")), request, last, end)
        self.assertIn("status: NOERROR", out[0])
        self.assertIn("(TCP)", out[0])
        self.assertRegex(out[0], r"logged\.example\.com\.\s+86400\s+IN\s+A\s+192\.168\.0\.7")
        self.assertEqual(over_tcp, over_udp)
        self.assertEqual(over_udp, [
            request, "Sending reply to 127.0.0.1 about A-record for logged.example.com.:", last])

    def test_several_questions_on_one_connection(self):
        names = ["mail.example.com.", "ns1.example.com.", "nothere.example.com.",
                 "big.example.com.", "example.com."]
        start = self.server.mark()
        out = self.dig(names[0], "A", "+tcp", "+keepopen", "+noedns",
                       *sum([["-t", "A", "-q", n] for n in names[1:]], []))
        self.assertEqual(out.count("(TCP)"), len(names), out)
        self.assertEqual(out.count("status: NOERROR"), 4, out)
        self.assertEqual(out.count("status: NXDOMAIN"), 1, out)
        self.assertIn("ANSWER: %d," % BIG, out)
        for name in names:
            self.server.wait_for_line(
                "Request from 127.0.0.1 for A-record for %s" % name, start)
        out = self.kdig("+tcp", "+keepopen", "mail.example.com.", "A",
                        "ns1.example.com.", "A")
        self.assertEqual(out.count("status: NOERROR"), 2, out)
        self.assertIn("192.168.0.5", out)
        self.assertIn("192.168.0.1", out)
        self.assertIn("(TCP)", out)

    def test_kdig_over_tcp_one_question_per_connection(self):
        for name, rtype, expected in [("mail.example.com.", "A", "192.168.0.5"),
                                      ("example.com.", "MX", "mail.example.com."),
                                      ("example.com.", "SOA", "ns1.example.com.")]:
            with self.subTest(name=name, rtype=rtype):
                out = self.kdig("+tcp", name, rtype)
                self.assertIn("status: NOERROR", out)
                self.assertIn(expected, out)
                self.assertIn("(TCP)", out)

    def test_pipelined_questions_split_at_every_byte_are_answered_in_order(self):
        questions = [query("mail.example.com", qid=0x0100 + i) for i in range(3)]
        stream = b"".join(frame(q) for q in questions)
        for cut in [1, 2, 3, len(stream) // 2, len(stream) - 1]:
            with self.subTest(cut=cut):
                s = self.connect()
                s.sendall(stream[:cut])
                s.sendall(stream[cut:])
                ids = [struct.unpack(">H", read_message(s)[:2])[0] for _ in questions]
                self.assertEqual(ids, [0x0100, 0x0101, 0x0102])
        # One byte at a time on one connection, two questions.
        s = self.connect()
        for b in stream[:2 * len(frame(questions[0]))]:
            s.sendall(bytes([b]))
        self.assertEqual(read_message(s)[:2], questions[0][:2])
        self.assertEqual(read_message(s)[:2], questions[1][:2])

    def test_tcp_reply_is_the_udp_reply(self):
        for datagram in [query("mail.example.com", qid=0x2001),
                         query("example.com", 15, qid=0x2002),
                         query("www.example.com", 16, qid=0x2003),
                         with_additional(query("mail.example.com", qid=0x2004), OPT_1232, 1)]:
            with self.subTest(datagram=datagram.hex()):
                over_udp = self.server.udp(datagram)
                s = self.connect()
                s.sendall(frame(datagram))
                self.assertEqual(read_message(s), over_udp)

    # --- truncation ----------------------------------------------------------

    def test_big_answer_over_plain_udp_is_cut_and_dig_fetches_it_over_tcp(self):
        reply = self.server.udp(query("big.example.com", qid=0x3001))
        self.assertIsNotNone(reply, self.server.transcript(20))
        self.assertLessEqual(len(reply), 512)
        self.assertTrue(reply[2] & 0x02, "TC not set")
        qd, an, ns, ar = counts(reply)
        self.assertEqual((qd, ns, ar), (1, 0, 0))
        self.assertEqual(an, 29)  # 33 bytes of header and question, 16 per record
        self.assertEqual(len(records(reply)), an)

        out = self.dig("big.example.com.", "A", "+notcp", "+noedns", "+ignore")
        self.assertRegex(out, r"flags: qr aa tc rd ra;")
        self.assertRegex(out, r"MSG SIZE  rcvd: (\d+)")
        size = int(out.split("MSG SIZE  rcvd: ")[1].split()[0])
        self.assertLessEqual(size, 512, out)

        out = self.dig("big.example.com.", "A", "+notcp", "+noedns")
        self.assertIn("Truncated, retrying in TCP mode", out)
        self.assertIn("ANSWER: %d," % BIG, out)
        self.assertIn("(TCP)", out)
        self.assertNotIn(" tc ", out.split("Truncated, retrying")[1])

        out = self.kdig("+noedns", "big.example.com.", "A")
        self.assertIn("retrying over TCP", out)
        self.assertIn("ANSWER: %d;" % BIG, out)

    def test_the_clients_edns_size_bounds_the_udp_reply(self):
        cases = [(512, 29), (1232, 74), (4096, 74), (100, 29), (800, 47)]
        for size, answers in cases:
            with self.subTest(size=size):
                reply = self.server.udp(with_additional(
                    query("big.example.com", qid=0x3100 + size % 256), opt(size), 1))
                self.assertIsNotNone(reply)
                self.assertLessEqual(len(reply), max(512, min(size, 1232)))
                self.assertTrue(reply[2] & 0x02)
                self.assertEqual(counts(reply)[1], answers)
                self.assertEqual(reply[-11:], b"\x00\x00\x29\x04\xd0" + bytes(6))
        out = self.dig("big.example.com.", "A", "+notcp", "+bufsize=1232", "+ignore")
        self.assertRegex(out, r"flags: qr aa tc rd ra;")
        self.assertIn("udp: 1232", out)
        size = int(out.split("MSG SIZE  rcvd: ")[1].split()[0])
        self.assertLessEqual(size, 1232, out)
        out = self.dig("big.example.com.", "A", "+notcp", "+bufsize=1232")
        self.assertIn("ANSWER: %d," % BIG, out)
        self.assertIn("(TCP)", out)

    # --- EDNS ----------------------------------------------------------------

    def test_one_opt_record_gets_the_servers_own(self):
        cookie = struct.pack(">HH", 10, 8) + b"clientck"
        # DO comes back as the client sent it; nothing else about DNSSEC changes.
        for what, record, do in [("plain", opt(), False), ("DO and a cookie", opt(4096, do=True, options=cookie), True),
                                 ("size 512", opt(512), False)]:
            with self.subTest(what):
                reply = self.server.udp(with_additional(query("mail.example.com", qid=0x4001), record, 1))
                self.assertEqual(counts(reply), (1, 1, 0, 1))
                self.assertEqual(records(reply)[-1], ("additional", 41, 1232, b""))
                self.assertEqual(reply[-11:], b"\x00\x00\x29\x04\xd0\x00\x00" + (b"\x80" if do else b"\x00") + bytes(3))
        out = self.dig("mail.example.com.", "A", "+notcp", "+dnssec")
        self.assertIn("EDNS: version: 0, flags: do; udp: 1232", out)
        self.assertIn("flags: qr aa rd ra;", out)
        self.assertIn("ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 1", out)
        out = self.dig("mail.example.com.", "A", "+notcp", "+edns")
        self.assertIn("EDNS: version: 0, flags:; udp: 1232", out)
        self.assertNotIn("COOKIE", out)
        out = self.kdig("+edns", "mail.example.com.", "A")
        self.assertIn("EDNS PSEUDOSECTION", out)
        self.assertIn("UDP size: 1232", out)

    def test_opt_record_is_not_logged_as_a_record(self):
        out = []
        lines, end = self.log_of_one_question(
            lambda: out.append(self.dig("mxlog.example.com.", "MX", "+notcp")),
            "Request from 127.0.0.1 for MX-record for mxlog.example.com.",
            "-> Additional: A-record for mail.example.com. = 192.168.0.5")
        self.assertIn("OPT PSEUDOSECTION", out[0])
        self.assertEqual(lines, [
            "Request from 127.0.0.1 for MX-record for mxlog.example.com.",
            "Sending reply to 127.0.0.1 about MX-record for mxlog.example.com.:",
            "-> Answer: MX-record for mxlog.example.com. = mail.example.com.",
            "-> Additional: A-record for mail.example.com. = 192.168.0.5"])
        self.assertIsNone(self.server.find(r"\?41\?|OPT", end - len(lines)), self.server.transcript(20))

    def test_edns_version_1_gets_badvers_and_two_opt_records_formerr(self):
        out = self.dig("mail.example.com.", "A", "+notcp", "+edns=1", "+noednsneg")
        self.assertIn("status: BADVERS", out)
        self.assertIn("EDNS: version: 0", out)
        out = self.kdig("+edns=1", "mail.example.com.", "A")
        self.assertIn("BADVERS", out)

        reply = self.server.udp(with_additional(query("mail.example.com", qid=0x5001), opt(1232, 1), 1))
        self.assertEqual(reply[3] & 0x0F, 0)
        self.assertEqual(counts(reply), (1, 0, 0, 1))
        self.assertEqual(reply[-11:], b"\x00\x00\x29\x04\xd0\x01" + bytes(5))

        start = self.server.mark()
        reply = self.server.udp(with_additional(query("mail.example.com", qid=0x5002), opt() + opt(), 2))
        self.assertEqual(reply[3] & 0x0F, 1)
        self.assertEqual(counts(reply), (1, 0, 0, 0))
        self.server.wait_for_line("-> Error 1: Format Error - could not interpret the query.", start)

    def test_plain_udp_reply_is_byte_for_byte_as_before(self):
        datagram = query("mail.example.com", qid=0x6001)
        expected = (struct.pack(">HBBHHHH", 0x6001, 0x85, 0x80, 1, 1, 0, 0)
                    + encode_name("mail.example.com") + struct.pack(">HH", 1, 1)
                    + b"\xc0\x0c" + struct.pack(">HHIH", 1, 1, 86400, 4) + bytes([192, 168, 0, 5]))
        self.assertEqual(self.server.udp(datagram).hex(), expected.hex())
        # And dig without EDNS sees no OPT record.
        out = self.dig("mail.example.com.", "A", "+notcp", "+noedns")
        self.assertNotIn("OPT PSEUDOSECTION", out)
        self.assertRegex(out, r"flags: qr aa rd ra; QUERY: 1, ANSWER: 1, AUTHORITY: 0, ADDITIONAL: 0")


if __name__ == "__main__":
    main()
