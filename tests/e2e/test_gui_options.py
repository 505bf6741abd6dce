"""The options dialog of the running program, driven by keyboard under a
private X session with a notification area: a new bind address and O K
restart the DNS service there, where dig then finds it; Cancel changes
nothing."""

import os
import shutil
import subprocess
import tempfile
import unittest

from gui_session import GuiSession, Program, wait_until
from orvanel_harness import binary, crlf, free_udp_port, main, test_root

INI = crlf(["Name: ns1.office.test", "DNSBind: 127.0.0.1"])


def dig(server, port, name):
    p = subprocess.run(["dig", "@" + server, "-p", str(port), "+tries=1", "+time=2", "+notcp", "+norec", name, "A"],
                       capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    return p.stdout


class OptionsDialogTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvanel-options-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        files = {"named.root": test_root(), "orvanel.ini": INI,
                 "named.perm": "www.office.test. 3600 A 192.168.1.10\r\n"}
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", newline="") as f:
                f.write(text)
        self.session = GuiSession()
        self.session.start()
        self.addCleanup(self.session.stop)
        self.program = Program.started(self.session, binary(), self.folder, "DNS service started on 127.0.0.1", free_on="127.0.0.2")
        self.port = self.program.port

    def ini(self):
        with open(os.path.join(self.folder, "orvanel.ini"), newline="") as f:
            return f.read()

    def open_options(self):
        s = self.session
        s.click_tray_icon(1)
        window = s.wait_window("Orvanel")
        s.key(window, "alt+t", "o")  # Tools, "&Options..."
        return s.wait_window("Orvanel - Options")

    def type_bind_address(self, dialog, address):
        # The dialog opens in the server name; the bind box is two tabs on.
        s = self.session
        s.key(dialog, "Tab", "Tab", "ctrl+a")
        s.activate(dialog)
        s.run("xdotool", "type", "--delay", "30", address)

    def test_ok_moves_the_server_to_the_new_address(self):
        self.assertIn("192.168.1.10", dig("127.0.0.1", self.port, "www.office.test."))
        dialog = self.open_options()
        self.type_bind_address(dialog, "127.000.000.002")
        self.session.key(dialog, "Return")  # O K is the default button
        self.session.wait_gone(dialog)
        self.program.wait_for_line("DNS service started on 127.0.0.2")
        texts = self.program.texts()
        self.assertLess(texts.index("Server paused."), texts.index("DNS service started on 127.0.0.2"))
        self.assertEqual(self.ini(), crlf(["Name: ns1.office.test", "HostsTTL: 3600 ", "DNSBind: 127.0.0.2"]))
        wait_until("an answer on the new address",
                   lambda: "192.168.1.10" in dig("127.0.0.2", self.port, "www.office.test."))
        self.assertNotIn("192.168.1.10", dig("127.0.0.1", self.port, "www.office.test."))

    def test_walked_by_keys_alone(self):
        # From the name field along the layout: the log box, the bind address,
        # external resolution, the server list, Add, the expired-cache box,
        # the cache time's three fields, then the alias box; Space ticks,
        # Return is O K.
        s = self.session
        main = self.main_window_by_keys()
        s.key(main, "alt+t", "o")
        dialog = s.wait_window("Orvanel - Options")
        s.key(dialog, "Tab", "space")
        s.key(dialog, *(["Tab"] * 9))
        s.key(dialog, "space", "Return")
        s.wait_gone(dialog)
        wait_until("the settings written", lambda: "WriteLog: YES" in self.ini())
        self.assertIn("AutoCNAME: YES", self.ini(), self.ini())
        self.assertNotIn("ServeStale", self.ini())  # passed by, still on
        # Escape cancels.
        s.key(main, "alt+t", "o")
        dialog = s.wait_window("Orvanel - Options")
        s.key(dialog, "Tab", "space", "Escape")
        s.wait_gone(dialog)
        self.assertIn("WriteLog: YES", self.ini())

    def main_window_by_keys(self):
        # The icon's menu by keys is the desktop's affair; the window once up
        # is used by keys alone.
        self.session.click_tray_icon(1)
        return self.session.wait_window("Orvanel")

    def test_cancel_changes_nothing(self):
        dialog = self.open_options()
        self.type_bind_address(dialog, "127.0.0.2")
        self.session.key(dialog, "Escape")
        self.session.wait_gone(dialog)
        self.assertEqual(self.ini(), INI)
        self.assertNotIn("Server paused.", self.program.texts())
        self.assertIn("192.168.1.10", dig("127.0.0.1", self.port, "www.office.test."))


if __name__ == "__main__":
    main()
