"""Names and addresses from a hosts file named in the settings."""

import os
import shutil
import tempfile

from orvanel_harness import ServerTestCase, main

HOSTS = "".join(line + "\n" for line in [
    "# test hosts",
    "192.168.7.10 pc1 pc1-alias   # trailing comment",
    "192.168.7.11\tMy_PC.lan",
    "192.168.7.12",
    "",
    "10.1.2.3 printer.office.example",
])

ROOTS = [(".", 3600000, "NS", "a.root.test."), (".", 3600000, "NS", "b.root.test.")]
ROOT_ADDRESSES = [("a.root.test.", 3600000, "A", "127.0.1.1"),
                  ("b.root.test.", 3600000, "A", "127.0.1.2")]


class HostsFileTest(ServerTestCase):
    @classmethod
    def setUpClass(cls):
        # Outside the data folder, as an operator's hosts file would be.
        hosts_dir = tempfile.mkdtemp(prefix="orvanel-hosts-")
        cls.addClassCleanup(shutil.rmtree, hosts_dir, True)
        cls.hosts_path = os.path.join(hosts_dir, "hosts")
        with open(cls.hosts_path, "w") as f:
            f.write(HOSTS)
        cls.server = cls.start_class_server(
            settings=["Hosts: " + cls.hosts_path, "HostsTTL: 1800 "])

    def test_start_up_names_the_hosts_file(self):
        i = self.server.wait_for_line("Loading hosts file '%s'..." % self.hosts_path)
        self.assertNotEqual(self.server.lines()[i + 1:i + 2], ["-> File not found!"],
                            self.server.transcript(20))

    def test_names_and_addresses(self):
        # (question, type, options, answer, authority, additional)
        cases = [
            ("pc1.", "A", [], [("pc1.", 1800, "A", "192.168.7.10")], [], []),
            ("pc1-alias.", "A", [],
             [("pc1-alias.", 1800, "CNAME", "pc1."), ("pc1.", 1800, "A", "192.168.7.10")],
             [], []),
            # Names are cleaned: the underscore goes, letters are lower case.
            ("mypc.lan.", "A", [], [("mypc.lan.", 1800, "A", "192.168.7.11")], [], []),
            ("printer.office.example.", "A", [],
             [("printer.office.example.", 1800, "A", "10.1.2.3")], [], []),
            ("10.7.168.192.in-addr.arpa.", "PTR", [],
             [("10.7.168.192.in-addr.arpa.", 1800, "PTR", "pc1.")], [], []),
            ("3.2.1.10.in-addr.arpa.", "PTR", [],
             [("3.2.1.10.in-addr.arpa.", 1800, "PTR", "printer.office.example.")], [], []),
            # A non-recursive question with an answer outside any held zone
            # also names the closest known servers: here the root's.
            ("pc1.", "A", ["+norec"], [("pc1.", 1800, "A", "192.168.7.10")],
             ROOTS, ROOT_ADDRESSES),
        ]
        for name, rtype, opts, answer, authority, additional in cases:
            with self.subTest(name=name, type=rtype, options=opts):
                r = self.server.dig(name, rtype, *opts)
                self.assertEqual(r.status, "NOERROR", "%s\n%s" % (r, self.server.transcript(20)))
                self.assertNotIn("aa", r.flags, r)
                self.assertRecords(self.server, r, "ANSWER", answer)
                self.assertRecords(self.server, r, "AUTHORITY", authority)
                self.assertRecords(self.server, r, "ADDITIONAL", additional)
        # An address without names stores nothing: a private address is then
        # no such name here, with its reverse zone's SOA, not sent elsewhere.
        r = self.server.dig("12.7.168.192.in-addr.arpa.", "PTR", "+norec")
        self.assertEqual(r.status, "NXDOMAIN", "%s\n%s" % (r, self.server.transcript(20)))
        self.assertRecords(self.server, r, "ANSWER", [])
        self.assertEqual([(x.name, x.rtype) for x in r.authority], [("168.192.in-addr.arpa.", "SOA")], r)

    def test_reverse_lookup_with_dig_x(self):
        r = self.server.dig_reverse("192.168.7.11")
        self.assertRecords(self.server, r, "ANSWER",
                           [("11.7.168.192.in-addr.arpa.", 1800, "PTR", "mypc.lan.")])


# Debian's hosts file as installed: IPv6 lines beside the IPv4 ones.
DEBIAN_HOSTS = "".join(line + "\n" for line in [
    "127.0.0.1\tlocalhost",
    "127.0.1.1\tdebhost.example.org\tdebhost",
    "",
    "# The following lines are desirable for IPv6 capable hosts",
    "::1     localhost ip6-localhost ip6-loopback",
    "ff02::1 ip6-allnodes",
    "ff02::2 ip6-allrouters",
])


class DebianHostsFileTest(ServerTestCase):
    """The IPv6 lines give AAAA and ip6.arpa names, never A 0.0.0.0."""

    @classmethod
    def setUpClass(cls):
        hosts_dir = tempfile.mkdtemp(prefix="orvanel-hosts-")
        cls.addClassCleanup(shutil.rmtree, hosts_dir, True)
        path = os.path.join(hosts_dir, "hosts")
        with open(path, "w") as f:
            f.write(DEBIAN_HOSTS)
        cls.server = cls.start_class_server(settings=["Hosts: " + path, "HostsTTL: 600 "])

    def records(self, reply):
        return [r.key() for section in ("ANSWER", "AUTHORITY", "ADDITIONAL") for r in reply.sections[section]]

    def test_addresses_of_every_family(self):
        # (question, type, answer keys)
        cases = [
            ("localhost.", "A", [("localhost.", "A", "127.0.0.1")]),
            ("localhost.", "AAAA", [("localhost.", "AAAA", "::1")]),
            ("ip6-localhost.", "AAAA", [("ip6-localhost.", "CNAME", "localhost."), ("localhost.", "AAAA", "::1")]),
            ("ip6-allnodes.", "AAAA", [("ip6-allnodes.", "AAAA", "ff02::1")]),
            ("ip6-allrouters.", "AAAA", [("ip6-allrouters.", "AAAA", "ff02::2")]),
            ("ip6-allnodes.", "A", []),
            ("debhost.example.org.", "A", [("debhost.example.org.", "A", "127.0.1.1")]),
            ("1.0.0.127.in-addr.arpa.", "PTR", [("1.0.0.127.in-addr.arpa.", "PTR", "localhost.")]),
            ("1." + "0." * 31 + "ip6.arpa.", "PTR", [("1." + "0." * 31 + "ip6.arpa.", "PTR", "localhost.")]),
            ("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.f.f.ip6.arpa.", "PTR",
             [("1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.f.f.ip6.arpa.", "PTR", "ip6-allnodes.")]),
        ]
        for name, rtype, answer in cases:
            with self.subTest(name=name, type=rtype):
                r = self.server.dig(name, rtype, "+norec")
                self.assertEqual(r.status, "NOERROR", "%s\n%s" % (r, self.server.transcript(20)))
                self.assertEqual([x.key() for x in r.answer], answer, "%s\n%s" % (r, self.server.transcript(20)))

    def test_no_zero_address_anywhere(self):
        names = ["localhost.", "ip6-localhost.", "ip6-loopback.", "ip6-allnodes.", "ip6-allrouters.",
                 "debhost."]
        for name in names:
            for rtype in ("A", "AAAA", "ANY"):
                with self.subTest(name=name, type=rtype):
                    r = self.server.dig(name, rtype, "+norec")
                    self.assertTrue(r.answered, r)
                    self.assertNotIn("0.0.0.0", [x.data for x in r.answer + r.additional], r)
        # 0.0.0.0 has no name: the address read wrongly would have given it one.
        r = self.server.dig_reverse("0.0.0.0", "+norec")
        self.assertEqual([x for x in r.answer if x.rtype == "PTR"], [], r)
        # Nor does any answer the log shows hold it.
        self.assertIsNone(self.server.find(r"= 0\.0\.0\.0$|0\.0\.0\.0\.in-addr\.arpa\. ="),
                          self.server.transcript(60))


class MissingHostsFileTest(ServerTestCase):
    def test_missing_file_is_logged_and_the_server_starts(self):
        server = self.start_server(settings=["Hosts: /nonexistent/orvanel-hosts"])
        i = server.wait_for_line("Loading hosts file '/nonexistent/orvanel-hosts'...")
        self.assertEqual(server.lines()[i + 1], "-> File not found!", server.transcript(20))


if __name__ == "__main__":
    main()
