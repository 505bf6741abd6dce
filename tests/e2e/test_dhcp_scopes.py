"""Which scopes get a DHCP socket, and what each one hands out: one scope per
network of the host, a scope on no local network is not created, a scope
whose socket cannot be bound is logged and the others still serve."""

from netns import DHCPTestCase, ip, stop_process
from orvanel_harness import main

LAN1 = "lan.example. 3600 DHCP 10.77.0.100 10.77.0.199 255.255.255.0 10.77.0.1"
LAN2 = "two.example. 600 DHCP 10.78.0.10 10.78.0.20 255.255.255.0 0.0.0.0"
NOWHERE = "far.example. 600 DHCP 10.99.7.10 10.99.7.20 255.255.255.0 10.99.7.1"

# Holds port 67 on one device without SO_REUSEADDR, so that the server's
# socket for that device cannot bind; prints "ready" once bound.
BLOCKER = """
import socket, sys, time
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_BINDTODEVICE, sys.argv[1].encode())
s.bind(("0.0.0.0", 67))
print("ready", flush=True)
time.sleep(300)
"""


class ScopeTest(DHCPTestCase):
    def setUp(self):
        super().setUp()
        self.lan1 = self.lab.lan("10.77.0.1/24")
        self.lan2 = self.lab.lan("10.78.0.1/24")

    def bound(self, client, host):
        rc, out, events = self.udhcpc_once(client, host)
        self.assertEqual(rc, 0, out)
        return [e for e in events if e["event"] == "bound"]

    def test_each_network_is_served_by_its_own_scope(self):
        server = self.start_server(perm=[LAN1, NOWHERE, LAN2], address="",
                                   wait_for_dhcp=["10.77.0.1", "10.78.0.1"])
        dhcp = [l for l in server.lines() if "DHCP service" in l]
        self.assertEqual(dhcp, ["DHCP service started on 10.77.0.1",
                                "DHCP service started on 10.78.0.1"],
                         "a scope on no network of the host is not created")
        cases = [
            (self.lan1.clients[0], "pc7", {"ip": "10.77.0.100", "router": "10.77.0.1",
                                           "dns": "10.77.0.1", "lease": "3600",
                                           "domain": "lan.example", "serverid": "10.77.0.1"}),
            # No router option for gateway 0.0.0.0; the name server is the scope's address.
            (self.lan2.clients[0], "pc8", {"ip": "10.78.0.10", "router": "",
                                           "dns": "10.78.0.1", "lease": "600",
                                           "domain": "two.example", "serverid": "10.78.0.1"}),
        ]
        for client, host, want in cases:
            with self.subTest(host):
                got = self.bound(client, host)
                self.assertEqual(len(got), 1, got)
                self.assertEqual({k: got[0].get(k) for k in want}, want)
        r = server.dig("pc8.two.example.", "A", "+norec")
        self.assertEqual([x.full() for x in r.answer], [("pc8.two.example.", 300, "A", "10.78.0.10")], r)

    def test_name_server_option_follows_the_dns_bind_setting(self):
        cases = [
            ("DNSBind on the scope's network", "10.77.0.1", "10.77.0.1"),
            ("DNSBind elsewhere on the host", "10.99.0.53", "10.99.0.53"),
            ("no DNSBind: the scope's address", "", "10.77.0.1"),
        ]
        ip("-n", self.lab.server, "addr", "add", "10.99.0.53/32", "dev", "lo")
        client = self.lan1.clients[0]
        for what, bind, dns in cases:
            with self.subTest(what):
                server = self.start_server(perm=[LAN1], address=bind)
                got = self.bound(client, "pc7")
                self.assertEqual([e["dns"] for e in got], [dns], server.transcript(20))
                if bind:
                    r = server.dig("pc7.lan.example.", "A", "+norec")
                    self.assertEqual([x.data for x in r.answer], ["10.77.0.100"], r)
                self.assertEqual(server.stop(), 0)

    def test_a_scope_whose_socket_cannot_bind_is_logged_and_the_others_serve(self):
        blocker = self.lab.spawn(self.lab.server, ["python3", "-c", BLOCKER, self.lan1.bridge],
                                 text=True)
        self.addCleanup(stop_process, blocker)
        self.assertEqual(blocker.stdout.readline().strip(), "ready")
        server = self.start_server(perm=[LAN1, LAN2], address="", wait_for_dhcp=["10.78.0.1"])
        dhcp = [l for l in server.lines() if "DHCP service" in l]
        self.assertEqual(dhcp, ["Binding DHCP service to 10.77.0.1 failed!",
                                "DHCP service started on 10.78.0.1"], server.transcript())
        got = self.bound(self.lan2.clients[0], "pc8")
        self.assertEqual([e["ip"] for e in got], ["10.78.0.10"])
        self.assertEqual(server.stop(), 0, server.transcript())


if __name__ == "__main__":
    main()
