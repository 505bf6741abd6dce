"""DHCP datagrams that are not one whole message each: truncated ones from a
broken host, a message split over two datagrams, and messages far larger
than a typical one. None of them may cost another client its answer."""

from netns import DHCPTestCase, ip
from orvanel_harness import main

# A host on the LAN with an address, sending what no client would.
JUNK_IP = "10.77.0.50"

TRUNCATED = [
    ("12 bytes", 12),
    ("the fixed fields only", 240),
    ("cut inside an option", 245),
]


class DatagramTest(DHCPTestCase):
    tools = ("busybox", "python3")

    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=2)
        self.client, self.junk = self.lan.clients
        ip("-n", self.junk.ns, "addr", "add", JUNK_IP + "/24", "dev", self.junk.iface)

    def truncated(self, sender, size):
        """The first `size` bytes of a DISCOVER, broadcast by `sender`."""
        self.raw(sender, "discover", wait=0, mac=sender.mac, host="junk", cid="01ff",
                 truncate=str(size))

    def assertOffered(self, reply, server):
        self.assertIsNotNone(reply, server.transcript(20))
        opts = dict((code, value) for code, value in reply["options"])
        self.assertEqual(opts[53], "02", reply)
        self.assertTrue(reply["yiaddr"].startswith("10.77.0."), reply)

    def test_truncated_datagram_does_not_swallow_the_next_discover(self):
        server = self.start_server()
        for what, size in TRUNCATED:
            for sender in (self.junk, self.client):
                with self.subTest(what, sender=sender.ns):
                    mark = server.mark()
                    self.truncated(sender, size)
                    reply = self.raw(self.client, "discover", mac=self.client.mac, host="pc7",
                                     cid=self.client.client_id)
                    self.assertOffered(reply, server)
                    server.wait_for_line("DHCP Discovery from pc7", mark)

    def test_a_message_split_over_two_datagrams_is_read_whole(self):
        server = self.start_server()
        for what, junk_first in [("alone", False), ("after another host's truncated datagram", True)]:
            with self.subTest(what):
                if junk_first:
                    self.truncated(self.junk, 12)
                reply = self.raw(self.client, "discover", mac=self.client.mac, host="pc7",
                                 cid=self.client.client_id, split="200")
                self.assertOffered(reply, server)


    def test_large_discover_is_answered_and_the_next_client_served(self):
        server = self.start_server()
        for size in (6000, 60000):
            with self.subTest(size=size):
                mark = server.mark()
                reply = self.raw(self.client, "discover", mac=self.client.mac, host="pc7",
                                 cid=self.client.client_id, pad=str(size))
                self.assertOffered(reply, server)
                server.wait_for_line("DHCP Discovery from pc7", mark)
                mark = server.mark()
                reply = self.raw(self.junk, "discover", mac=self.junk.mac, host="pc8",
                                 cid=self.junk.client_id)
                self.assertOffered(reply, server)
                server.wait_for_line("DHCP Discovery from pc8", mark)


if __name__ == "__main__":
    main()
