"""A data folder that cannot be written: the server starts and answers from
what it reads, turns file logging off, and at shutdown reports each writer
that failed while the old files stay as they were."""

import os
import subprocess

from orvanel_harness import ServerTestCase, crlf, main

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "mail.example.com. 86400 A 192.168.0.5",
])
OLD_CACHE = crlf([
    "; Orvanel - Cache",
    "; CACHE-TIME 2026-01-01 00:00:00",
    ";",
    "old.cache.test. 86400 A 10.9.9.9",
])
OLD_LEASES = crlf([
    "; Orvanel - DHCP Leases",
    "pc1.lan.test. 192.168.7.11 01004F4E12AB3C 2099-01-15 17:30:00",
])


def run(*cmd):
    return subprocess.run(list(cmd), stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=30)


def snapshot(folder):
    """Every file below folder with its bytes."""
    out = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = f.read()
    return out


class ReadOnlyFolderTest(ServerTestCase):
    def make_read_only(self, folder):
        """Turns folder read-only in place with a read-only bind mount, which
        binds root as well; skips where mounting is not possible."""
        if os.geteuid() != 0:
            self.skipTest("a read-only bind mount needs root")
        if run("mount", "--bind", folder, folder).returncode != 0:
            self.skipTest("bind mounts are not possible here")
        self.addCleanup(run, "umount", "-l", folder)
        if run("mount", "-o", "remount,ro,bind", folder).returncode != 0:
            self.skipTest("read-only remounts are not possible here")
        probe = os.path.join(folder, "probe")
        try:
            open(probe, "w").close()
        except OSError:
            return
        os.unlink(probe)
        self.skipTest("the bind mount did not become read-only")

    def test_serves_reads_and_reports_every_failed_write(self):
        server = self.make_server(files={"named.perm": ZONE, "named.cache": OLD_CACHE,
                                         "dhcp.dat": OLD_LEASES, "hosts": "10.2.3.4 pc2\n"},
                                  settings=["WriteLog: YES"])
        server.write("orvanel.ini", crlf(["WriteLog: YES", "DNSBind: 127.0.0.1",
                                          "Hosts: " + server.path("hosts")]))
        before = snapshot(server.dir)
        self.make_read_only(server.dir)

        server.start(wait_for="DNS service started on 127.0.0.1")
        lines = server.lines()
        # The first line tried the file, the failure line follows it, and no
        # later line tries again.
        self.assertEqual(lines[:2], ["Loading root DNS server records...", "Error opening log file!"],
                         server.transcript())
        self.assertEqual(lines.count("Error opening log file!"), 1, server.transcript())
        cases = [
            ("mail.example.com.", ("mail.example.com.", "A", "192.168.0.5")),
            ("pc2.", ("pc2.", "A", "10.2.3.4")),
            ("old.cache.test.", ("old.cache.test.", "A", "10.9.9.9")),
        ]
        for name, record in cases:
            with self.subTest(name=name):
                reply = server.dig(name, "A", "+norec")
                self.assertEqual(reply.status, "NOERROR", reply)
                self.assertEqual([r.key() for r in reply.answer], [record], reply)

        self.assertEqual(server.stop(), 0, server.transcript())
        self.assertFalse(server.killed, server.transcript())
        stderr = "\n".join(server.stderr())
        # support.txt cannot be written either, so each report is the short
        # message that asks for the error details by mail.
        for module in ("modDNS saveCache", "modDHCP Save"):
            with self.subTest(module=module):
                self.assertIn("Module: " + module + "\n", stderr + "\n")
        self.assertIn("An error has occurred in Orvanel!", stderr)
        self.assertIn("Error: 70 ", stderr)
        self.assertIn("the above error information along with any", stderr)
        self.assertNotIn("A support file containing information", stderr)
        self.assertEqual(snapshot(server.dir), before,
                         "the read-only folder changed\n" + server.transcript())


if __name__ == "__main__":
    main()
