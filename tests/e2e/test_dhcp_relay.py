"""DHCP behind a relay agent: a client message passed on with giaddr set is
answered to the agent's server port, never broadcast to the clients' port,
and the reply names the agent so it can hand it to the client."""

from netns import DHCPTestCase, ip
from orvanel_harness import main

AGENT_IP = "10.77.0.2"


class RelayTest(DHCPTestCase):
    tools = ("python3",)

    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=1)
        self.agent = self.lan.clients[0]
        ip("-n", self.agent.ns, "addr", "add", AGENT_IP + "/24", "dev", self.agent.iface)

    def test_offer_and_acknowledgement_go_to_the_relay_agent(self):
        server = self.start_server()
        relay = {"giaddr": AGENT_IP, "to": "10.77.0.1", "mac": "02:77:00:00:05:01",
                 "host": "pc7", "cid": "01027700000501"}
        offer = self.raw(self.agent, "discover", **relay)
        self.assertIsNotNone(offer, "no reply on the agent's port 67\n" + server.transcript(20))
        ack = self.raw(self.agent, "request", reqip=offer["yiaddr"], server="10.77.0.1", **relay)
        self.assertIsNotNone(ack, server.transcript(20))
        for what, reply, kind in [("offer", offer, "02"), ("acknowledgement", ack, "05")]:
            with self.subTest(what):
                self.assertEqual(dict(reply["options"])[53], kind, reply)
                self.assertEqual((reply["giaddr"], reply["yiaddr"], reply["chaddr"][:12]),
                                 (AGENT_IP, "10.77.0.100", "027700000501"), reply)
        server.wait_for_line("Sending DHCP Acknowledgement to pc7 for 10.77.0.100")


if __name__ == "__main__":
    main()
