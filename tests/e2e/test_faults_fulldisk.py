"""A full disk: the data folder is a small tmpfs that the test fills. The
server still answers; the daily log and the cache writer fail and say so;
the old named.cache stays whole and no half-written file is left."""

import errno
import os
import re
import shutil
import subprocess
import tempfile

from orvanel_harness import LOG_LINE, ServerTestCase, crlf, main, query, test_root

FILLER = "filler"


def run(*cmd):
    return subprocess.run(list(cmd), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)


def cache_text(count):
    lines = ["; Orvanel - Cache", "; CACHE-TIME 2026-01-01 00:00:00", ";"]
    lines += ["c%05d.cache.test. 86400 A 10.8.%d.%d" % (i, i >> 8 & 255, i & 255)
              for i in range(count)]
    return crlf(lines)


def fill(folder, leave):
    """Fills the file system of folder, then frees about leave bytes."""
    path = os.path.join(folder, FILLER)
    chunk = b"\0" * 4096
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    try:
        size = 0
        while True:
            try:
                size += os.write(fd, chunk)
            except OSError as e:
                if e.errno != errno.ENOSPC:
                    raise
                break
        os.ftruncate(fd, max(0, size - leave))
    finally:
        os.close(fd)


class FullDiskTest(ServerTestCase):
    def mount_tmpfs(self, size):
        if os.geteuid() != 0:
            self.skipTest("mounting a tmpfs needs root")
        folder = tempfile.mkdtemp(prefix="orvanel-full-")
        self.addCleanup(shutil.rmtree, folder, True)
        p = run("mount", "-t", "tmpfs", "-o", "size=%s,mode=755" % size, "tmpfs", folder)
        if p.returncode != 0:
            self.skipTest("cannot mount a tmpfs: " + p.stderr.strip())
        self.addCleanup(run, "umount", "-l", folder)
        return folder

    def test_writers_fail_cleanly_on_a_full_disk(self):
        cases = [
            # (what, tmpfs size, records in the old cache, bytes left free)
            ("no room at all", "64k", 1, 0),
            # The new cache (the same records, rewritten) would fit only in part.
            ("room for part of the new cache", "256k", 1500, 8192),
        ]
        for what, size, records, leave in cases:
            with self.subTest(what):
                folder = self.mount_tmpfs(size)
                old_cache = cache_text(records)
                server = self.make_server(directory=folder, settings=None,
                                          files={"named.root": test_root(),
                                                 "named.cache": old_cache,
                                                 "orvanel.ini": crlf(["WriteLog: YES",
                                                                      "DNSBind: 127.0.0.1"])})
                fill(folder, leave)
                before = sorted(os.listdir(folder))

                server.start(wait_for="DNS service started on 127.0.0.1")
                # Enough questions that their log lines outgrow the free room.
                for i in range(150):
                    server.udp(query("c%05d.cache.test." % (i % records), flags=0), timeout=2)
                reply = server.dig("c00000.cache.test.", "A", "+norec")
                self.assertEqual([r.key() for r in reply.answer],
                                 [("c00000.cache.test.", "A", "10.8.0.0")], reply)
                self.assertEqual(server.stop(), 0, server.transcript())
                self.assertFalse(server.killed, server.transcript())
                stderr = "\n".join(server.stderr()) + "\n"

                self.assertRegex(stderr, r"Error: 61 No space left on device\nModule: modDNS saveCache\n",
                                 server.transcript())
                # The daily log could not take its lines either: reported once,
                # not once for every later batch of lines.
                self.assertRegex(stderr, r"No space left on device\nModule: modMain AddLine\n")
                self.assertEqual(stderr.count("Module: modMain AddLine\n"), 1, stderr[-2000:])
                with open(os.path.join(folder, "named.cache"), newline="") as f:
                    self.assertEqual(f.read(), old_cache, "named.cache was changed")
                # Only the log folder and a whole support file may be new.
                after = sorted(os.listdir(folder))
                self.assertEqual([n for n in after if n not in before and n not in ("logs", "support.txt")],
                                 [], "files left behind")
                if "support.txt" in after:
                    with open(os.path.join(folder, "support.txt"), "rb") as f:
                        support = f.read()
                    self.assertTrue(support.startswith(b"Orvanel - Support Info\r\n"), support[:100])
                    self.assertTrue(support.endswith(b"\r\n\r\n"), support[-100:])
                run("umount", folder)

    # A full disk takes part of a buffered write: the writer cuts the file
    # back to its last whole line, so the next run never appends to half a line.
    def test_daily_log_keeps_whole_lines_when_the_disk_fills(self):
        folder = self.mount_tmpfs("128k")
        server = self.make_server(directory=folder, settings=None,
                                  files={"named.root": test_root(),
                                         "orvanel.ini": crlf(["WriteLog: YES", "DNSBind: 127.0.0.1"])})
        fill(folder, 8192)
        server.start(wait_for="DNS service started on 127.0.0.1")
        for i in range(100):
            server.udp(query("q%d.example." % i, flags=0), timeout=2)
        self.assertEqual(server.stop(), 0, server.transcript())
        # With room again, the next run appends to the same daily file.
        os.unlink(os.path.join(folder, FILLER))
        server.start(wait_for="DNS service started on 127.0.0.1")
        self.assertEqual(server.stop(), 0, server.transcript())
        logs = os.listdir(os.path.join(folder, "logs"))
        self.assertEqual(len(logs), 1, logs)
        with open(os.path.join(folder, "logs", logs[0]), "rb") as f:
            text = f.read().decode("latin-1")
        self.assertTrue(text.endswith("\r\n"), text[-80:])
        # A cut line with the next run's first line appended to it.
        stamp = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  ")
        bad = [line for line in text.split("\r\n")[:-1]
               if not LOG_LINE.match(line) or stamp.search(line, 21)]
        self.assertEqual(bad, [], "cut or merged lines in the daily log")


if __name__ == "__main__":
    main()
