"""Starts Orvanel with windows in a private X session and saves a picture of
every window and dialog, the menus and the icon's menu, so anyone can look
at what the operator sees.  Usage: screenshots.py BINARY OUTDIR

To add a window, add a line to SHOTS: the file name, the window's title
(None: any new window), one or more ways to open it from the main window
(key sequences; access keys as the menus show them) and the key that closes
it again. A menu entry whose window is not part of the build is disabled and
opens nothing; it is reported and skipped.
"""

import datetime
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gui_session import GuiSession, SessionError, wait_until  # noqa: E402
from orvanel_harness import crlf, free_udp_port, query, test_root  # noqa: E402

# (file, title or None, ways to open it in the main window, key that closes it)
SHOTS = [
    ("options", "Orvanel - Options", [["alt+t", "o"]], "Escape"),
    ("about", None, [["alt+h", "a"]], "Escape"),
    # No access key: the first enabled entry of Tools is highlighted on opening.
    ("regdom", "Orvanel - Internet Domain Name", [["alt+t", "Return"], ["alt+t", "Down", "Return"]], "Escape"),
    ("lookup", None, [["alt+t", "d"]], "Escape"),
    ("editor", None, [["alt+t", "e"]], "alt+F4"),
    # After the questions of busy_questions(): its tables and graph hold them.
    ("statistics", "Orvanel - Statistics", [["alt+v", "s"]], "alt+c"),
    ("box-clear-cache", "Orvanel", [["alt+t", "c"]], "n"),
    ("box-exit", "Orvanel", [["alt+f", "x"]], "n"),
]
MENUS = [("menu-file", "alt+f"), ("menu-view", "alt+v"), ("menu-tools", "alt+t"), ("menu-help", "alt+h")]


def visible_windows(s):
    out = s.run("xdotool", "search", "--onlyvisible", "--name", ".", check=False)
    return {int(w) for w in out.split()}


def data_folder():
    d = tempfile.mkdtemp(prefix="orvanel-shots-")
    in_an_hour = (datetime.datetime.now() + datetime.timedelta(hours=1)).strftime("%Y-%m-%d %H:%M:%S")
    files = {
        "named.root": test_root(),
        "orvanel.ini": crlf(["Name: office.example", "DNSBind: 127.0.0.1", "NS: 127.0.0.1"]),
        "named.perm": "office.example. 3600 SOA ns.office.example. admin.office.example. 1 3600 600 86400 3600\r\n"
                      "office.example. 3600 NS ns.office.example.\r\n"
                      "ns.office.example. 3600 A 127.0.0.1\r\n"
                      "www.office.example. 3600 A 192.168.1.10\r\n",
        "dhcp.dat": crlf(["; Orvanel - DHCP Leases",
                          "laptop.office.example. 192.168.1.101 01004F4E12AB3C %s" % in_an_hour,
                          "printer.office.example. 192.168.1.102 0A0B0C0D0E0F %s" % in_an_hour]),
    }
    for name, text in files.items():
        with open(os.path.join(d, name), "w", newline="") as f:
            f.write(text)
    return d


def busy_questions(port):
    """Some questions for the statistics window to show, each reply awaited
    (bounded): one name asked most, a few others less."""
    names = ["www.office.example."] * 60 + ["ns.office.example."] * 25 + ["office.example."] * 10 + \
            ["nothere.office.example."] * 5
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.settimeout(2.0)
        for i, name in enumerate(names):
            s.sendto(query(name, qid=i), ("127.0.0.1", port))
            try:
                s.recv(4096)
            except socket.timeout:
                pass


def main():
    binary, out = sys.argv[1], sys.argv[2]
    os.makedirs(out, exist_ok=True)
    folder = data_folder()
    saved, skipped = [], []
    try:
        # SHOTS_SCALE=2: everything twice the size, on a screen twice as large.
        scale = int(os.environ.get("SHOTS_SCALE", "1"))
        with GuiSession(screen="%dx%dx24" % (1280 * scale, 800 * scale)) as s:
            before = visible_windows(s)
            port = free_udp_port()
            program = s.start_orvanel(binary, folder, port, scale=scale if scale != 1 else None)
            lines = []
            threading.Thread(target=lambda: [lines.append(l.decode("utf-8", "replace")) for l in program.stdout],
                             daemon=True).start()
            # The splash screen, if the build has one, shows for 3 s at start-up.
            def big_new_window():
                # The icon's own small window in the notification area is no splash screen.
                for w in visible_windows(s) - before:
                    if s.geometry(w)[2] > 100 * scale:
                        return w
                return None
            try:
                splash = wait_until("the splash screen", big_new_window, 5)
                saved.append(s.screenshot(splash, os.path.join(out, "splash.png")))
            except SessionError:
                skipped.append("splash")
            wait_until("the services", lambda: any("DNS service started" in l for l in lines))
            busy_questions(port)
            s.screenshot(None, os.path.join(out, "desktop-at-start.png"))

            s.click_tray_icon(3)  # the icon's own menu
            time.sleep(0.5)
            saved.append(s.screenshot(None, os.path.join(out, "tray-menu.png")))
            s.run("xdotool", "key", "Escape")

            s.click_tray_icon(1)
            main_window = s.wait_window("Orvanel")
            time.sleep(0.3)
            saved.append(s.screenshot(main_window, os.path.join(out, "main-log.png")))
            s.key(main_window, "alt+v", "l")
            time.sleep(0.3)
            saved.append(s.screenshot(main_window, os.path.join(out, "main-leases.png")))
            s.key(main_window, "alt+v", "a")

            x, y, w, h = s.geometry(main_window)
            for name, key in MENUS:
                s.key(main_window, key)
                time.sleep(0.4)
                path = os.path.join(out, name + ".png")
                s.run("import", "-window", "root", "-crop", "%dx%d+%d+%d" % (w + 200, h + 140, x, max(0, y - 40)), path)
                saved.append(path)
                s.run("xdotool", "key", "Escape")
                time.sleep(0.2)

            for name, title, ways, close in SHOTS:
                window = None
                for keys in ways:
                    known = visible_windows(s)
                    s.key(main_window, *keys)
                    try:
                        window = wait_until(name, lambda: next(iter(visible_windows(s) - known), None), 4)
                    except SessionError:
                        s.run("xdotool", "key", "Escape")
                        continue
                    if title is None or s.run("xdotool", "getwindowname", str(window)).strip() == title:
                        break
                    # Another entry's window: close it the way it closes, try the next way.
                    s.key(window, "Escape")
                    s.wait_gone(window)
                    window = None
                if window is None:
                    skipped.append(name)
                    continue
                time.sleep(0.4)
                saved.append(s.screenshot(window, os.path.join(out, name + ".png")))
                s.key(window, close)
                try:
                    s.wait_gone(window, 5)
                except SessionError:
                    s.key(window, "alt+F4")  # the window manager's close
                    s.wait_gone(window, 5)
    finally:
        shutil.rmtree(folder, True)
    for p in saved:
        print("saved", p)
    for n in skipped:
        print("not in this build:", n)


if __name__ == "__main__":
    main()
