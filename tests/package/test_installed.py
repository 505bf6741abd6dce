"""The built Debian package, unpacked into a throwaway root: lintian finds no
errors in it, the unit and the desktop entries pass their checkers, every
file is in its place, and the program runs from its installed paths as an
unprivileged user holding only the service's capabilities, answering dig.

ORVANEL_DEB_DIR names the folder holding orvanel_VERSION_ARCH.deb (default:
dist/ of the checkout)."""

import glob
import os
import re
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

from orvanel_harness import DigResult, crlf, free_udp_port, main

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
DEB_DIR = os.environ.get("ORVANEL_DEB_DIR") or os.path.join(REPO, "dist")
NOBODY = 65534
START_TIMEOUT = 60.0
STOP_TIMEOUT = 20.0
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(cmd, **kwargs):
    return subprocess.run(cmd, stdin=subprocess.DEVNULL, capture_output=True,
                          text=True, timeout=300, **kwargs)


def the_deb():
    debs = [d for d in glob.glob(os.path.join(DEB_DIR, "orvanel_*_*.deb"))]
    if len(debs) != 1:
        raise unittest.SkipTest("no single orvanel_*.deb in %s: %s (run scripts/package.sh)"
                                % (DEB_DIR, debs))
    return debs[0]


def unit_settings(path):
    """The unit's [Service] settings: key -> list of values in file order."""
    out, section = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("["):
                section = line
                continue
            key, _, value = line.partition("=")
            out.setdefault((section, key), []).append(value)
    return out


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


class Installed:
    """One run of the installed binary; its output goes to files, which
    are read while it runs."""

    def __init__(self, cmd, env, cwd):
        self.out = tempfile.TemporaryFile(mode="w+")
        self.err = tempfile.TemporaryFile(mode="w+")
        self.proc = subprocess.Popen(cmd, stdin=subprocess.DEVNULL, stdout=self.out,
                                     stderr=self.err, env=env, cwd=cwd)

    def text(self):
        self.out.seek(0)
        self.err.seek(0)
        return self.out.read(), self.err.read()

    def wait_for(self, line):
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            out, _ = self.text()
            if re.search(r"^\S+ \S+  " + re.escape(line), out, re.M):
                return True
            if self.proc.poll() is not None:
                return False
            time.sleep(0.1)
        return False

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                os.kill(self.proc.pid, signal.SIGKILL)
                self.proc.wait(STOP_TIMEOUT)
        return self.proc.returncode

    def close(self):
        self.stop()
        self.out.close()
        self.err.close()

    def transcript(self):
        out, err = self.text()
        return "stdout:\n%s\nstderr:\n%s" % (out[-4000:], err[-2000:])


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deb = the_deb()
        cls.top = tempfile.mkdtemp(prefix="orvanel-pkg-")
        os.chmod(cls.top, 0o755)  # the unprivileged runs must reach it
        cls.root = os.path.join(cls.top, "root")
        p = run(["dpkg-deb", "-x", cls.deb, cls.root])
        if p.returncode != 0:
            shutil.rmtree(cls.top)
            raise AssertionError("dpkg-deb -x failed: %s" % p.stderr)
        cls.binary = os.path.join(cls.root, "usr", "bin", "orvanel")
        cls.unit = os.path.join(cls.root, "lib", "systemd", "system", "orvanel.service")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.top, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    # --- the package as a file -------------------------------------------

    def test_lintian_finds_no_errors(self):
        if shutil.which("lintian") is None:
            self.skipTest("lintian is not installed")
        p = run(["lintian", "--fail-on", "error", "--no-tag-display-limit", self.deb])
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)
        self.assertNotRegex(p.stdout, r"(?m)^E: ", p.stdout)

    def test_every_file_is_in_its_place(self):
        files = {
            "usr/bin/orvanel": None,
            "usr/share/orvanel/named.root": os.path.join(REPO, "data", "named.root"),
            "usr/share/orvanel/help/index.html": os.path.join(REPO, "packaging", "help", "index.html"),
            "usr/share/orvanel/orvanel-autostart.desktop": None,
            "usr/share/applications/orvanel.desktop": None,
            "usr/share/icons/hicolor/scalable/apps/orvanel.svg": None,
            "usr/share/man/man8/orvanel.8.gz": None,
            "lib/systemd/system/orvanel.service": None,
            "usr/share/doc/orvanel/copyright": None,
        }
        for name, source in files.items():
            with self.subTest(name):
                self.assertTrue(os.path.isfile(self.path(name)), name)
                if source:
                    with open(self.path(name), "rb") as a, open(source, "rb") as b:
                        self.assertEqual(a.read(), b.read(), name)
        self.assertTrue(os.access(self.binary, os.X_OK))
        for size in ICON_SIZES:
            with self.subTest(icon=size):
                icon = self.path("usr/share/icons/hicolor/%dx%d/apps/orvanel.png" % (size, size))
                self.assertEqual(png_size(icon), (size, size), icon)
        # The libraries it needs were found by dpkg-shlibdeps, not typed.
        depends = run(["dpkg-deb", "-f", self.deb, "Depends"]).stdout
        for lib in ("libc6", "libqt6core6", "libqt6widgets6", "libstdc++6"):
            self.assertRegex(depends, r"\b%s \(>= " % re.escape(lib), depends)
        # The version and architecture in the name are the package's own.
        fields = run(["dpkg-deb", "-f", self.deb, "Version", "Architecture"]).stdout
        version = re.search(r"Version: (\S+)", fields).group(1)
        arch = re.search(r"Architecture: (\S+)", fields).group(1)
        self.assertEqual(os.path.basename(self.deb), "orvanel_%s_%s.deb" % (version, arch))
        with open(os.path.join(REPO, "CMakeLists.txt")) as f:
            self.assertIn("project(orvanel VERSION %s " % version, f.read())

    def test_desktop_entries_validate_and_start_the_program(self):
        if shutil.which("desktop-file-validate") is None:
            self.skipTest("desktop-file-utils is not installed")
        for name in ("usr/share/applications/orvanel.desktop",
                     "usr/share/orvanel/orvanel-autostart.desktop"):
            with self.subTest(name):
                p = run(["desktop-file-validate", self.path(name)])
                self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""))
                with open(self.path(name)) as f:
                    entry = f.read()
                self.assertRegex(entry, r"(?m)^Exec=orvanel$")
                self.assertRegex(entry, r"(?m)^Icon=orvanel$")

    def test_the_unit_verifies_and_asks_for_no_more_than_it_needs(self):
        if shutil.which("systemd-analyze") is None:
            self.skipTest("systemd-analyze is not installed")
        s = unit_settings(self.unit)
        svc = "[Service]"
        self.assertEqual(s[(svc, "ExecStart")], ["/usr/bin/orvanel --headless --dir /var/lib/orvanel"])
        self.assertEqual(s[(svc, "AmbientCapabilities")], ["CAP_NET_BIND_SERVICE CAP_NET_RAW"])
        self.assertEqual(s[(svc, "CapabilityBoundingSet")], ["CAP_NET_BIND_SERVICE CAP_NET_RAW"])
        for key, value in (("DynamicUser", "yes"), ("StateDirectory", "orvanel"),
                           ("Restart", "on-failure"), ("KillSignal", "SIGTERM"),
                           ("ExecReload", "/bin/kill -HUP $MAINPID"),
                           ("ProtectSystem", "strict"), ("ProtectHome", "yes"),
                           ("NoNewPrivileges", "yes"), ("PrivateTmp", "yes"),
                           ("RestrictAddressFamilies", "AF_INET AF_NETLINK AF_UNIX"),
                           ("StandardOutput", "journal")):
            self.assertEqual(s.get((svc, key)), [value], key)
        self.assertNotIn((svc, "User"), s)

        # The checker looks for the program where the unit says: point it
        # at the unpacked one, and at the unpacked manual page.
        with open(self.unit) as f:
            text = f.read().replace("ExecStart=/usr/bin/orvanel", "ExecStart=" + self.binary)
        copy = os.path.join(self.top, "unit", "orvanel.service")
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        with open(copy, "w") as f:
            f.write(text)
        env = dict(os.environ, MANPATH=self.path("usr/share/man"))
        p = run(["systemd-analyze", "verify", copy], env=env)
        self.assertEqual((p.returncode, p.stdout + p.stderr), (0, ""))
        p = run(["systemd-analyze", "security", "--offline=yes", "--threshold=30", copy], env=env)
        self.assertEqual(p.returncode, 0, p.stdout + p.stderr)

    # --- the installed program -------------------------------------------

    def need_root(self, *tools):
        if os.geteuid() != 0:
            self.skipTest("needs root to run the program as another user")
        for tool in ("setpriv",) + tools:
            if shutil.which(tool) is None:
                self.skipTest("%s is not installed" % tool)

    def unit_caps(self):
        caps = unit_settings(self.unit)[("[Service]", "AmbientCapabilities")][0].split()
        return ",".join("+" + c[len("CAP_"):].lower() for c in caps)

    def as_service_user(self, argv):
        """argv run as nobody with the unit's capabilities, and no others."""
        caps = self.unit_caps()
        return ["setpriv", "--reuid=%d" % NOBODY, "--regid=%d" % NOBODY, "--clear-groups",
                "--inh-caps=" + caps, "--ambient-caps=" + caps,
                "--bounding-set=-all," + caps, "--no-new-privs", "--"] + argv

    def folder(self, name):
        path = os.path.join(self.top, name)
        os.makedirs(path)
        os.chown(path, NOBODY, NOBODY)
        return path

    def start(self, cmd, env_extra=None):
        env = {"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "LANG": "C.UTF-8"}
        env.update(env_extra or {})
        server = Installed(cmd, env, self.top)
        self.addCleanup(server.close)
        return server

    def assert_runs_as_the_service_user(self, server):
        with open("/proc/%d/status" % server.proc.pid) as f:
            status = f.read()
        self.assertRegex(status, r"(?m)^Uid:\s+%d\s+%d" % (NOBODY, NOBODY))
        # CAP_NET_BIND_SERVICE (10) and CAP_NET_RAW (13), nothing else.
        wanted = (1 << 10) | (1 << 13)
        for field in ("CapEff", "CapAmb", "CapBnd"):
            value = int(re.search(r"(?m)^%s:\s+([0-9a-f]+)" % field, status).group(1), 16)
            self.assertEqual(value, wanted, field)

    def test_installed_program_serves_a_zone_on_a_high_port(self):
        self.need_root("dig")
        data = self.folder("data-high")
        files = {
            "orvanel.ini": crlf(["DNSBind: 127.0.0.1"]),
            "named.perm": crlf([
                "pkg.test. 86400 SOA ns1.pkg.test. admin.pkg.test. 1 0 0 0 86400",
                "pkg.test. 86400 NS ns1.pkg.test.",
                "www.pkg.test. 86400 A 192.0.2.80",
            ]),
        }
        for name, content in files.items():
            with open(os.path.join(data, name), "w", newline="") as f:
                f.write(content)
        port = free_udp_port()
        server = self.start(self.as_service_user(
            [self.binary, "--headless", "--dir", data, "--dns-port", str(port)]))
        self.assertTrue(server.wait_for("DNS service started on 127.0.0.1"), server.transcript())
        self.assert_runs_as_the_service_user(server)
        p = run(["dig", "@127.0.0.1", "-p", str(port), "+tries=1", "+time=3", "+notcp",
                 "-t", "A", "-q", "www.pkg.test."])
        reply = DigResult(p.stdout + p.stderr, p.returncode)
        self.assertEqual(reply.status, "NOERROR", reply.text)
        self.assertIn("aa", reply.flags, reply.text)
        self.assertEqual([r.key() for r in reply.answer], [("www.pkg.test.", "A", "192.0.2.80")])
        self.assertEqual(server.stop(), 0, server.transcript())
        # A folder in use does not get the shipped root records; the cache
        # was written at the end, by the service user.
        self.assertFalse(os.path.exists(os.path.join(data, "named.root")))
        self.assertEqual(os.stat(os.path.join(data, "named.cache")).st_uid, NOBODY)

    def test_new_data_folders_on_port_53_in_a_namespace(self):
        """The unit's own command on an empty state folder, and the desktop
        entry's (no --dir) on a new home, each in a network namespace of its
        own so that port 53 on every address is this test's alone."""
        self.need_root("dig", "ip")
        exec_start = unit_settings(self.unit)[("[Service]", "ExecStart")][0].split()
        self.assertEqual(exec_start[0], "/usr/bin/orvanel")
        state = self.folder("state")
        home = self.folder("home")
        cases = [
            ("service", [self.binary] + [state if a == "/var/lib/orvanel" else a
                                         for a in exec_start[1:]],
             {}, state, "DNS service started."),
            ("desktop", [self.binary, "--headless"], {"HOME": home},
             os.path.join(home, ".local", "share", "orvanel"), "DNS service started."),
        ]
        with open(self.path("usr/share/orvanel/named.root"), "rb") as f:
            shipped = f.read()
        for name, argv, env, data, started in cases:
            with self.subTest(name):
                ns = "orvpkg%d%s" % (os.getpid(), name)
                p = run(["ip", "netns", "add", ns])
                if p.returncode != 0:
                    self.skipTest("ip netns is not available: %s" % p.stderr)
                self.addCleanup(run, ["ip", "netns", "del", ns])
                self.assertEqual(run(["ip", "-n", ns, "link", "set", "lo", "up"]).returncode, 0)
                server = self.start(["ip", "netns", "exec", ns] + self.as_service_user(argv), env)
                self.assertTrue(server.wait_for(started), server.transcript())
                self.assert_runs_as_the_service_user(server)
                with open(os.path.join(data, "named.root"), "rb") as f:
                    self.assertEqual(f.read(), shipped)
                self.assertEqual(os.stat(data).st_uid, NOBODY)
                if name == "desktop":
                    self.assertEqual(os.stat(data).st_mode & 0o777, 0o700)
                # The shipped root records answer at once.
                p = run(["ip", "netns", "exec", ns, "dig", "@127.0.0.1", "+norec", "+tries=1",
                         "+time=3", "+notcp", "-t", "A", "-q", "a.root-servers.net."])
                reply = DigResult(p.stdout + p.stderr, p.returncode)
                self.assertEqual(reply.status, "NOERROR", reply.text + server.transcript())
                self.assertEqual([r.key() for r in reply.answer],
                                 [("a.root-servers.net.", "A", "198.41.0.4")], reply.text)
                self.assertEqual(server.stop(), 0, server.transcript())


if __name__ == "__main__":
    main()
