"""The TCP listener's bounds: too many connections, an idle one, a slow
one, a length with no body, garbage. Each is closed by the server, which
goes on answering over UDP and TCP."""

import socket
import struct
import time

from orvanel_harness import ServerTestCase, crlf, main, query

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "mail.example.com. 86400 A 192.168.0.5",
])

MAX_CONNECTIONS = 256
# Generous: the server closes an idle connection after about 10 s and a
# message that has not arrived whole after about 5 s, on a one-second tick.
CLOSE_TIMEOUT = 40.0


def frame(message):
    return struct.pack(">H", len(message)) + message


def closed_by_peer(s, timeout=CLOSE_TIMEOUT):
    """True once the server has closed `s` (end of stream or reset), within
    `timeout`; anything it sends before is read and dropped."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, min(1.0, deadline - time.monotonic())))
        try:
            data = s.recv(65536)
        except socket.timeout:
            continue
        except (ConnectionResetError, BrokenPipeError):
            return True
        if not data:
            return True
    return False


class TcpBoundsTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE}, settings=[])

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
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

    def test_too_many_connections_close_the_oldest_idle_one(self):
        first = self.connect()
        self.ask_tcp(first, 0x0501)
        others = [self.connect() for _ in range(MAX_CONNECTIONS + 20)]
        # Making room closed the oldest ones: the first, then the first 20
        # of the others. The rest are served.
        for i in (25, len(others) // 2, len(others) - 1):
            self.ask_tcp(others[i], 0x0600 + i)
        self.assertTrue(closed_by_peer(first, timeout=8.0), "the oldest connection is still open")
        self.assertTrue(closed_by_peer(others[0], timeout=8.0), "the second oldest is still open")
        self.assertStillServes()


if __name__ == "__main__":
    main()
