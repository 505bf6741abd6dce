"""A record added through the record editor, under Xvfb and driven by
keyboard, reaches nsd and knot, secondaries of the zone on loopback
addresses of their own, within 5 s of the save: the save raises the
zone's serial and Orvanel tells both by NOTIFY."""

import shutil
import signal
import subprocess
import time
import unittest

import recursion_peers as rp
from gui_session import GuiSession, wait_until
from orvanel_harness import Server, binary, crlf, free_udp_port, main
from xfr_peers import KnotSecondary, NSDSecondary

WAIT = 30.0
NSD_AT = "127.0.53.77"
KNOT_AT = "127.0.53.78"
ZONE = "e2n.test."

PERM = crlf([
    "; Orvanel Permanent Records",
    "e2n.test. 3600 SOA ns.e2n.test. hostmaster.e2n.test. 5 3600 600 1209600 300",
    "e2n.test. 3600 NS ns.e2n.test.",
    "e2n.test. 3600 NS ns2.e2n.test.",
    "e2n.test. 3600 NS ns3.e2n.test.",
    "ns.e2n.test. 3600 A 127.0.0.1",
    "ns2.e2n.test. 3600 A %s" % NSD_AT,
    "ns3.e2n.test. 3600 A %s" % KNOT_AT,
])


def dig_short(at, name, rtype):
    p = subprocess.run(["dig", "@" + at, "+norec", "+short", "+tries=1", "+time=1", "-t", rtype, "-q", name],
                       capture_output=True, text=True, timeout=30)
    return p.stdout.split() if p.returncode == 0 else []


@unittest.skipUnless(all(shutil.which(t) for t in ("Xvfb", "openbox", "xdotool", "dig")) and rp.have("nsd")
                     and rp.have("knotd"), "needs Xvfb, openbox, xdotool, dig, nsd and knot")
class EditorNotifyEndToEnd(unittest.TestCase):
    def setUp(self):
        for address in (NSD_AT, KNOT_AT):
            if rp.port_in_use(address):
                raise AssertionError("%s:53 is already in use" % address)
        self.files = Server(files={"named.perm": PERM}, settings=["Name: ns.e2n.test"])
        self.addCleanup(self.files.cleanup)
        self.files.port = free_udp_port()
        self.session = GuiSession(atspi=False, tray=False)
        self.session.__enter__()
        self.addCleanup(self.session.__exit__, None, None, None)
        self.program = self.session.start_orvanel(binary(), self.files.dir, self.files.port,
                                                  stdout=subprocess.DEVNULL)
        self.addCleanup(self.stop_program)
        wait_until("the server to answer", lambda: self.files.dig("ns.e2n.test.").status == "NOERROR", WAIT)
        self.peers = rp.Peers()
        self.addCleanup(self.peers.stop_all)
        self.peers.start(NSDSecondary(NSD_AT, ZONE, "127.0.0.1", self.files.port))
        self.peers.start(KnotSecondary(KNOT_AT, ZONE, "127.0.0.1", self.files.port))

    def stop_program(self):
        if self.program.poll() is None:
            self.program.send_signal(signal.SIGTERM)
            self.program.wait(timeout=WAIT)

    def keys(self, window, *keys):
        for k in keys:
            self.session.key(window, k)
            time.sleep(0.15)

    def type(self, window, text):
        self.session.activate(window)
        self.session.run("xdotool", "type", "--delay", "40", text)

    def test_a_saved_record_reaches_both_secondaries_by_notify(self):
        for at in (NSD_AT, KNOT_AT):
            wait_until("the copy at %s" % at, lambda: dig_short(at, ZONE, "SOA")[2:3] == ["5"], WAIT)
        s = self.session
        main_window = s.wait_window("Orvanel", timeout=WAIT)
        self.keys(main_window, "alt+t", "e")
        editor = s.wait_window("Orvanel - DNS Records", timeout=WAIT)
        self.keys(editor, "Home", "space", "alt+i", "o")
        self.keys(editor, "alt+f", "n", "a")
        host = s.wait_window("Orvanel - A-Record", timeout=WAIT)
        self.type(host, "added")
        self.keys(host, "Tab")
        self.type(host, "127.0.53.99")
        self.keys(host, "Return")
        s.wait_gone(host, timeout=WAIT)
        self.keys(editor, "alt+f", "s")
        saved = time.monotonic()
        wait_until("the saved record at Orvanel", lambda: self.files.dig("added.e2n.test.").answer, WAIT)
        for name, at in (("nsd", NSD_AT), ("knot", KNOT_AT)):
            with self.subTest(secondary=name):
                wait_until("%s to get the record" % name,
                           lambda: dig_short(at, "added.e2n.test.", "A") == ["127.0.53.99"],
                           max(0.1, 5.0 - (time.monotonic() - saved)))
                self.assertEqual(dig_short(at, ZONE, "SOA")[2], "6")
        self.assertIn("e2n.test. 3600 SOA ns.e2n.test. hostmaster.e2n.test. 6 3600 600 1209600 300\r\n",
                      self.files.read("named.perm"))
        self.keys(editor, "alt+f", "c")
        question = s.wait_window("Orvanel", besides=(main_window,), timeout=WAIT)
        self.keys(question, "alt+n")
        s.wait_gone(editor, timeout=WAIT)


if __name__ == "__main__":
    main()
