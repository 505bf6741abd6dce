"""Headless, a DNS service that cannot start ends the program with status 1
after its message, so that whoever started it (systemd, a script) sees the
failure; the message's headline names the cause. A port held by this test
gives "Address already in use"; port 53 for a user without the capability
gives "Permission denied"."""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import unittest

from orvanel_harness import binary, crlf, free_udp_port, test_root, main

WAIT = 30.0
IN_USE_HEADLINE = "Port used by other DNS server."
DENIED_HEADLINE = "Ports below 1024 need root or the capability to bind them:"


def unprivileged_ports_from():
    try:
        with open("/proc/sys/net/ipv4/ip_unprivileged_port_start") as f:
            return int(f.read())
    except (OSError, ValueError):
        return 1024


class BindFailureExitTest(unittest.TestCase):
    def folder(self, bind):
        d = tempfile.mkdtemp(prefix="orvanel-bindexit-")
        self.addCleanup(shutil.rmtree, d, True)
        ini = ["DNSBind: " + bind] if bind else []
        for name, text in {"named.root": test_root(), "orvanel.ini": crlf(ini)}.items():
            with open(os.path.join(d, name), "w", newline="") as f:
                f.write(text)
        return d

    def run_orvanel(self, folder, port, prefix=()):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        cmd = list(prefix) + [binary(), "--headless", "--dir", folder, "--dns-port", str(port)]
        try:
            p = subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True, text=True, env=env,
                               timeout=WAIT)
        except subprocess.TimeoutExpired as e:
            self.fail("still running %.0f s after a failed bind: %s\n%s" % (WAIT, cmd, e.stderr))
        return p

    def check(self, p, stderr_lines, log_line):
        transcript = "status %s\n--- stdout\n%s--- stderr\n%s" % (p.returncode, p.stdout, p.stderr)
        self.assertEqual(p.returncode, 1, transcript)
        lines = p.stderr.splitlines()
        start = lines.index(stderr_lines[0]) if stderr_lines[0] in lines else -1
        self.assertGreaterEqual(start, 0, transcript)
        self.assertEqual(lines[start:start + len(stderr_lines)], stderr_lines, transcript)
        self.assertIn(log_line, p.stdout, transcript)
        self.assertNotIn("DNS service started", p.stdout, transcript)
        return transcript

    def test_a_port_in_use_ends_with_status_1(self):
        cases = [
            # (DNSBind, the message's first lines, the log line)
            (None, ["Orvanel: Could not start DNS service!", "", IN_USE_HEADLINE, ""],
             "Binding DNS service failed - DNS service not started!"),
            ("127.0.0.1", ["Orvanel: Could not start DNS service on 127.0.0.1", ""],
             "Binding DNS service to 127.0.0.1 failed - DNS service not started!"),
        ]
        for bind, stderr_lines, log_line in cases:
            with self.subTest(bind=bind):
                port = free_udp_port()
                holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
                self.addCleanup(holder.close)
                holder.bind(("127.0.0.1", port))
                folder = self.folder(bind)
                p = self.run_orvanel(folder, port)
                transcript = self.check(p, stderr_lines, log_line)
                self.assertIn("Address already in use", p.stderr, transcript)
                # Ended in order: the close wrote the cache, as a stop by signal does.
                self.assertTrue(os.path.exists(os.path.join(folder, "named.cache")), transcript)
                holder.close()

    @unittest.skipUnless(os.geteuid() == 0, "needs root to run the program as another user")
    @unittest.skipUnless(shutil.which("setpriv"), "needs setpriv")
    @unittest.skipIf(unprivileged_ports_from() <= 53, "this system lets every user bind port 53")
    def test_port_53_without_the_capability_ends_with_status_1(self):
        nobody = pwd.getpwnam("nobody")
        as_nobody = ["setpriv", "--reuid", str(nobody.pw_uid), "--regid", str(nobody.pw_gid), "--clear-groups",
                     "--inh-caps=-all", "--bounding-set=-all", "--"]
        program = os.path.realpath(binary())
        cases = [
            (None, ["Orvanel: Could not start DNS service!", "", DENIED_HEADLINE,
                    "sudo setcap cap_net_bind_service,cap_net_raw+ep " + program, ""],
             "Binding DNS service failed - DNS service not started!"),
            ("127.0.0.1", ["Orvanel: Could not start DNS service on 127.0.0.1", "",
                           "UDP port 53 on 127.0.0.1: Permission denied. Ports below 1024 need root or the "
                           "capability CAP_NET_BIND_SERVICE."],
             "Binding DNS service to 127.0.0.1 failed - DNS service not started!"),
        ]
        for bind, stderr_lines, log_line in cases:
            with self.subTest(bind=bind):
                folder = self.folder(bind)
                os.chown(folder, nobody.pw_uid, nobody.pw_gid)
                for name in os.listdir(folder):
                    os.chown(os.path.join(folder, name), nobody.pw_uid, nobody.pw_gid)
                p = self.run_orvanel(folder, 53, as_nobody)
                transcript = self.check(p, stderr_lines, log_line)
                self.assertNotIn(IN_USE_HEADLINE, p.stderr, transcript)
                self.assertTrue(os.path.exists(os.path.join(folder, "named.cache")), transcript)


if __name__ == "__main__":
    main()
