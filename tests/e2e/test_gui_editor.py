"""The record editor in the real program under Xvfb, driven by keyboard as a
user would (xdotool): open it from the main window's menu, create a domain
with its SOA, add a host and an alias, save, and ask dig; delete them, save,
and dig gets NXDOMAIN. While the editor is open the server keeps answering,
and a restart serves what was saved. A text and a service record made in
their dialogs are answered once saved.
"""

import shutil
import signal
import subprocess
import time
import unittest

from gui_session import GuiSession, wait_until
from orvanel_harness import Server, binary, crlf, free_udp_port, main

WAIT = 30.0  # generous: a sanitizer build on a busy machine


def have_tools():
    return all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "dig"))


ZONE = crlf([
    "; Orvanel Permanent Records",
    "e2e.test. 86400 SOA ns.e2e.test. hostmaster.e2e.test. 1 0 0 0 86400",
    "ns.e2e.test. 86400 A 127.0.0.1",
])


@unittest.skipUnless(have_tools(), "needs Xvfb, openbox, xdotool and dig")
class EditorEndToEnd(unittest.TestCase):

    def setUp(self):
        # The files and dig of the harness; the process is started in the session.
        self.files = Server(files={"named.perm": ZONE}, settings=["Name: ns.e2e.test"])
        self.addCleanup(self.files.cleanup)
        self.files.port = free_udp_port()
        self.session = GuiSession(atspi=False, tray=False)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.program = None
        self.start_program()

    def start_program(self):
        self.program = self.session.start_orvanel(binary(), self.files.dir, self.files.port,
                                                  stdout=subprocess.DEVNULL)
        wait_until("the server to answer", lambda: self.files.dig("ns.e2e.test.").status == "NOERROR", WAIT)

    def stop_program(self):
        self.program.send_signal(signal.SIGTERM)
        self.program.wait(timeout=WAIT)

    def answer(self, name, rtype="A"):
        r = self.files.dig(name, rtype)
        self.assertTrue(r.answered, r.text)
        return r

    def type(self, window, text):
        self.session.activate(window)
        self.session.run("xdotool", "type", "--delay", "40", text)

    def keys(self, window, *keys):
        for k in keys:
            self.session.key(window, k)
            time.sleep(0.15)

    def dialog(self, title):
        return self.session.wait_window(title, timeout=WAIT)

    def test_create_save_dig_delete_save_nxdomain(self):
        s = self.session
        main = s.wait_window("Orvanel", timeout=WAIT)
        self.keys(main, "alt+t", "e")
        editor = self.dialog("Orvanel - DNS Records")

        # A new domain with authority, at the root.
        self.keys(editor, "alt+f", "n")
        dom = self.dialog("Orvanel - Domain")
        self.type(dom, "lab.test")
        self.keys(dom, "Tab", "Down", "Tab", "Return")  # primary; the e-mail filled in on leaving the name
        s.wait_gone(dom, timeout=WAIT)

        # Into it: the last row is lab.test (after e2e.test).
        self.keys(editor, "End", "space", "alt+i", "o")
        self.keys(editor, "alt+f", "n", "a")
        host = self.dialog("Orvanel - A-Record")
        self.type(host, "www")
        self.keys(host, "Tab")
        self.type(host, "10.9.8.7")
        self.keys(host, "Return")
        s.wait_gone(host, timeout=WAIT)
        self.keys(editor, "alt+f", "n", "c")
        alias = self.dialog("Orvanel - CNAME-Record")
        self.type(alias, "alias")
        self.keys(alias, "Tab")
        self.type(alias, "www")
        self.keys(alias, "Return")
        s.wait_gone(alias, timeout=WAIT)

        # Not saved yet: nothing served; the server answers while the editor is open.
        r = self.files.dig("www.lab.test.", "A", "+norec")
        self.assertTrue(r.answered, r.text)
        self.assertEqual(r.answer, [])
        self.assertEqual(self.answer("ns.e2e.test.").status, "NOERROR")
        self.keys(editor, "alt+f", "s")
        r = wait_until("the saved host", lambda: (lambda x: x if x.answer else None)(self.files.dig("www.lab.test.")),
                       WAIT)
        self.assertEqual([(a.name, a.rtype, a.data) for a in r.answer], [("www.lab.test.", "A", "10.9.8.7")])
        self.assertIn("aa", r.flags)
        r = self.answer("alias.lab.test.")
        self.assertEqual([(a.name, a.rtype, a.data) for a in r.answer],
                         [("alias.lab.test.", "CNAME", "www.lab.test."), ("www.lab.test.", "A", "10.9.8.7")])
        r = self.answer("lab.test.", "SOA")
        self.assertEqual([(a.rtype, a.data) for a in r.answer],
                         [("SOA", "ns.e2e.test. hostmaster.lab.test. 1 3600 600 1209600 86400")])
        perm = self.files.read("named.perm")
        self.assertIn("www.lab.test. 86400 A 10.9.8.7\r\n", perm)
        self.assertIn("alias.lab.test. 86400 CNAME www.lab.test..\r\n", perm)
        self.assertIn("e2e.test. 86400 SOA ns.e2e.test. hostmaster.e2e.test. 1 0 0 0 86400\r\n", perm)

        # Delete both records (the rows alias, then www), save: NXDOMAIN.
        self.keys(editor, "Home", "space", "Delete", "Home", "space", "Delete", "alt+f", "s")
        r = wait_until("NXDOMAIN for the deleted host",
                       lambda: (lambda x: x if x.status == "NXDOMAIN" else None)(self.files.dig("www.lab.test.")), WAIT)
        self.assertIn("aa", r.flags)
        self.assertEqual(self.answer("alias.lab.test.").status, "NXDOMAIN")
        self.assertNotIn("www.lab.test", self.files.read("named.perm"))
        # The zone changed: its serial went up by one; the other zone's did not.
        self.assertEqual([(a.rtype, a.data) for a in self.answer("lab.test.", "SOA").answer],
                         [("SOA", "ns.e2e.test. hostmaster.lab.test. 2 3600 600 1209600 86400")])
        self.assertIn("e2e.test. 86400 SOA ns.e2e.test. hostmaster.e2e.test. 1 0 0 0 86400\r\n",
                      self.files.read("named.perm"))

        # Closing asks whether to save; No closes without saving.
        self.keys(editor, "alt+f", "c")
        question = s.wait_window("Orvanel", besides=(main,), timeout=WAIT)
        self.keys(question, "alt+n")
        s.wait_gone(editor, timeout=WAIT)

        # A restart serves what was saved.
        self.stop_program()
        self.start_program()
        self.assertEqual(self.answer("lab.test.", "SOA").status, "NOERROR")
        self.assertEqual(self.answer("www.lab.test.").status, "NXDOMAIN")
        self.stop_program()

    def test_text_and_service_records_made_saved_and_answered(self):
        s = self.session
        main = s.wait_window("Orvanel", timeout=WAIT)
        self.keys(main, "alt+t", "e")
        editor = self.dialog("Orvanel - DNS Records")
        self.keys(editor, "Home", "space", "alt+i", "o")  # into e2e.test

        self.keys(editor, "alt+f", "n", "t")
        text = self.dialog("Orvanel - TXT-Record")
        self.type(text, "info")
        self.keys(text, "Tab")
        self.type(text, "v=spf1 -all")
        self.keys(text, "Return")  # the next string
        self.type(text, 'say "hi"; bye')
        self.keys(text, "Tab", "Return")
        s.wait_gone(text, timeout=WAIT)

        self.keys(editor, "alt+f", "n", "s")
        service = self.dialog("Orvanel - SRV-Record")
        self.type(service, "ldap")
        self.keys(service, "Tab", "Tab")  # the protocol stays _tcp
        self.type(service, "10")
        self.keys(service, "Tab")
        self.type(service, "20")
        self.keys(service, "Tab")
        self.type(service, "389")
        self.keys(service, "Tab")
        self.type(service, "ns")
        self.keys(service, "Return")
        s.wait_gone(service, timeout=WAIT)

        self.keys(editor, "alt+f", "s")
        r = wait_until("the saved text", lambda: (lambda x: x if x.answer else None)(
            self.files.dig("info.e2e.test.", "TXT")), WAIT)
        self.assertEqual([(a.name, a.rtype, a.data) for a in r.answer],
                         [("info.e2e.test.", "TXT", '"v=spf1 -all" "say \\"hi\\"; bye"')])
        self.assertIn("aa", r.flags)
        r = self.answer("_ldap._tcp.e2e.test.", "SRV")
        self.assertEqual([(a.name, a.rtype, a.data) for a in r.answer],
                         [("_ldap._tcp.e2e.test.", "SRV", "10 20 389 ns.e2e.test.")])
        self.assertIn("aa", r.flags)
        perm = self.files.read("named.perm")
        self.assertIn('info.e2e.test. 86400 TXT "v=spf1 -all" "say \\"hi\\"\\059 bye"\r\n', perm)
        self.assertIn("_ldap._tcp.e2e.test. 86400 SRV 10 20 389 ns.e2e.test.\r\n", perm)

        self.keys(editor, "alt+f", "c")
        question = s.wait_window("Orvanel", besides=(main,), timeout=WAIT)
        self.keys(question, "alt+n")
        s.wait_gone(editor, timeout=WAIT)
        self.stop_program()


if __name__ == "__main__":
    main()
