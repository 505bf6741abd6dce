"""The statistics window in the real program under a private X session with
the accessibility bus: opened from the View menu's "Statistics..." entry,
it shows, after 300 questions for one name from one client address among
fewer questions for other names from another address, that name and that
client at the top of the busiest names and clients, read through the
accessibility bus as a screen reader reads the tables."""

import json
import os
import shutil
import socket
import struct
import tempfile
import unittest

from gui_session import GuiSession, Program, wait_until
from orvanel_harness import binary, crlf, main, query, test_root

CLIENT = "127.0.59.1"  # the busy client
OTHER = "127.0.59.2"   # a quieter one
BUSY = "busy.office.test."
QUIET = ["q%d.office.test." % i for i in range(1, 6)]
BUSY_COUNT = 300
QUIET_EACH = 20

ZONE = crlf(["office.test. 3600 SOA ns.office.test. admin.office.test. 1 3600 600 86400 3600",
             "office.test. 3600 NS ns.office.test.",
             "ns.office.test. 3600 A 192.168.1.1",
             "%s 3600 A 192.168.1.10" % BUSY] +
            ["%s 3600 A 192.168.1.%d" % (n, 20 + i) for i, n in enumerate(QUIET)])

# Run with the session's bus: the first rows of the tables named in argv,
# each as a list of its cells' texts.
READ_TABLES = r"""
import json, sys, pyatspi
out = {}
for app in pyatspi.Registry.getDesktop(0):
    if app is None or app.name != "Orvanel":
        continue
    for name in sys.argv[1:]:
        found = pyatspi.findAllDescendants(app, lambda n: n.name == name and n.getRole() == pyatspi.ROLE_TABLE)
        if not found:
            continue
        table = found[0].queryTable()
        rows = []
        for r in range(min(table.nRows, 3)):
            rows.append([(table.getAccessibleAt(r, c).name or "") for c in range(table.nColumns)])
        out[name] = rows
print(json.dumps(out))
"""


def ask(source, port, names):
    """Each name asked once from `source`, one at a time, each reply awaited
    (bounded); how many replies came back."""
    answered = 0
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind((source, 0))
        s.settimeout(5.0)
        for i, name in enumerate(names):
            qid = 0x1000 + i
            s.sendto(query(name, qid=qid), ("127.0.0.1", port))
            while True:
                try:
                    data = s.recv(4096)
                except socket.timeout:
                    break
                if len(data) >= 12 and struct.unpack("!H", data[:2])[0] == qid:
                    answered += 1
                    break
    return answered


class StatisticsWindowTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="orvanel-stats-")
        self.addCleanup(shutil.rmtree, self.folder, True)
        files = {"named.root": test_root(), "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]), "named.perm": ZONE}
        for name, text in files.items():
            with open(os.path.join(self.folder, name), "w", newline="") as f:
                f.write(text)
        self.session = GuiSession(atspi=True)
        self.session.start()
        self.addCleanup(self.session.stop)
        self.program = Program.started(self.session, binary(), self.folder, "DNS service started on 127.0.0.1")

    def read_tables(self, *names):
        return json.loads(self.session.run("/usr/bin/python3", "-c", READ_TABLES, *names))

    def test_the_busiest_name_and_client_are_on_top(self):
        s = self.session
        s.click_tray_icon(1)
        main_window = s.wait_window("Orvanel")
        s.key(main_window, "alt+v", "s")
        window = s.wait_window("Orvanel - Statistics")

        quiet = [n for n in QUIET for _ in range(QUIET_EACH)]
        self.assertEqual(ask(OTHER, self.program.port, quiet), len(quiet), self.program.transcript())
        self.assertEqual(ask(CLIENT, self.program.port, [BUSY] * BUSY_COUNT), BUSY_COUNT,
                         self.program.transcript())

        total = BUSY_COUNT + len(quiet)
        share = "%.1f %%" % (100.0 * BUSY_COUNT / total)
        want = {"Busiest names": [BUSY, str(BUSY_COUNT), share],
                "Busiest clients": [CLIENT, str(BUSY_COUNT), share]}

        def on_top():
            got = self.read_tables(*want)
            self.last = got
            return all(got.get(t) and got[t][0] == row for t, row in want.items())
        self.last = None
        try:
            wait_until("the busiest name and client on top", on_top)
        except AssertionError:
            raise AssertionError("tables read: %s" % self.last)
        # Below them, the quieter ones.
        self.assertEqual(self.last["Busiest clients"][1][:2], [OTHER, str(len(quiet))], self.last)
        self.assertIn(self.last["Busiest names"][1][0], QUIET, self.last)
        self.assertEqual(self.last["Busiest names"][1][1], str(QUIET_EACH), self.last)

        shots = os.environ.get("ORVANEL_SHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            s.screenshot(window, os.path.join(shots, "desktop-statistics-busy.png"))


if __name__ == "__main__":
    main()
