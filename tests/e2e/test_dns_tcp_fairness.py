"""TCP that one host cannot take over, and half-closed streams answered.

A flood of connections, each having sent one byte and each replaced at once
when the server closes it, runs while another address asks questions over
TCP: none of them fails. A client that sends its questions and then shuts
its write side gets every answer, recursive ones through a real forwarder
(unbound) included, before the server closes; one that resets its
connection leaves no error in the log."""

import selectors
import socket
import struct
import threading
import time
import unittest

import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main, query

FORWARDER = "127.0.55.1"
CLIENT = "127.0.61.1"
FLOOD_CONNECTIONS = 300
QUESTIONS = 40
# Bounds of the flood: it runs until the questions are done, at most this long,
# and opens at most this many connections in all.
FLOOD_SECONDS = 120.0
FLOOD_MOST = 200000
ANSWER_TIMEOUT = 20.0

ZONE = crlf([
    "lab.test. 3600 SOA ns1.lab.test. admin.lab.test. 1 3600 600 86400 300",
    "lab.test. 3600 NS ns1.lab.test.",
    "ns1.lab.test. 3600 A 127.0.0.1",
    "www.lab.test. 3600 A 10.1.0.1",
])


def frame(message):
    return struct.pack(">H", len(message)) + message


def read_replies(s, timeout=ANSWER_TIMEOUT):
    """Every reply on `s` until the server closes it; (replies, closed)."""
    data = b""
    closed = False
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        s.settimeout(max(0.1, deadline - time.monotonic()))
        try:
            chunk = s.recv(65536)
        except socket.timeout:
            break
        except ConnectionResetError:
            closed = True
            break
        if not chunk:
            closed = True
            break
        data += chunk
    replies = []
    while len(data) >= 2:
        (n,) = struct.unpack(">H", data[:2])
        if len(data) < 2 + n:
            break
        replies.append(data[2:2 + n])
        data = data[2 + n:]
    return replies, closed


class Flood(threading.Thread):
    """`per_source` connections from each source address, each sending one
    byte and replaced at once when closed."""

    def __init__(self, port, sources, per_source):
        super().__init__(daemon=True)
        self.port = port
        self.sources = sources
        self.per_source = per_source
        self.stop = threading.Event()
        self.opened = 0
        self.closed_by_server = 0
        self.error = None

    def open_one(self, sel, source):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.setblocking(False)
        s.bind((source, 0))
        s.connect_ex(("127.0.0.1", self.port))
        sel.register(s, selectors.EVENT_WRITE, source)
        self.opened += 1

    def run(self):
        sel = selectors.DefaultSelector()
        try:
            for source in self.sources:
                for _ in range(self.per_source):
                    self.open_one(sel, source)
            deadline = time.monotonic() + FLOOD_SECONDS
            while not self.stop.is_set() and time.monotonic() < deadline and self.opened < FLOOD_MOST:
                for key, events in sel.select(timeout=0.2):
                    s, source = key.fileobj, key.data
                    gone = False
                    if events & selectors.EVENT_WRITE:
                        if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) == 0:
                            try:
                                s.send(b"\x00")
                                sel.modify(s, selectors.EVENT_READ, source)
                            except OSError:
                                gone = True
                        else:
                            gone = True
                    else:
                        try:
                            gone = s.recv(64) == b""
                        except BlockingIOError:
                            pass
                        except OSError:
                            gone = True
                    if gone:
                        self.closed_by_server += 1
                        sel.unregister(s)
                        s.close()
                        self.open_one(sel, source)
        except Exception as e:  # reported by the test
            self.error = e
        finally:
            for key in list(sel.get_map().values()):
                key.fileobj.close()
            sel.close()


class FairnessTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE}, settings=[])

    def ask_many(self):
        """QUESTIONS questions from CLIENT, each on a new connection; the failures."""
        failures = []
        for i in range(QUESTIONS):
            qid = 0x1000 + i
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.bind((CLIENT, 0))
                s.settimeout(ANSWER_TIMEOUT)
                s.connect(("127.0.0.1", self.server.port))
                s.sendall(frame(query("www.lab.test", qid=qid)))
                header = b""
                while len(header) < 2:
                    chunk = s.recv(2 - len(header))
                    if not chunk:
                        raise ConnectionError("closed before the reply")
                    header += chunk
                (n,) = struct.unpack(">H", header)
                reply = b""
                while len(reply) < n:
                    chunk = s.recv(n - len(reply))
                    if not chunk:
                        raise ConnectionError("closed inside the reply")
                    reply += chunk
                if struct.unpack(">H", reply[:2])[0] != qid:
                    raise AssertionError("reply to another question")
                s.close()
            except (OSError, AssertionError) as e:
                failures.append("question %d: %r" % (i, e))
        return failures

    def test_a_flood_does_not_push_out_another_address(self):
        cases = [
            ("300 connections from one address", ["127.0.60.1"], FLOOD_CONNECTIONS),
            ("300 connections from ten addresses, the table full", ["127.0.60.%d" % i for i in range(10, 20)],
             FLOOD_CONNECTIONS // 10),
        ]
        for what, sources, per_source in cases:
            with self.subTest(what):
                flood = Flood(self.server.port, sources, per_source)
                flood.start()
                self.addCleanup(flood.stop.set)
                time.sleep(2.0)  # the flood is in place and churning
                failures = self.ask_many()
                flood.stop.set()
                flood.join(timeout=30)
                self.assertIsNone(flood.error)
                self.assertGreater(flood.closed_by_server, 0, "the flood was never pushed back")
                self.assertEqual(failures, [], "%s\n%s" % (what, self.server.transcript(10)))
                self.assertIsNone(self.server.proc.poll(), self.server.transcript(20))


@unittest.skipUnless(rp.have("unbound"), "unbound is needed")
class HalfCloseTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        if rp.port_in_use(FORWARDER):
            raise AssertionError("%s:53 is already in use" % FORWARDER)
        cls.peers = rp.Peers()
        cls.addClassCleanup(cls.peers.stop_all)
        names = ["far%d.fwd.test." % i for i in range(8)]
        cls.peers.start(rp.Unbound(FORWARDER, ["fwd.test."],
                                   ["fwd.test. 3600 IN SOA ns.fwd.test. h.fwd.test. 1 3600 600 86400 300"] +
                                   ["%s 600 IN A 10.2.0.%d" % (n, i + 1) for i, n in enumerate(names)]))
        cls.server = cls.start_class_server(
            files={"named.perm": ZONE}, settings=["RecursionOut: YES", "CacheTTL: 60 ", "NS: %s" % FORWARDER])

    def connect(self):
        s = socket.create_connection(("127.0.0.1", self.server.port), timeout=10)
        self.addCleanup(s.close)
        return s

    def test_after_the_fin_every_question_is_answered(self):
        cases = [
            ("one recursive question", [("far0.fwd.test", 0x2001, "10.2.0.1")]),
            ("recursive, then authoritative", [("far1.fwd.test", 0x2002, "10.2.0.2"),
                                               ("www.lab.test", 0x2003, "10.1.0.1")]),
            ("authoritative, then two recursive", [("www.lab.test", 0x2004, "10.1.0.1"),
                                                   ("far2.fwd.test", 0x2005, "10.2.0.3"),
                                                   ("far3.fwd.test", 0x2006, "10.2.0.4")]),
        ]
        for what, questions in cases:
            with self.subTest(what):
                start = self.server.mark()
                s = self.connect()
                s.sendall(b"".join(frame(query(name, qid=qid)) for name, qid, _ in questions))
                s.shutdown(socket.SHUT_WR)
                replies, closed = read_replies(s)
                context = "%s\n%s\n%s" % (what, self.server.transcript(30), self.peers.transcripts())
                self.assertTrue(closed, "the server did not close after its answers\n" + context)
                got = {struct.unpack(">H", r[:2])[0]: socket.inet_ntoa(r[-4:]) for r in replies}
                self.assertEqual(got, {qid: address for _, qid, address in questions}, context)
                self.assertIsNotNone(self.server.find(r"^Sending request to .*%s" % FORWARDER.replace(".", r"\."),
                                                      start), "it was answered from the cache\n" + context)

    def test_a_reset_drops_the_answers_quietly(self):
        start = self.server.mark()
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.connect(("127.0.0.1", self.server.port))
        s.sendall(frame(query("far6.fwd.test", qid=0x2101)) + frame(query("far7.fwd.test", qid=0x2102)))
        s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        s.close()
        self.server.wait_for(r"^-> Answer: A-record for far7\.fwd\.test\. = 10\.2\.0\.8$", start)
        # What the reset left unsent is not a failure to report.
        time.sleep(0.5)
        self.assertIsNone(self.server.find(r"Error", start), self.server.transcript(20))
        # And the server goes on answering over TCP.
        s = self.connect()
        s.sendall(frame(query("www.lab.test", qid=0x2103)))
        s.shutdown(socket.SHUT_WR)
        replies, closed = read_replies(s)
        self.assertEqual(len(replies), 1, self.server.transcript(20))
        self.assertTrue(closed)


if __name__ == "__main__":
    main()
