"""ISC dhclient as a peer. Like Debian's default configuration it sends a
host name but no client identifier, so two such machines are told apart
only by their hardware addresses."""

import os

from netns import DHCP_DATA, SCOPE_LINE, DHCPTestCase, ip, lease_lines, stop_process, wait_until
from orvanel_harness import main


class DhclientTest(DHCPTestCase):
    tools = ("dhclient", "dig")

    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=2)

    def dhclient(self, client, host, *extra):
        """One dhclient run (-1: try once); returns (exit code, output, events)."""
        base = os.path.join(self.events_dir, client.ns)
        conf = base + ".conf"
        with open(conf, "w") as f:
            f.write('send host-name "%s";\nrequest subnet-mask, routers, domain-name,\n'
                    '  domain-name-servers, host-name;\ntimeout 30;\n' % host)
        events = self.events_file()
        # dhclient runs its script with its own variables only: name the
        # events file in a wrapper.
        script = events + ".sh"
        with open(script, "w") as f:
            f.write('#!/bin/sh\nORV_EVENTS="%s" exec "%s"\n'
                    % (events, os.path.join(DHCP_DATA, "dhclient_script.sh")))
        os.chmod(script, 0o755)
        argv = ["dhclient", "-1", "-v", "-d", "-cf", conf, "-lf", base + ".leases",
                "-pf", base + ".pid", "-sf", script, *extra, client.iface]
        if extra == ("-r",):
            argv.remove("-d")
        proc = self.lab.spawn(client.ns, argv, text=True)
        return proc, events

    def test_two_machines_without_client_identifier_get_their_own_leases(self):
        server = self.start_server()
        got = {}
        procs = []
        for client, host in zip(self.lan.clients, ["pc7", "pc8"]):
            proc, events = self.dhclient(client, host)
            procs.append(proc)
            got[host] = self.wait_event(events, "BOUND", timeout=60)
        self.assertEqual({h: (e["ip"], e["subnet"], e["router"], e["dns"], e["domain"], e["lease"])
                          for h, e in got.items()},
                         {"pc7": ("10.77.0.100", "255.255.255.0", "10.77.0.1", "10.77.0.1",
                                  "lan.example", "3600"),
                          "pc8": ("10.77.0.101", "255.255.255.0", "10.77.0.1", "10.77.0.1",
                                  "lan.example", "3600")},
                         server.transcript(30))
        leases = [l.split(" ")[:3] for l in lease_lines(server)[1:]]
        ids = ["01" + c.mac.replace(":", "").upper() for c in self.lan.clients]
        self.assertEqual(leases, [["pc7.lan.example.", "10.77.0.100", ids[0]],
                                  ["pc8.lan.example.", "10.77.0.101", ids[1]]],
                         "without option 61 a client is known by its hardware address")
        for host, address in [("pc7", "10.77.0.100"), ("pc8", "10.77.0.101")]:
            r = server.dig(host + ".lan.example.", "A", "+norec")
            self.assertEqual([x.data for x in r.answer], [address], r)

        # dhclient -r releases the first machine's lease, and only that one.
        for proc in procs:
            stop_process(proc)
        mark = server.mark()
        proc, _ = self.dhclient(self.lan.clients[0], "pc7", "-r")
        proc.communicate(timeout=60)
        server.wait_for_line("DHCP Release from 10.77.0.100", mark)
        self.assertEqual(server.dig("pc7.lan.example.", "A", "+norec").answer, [])
        r = server.dig("pc8.lan.example.", "A", "+norec")
        self.assertEqual([x.data for x in r.answer], ["10.77.0.101"], r)

    def restart(self, client, host):
        """A first dhclient run to a lease, kept in its lease file; then
        dhclient is stopped and the interface cleared as by a reboot.
        Returns the BOUND event."""
        proc, events = self.dhclient(client, host)
        bound = self.wait_event(events, "BOUND", timeout=60)
        leases = os.path.join(self.events_dir, client.ns) + ".leases"

        def kept():
            try:
                with open(leases) as f:
                    return "fixed-address %s;" % bound["ip"] in f.read()
            except FileNotFoundError:
                return False
        # The script may run before the lease reaches the file.
        self.assertTrue(wait_until(kept, timeout=30), "dhclient wrote no lease")
        stop_process(proc)
        ip("-n", client.ns, "addr", "flush", "dev", client.iface)
        return bound

    def first_event(self, events):
        """The first event of a run that ends its search for an address."""
        got = wait_until(lambda: [e for e in self.read_events(events)
                                  if e.get("event") in ("BOUND", "REBOOT")], timeout=60)
        self.assertTrue(got, self.read_events(events))
        return got[0]

    def test_restarted_client_gets_its_lease_back_without_a_discovery(self):
        server = self.start_server()
        client = self.lan.clients[0]
        bound = self.restart(client, "pc7")
        self.assertEqual(bound["ip"], "10.77.0.100")
        mark = server.mark()
        proc, events = self.dhclient(client, "pc7")
        event = self.first_event(events)
        self.assertEqual((event["event"], event["ip"]), ("REBOOT", "10.77.0.100"),
                         server.transcript(20))
        ack = server.wait_for_line("Sending DHCP Acknowledgement to pc7 for 10.77.0.100", mark)
        start = server.find("^DHCP Reboot Request from pc7 for 10.77.0.100$", mark)
        self.assertIsNotNone(start, server.transcript(20))
        self.assertEqual(server.lines()[start:ack + 1],
                         ["DHCP Reboot Request from pc7 for 10.77.0.100",
                          "Sending DHCP Acknowledgement to pc7 for 10.77.0.100"])
        self.assertFalse([l for l in server.lines()[mark:] if l.startswith("DHCP Discovery")],
                         server.transcript(20))
        stop_process(proc)

    def test_restarted_client_whose_address_left_the_scope_is_refused_and_rebinds(self):
        server = self.start_server()
        client = self.lan.clients[0]
        self.restart(client, "pc7")
        server.stop()
        server.write("named.perm", SCOPE_LINE.replace("10.77.0.100 ", "10.77.0.150 ") + "\r\n")
        server.start()
        server.wait_for_line("DHCP service started on 10.77.0.1")
        proc, events = self.dhclient(client, "pc7")
        event = self.first_event(events)
        self.assertEqual((event["event"], event["ip"]), ("BOUND", "10.77.0.150"), server.transcript(20))
        nak = server.wait_for_line("Sending DHCP Negative to pc7 for 10.77.0.100")
        self.assertEqual(server.lines()[nak - 1], "DHCP Reboot Request from pc7 for 10.77.0.100")
        self.assertIsNotNone(server.find("^DHCP Discovery from pc7", nak), server.transcript(20))
        stop_process(proc)


if __name__ == "__main__":
    main()
