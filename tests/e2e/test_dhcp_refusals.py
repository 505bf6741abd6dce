"""What the server refuses, seen from the client's namespace: addresses
outside the scope, requests meant for another server, a full scope. The
exact wire layout of replies is checked with a raw client."""

import socket

from netns import DHCPTestCase, lease_lines
from orvanel_harness import main

# Options of every reply, in wire order, for a scope with a gateway.
REPLY_CODES = [53, 61, 1, 54, 51, 6, 3, 12, 15, 255]


def hexip(address):
    return socket.inet_aton(address).hex()


def options(reply):
    return dict((code, value) for code, value in reply["options"])


class RefusalTest(DHCPTestCase):
    tools = ("busybox", "dig", "python3")

    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=2)
        self.client, self.other = self.lan.clients

    def test_discover_for_an_outside_address_is_offered_one_from_the_scope(self):
        server = self.start_server()
        rc, out, events = self.udhcpc_once(self.client, "pc7", "-r", "10.77.0.250")
        self.assertEqual(rc, 0, out + server.transcript(30))
        self.assertEqual([e["ip"] for e in events if e["event"] == "bound"], ["10.77.0.100"])
        server.wait_for_line("Sending DHCP Acknowledgement to pc7 for 10.77.0.100")
        lines = server.lines()
        self.assertIn("DHCP Discovery from pc7 (Looking for 10.77.0.250)", lines)
        self.assertIn("Sending DHCP Offer to pc7 for 10.77.0.100", lines)

    def test_requests_for_addresses_that_do_not_qualify_get_a_negative(self):
        server = self.start_server()
        rc, out, _ = self.udhcpc_once(self.other, "pc8")
        self.assertEqual(rc, 0, out)
        cases = [
            ("outside the scope", "10.77.0.250"),
            ("the server's own address", "10.77.0.1"),
            ("held by another client", "10.77.0.100"),
        ]
        for what, address in cases:
            with self.subTest(what):
                mark = server.mark()
                reply = self.raw(self.client, "request", mac=self.client.mac, host="pc9",
                                 cid="01abcdef", reqip=address, server="10.77.0.1")
                self.assertIsNotNone(reply, server.transcript(20))
                self.assertEqual([o[0] for o in reply["options"]], REPLY_CODES, reply)
                opts = options(reply)
                self.assertEqual(opts[53], "06")
                self.assertEqual((reply["op"], reply["yiaddr"], reply["ciaddr"]),
                                 (2, "0.0.0.0", "0.0.0.0"))
                self.assertEqual(reply["chaddr"], self.client.mac.replace(":", "") + "00" * 10)
                # A negative carries the same options as an acknowledgement.
                self.assertEqual(
                    (opts[61], opts[1], opts[54], opts[51], opts[6], opts[3], opts[12], opts[15]),
                    ("01abcdef", hexip("255.255.255.0"), hexip("10.77.0.1"), "%08x" % 3600,
                     hexip("10.77.0.1"), hexip("10.77.0.1"), b"pc9".hex(), b"lan.example".hex()))
                server.wait_for_line("Sending DHCP Negative to pc9 for " + address, mark)
                self.assertEqual(server.lines()[mark:],
                                 ["DHCP Lease Request from pc9 for " + address,
                                  "Sending DHCP Negative to pc9 for " + address])
        r = server.dig("pc8.lan.example.", "A", "+norec")
        self.assertEqual([x.data for x in r.answer], ["10.77.0.100"],
                         "a refused request leaves the other lease alone\n%s" % r)

    def test_requests_meant_for_another_server_are_ignored(self):
        server = self.start_server()
        # Without a server identifier the client asks after a restart; with
        # no lease of it here, that is for whichever server knows it.
        for what, server_id, cid in [("another server", "10.77.0.2", "01abcdef"),
                                     ("no server identifier, no lease of the client", None, "01abcd02")]:
            with self.subTest(what):
                mark = server.mark()
                kwargs = {"server": server_id} if server_id else {}
                reply = self.raw(self.client, "request", wait=2.0, host="pc9", cid=cid,
                                 reqip="10.77.0.100", **kwargs)
                self.assertIsNone(reply)
                # A later message shows the ignored one was read and left no line.
                self.raw(self.client, "discover", host="pc9", cid=cid)
                server.wait_for_line("DHCP Discovery from pc9", mark)
                self.assertEqual(server.lines()[mark], "DHCP Discovery from pc9")

    def test_clients_without_name_or_identifier_get_their_own_leases(self):
        server = self.start_server()
        macs = ["02:77:00:00:02:01", "02:77:00:00:02:02"]
        for mac, address in zip(macs, ["10.77.0.100", "10.77.0.101"]):
            with self.subTest(mac):
                offer = self.raw(self.client, "discover", mac=mac)
                self.assertIsNotNone(offer, server.transcript(20))
                # Empty identifier and host name options would be invalid: left out.
                self.assertEqual([o[0] for o in offer["options"]], [53, 1, 54, 51, 6, 3, 15, 255])
                self.assertEqual(offer["yiaddr"], address)
                ack = self.raw(self.client, "request", mac=mac, reqip=address, server="10.77.0.1")
                self.assertEqual((options(ack)[53], ack["yiaddr"]), ("05", address), ack)
        self.assertEqual([l.split(" ")[:3] for l in lease_lines(server)[1:]],
                         [["*", a, "01" + m.replace(":", "").upper()]
                          for m, a in zip(macs, ["10.77.0.100", "10.77.0.101"])])

    def test_a_full_scope_stays_silent(self):
        server = self.start_server(perm=[
            "lan.example. 3600 DHCP 10.77.0.100 10.77.0.101 255.255.255.0 10.77.0.1"])
        for host, mac in [("pc1", "02:77:00:00:01:01"), ("pc2", "02:77:00:00:01:02")]:
            offer = self.raw(self.client, "discover", mac=mac, host=host, cid="01" + mac.replace(":", ""))
            self.assertIsNotNone(offer, server.transcript(20))
            ack = self.raw(self.client, "request", mac=mac, host=host, cid="01" + mac.replace(":", ""),
                           reqip=offer["yiaddr"], server="10.77.0.1")
            self.assertEqual(options(ack)[53], "05", ack)
        mark = server.mark()
        reply = self.raw(self.client, "discover", wait=2.0, host="pc3", cid="0103")
        self.assertIsNone(reply)
        self.raw(self.client, "discover", wait=2.0, host="pc3", cid="0103")
        server.wait_for_line("DHCP Discovery from pc3", server.find("^DHCP Discovery from pc3$", mark) + 1)
        self.assertEqual(server.lines()[mark:], ["DHCP Discovery from pc3"] * 2,
                         "a full scope logs the discovery and nothing else")


if __name__ == "__main__":
    main()
