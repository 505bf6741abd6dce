"""The main window as a user sees it, in the real program under a private X
session with a notification area and the accessibility bus: nothing is
printed on standard error at start, and a log line longer than the window
is readable whole: its row runs as wide as its text, the list scrolling
sideways along it (the widget tests check its tool tip). The accessibility
bus reports the list's rows as a screen reader reads them."""

import json
import os
import shutil
import subprocess
import tempfile
import time
import unittest

from gui_session import GuiSession, Program, wait_until
from orvanel_harness import binary, crlf, free_udp_port, main, test_root

LONG = ".".join(["l%02d%s" % (i, "x" * 56) for i in range(4)]) + ".office.test."

# Run with the session's bus: the log list's rows that hold `text`, with
# each row's width, and the list's width.
READ_LIST = r"""
import json, sys, pyatspi
text = sys.argv[1]
out = {"rows": [], "list": None}
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "Orvanel":
        continue
    lists = pyatspi.findAllDescendants(app, lambda n: n.name == "Activity Log")
    if not lists:
        continue
    view = lists[0]
    box = view.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    out["list"] = box.width
    for i in range(view.childCount):
        child = view.getChildAtIndex(i)
        if child is not None and text in (child.name or ""):
            out["rows"].append([child.name, child.queryComponent().getExtents(pyatspi.DESKTOP_COORDS).width])
print(json.dumps(out))
"""


def dig(port, name):
    p = subprocess.run(["dig", "@127.0.0.1", "-p", str(port), "+tries=1", "+time=2", "+notcp", "+norec", name, "A"],
                       capture_output=True, text=True, timeout=30, stdin=subprocess.DEVNULL)
    return p.stdout


class MainWindowLook(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvanel-look-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        files = {"named.root": test_root(), "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]),
                 "named.perm": "%s 3600 A 192.168.1.10\r\na.office.test. 3600 A 192.168.1.11\r\n" % LONG}
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", newline="") as f:
                f.write(text)
        self.session = GuiSession(atspi=True)
        self.session.start()
        self.addCleanup(self.session.stop)
        self.program = Program.started(self.session, binary(), self.folder, "DNS service started on 127.0.0.1")
        self.port = self.program.port

    def read_list(self, text):
        out = self.session.run("/usr/bin/python3", "-c", READ_LIST, text)
        return json.loads(out)

    def test_nothing_on_standard_error_at_start(self):
        s = self.session
        s.tray_icon()  # docked: the icon was set and shown
        s.click_tray_icon(1)
        s.wait_window("Orvanel")
        self.assertIn("192.168.1.10", dig(self.port, LONG))
        time.sleep(0.5)  # what start-up would print has been read by then
        self.assertEqual(self.program.stderr, [], self.program.transcript())

    def test_a_long_log_line_is_readable_whole(self):
        s = self.session
        self.assertIn("192.168.1.10", dig(self.port, LONG))
        # Short lines after it: the list sizes its rows once for all, and must
        # not take a short one's width.
        self.assertIn("192.168.1.11", dig(self.port, "a.office.test."))
        reply = "Sending reply to 127.0.0.1 about A-record for %s:" % LONG
        self.program.wait_for_line(reply)
        s.click_tray_icon(1)
        s.wait_window("Orvanel")
        seen = wait_until("the long line in the log list", lambda: (lambda r: r if r["rows"] else None)(
            self.read_list(LONG[:40])))
        whole = [r for r in seen["rows"] if r[0].endswith(reply)]
        self.assertTrue(whole, seen)
        # The row runs on past the list's edge, as wide as its text, not cut
        # to the list's width: the list scrolls sideways along it.
        width = whole[0][1]
        self.assertGreater(width, seen["list"] + 1000, seen)
        self.assertTrue(all(r[1] == width for r in seen["rows"]), seen)


if __name__ == "__main__":
    main()
