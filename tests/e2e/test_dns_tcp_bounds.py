"""The TCP listener's bounds: too many connections, an idle one, a slow
one, a length with no body, garbage. Each is closed by the server, which
goes on answering over UDP and TCP."""

import socket
import struct
import time

from orvanel_harness import ServerTestCase, crlf, main, query
from orvanel_harness import closed_by_peer as harness_closed_by_peer

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "mail.example.com. 86400 A 192.168.0.5",
])

MAX_CONNECTIONS = 256
PER_ADDRESS = 32
FLOOD_BASE = "127.0.62."  # further client addresses on loopback
# Generous: the server closes an idle connection after about 10 s and a
# message that has not arrived whole after about 5 s, on a one-second tick.
CLOSE_TIMEOUT = 40.0


def frame(message):
    return struct.pack(">H", len(message)) + message


def closed_by_peer(s, timeout=CLOSE_TIMEOUT):
    return harness_closed_by_peer(s, timeout)


class TcpBoundsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE}, settings=[])

    def connect(self, source="127.0.0.1"):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10, source_address=(source, 0))
        self.addCleanup(s.close)
        return s

    def ask_tcp(self, s, qid):
        s.settimeout(10)
        s.sendall(frame(query("mail.example.com", qid=qid)))
        (length,) = struct.unpack(">H", self.read_exactly(s, 2))
        reply = self.read_exactly(s, length)
        self.assertEqual(struct.unpack(">H", reply[:2])[0], qid)
        return reply

    @staticmethod
    def read_exactly(s, n):
        data = b""
        while len(data) < n:
            chunk = s.recv(n - len(data))
            if not chunk:
                raise ConnectionError("closed after %d of %d bytes" % (len(data), n))
            data += chunk
        return data

    def assertStillServes(self):
        reply = self.server.udp(query("mail.example.com", qid=0x7777))
        self.assertIsNotNone(reply, "no UDP reply\n" + self.server.transcript(20))
        self.assertEqual(reply[:2], b"\x77\x77")
        self.ask_tcp(self.connect(), 0x7778)
        self.assertIsNone(self.server.proc.poll(), self.server.transcript(20))

    def test_garbage_closes_the_connection_at_once(self):
        cases = [
            ("length 0", b"\x00\x00"),
            ("length 11, shorter than a header", b"\x00\x0b" + b"x" * 11),
            ("a good question, then length 1", frame(query("mail.example.com", qid=0x0101)) + b"\x00\x01x"),
        ]
        for what, data in cases:
            with self.subTest(what):
                s = self.connect()
                s.sendall(data)
                # Within a few seconds, well before any idle time-out.
                self.assertTrue(closed_by_peer(s, timeout=8.0), what)
        self.assertStillServes()

    def test_a_reply_over_tcp_is_not_a_question(self):
        s = self.connect()
        start = self.server.mark()
        s.sendall(frame(query("mail.example.com", qid=0x0202, flags=0x81)))
        self.ask_tcp(s, 0x0203)  # answered in order: the reply before it was dropped
        self.assertIsNone(self.server.find(r"^Reply from", start), self.server.transcript(20))

    def test_length_65535_without_its_body_is_closed(self):
        s = self.connect()
        s.sendall(b"\xff\xff" + b"\x00" * 100)
        self.assertTrue(closed_by_peer(s), self.server.transcript(20))
        self.assertStillServes()

    def test_a_slow_client_is_closed_before_its_message_is_whole(self):
        message = frame(query("slow.client.example.com", qid=0x0303))
        s = self.connect()
        sent = 0
        closed = False
        # One byte a second; the message would take a minute.
        for b in message[:60]:
            try:
                s.sendall(bytes([b]))
            except (BrokenPipeError, ConnectionResetError):
                closed = True
                break
            sent += 1
            if closed_by_peer(s, timeout=1.0):
                closed = True
                break
        self.assertTrue(closed, "still open after %d bytes" % sent)
        self.assertLess(sent, len(message))
        self.assertStillServes()

    def test_an_idle_connection_is_closed(self):
        s = self.connect()
        self.ask_tcp(s, 0x0401)
        self.assertTrue(closed_by_peer(s), self.server.transcript(20))
        self.assertStillServes()

    def test_too_many_connections_make_room_from_the_busiest_address(self):
        first = self.connect()
        self.ask_tcp(first, 0x0501)
        lone = self.connect(FLOOD_BASE + "1")
        # Nine addresses of 30 each: 272 connections for 256 places. The
        # addresses holding the most gave way, each its oldest first.
        groups = [[self.connect(FLOOD_BASE + str(10 + g)) for _ in range(30)]
                  for g in range(MAX_CONNECTIONS // 30 + 1)]
        self.assertTrue(closed_by_peer(groups[0][0], timeout=8.0), "the busiest address's oldest is still open")
        self.ask_tcp(groups[-1][-1], 0x0601)
        self.ask_tcp(groups[4][15], 0x0602)
        # The address holding one, and the connection that asked lately, kept theirs.
        self.ask_tcp(lone, 0x0603)
        self.ask_tcp(first, 0x0604)
        self.assertStillServes()

    def test_one_address_holds_at_most_32_connections(self):
        held = [self.connect(FLOOD_BASE + "20") for _ in range(PER_ADDRESS)]
        extra = self.connect(FLOOD_BASE + "20")
        self.assertTrue(closed_by_peer(extra, timeout=8.0), "the 33rd connection of one address is open")
        self.ask_tcp(held[0], 0x0701)
        self.ask_tcp(held[-1], 0x0702)
        held[0].close()
        time.sleep(0.5)
        self.ask_tcp(self.connect(FLOOD_BASE + "20"), 0x0703)
        self.assertStillServes()

if __name__ == "__main__":
    main()
