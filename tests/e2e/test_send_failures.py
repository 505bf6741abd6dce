"""A reply too large for one datagram fails no send and the server goes on
answering (a send that does fail is logged with its sender's label: the
app tests show it on real sockets); without a signalfd the stopping signals
still arrive, and without any way to receive them the program refuses to
start."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from orvanel_harness import Server, ServerTestCase, binary, main

BIG = "".join("big.example.com. 3600 A 10.%d.%d.%d\r\n" % (i >> 16 & 255, i >> 8 & 255, i & 255)
              for i in range(1, 5001))


class OversizedReplyTest(ServerTestCase):
    def test_a_reply_too_large_for_a_datagram_fails_no_socket_and_the_server_goes_on(self):
        # 5,000 addresses make some 80 kB, more than a datagram holds: the
        # reply is cut to fit, and no send fails under any label.
        server = self.start_server(files={"named.perm": BIG + "www.example.com. 3600 A 10.0.0.2\r\n"})
        mark = server.mark()
        big = server.dig("big.example.com.", "A", "+ignore", "+time=20", "+bufsize=1232")
        self.assertTrue(big.answered, server.transcript(10))
        self.assertIn("tc", big.flags, big)
        size = re.search(r"MSG SIZE\s+rcvd: (\d+)", big.text)
        self.assertIsNotNone(size, big)
        self.assertLessEqual(int(size.group(1)), 1232, big)
        answer = server.dig("www.example.com.", "A")
        self.assertTrue(answer.answered, server.transcript(20))
        self.assertEqual([r.data for r in answer.answer], ["10.0.0.2"])
        failures = [l for l in server.lines()[mark:] if "WS Error" in l]
        self.assertEqual(failures, [], server.transcript(20))


# The system calls made to fail, by a small library preloaded into the program.
SHIM = r"""
#include <errno.h>
#include <signal.h>
int signalfd(int fd, const sigset_t* mask, int flags) { (void)fd; (void)mask; (void)flags; errno = EMFILE; return -1; }
#ifdef NO_PIPE
int pipe2(int fds[2], int flags) { (void)fds; (void)flags; errno = EMFILE; return -1; }
#endif
"""


def build_shim(folder, no_pipe):
    source = os.path.join(folder, "shim.c")
    with open(source, "w") as f:
        f.write(SHIM)
    out = os.path.join(folder, "shim-%s.so" % ("nopipe" if no_pipe else "nosignalfd"))
    cmd = ["cc", "-shared", "-fPIC", "-o", out, source] + (["-DNO_PIPE"] if no_pipe else [])
    subprocess.run(cmd, check=True, timeout=120)
    return out


def preload_env(shim):
    # The sanitizer runtime would insist on coming first otherwise.
    asan = os.environ.get("ASAN_OPTIONS", "")
    return {"LD_PRELOAD": shim, "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"}


class SignalsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="orvanel-shim-")
        cls.addClassCleanup(shutil.rmtree, cls.folder, True)

    def test_without_signalfd_sigterm_still_stops_it_in_order(self):
        server = Server(env=preload_env(build_shim(self.folder, no_pipe=False)))
        self.addCleanup(server.cleanup)
        server.start()
        code = server.stop(signal.SIGTERM)
        self.assertEqual(code, 0, server.transcript(20))
        self.assertFalse(server.killed, "SIGTERM was not received")
        self.assertIsNotNone(server.find(r"^Program was closed because the system is shutting down\."),
                             server.transcript(20))

    def test_with_neither_signalfd_nor_a_pipe_it_refuses_to_start(self):
        env = dict(os.environ)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(preload_env(build_shim(self.folder, no_pipe=True)))
        with tempfile.TemporaryDirectory(prefix="orvanel-e2e-") as folder:
            p = subprocess.run([binary(), "--headless", "--dir", folder, "--dns-port", "9"],
                               stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60, env=env)
            self.assertEqual(p.returncode, 1, p.stderr)
            self.assertIn("cannot receive signals", p.stderr)
            self.assertIn("not starting", p.stderr)
            self.assertEqual(os.listdir(folder), [], "nothing was started or written")


if __name__ == "__main__":
    main()
