"""A stop signal while the start-up error box waits for its O K: the box
closes as if O K were pressed and the program ends in order, with status 0,
within five seconds, having written its cache. The real program under a
private X session with a notification area; the DNS port is held by this
test, so the box is the one about the failed bind. A dialog open at the
signal ends the same way, changing nothing."""

import os
import shutil
import signal
import socket
import tempfile
import time
import unittest

from gui_session import GuiSession, Program, wait_until
from orvanel_harness import binary, crlf, free_udp_port, test_root, main

CACHED = "cached.example. 86400 A 192.0.2.7\r\n"
SHOTS = os.environ.get("ORVANEL_SHOTS")


def have_tools():
    return all(shutil.which(t) for t in ("Xvfb", "openbox", "trayer", "xdotool", "xwininfo"))


@unittest.skipUnless(have_tools(), "needs Xvfb, openbox, trayer, xdotool and xwininfo")
class StopSignalWithBoxOpenTest(unittest.TestCase):
    def setUp(self):
        self.session = GuiSession()
        self.session.start()
        self.addCleanup(self.session.stop)

    def start_with_the_box_open(self):
        folder = tempfile.mkdtemp(prefix="orvanel-stopbox-")
        self.addCleanup(shutil.rmtree, folder, True)
        files = {"named.root": test_root(), "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]), "named.cache": CACHED}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(text)
        port = free_udp_port()
        holder = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.addCleanup(holder.close)
        holder.bind(("127.0.0.1", port))
        program = Program(self.session, binary(), folder, port)
        # The main window stays behind its icon: the one window of that
        # title on the screen is the box. Its batch is still open, so the
        # log lines come only after it.
        box = self.session.wait_window("Orvanel")
        self.assertEqual(program.texts(), [], program.transcript())
        return folder, program, box

    def test_each_stop_signal_ends_the_program_through_the_box(self):
        cases = [
            (signal.SIGTERM, "Program was closed because the system is shutting down."),
            (signal.SIGHUP, "Program was closed because the system is shutting down."),
            # Ctrl-C would ask first; with the program ending, the question
            # takes its default answer unseen.
            (signal.SIGINT, "Program was closed by user."),
        ]
        for signo, closed in cases:
            with self.subTest(signal=signo.name):
                folder, program, box = self.start_with_the_box_open()
                if SHOTS:
                    self.session.screenshot(box, os.path.join(SHOTS, "stop-signal-box-%s.png" % signo.name))
                sent = time.monotonic()
                os.kill(program.proc.pid, signo)
                try:
                    status = program.proc.wait(timeout=5)
                except Exception:
                    program.proc.kill()
                    program.proc.wait(timeout=10)
                    self.fail("still running 5 s after %s\n%s" % (signo.name, program.transcript()))
                self.assertLess(time.monotonic() - sent, 5.0)
                self.assertEqual(status, 0, program.transcript())
                wait_until("the last log lines", lambda: closed in program.texts(), timeout=5)
                texts = program.texts()
                self.assertLess(texts.index("Binding DNS service to 127.0.0.1 failed - DNS service not started!"),
                                texts.index(closed), program.transcript())
                self.assertNotIn("DNS service started", " ".join(program.texts()))
                with open(os.path.join(folder, "named.cache"), newline="") as f:
                    cache = f.read()
                # Written anew at the close: the program's own header, the
                # record with a TTL the file's age has cut.
                self.assertTrue(cache.startswith("; Orvanel - Cache\r\n"), cache)
                self.assertRegex(cache, r"\ncached\.example\. 86[34]\d\d A 192\.0\.2\.7\r\n")
                # The leases too, a file the folder did not have before.
                self.assertTrue(os.path.exists(os.path.join(folder, "dhcp.dat")), os.listdir(folder))

    def stop_with_window_open(self, keys, title):
        """Starts the program, opens a window from the main window's menu by
        `keys`, sends SIGTERM and checks the orderly end within 5 s."""
        folder = tempfile.mkdtemp(prefix="orvanel-stopwindow-")
        self.addCleanup(shutil.rmtree, folder, True)
        files = {"named.root": test_root(), "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]), "named.cache": CACHED}
        for name, text in files.items():
            with open(os.path.join(folder, name), "w", newline="") as f:
                f.write(text)
        program = Program.started(self.session, binary(), folder, "DNS service started on 127.0.0.1")
        s = self.session
        s.click_tray_icon(1)
        window = s.wait_window("Orvanel")
        s.key(window, *keys)
        s.wait_window(title)
        sent = time.monotonic()
        os.kill(program.proc.pid, signal.SIGTERM)
        try:
            status = program.proc.wait(timeout=5)
        except Exception:
            program.proc.kill()
            program.proc.wait(timeout=10)
            self.fail("still running 5 s after SIGTERM\n" + program.transcript())
        self.assertLess(time.monotonic() - sent, 5.0)
        self.assertEqual(status, 0, program.transcript())
        wait_until("the last log line",
                   lambda: "Program was closed because the system is shutting down." in program.texts(), timeout=5)
        with open(os.path.join(folder, "named.cache"), newline="") as f:
            self.assertTrue(f.read().startswith("; Orvanel - Cache\r\n"))
        return folder

    def test_sigterm_with_a_dialog_open_ends_the_program(self):
        folder = self.stop_with_window_open(("alt+t", "o"), "Orvanel - Options")  # Tools, "&Options..."
        # Closed unanswered, the dialog changed nothing.
        with open(os.path.join(folder, "orvanel.ini"), newline="") as f:
            self.assertEqual(f.read(), crlf(["DNSBind: 127.0.0.1"]))

    def test_sigterm_with_the_record_editor_open_ends_the_program(self):
        # Its close question ("Save DNS Records ?") takes its default, Yes,
        # without being shown.
        folder = self.stop_with_window_open(("alt+t", "e"), "Orvanel - DNS Records")
        with open(os.path.join(folder, "named.perm"), newline="") as f:
            self.assertIn("; Orvanel Permanent Records", f.read())


if __name__ == "__main__":
    main()
