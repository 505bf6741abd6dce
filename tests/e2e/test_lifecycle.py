"""The command line, start-up, the activity log on standard output and in
daily files, and the orderly shutdown on signals."""

import os
import re
import signal
import socket
import subprocess
import time
import unittest

from orvanel_harness import (LOG_LINE, ServerTestCase, binary, crlf,
                             free_udp_port, main)

ZONE = crlf([
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "mail.example.com. 86400 A 192.168.0.5",
])


class CommandLineTest(unittest.TestCase):
    def run_binary(self, *args):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        return subprocess.run([binary(), *args], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=60, env=env)

    def test_help_and_version(self):
        options = ["--headless", "--quiet", "--dir", "--dns-port", "--version", "--help"]
        cases = [
            ("--help", lambda out: [o for o in options if o not in out]),
            ("--version", lambda out: [] if re.search(r"(?i)orvanel.*\d+\.\d+", out)
             else ["program name and version"]),
        ]
        for arg, missing in cases:
            with self.subTest(arg):
                p = self.run_binary(arg)
                out = p.stdout + p.stderr
                self.assertEqual(p.returncode, 0, out)
                self.assertEqual(missing(out), [], out)


class StartUpTest(ServerTestCase):
    def test_start_up_lines_in_order(self):
        cases = [
            (["DNSBind: 127.0.0.1"], "DNS service started on 127.0.0.1"),
            # Without an address the socket takes every address of the host.
            ([], "DNS service started."),
        ]
        for settings, started in cases:
            with self.subTest(started=started):
                server = self.make_server(settings=settings, address=None)
                hosts = server.write("hosts", "")
                server.write("orvanel.ini", crlf(settings + ["Hosts: " + hosts]))
                server.start(wait_for=started)
                expected = [
                    "Loading root DNS server records...",
                    "Loading permanent records...",
                    "Loading hosts file '%s'..." % hosts,
                    "Loading cache...",
                    "Loading DHCP Leases...",
                    started,
                ]
                self.assertEqual(server.lines()[:len(expected)], expected,
                                 server.transcript())
                r = server.dig("a.root.test.", "A", "+norec")
                self.assertEqual([x.key() for x in r.answer],
                                 [("a.root.test.", "A", "127.0.1.1")], r)
                self.assertEqual(server.stop(), 0, server.transcript())

    def test_every_output_line_is_a_log_line(self):
        server = self.start_server(files={"named.perm": ZONE}, settings=[])
        server.dig("mail.example.com.", "A")
        server.dig("nosuch.example.com.", "A")
        server.wait_for_line("-> Header: Name does not exist!")
        self.assertEqual(server.stop(), 0, server.transcript())
        raw = server.raw_lines()
        self.assertTrue(raw)
        self.assertEqual([text for stamp, text in raw if stamp is None], [],
                         server.transcript())

    def test_bind_failure_is_logged_and_reported(self):
        port = free_udp_port()
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", port))
        server = self.make_server(settings=[])
        # Headless, a server that cannot serve DNS ends with status 1.
        server.start(wait_for=None, port=port)
        self.assertEqual(server.wait(20), 1, server.transcript())
        self.assertIsNotNone(server.find("^Binding DNS service to 127.0.0.1 failed - DNS service not started!$"),
                             server.transcript())
        self.assertTrue(any("Could not start DNS service on 127.0.0.1" in l
                            for l in server.stderr()), server.transcript())
        self.assertIsNone(server.find("^DNS service started"), server.transcript())


class QuietTest(ServerTestCase):
    def test_quiet_writes_no_log_lines_and_serves(self):
        server = self.make_server(files={"named.perm": ZONE}, settings=[],
                                  args=("--headless", "--quiet"))
        server.start(wait_for=None)
        deadline = time.monotonic() + 60
        r = None
        while time.monotonic() < deadline:
            r = server.dig("mail.example.com.", "A")
            if r.answered or server.proc.poll() is not None:
                break
            time.sleep(0.2)
        self.assertEqual(r.status, "NOERROR", "%s\n%s" % (r, server.transcript()))
        self.assertEqual(server.stop(), 0, server.transcript())
        self.assertEqual(server.lines(), [], server.transcript())


class DailyLogTest(ServerTestCase):
    def test_write_log_keeps_the_same_lines_in_a_daily_file(self):
        server = self.start_server(files={"named.perm": ZONE},
                                   settings=["WriteLog: YES"])
        server.dig("mail.example.com.", "A")
        server.wait_for_line("-> Answer: A-record for mail.example.com. = 192.168.0.5")
        self.assertEqual(server.stop(), 0, server.transcript())
        shown = ["%s  %s" % line for line in server.raw_lines()]
        days = sorted({line[0][:10] for line in server.raw_lines() if line[0]})
        written = []
        for day in days:
            path = server.path("logs", day.replace("-", "") + ".log")
            self.assertTrue(os.path.exists(path), "%s\n%s" % (path, server.transcript()))
            with open(path, newline="") as f:
                text = f.read()
            self.assertTrue(text.endswith("\r\n"), repr(text[-80:]))
            written += text.split("\r\n")[:-1]
        self.assertEqual(written, shown)


class ShutdownTest(ServerTestCase):
    def test_signals_shut_down_in_order(self):
        for sig in [signal.SIGTERM, signal.SIGINT]:
            with self.subTest(signal=sig.name):
                server = self.start_server(files={"named.perm": ZONE}, settings=[])
                self.assertFalse(os.path.exists(server.path("named.cache")))
                r = server.dig("mail.example.com.", "A")
                self.assertEqual(r.status, "NOERROR", r)
                code = server.stop(sig)
                self.assertEqual(code, 0, server.transcript())
                self.assertFalse(server.killed, server.transcript())
                self.assertTrue(server.read("named.cache").startswith(
                    "; Orvanel - Cache\r\n"), server.transcript())
                # The socket is closed: the port can be bound again.
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
                    s.bind(("127.0.0.1", server.port))


class ReloadTest(ServerTestCase):
    def test_sighup_reloads_the_records_and_goes_on(self):
        server = self.start_server(files={"named.perm": ZONE}, settings=[])
        r = server.dig("new.example.com.", "A", "+norec")
        self.assertEqual(r.answer, [], r)
        server.write("named.perm", ZONE + "new.example.com. 3600 A 192.168.0.77\r\n")
        mark = server.mark()
        server.send_signal(signal.SIGHUP)
        server.wait_for_line("SIGHUP: reloading the DNS records", mark)
        server.wait_for_line("Loading permanent records...", mark)
        r = server.dig("new.example.com.", "A", "+norec")
        self.assertEqual([(a.name, a.data) for a in r.answer], [("new.example.com.", "192.168.0.77")],
                         server.transcript())
        self.assertIn("aa", r.flags)
        self.assertIsNone(server.proc.poll(), server.transcript())
        self.assertEqual(server.stop(), 0, server.transcript())


if __name__ == "__main__":
    main()
