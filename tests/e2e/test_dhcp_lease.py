"""Leases end to end: busybox udhcpc in client namespaces gets, renews and
releases addresses from the real binary; the leases answer DNS questions,
are written to dhcp.dat and survive a restart."""

import datetime
import signal

from netns import DHCPTestCase, lease_lines, stop_process
from orvanel_harness import main

STAMP = "%Y-%m-%d %H:%M:%S"


def stamp(text):
    return datetime.datetime.strptime(text, STAMP)


def lease_of(server, name):
    """The fields of the dhcp.dat line for name, or None."""
    for line in lease_lines(server)[1:]:
        words = line.split(" ", 3)
        if words[0] == name:
            return words
    return None


class LeaseTest(DHCPTestCase):
    def setUp(self):
        super().setUp()
        self.lan = self.lab.lan("10.77.0.1/24", clients=2)
        self.pc7, self.pc8 = self.lan.clients

    def assertAnswers(self, server, name, address):
        r = server.dig(name, "A", "+norec")
        self.assertEqual([x.full() for x in r.answer], [(name, 300, "A", address)],
                         "%s\n%s" % (r, server.transcript(30)))
        r = server.dig_reverse(address, "+norec")
        arpa = ".".join(reversed(address.split("."))) + ".in-addr.arpa."
        self.assertEqual([x.full() for x in r.answer], [(arpa, 300, "PTR", name)],
                         "%s\n%s" % (r, server.transcript(30)))

    def test_two_clients_get_the_scope_and_their_names_resolve(self):
        server = self.start_server(settings=["Name: ns.lan.example"])
        cases = [(self.pc7, "pc7", "10.77.0.100"), (self.pc8, "pc8", "10.77.0.101")]
        for client, host, address in cases:
            with self.subTest(host):
                mark = server.mark()
                rc, out, events = self.udhcpc_once(client, host)
                self.assertEqual(rc, 0, out + server.transcript(30))
                bound = [e for e in events if e["event"] == "bound"]
                self.assertEqual(len(bound), 1, events)
                want = {"interface": "lan0", "ip": address, "subnet": "255.255.255.0",
                        "router": "10.77.0.1", "dns": "10.77.0.1", "lease": "3600",
                        "hostname": host, "domain": "lan.example", "serverid": "10.77.0.1"}
                self.assertEqual({k: bound[0].get(k) for k in want}, want)
                dialogue = [
                    "DHCP Discovery from " + host,
                    "Sending DHCP Offer to %s for %s" % (host, address),
                    "DHCP Lease Request from %s for %s" % (host, address),
                    "Sending DHCP Acknowledgement to %s for %s" % (host, address),
                ]
                # The log lines of the previous client's DNS questions may
                # still be arriving when the mark is taken: start at the discovery.
                ack = server.wait_for_line(dialogue[-1], mark)
                start = server.wait_for_line(dialogue[0], mark)
                self.assertEqual(server.lines()[start:ack + 1], dialogue, server.transcript(30))

                name = host + ".lan.example."
                lease = lease_of(server, name)
                self.assertIsNotNone(lease, lease_lines(server))
                self.assertEqual(lease[1:3], [address, client.client_id])
                acked_at = stamp(server.raw_lines()[ack][0])
                self.assertLessEqual(abs((stamp(lease[3]) - acked_at).total_seconds() - 3600), 2,
                                     "a lease lasts the scope's TTL: %s" % lease)
                self.assertAnswers(server, name, address)
        lines = lease_lines(server)
        self.assertEqual(lines[0], "; Orvanel - DHCP Leases")
        self.assertEqual([l.split(" ")[0] for l in lines[1:]],
                         ["pc7.lan.example.", "pc8.lan.example."])

    def test_renewal_then_release(self):
        server = self.start_server()
        proc, events = self.udhcpc_daemon(self.pc7, "pc7", "-R")
        self.addCleanup(stop_process, proc)
        self.assertEqual(self.wait_event(events, "bound")["ip"], "10.77.0.100")
        ack = server.wait_for_line("Sending DHCP Acknowledgement to pc7 for 10.77.0.100")
        first = stamp(lease_of(server, "pc7.lan.example.")[3])

        # udhcpc renews from its own address, unicast, on SIGUSR1.
        mark = server.mark()
        proc.send_signal(signal.SIGUSR1)
        renewed = self.wait_event(events, "renew")
        self.assertEqual((renewed["ip"], renewed["lease"], renewed["hostname"]),
                         ("10.77.0.100", "3600", "pc7"))
        done = server.wait_for_line("Sending DHCP Acknowledgement to pc7 for 10.77.0.100", mark)
        self.assertEqual(server.lines()[mark:done + 1],
                         ["DHCP Renewal Request from pc7 for 10.77.0.100",
                          "Sending DHCP Acknowledgement to pc7 for 10.77.0.100"],
                         server.transcript(30))
        lease = lease_of(server, "pc7.lan.example.")
        self.assertEqual(lease[1:3], ["10.77.0.100", self.pc7.client_id])
        self.assertGreaterEqual(stamp(lease[3]), first)
        self.assertAnswers(server, "pc7.lan.example.", "10.77.0.100")

        # -R: a release on exit.
        mark = server.mark()
        stop_process(proc)
        released = server.wait_for_line("DHCP Release from 10.77.0.100", mark)
        released_at = stamp(server.raw_lines()[released][0])
        lease = lease_of(server, "pc7.lan.example.")
        self.assertIsNotNone(lease, "a released lease stays in the file")
        self.assertEqual(lease[1:3], ["10.77.0.100", self.pc7.client_id])
        self.assertLessEqual(abs((stamp(lease[3]) - released_at).total_seconds()), 2,
                             "a release expires the lease now: %s" % lease)
        r = server.dig("pc7.lan.example.", "A", "+norec")
        self.assertEqual(r.answer, [], r)
        self.assertLess(ack, released)

    def test_leases_survive_a_restart(self):
        server = self.start_server()
        rc, out, _ = self.udhcpc_once(self.pc7, "pc7")
        self.assertEqual(rc, 0, out)
        # pc8 takes a lease and gives it back at once: an expired lease.
        proc, events = self.udhcpc_daemon(self.pc8, "pc8", "-R")
        self.addCleanup(stop_process, proc)
        self.assertEqual(self.wait_event(events, "bound")["ip"], "10.77.0.101")
        stop_process(proc)
        server.wait_for_line("DHCP Release from 10.77.0.101")
        before = server.read("dhcp.dat")
        self.assertEqual([l.split(" ")[:2] for l in lease_lines(server)[1:]],
                         [["pc7.lan.example.", "10.77.0.100"], ["pc8.lan.example.", "10.77.0.101"]])

        self.assertEqual(server.stop(), 0, server.transcript())
        self.assertEqual(server.read("dhcp.dat"), before, "shutdown writes the same leases")
        server.start()
        server.wait_for_line("DHCP service started on 10.77.0.1")
        self.assertIn("Loading DHCP Leases...", server.lines())
        self.assertAnswers(server, "pc7.lan.example.", "10.77.0.100")
        r = server.dig("pc8.lan.example.", "A", "+norec")
        self.assertEqual(r.answer, [], "an expired lease answers nothing\n%s" % r)
        self.assertEqual(server.read("dhcp.dat"), before)

        # The loaded lease still holds its address: a new client gets the next free one.
        rc, out, events = self.udhcpc_once(self.pc8, "pc9", "-x", "0x3d:01027700000099")
        self.assertEqual(rc, 0, out)
        self.assertEqual([e["ip"] for e in events if e["event"] == "bound"], ["10.77.0.102"])
        self.assertEqual(server.stop(), 0, server.transcript())
        self.assertEqual([l.split(" ")[:2] for l in lease_lines(server)[1:]],
                         [["pc7.lan.example.", "10.77.0.100"], ["pc8.lan.example.", "10.77.0.101"],
                          ["pc9.lan.example.", "10.77.0.102"]],
                         "the expired lease stays in the file")


if __name__ == "__main__":
    main()
