"""ISC dhclient as a peer. Like Debian's default configuration it sends a
host name but no client identifier, so two such machines are told apart
only by their hardware addresses."""

import os
import unittest

from netns import DHCP_DATA, DHCPTestCase, lease_lines, stop_process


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


if __name__ == "__main__":
    unittest.main()
