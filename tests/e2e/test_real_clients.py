"""Real clients with Orvanel as their resolver: in a network namespace whose
resolv.conf names Orvanel (`ip netns exec` mounts /etc/netns/NAME/resolv.conf
over /etc/resolv.conf), the C library's getaddrinfo through getent and
Python, and `host`, find IPv4 and IPv6 addresses, also of a host that has
only an IPv6 address, forwarded to a real unbound and from Orvanel's own
records."""

import os
import shutil
import unittest

import netns
import recursion_peers as rp
from orvanel_harness import ServerTestCase, crlf, main

UNBOUND = "127.0.53.95"

# Forwarded: unbound holds these.
FORWARDED = {
    "www.fw.test": ["192.0.2.80", "2001:db8::80"],
    "v6only.fw.test": ["2001:db8::6"],
}
# Own data: named.perm holds these.
OWN = {
    "www.own.test": ["10.9.0.7", "2001:db8:9::7"],
    "v6only.own.test": ["2001:db8:9::6"],
}
PERM = crlf([
    "own.test. 3600 SOA ns.own.test. host.own.test. 1 3600 900 86400 300",
    "own.test. 3600 NS ns.own.test.",
    "ns.own.test. 3600 A 127.0.0.1",
    "www.own.test. 3600 A 10.9.0.7",
    "www.own.test. 3600 AAAA 2001:db8:9::7",
    "v6only.own.test. 3600 AAAA 2001:db8:9::6",
])
NAMES = dict(FORWARDED, **OWN)

GETADDRINFO = """
import socket, sys
for family in (socket.AF_UNSPEC, socket.AF_INET6):
    try:
        found = socket.getaddrinfo(sys.argv[1], 80, family, socket.SOCK_STREAM)
        print(family.name, " ".join(sorted({a[4][0] for a in found})))
    except socket.gaierror as e:
        print(family.name, "error", e)
"""


def v4(address):
    return "." in address


@unittest.skipUnless(rp.have("unbound") and shutil.which("host") and shutil.which("getent"),
                     "unbound, host and getent are needed")
class RealClientsTest(ServerTestCase):
    def setUp(self):
        reason = netns.unavailable()
        if reason:
            self.skipTest(reason)
        self.lab = netns.Lab()
        self.addCleanup(self.lab.close)
        ns = self.lab.server
        self.ns = ns
        # The namespace's own resolv.conf and hosts file: only Orvanel, and
        # no name of the test in /etc/hosts.
        made_root = not os.path.isdir("/etc/netns")
        etc = os.path.join("/etc/netns", ns)
        os.makedirs(etc)
        self.addCleanup(self.remove_etc, etc, made_root)
        with open(os.path.join(etc, "resolv.conf"), "w") as f:
            f.write("nameserver 127.0.0.1\noptions timeout:3 attempts:2\n")
        with open(os.path.join(etc, "hosts"), "w") as f:
            f.write("127.0.0.1 localhost\n::1 localhost\n")
        # getaddrinfo asks for IPv6 addresses only where the machine has a
        # global IPv6 address (AI_ADDRCONFIG): a veth pair inside the
        # namespace gives it one, and an IPv4 one, as a LAN would.
        netns.ip("-n", ns, "link", "add", "lan0", "type", "veth", "peer", "name", "lan1")
        netns.ip("-n", ns, "addr", "add", "fd00:77::1/64", "dev", "lan0", "nodad")
        netns.ip("-n", ns, "addr", "add", "10.77.9.1/24", "dev", "lan0")
        for link in ("lan0", "lan1"):
            netns.ip("-n", ns, "link", "set", link, "up")

        self.peers = rp.Peers()
        self.addCleanup(self.peers.stop_all)
        data = ["fw.test. 3600 SOA ns.fw.test. host.fw.test. 1 3600 900 86400 300"]
        for name, addresses in FORWARDED.items():
            data += ["%s. 300 %s %s" % (name, "A" if v4(a) else "AAAA", a) for a in addresses]
        with netns.inside(ns):
            self.peers.start(rp.Unbound(UNBOUND, ["fw.test."], data))
        self.server = netns.NetnsServer(ns, files={"named.perm": PERM},
                                        settings=["RecursionOut: YES", "NS: %s" % UNBOUND],
                                        address="127.0.0.1")
        self.addCleanup(self.server.cleanup)
        self.server.start(port=53)

    @staticmethod
    def remove_etc(etc, made_root):
        shutil.rmtree(etc, ignore_errors=True)
        if made_root:
            try:
                os.rmdir("/etc/netns")
            except OSError:
                pass

    def client(self, *argv):
        rc, out = self.lab.run(self.ns, list(argv), timeout=60)
        return rc, out or ""

    def context(self, out):
        return "%s\n%s\n%s" % (out, self.server.transcript(40), self.peers.transcripts())

    def test_getent_finds_both_families(self):
        for name, addresses in NAMES.items():
            with self.subTest(name=name, asked="ahosts"):
                rc, out = self.client("getent", "ahosts", name)
                self.assertEqual(rc, 0, self.context(out))
                got = {line.split()[0] for line in out.splitlines() if line.strip()}
                self.assertEqual(got, set(addresses), self.context(out))
            with self.subTest(name=name, asked="ahostsv6"):
                rc, out = self.client("getent", "ahostsv6", name)
                self.assertEqual(rc, 0, self.context(out))
                got = {line.split()[0] for line in out.splitlines() if line.strip()}
                # IPv4 addresses come as mapped ones; the IPv6 ones as they are.
                want = {a if not v4(a) else "::ffff:" + a for a in addresses}
                self.assertTrue({a for a in want if not a.startswith("::ffff:")} <= got, self.context(out))
                self.assertTrue(got <= want, self.context(out))

    def test_python_getaddrinfo_gets_ipv6(self):
        for name, addresses in NAMES.items():
            with self.subTest(name=name):
                rc, out = self.client("python3", "-c", GETADDRINFO, name)
                self.assertEqual(rc, 0, self.context(out))
                rows = dict(line.split(" ", 1) for line in out.splitlines() if " " in line)
                self.assertEqual(rows.get("AF_UNSPEC", "").split(), sorted(addresses), self.context(out))
                six = rows.get("AF_INET6", "").split()
                self.assertTrue({a for a in addresses if not v4(a)} <= set(six), self.context(out))

    def test_host_prints_no_error_line(self):
        for name, addresses in NAMES.items():
            with self.subTest(name=name):
                rc, out = self.client("host", name)
                self.assertEqual(rc, 0, self.context(out))
                lines = [line for line in out.splitlines() if line.strip()]
                want = ["%s has %saddress %s" % (name, "" if v4(a) else "IPv6 ", a) for a in addresses]
                self.assertEqual(sorted(lines), sorted(want), self.context(out))
        # A name that is nowhere: host says so, once, without a server error.
        rc, out = self.client("host", "nothere.own.test")
        self.assertEqual(out.strip(), "Host nothere.own.test not found: 3(NXDOMAIN)", self.context(out))


if __name__ == "__main__":
    main()
