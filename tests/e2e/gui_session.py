"""A private X session for driving Orvanel's windows as a user would.

    with GuiSession(atspi=False) as s:
        program = s.start_orvanel(data_dir, port)
        s.click_tray_icon()
        window = s.wait_window("Orvanel")
        s.key(window, "alt+t", "c")
        s.screenshot(window, "out.png")

Xvfb picks its own display (-displayfd), so parallel sessions never
collide. With atspi=True a private D-Bus session bus and the AT-SPI bus
launcher are started too (never the desktop's own bus). openbox manages
the windows and trayer provides the notification area; the tray is started
before the program, which otherwise shows its window at start-up. Every
wait is bounded and every process is stopped by its PID, in reverse order.
"""

import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

WAIT = 20.0        # seconds for anything to appear
# A first start may wait out a slow accessibility bus (Qt's D-Bus calls
# give up after 25 s) on a loaded machine.
START_WAIT = 60.0
POLL = 0.05


class SessionError(AssertionError):
    pass


def _sigterm_exits():
    # Children outlive a harness killed by SIGTERM unless it unwinds.
    if signal.getsignal(signal.SIGTERM) in (signal.SIG_DFL, None):
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))


def wait_until(what, condition, timeout=WAIT):
    """Polls condition() until it returns something true; bounded."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise SessionError("timed out waiting for " + what)
        time.sleep(POLL)


class _X11:
    """Just enough of Xlib to ask who owns a selection."""

    def __init__(self, display):
        name = ctypes.util.find_library("X11") or "libX11.so.6"
        self.lib = ctypes.CDLL(name)
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XGetSelectionOwner.restype = ctypes.c_ulong
        self.lib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = self.lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise SessionError("cannot open display " + display)

    def owner(self, selection):
        atom = self.lib.XInternAtom(self.dpy, selection.encode(), 0)
        return self.lib.XGetSelectionOwner(self.dpy, atom)

    def close(self):
        if self.dpy:
            self.lib.XCloseDisplay(self.dpy)
            self.dpy = None


class GuiSession:
    def __init__(self, atspi=False, tray=True, wm=True, screen="1280x800x24"):
        self.atspi, self.tray, self.wm, self.screen = atspi, tray, wm, screen
        self.procs = []          # (name, Popen), in start order
        self.display = None
        self.dbus_address = None
        self.runtime_dir = None
        self.x = None

    # --- the session ------------------------------------------------------

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def _spawn(self, name, cmd, env=None, **kw):
        p = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, env=env or self.env(), **kw)
        self.procs.append((name, p))
        return p

    def _read_fd_line(self, fd, what):
        """One line written to a pipe by a child (bounded)."""
        deadline = time.monotonic() + WAIT
        data = b""
        os.set_blocking(fd, False)
        while b"\n" not in data:
            try:
                chunk = os.read(fd, 512)
                if chunk == b"":
                    raise SessionError(what + " ended before saying where it is")
                data += chunk
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise SessionError("timed out waiting for " + what)
                time.sleep(POLL)
        os.close(fd)
        return data.split(b"\n", 1)[0].decode().strip()

    def start(self):
        _sigterm_exits()
        self.runtime_dir = tempfile.mkdtemp(prefix="orvanel-xdg-")
        os.chmod(self.runtime_dir, 0o700)
        r, w = os.pipe()
        self._spawn("Xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", self.screen,
                             "-nolisten", "tcp", "-noreset"], env=dict(os.environ), pass_fds=(w,),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(w)
        self.display = ":" + self._read_fd_line(r, "Xvfb")
        self.x = wait_until("the X display", lambda: self._try_x())
        if self.atspi:
            r, w = os.pipe()
            self._spawn("dbus-daemon", ["dbus-daemon", "--session", "--nofork", "--print-address=%d" % w],
                        pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            os.close(w)
            self.dbus_address = self._read_fd_line(r, "dbus-daemon")
            self._spawn("at-spi-bus-launcher", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately",
                                                "--a11y=1"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until("the AT-SPI bus", self._a11y_bus_owned)
        if self.wm:
            self._spawn("openbox", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)
            wait_until("the window manager", lambda: self.x.owner("WM_S0"))
        if self.tray:
            self._spawn("trayer", ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "request",
                                   "--height", "32", "--SetDockType", "true", "--SetPartialStrut", "true",
                                   "--transparent", "false", "--tint", "0x808080"],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_until("the notification area", lambda: self.x.owner("_NET_SYSTEM_TRAY_S0"))
        return self

    def _try_x(self):
        try:
            return _X11(self.display)
        except SessionError:
            return None

    def _a11y_bus_owned(self):
        p = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                            "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.Bus"],
                           env=self.env(), capture_output=True, text=True, timeout=10)
        return "boolean true" in p.stdout

    def env(self, base=None):
        """The environment of a program in this session."""
        env = dict(base if base is not None else os.environ)
        for k in ("WAYLAND_DISPLAY", "QT_SCALE_FACTOR", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(k, None)
        if self.display:
            env["DISPLAY"] = self.display
        env["QT_QPA_PLATFORM"] = "xcb"
        if self.runtime_dir:
            env["XDG_RUNTIME_DIR"] = self.runtime_dir
            # The windows' remembered places go here, never into the user's home.
            env["XDG_CONFIG_HOME"] = os.path.join(self.runtime_dir, "config")
        if self.dbus_address:
            env["DBUS_SESSION_BUS_ADDRESS"] = self.dbus_address
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        else:
            # No session bus at all: Qt must not find the desktop's, nor
            # start one of its own that would outlive the test.
            env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + os.path.join(self.runtime_dir or "/", "no-bus")
        return env

    def stop(self):
        if self.x:
            self.x.close()
            self.x = None
        for name, p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait(timeout=10)
            for stream in (p.stdout, p.stderr):
                if stream:
                    stream.close()
        self.procs = []
        if self.runtime_dir:
            shutil.rmtree(self.runtime_dir, True)
            self.runtime_dir = None

    # --- windows ------------------------------------------------------------

    def run(self, *cmd, check=True, timeout=30):
        p = subprocess.run(list(cmd), env=self.env(), capture_output=True, text=True, timeout=timeout)
        if check and p.returncode != 0:
            raise SessionError("%s failed: %s" % (" ".join(cmd), p.stderr.strip()))
        return p.stdout

    def windows(self, name, visible=True):
        """Ids of the windows whose title is exactly `name`."""
        args = ["xdotool", "search"] + (["--onlyvisible"] if visible else []) + ["--name", "^%s$" % re.escape(name)]
        p = subprocess.run(args, env=self.env(), capture_output=True, text=True, timeout=30)
        return [int(w) for w in p.stdout.split()]

    def wait_window(self, name, besides=(), timeout=WAIT):
        """A visible window titled `name` that is not one of `besides`."""
        return wait_until("a window %r" % name,
                          lambda: next((w for w in self.windows(name) if w not in besides), None), timeout)

    def wait_gone(self, window, timeout=WAIT):
        def gone():
            p = subprocess.run(["xwininfo", "-id", str(window)], env=self.env(), capture_output=True, text=True,
                               timeout=30)
            return p.returncode != 0 or "IsViewable" not in p.stdout
        wait_until("window %d to go" % window, gone, timeout)

    def geometry(self, window):
        out = self.run("xdotool", "getwindowgeometry", str(window))
        pos = re.search(r"Position: (-?\d+),(-?\d+)", out)
        size = re.search(r"Geometry: (\d+)x(\d+)", out)
        return int(pos.group(1)), int(pos.group(2)), int(size.group(1)), int(size.group(2))

    def tray_icon(self):
        """The (x, y) centre of the first icon in the notification area."""
        def find():
            # A window that goes while the tree is read (the splash screen
            # closing) makes xwininfo fail: that is a look to take again.
            p = subprocess.run(["xwininfo", "-root", "-tree"], env=self.env(), capture_output=True, text=True,
                               timeout=30)
            if p.returncode != 0:
                return None
            lines = p.stdout.splitlines()
            for i, line in enumerate(lines):
                if '"panel"' in line:
                    indent = len(line) - len(line.lstrip())
                    for child in lines[i + 1:]:
                        if len(child) - len(child.lstrip()) <= indent:
                            break
                        m = re.search(r"(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)", child)
                        if m and int(m.group(1)) > 4 and int(m.group(2)) > 4:
                            w, h, ax, ay = (int(m.group(k)) for k in (1, 2, 5, 6))
                            return ax + w // 2, ay + h // 2
            return None
        return wait_until("an icon in the notification area", find)

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", str(x), str(y))
        self.run("xdotool", "click", str(button))

    def click_tray_icon(self, button=1):
        x, y = self.tray_icon()
        self.click(x, y, button)

    def activate(self, window):
        self.run("xdotool", "windowactivate", "--sync", str(window))

    def key(self, window, *keys):
        """Keys pressed in `window`, each after activating it."""
        for k in keys:
            if window is not None:
                self.activate(window)
            self.run("xdotool", "key", "--clearmodifiers", k)

    def screenshot(self, window, path, frame=True):
        if window is None:
            self.run("import", "-window", "root", path)
            return path
        self.run("xdotool", "windowraise", str(window), check=False)
        time.sleep(0.2)  # no compositor: let the raised window repaint before the capture
        self.run("import", "-window", str(window), *(["-frame"] if frame else []), path)
        return path

    # --- the program ----------------------------------------------------------

    def start_orvanel(self, binary, data_dir, port, args=(), stdout=None, scale=None):
        """Orvanel with windows in this session (no --headless); `scale`
        sets QT_SCALE_FACTOR, as a high-resolution desktop does."""
        env = self.env()
        if scale:
            env["QT_SCALE_FACTOR"] = str(scale)
        cmd = [binary, "--dir", data_dir, "--dns-port", str(port)] + list(args)
        return self._spawn("orvanel", cmd, env=env, stdout=stdout or subprocess.PIPE, stderr=subprocess.PIPE)


class Program:
    """Orvanel with windows in a session, its log lines read from standard
    output as they come."""

    def __init__(self, session, binary, data_dir, port, args=()):
        import threading
        self.session, self.port = session, port
        self.lines, self.stderr = [], []
        self._lock = threading.Lock()
        self.proc = session.start_orvanel(binary, data_dir, port, args)

        def pump(stream, into):
            for raw in iter(stream.readline, b""):
                with self._lock:
                    into.append(raw.decode("utf-8", "replace").rstrip("\r\n"))
        self._threads = [threading.Thread(target=pump, args=(self.proc.stdout, self.lines), daemon=True),
                         threading.Thread(target=pump, args=(self.proc.stderr, self.stderr), daemon=True)]
        for t in self._threads:
            t.start()

    @classmethod
    def started(cls, session, binary, data_dir, wait_for, args=(), free_on="127.0.0.1", attempts=3):
        """Starts Orvanel on a port free on `free_on` and waits for the log
        line `wait_for`; another process may take the port between the
        choice and the bind, so a failed bind is tried again on another."""
        from orvanel_harness import free_udp_port
        for attempt in range(attempts):
            program = cls(session, binary, data_dir, free_udp_port(free_on), args)
            def ready():
                texts = program.texts()
                if any(t.startswith("Binding DNS service") for t in texts):
                    return "lost"
                if program.proc.poll() is not None and wait_for not in texts:
                    raise SessionError("orvanel ended (%s) before %r\n%s"
                                       % (program.proc.returncode, wait_for, program.transcript()))
                return wait_for in texts
            try:
                if wait_until("the log line %r" % wait_for, ready, START_WAIT) is True:
                    return program
            except SessionError as e:
                program.proc.kill()
                program.proc.wait()
                raise SessionError("%s\n%s" % (e, program.transcript())) from None
            # Its box waits for an answer: end it without letting it write.
            program.proc.kill()
            program.proc.wait()
        raise SessionError("no free port held for orvanel in %d attempts" % attempts)

    def texts(self):
        """The log lines' texts, without date and time."""
        with self._lock:
            return [l[21:] if re.match(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d  ", l) else l for l in self.lines]

    def wait_for_line(self, text, timeout=WAIT):
        def seen():
            if self.proc.poll() is not None and text not in self.texts():
                raise SessionError("orvanel ended (%s) before %r\n%s" % (self.proc.returncode, text, self.transcript()))
            return text in self.texts()
        return wait_until("the log line %r" % text, seen, timeout)

    def wait_exit(self, timeout=WAIT):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise SessionError("orvanel did not end\n" + self.transcript())

    def transcript(self, last=30):
        with self._lock:
            return "\n".join(self.lines[-last:] + ["--- stderr"] + self.stderr[-last:])
