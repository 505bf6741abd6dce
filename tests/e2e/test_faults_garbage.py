"""Data files that are not text: each file in turn is random binary bytes, a
single line of tens of megabytes, or a record whose one word is that long.
The server starts within the usual bounded wait, answers from the files that
are sound, does not crash and keeps its memory within reason."""

import random
import zlib

from orvanel_harness import ServerTestCase, crlf, main, test_root

LONG = 40 * 1024 * 1024
WORDS = 8 * 1024 * 1024
ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "mail.example.com. 86400 A 192.168.0.5",
])
HOSTS = "10.2.3.4 pc2\n"

# A record whose one word is LONG bytes, in each file's own layout.
LONG_RECORDS = {
    "named.root": lambda x: b". 3600000 NS " + x + b"\r\n",
    "named.perm": lambda x: x + b" 86400 A 10.0.0.1\r\n",
    "named.cache": lambda x: x + b" 86400 A 10.0.0.1\r\n",
    "hosts": lambda x: b"10.0.0.1 " + x + b"\n",
    "dhcp.dat": lambda x: x + b" 10.0.0.1 01AB 2099-01-01 00:00:00\r\n",
    "orvanel.ini": lambda x: b"Name: " + x + b"\r\n",
    "perm.dat": lambda x: b"A: " + x + b"=10.0.0.1\r\n",
}


def garbage(seed, size=1 << 20):
    return random.Random(seed).randbytes(size)


def words(size):
    """One line of short distinct words, about size bytes."""
    out, n, i = [], 0, 0
    while n < size:
        w = b"w%d" % i
        out.append(w)
        n += len(w) + 1
        i += 1
    return b" ".join(out)


def status(pid, key):
    """A value in kB from /proc/PID/status."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith(key + ":"):
                return int(line.split()[1])
    return 0


class GarbageFilesTest(ServerTestCase):
    def test_every_data_file_as_garbage(self):
        kinds = [
            ("random bytes", lambda name: garbage(zlib.crc32(name.encode()))),
            ("one line of 40 MB", lambda name: b"x" * LONG),
            ("one word of 40 MB", lambda name: LONG_RECORDS[name](b"y" * LONG)),
            # A million words on one line: each word must cost the same,
            # however long the rest of the line.
            ("one line of 8 MB of words", lambda name: LONG_RECORDS[name](words(WORDS))),
        ]
        for name in LONG_RECORDS:
            for kind, content in kinds:
                with self.subTest(file=name, kind=kind):
                    self.check(name, content(name))

    def check(self, name, content):
        files = {"named.root": test_root(), "named.perm": ZONE, "hosts": HOSTS}
        # perm.dat is read only where there is no named.perm.
        if name == "perm.dat":
            del files["named.perm"]
        server = self.make_server(files=files, settings=None)
        server.write("orvanel.ini", crlf(["DNSBind: 127.0.0.1", "Hosts: " + server.path("hosts")]))
        server.write(name, content)
        server.start()

        # What the sound files hold is still served.
        expected = []
        if name != "named.root":
            expected.append(("a.root.test.", ("a.root.test.", "A", "127.0.1.1")))
        if name not in ("named.perm", "perm.dat"):
            expected.append(("mail.example.com.", ("mail.example.com.", "A", "192.168.0.5")))
        if name not in ("hosts", "orvanel.ini"):
            expected.append(("pc2.", ("pc2.", "A", "10.2.3.4")))
        for qname, record in expected:
            reply = server.dig(qname, "A", "+norec")
            self.assertIn(record, [r.key() for r in reply.answer], "%s\n%s" % (reply, server.transcript(20)))
        # A question about what the bad file may have brought in still gets
        # a reply.
        for reply in (server.dig_reverse("10.0.0.1", "+norec"), server.dig("x.", "A", "+norec")):
            self.assertTrue(reply.answered, "%s\n%s" % (reply, server.transcript(20)))

        peak_mib = status(server.proc.pid, "VmHWM") / 1024
        self.assertEqual(server.stop(), 0, server.transcript(20))
        self.assertFalse(server.killed, server.transcript(20))
        stderr = "\n".join(server.stderr())
        self.assertNotIn("AddressSanitizer", stderr)
        self.assertNotIn("runtime error", stderr)
        # Holding a file of this size a few times over is reasonable, and so
        # is a kilobyte for each record a hosts line brings in (every word
        # of it is a name); growing with the square of a line's length is not.
        records = content.count(b" ") if name == "hosts" else 0
        limit = 200 + 12 * len(content) / (1 << 20) + records / 1024
        self.assertLess(peak_mib, limit, "peak memory %.0f MiB for a %d-byte %s" % (peak_mib, len(content), name))


if __name__ == "__main__":
    main()
