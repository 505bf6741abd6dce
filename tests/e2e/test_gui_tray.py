"""The program with windows, driven as a user would under a private X
session with a notification area: it starts hidden behind its icon, the
icon brings the window back, minimising hides it, the menus' commands run
and their message boxes are answered, and closing asks first."""

import os
import shutil
import subprocess
import tempfile
import unittest

from gui_session import GuiSession, Program, SessionError, wait_until
from orvanel_harness import binary, crlf, free_udp_port, main, test_root

CACHED = "cached.other.test. 86400 A 10.9.9.9\r\n"


def dig(port, name, *options):
    p = subprocess.run(["dig", "@127.0.0.1", "-p", str(port), "+tries=1", "+time=2", "+notcp"] + list(options)
                       + [name, "A"], capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    return p.stdout


class TrayTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvanel-gui-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        files = {"named.root": test_root(), "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]), "named.cache": CACHED,
                 "named.perm": "www.office.test. 3600 A 192.168.1.10\r\n"}
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", newline="") as f:
                f.write(text)
        self.session = GuiSession()
        self.session.start()
        self.addCleanup(self.session.stop)
        self.program = Program.started(self.session, binary(), self.folder, "DNS service started on 127.0.0.1")
        self.port = self.program.port

    def main_window(self):
        return self.session.wait_window("Orvanel")

    def new_box(self, known):
        """A message box that opened since `known` (it carries the program's title too)."""
        return wait_until("a message box", lambda: next(
            (w for w in self.session.windows("Orvanel") if w not in known), None))

    def test_hidden_at_start_then_back_from_the_icon_and_hidden_by_minimising(self):
        s = self.session
        # The icon is docked and a question answered: the start-up is over and
        # the event loop runs, so a window shown at start has been mapped.
        s.tray_icon()
        self.assertIn("10.9.9.9", dig(self.port, "cached.other.test.", "+norec"))
        self.assertEqual(s.windows("Orvanel"), [], "the main window starts hidden behind its icon")
        s.click_tray_icon(1)
        window = self.main_window()
        s.run("xdotool", "windowminimize", "--sync", str(window))
        s.wait_gone(window)
        self.assertEqual(s.windows("Orvanel"), [])
        s.click_tray_icon(3)  # the right button brings it back too, after its menu
        s.run("xdotool", "key", "Escape")
        self.assertEqual(self.main_window(), window)

    def test_clear_cache_from_the_menu_asks_and_clears(self):
        s = self.session
        self.assertIn("10.9.9.9", dig(self.port, "cached.other.test.", "+norec"))
        s.click_tray_icon(1)
        window = self.main_window()
        # No is the default: Return keeps the cache.
        known = set(s.windows("Orvanel"))
        s.key(window, "alt+t", "c")
        box = self.new_box(known)
        s.key(box, "Return")
        s.wait_gone(box)
        self.assertIn("10.9.9.9", dig(self.port, "cached.other.test.", "+norec"))
        self.assertNotIn("Cache cleared by operator", self.program.texts())
        # Yes clears it; the zone's own record stays.
        known = set(s.windows("Orvanel"))
        s.key(window, "alt+t", "c")
        box = self.new_box(known)
        s.key(box, "y")
        self.program.wait_for_line("Cache cleared by operator")
        self.assertNotIn("10.9.9.9", dig(self.port, "cached.other.test.", "+norec"))
        self.assertIn("192.168.1.10", dig(self.port, "www.office.test.", "+norec"))

    def test_pause_and_start_from_the_file_menu(self):
        s = self.session
        s.click_tray_icon(1)
        window = self.main_window()
        s.key(window, "alt+f", "p")  # "&Pause Server"
        self.program.wait_for_line("Server paused.")
        self.assertNotIn("192.168.1.10", dig(self.port, "www.office.test.", "+norec"))
        s.key(window, "alt+f", "s")  # the same entry now reads "&Start Server"
        wait_until("the restart", lambda: self.program.texts().count("DNS service started on 127.0.0.1") == 2)
        self.assertIn("192.168.1.10", dig(self.port, "www.office.test.", "+norec"))

    def test_exit_asks_and_no_keeps_it_running(self):
        s = self.session
        s.click_tray_icon(1)
        window = self.main_window()
        known = set(s.windows("Orvanel"))
        s.key(window, "alt+f", "x")
        box = self.new_box(known)
        s.key(box, "n")
        s.wait_gone(box)
        self.assertIsNone(self.program.proc.poll())
        self.assertIn("192.168.1.10", dig(self.port, "www.office.test.", "+norec"))
        known = set(s.windows("Orvanel"))
        s.key(window, "alt+f", "x")
        box = self.new_box(known)
        s.key(box, "y")
        self.assertEqual(self.program.wait_exit(), 0, self.program.transcript())
        texts = self.program.texts()
        self.assertIn("Program was closed by user.", texts)
        self.assertTrue(os.path.exists(os.path.join(self.folder, "dhcp.dat")))

    def test_sigterm_ends_it_without_a_question(self):
        self.program.proc.terminate()
        self.assertEqual(self.program.wait_exit(), 0, self.program.transcript())
        self.assertIn("Program was closed because the system is shutting down.", self.program.texts())


if __name__ == "__main__":
    main()
