"""A client that has its address asks for the scope's options (INFORM) and
gets an ACK to that address, without a lease; a message whose magic cookie
is wrong carries no DHCP options and is dropped with a line in the log."""

from netns import DHCPTestCase, ip
from orvanel_harness import main

# A host on the LAN that configured its address by hand.
FIXED_IP = "10.77.0.60"


class InformTest(DHCPTestCase):
    tools = ("busybox", "python3")

    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=1)
        self.client = self.lan.clients[0]

    def test_inform_gets_the_scopes_options_and_no_lease(self):
        ip("-n", self.client.ns, "addr", "add", FIXED_IP + "/24", "dev", self.client.iface)
        server = self.start_server()
        mark = server.mark()
        reply = self.raw(self.client, "inform", mac=self.client.mac, host="desk", ciaddr=FIXED_IP)
        self.assertIsNotNone(reply, server.transcript(20))
        opts = dict((code, value) for code, value in reply["options"])
        context = "%s\n%s" % (reply, server.transcript(20))
        self.assertEqual(opts.get(53), "05", context)                  # an ACK
        self.assertEqual(reply["ciaddr"], FIXED_IP, context)
        self.assertEqual(reply["yiaddr"], "0.0.0.0", context)           # no address handed out
        self.assertEqual(opts.get(1), "ffffff00", context)              # subnet
        self.assertEqual(opts.get(3), "0a4d0001", context)              # router 10.77.0.1
        self.assertEqual(opts.get(6), "0a4d0001", context)              # name server
        self.assertEqual(bytes.fromhex(opts.get(15, "")), b"lan.example", context)
        self.assertEqual(opts.get(54), "0a4d0001", context)             # server identifier
        self.assertNotIn(51, opts, "an INFORM gets no lease time\n" + context)
        server.wait_for_line("DHCP Inform from " + FIXED_IP, mark)
        server.wait_for_line("Sending DHCP Acknowledgement to desk for " + FIXED_IP, mark)
        # The lease table is not touched: the scope's first address is still free.
        offer = self.raw(self.client, "discover", mac=self.client.mac, host="desk", cid=self.client.client_id)
        self.assertIsNotNone(offer, server.transcript(20))
        self.assertEqual(offer["yiaddr"], "10.77.0.100", server.transcript(20))

    def test_a_wrong_magic_cookie_gets_no_offer(self):
        server = self.start_server()
        for what, cookie in [("a plain BOOTP message", "00000000"), ("the bytes reversed", "63538263")]:
            with self.subTest(what):
                mark = server.mark()
                reply = self.raw(self.client, "discover", wait=2.0, mac=self.client.mac, host="pc7",
                                 cid=self.client.client_id, cookie=cookie)
                self.assertIsNone(reply, server.transcript(20))
                server.wait_for(r"^DHCP message from \S+ dropped: no DHCP magic cookie\.$", mark)
                self.assertIsNone(server.find(r"^DHCP Discovery", mark), server.transcript(20))
        # The next good message is answered.
        reply = self.raw(self.client, "discover", mac=self.client.mac, host="pc7", cid=self.client.client_id)
        self.assertIsNotNone(reply, server.transcript(20))
        self.assertEqual(dict((c, v) for c, v in reply["options"]).get(53), "02")


if __name__ == "__main__":
    main()
