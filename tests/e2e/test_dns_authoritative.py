"""Answers from a zone the server holds, asked with dig over real sockets."""

from orvanel_harness import ServerTestCase, crlf, main

ZONE = crlf([
    "; Orvanel Permanent Records",
    "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400",
    "example.com. 86400 NS ns1.example.com.",
    "ns1.example.com. 86400 A 192.168.0.1",
    "mail.example.com. 86400 A 192.168.0.5",
    "example.com. 86400 MX 10 mail.example.com.",
    "lists.example.com. 86400 MX 20 mx.example.com.",
    "mx.example.com. 86400 CNAME mail.example.com.",
    "www.example.com. 3600 CNAME web.example.com.",
    "web.example.com. 600 A 192.168.0.7",
    "web.example.com. 1200 A 192.168.0.8",
    "alias2.example.com. 86400 CNAME www.example.com.",
])

SOA = ("example.com.", 86400, "SOA",
       "ns1.example.com. admin.example.com. 1 0 0 0 86400")
MAIL_A = ("mail.example.com.", 86400, "A", "192.168.0.5")
WEB_A = [("web.example.com.", 600, "A", "192.168.0.7"),
         ("web.example.com.", 1200, "A", "192.168.0.8")]

# (name, type, dig options, status, AA, answer, authority, additional)
PLAIN_CASES = [
    ("mail.example.com.", "A", [], "NOERROR", True, [MAIL_A], [], []),
    # Non-recursive questions inside a held zone get no referral.
    ("mail.example.com.", "A", ["+norec"], "NOERROR", True, [MAIL_A], [], []),
    # No such name carries the zone's SOA, as no such data does.
    ("nosuch.example.com.", "A", [], "NXDOMAIN", True, [], [SOA], []),
    ("nosuch.example.com.", "MX", ["+norec"], "NXDOMAIN", True, [], [SOA], []),
    ("mail.example.com.", "MX", [], "NOERROR", True, [], [SOA], []),
    ("mail.example.com.", "NS", [], "NOERROR", True, [], [SOA], []),
    ("example.com.", "SOA", [], "NOERROR", True, [SOA], [], []),
    ("example.com.", "NS", [], "NOERROR", True,
     [("example.com.", 86400, "NS", "ns1.example.com.")], [], []),
    ("example.com.", "MX", [], "NOERROR", True,
     [("example.com.", 86400, "MX", "10 mail.example.com.")], [], [MAIL_A]),
    # The exchanger is an alias: its CNAME and the target's A records follow.
    ("lists.example.com.", "MX", [], "NOERROR", True,
     [("lists.example.com.", 86400, "MX", "20 mx.example.com.")], [],
     [("mx.example.com.", 86400, "CNAME", "mail.example.com."), MAIL_A]),
    ("www.example.com.", "A", [], "NOERROR", True,
     [("www.example.com.", 3600, "CNAME", "web.example.com.")] + WEB_A, [], []),
    ("alias2.example.com.", "A", [], "NOERROR", True,
     [("alias2.example.com.", 86400, "CNAME", "www.example.com."),
      ("www.example.com.", 3600, "CNAME", "web.example.com.")] + WEB_A, [], []),
    ("www.example.com.", "CNAME", [], "NOERROR", True,
     [("www.example.com.", 3600, "CNAME", "web.example.com.")], [], []),
    # ANY lists the name's records in file order, CNAMEs not followed.
    ("example.com.", "ANY", [], "NOERROR", True,
     [SOA, ("example.com.", 86400, "NS", "ns1.example.com."),
      ("example.com.", 86400, "MX", "10 mail.example.com.")], [], []),
    ("www.example.com.", "ANY", [], "NOERROR", True,
     [("www.example.com.", 3600, "CNAME", "web.example.com.")], [], []),
]

# With AutoCNAME the aliases vanish: the targets' records carry the asked
# name, with the smallest TTL met along the chain.
AUTO_CASES = [
    ("www.example.com.", "A", [], "NOERROR", True,
     [("www.example.com.", 600, "A", "192.168.0.7"),
      ("www.example.com.", 600, "A", "192.168.0.8")], [], []),
    ("alias2.example.com.", "A", [], "NOERROR", True,
     [("alias2.example.com.", 600, "A", "192.168.0.7"),
      ("alias2.example.com.", 600, "A", "192.168.0.8")], [], []),
    ("lists.example.com.", "MX", [], "NOERROR", True,
     [("lists.example.com.", 86400, "MX", "20 mx.example.com.")], [],
     [("mx.example.com.", 86400, "A", "192.168.0.5")]),
    # A CNAME question is not followed, so nothing is left to convert.
    ("www.example.com.", "CNAME", [], "NOERROR", True, [], [], []),
    ("mail.example.com.", "A", [], "NOERROR", True, [MAIL_A], [], []),
]


class ZoneTest(ServerTestCase):
    settings = []

    @classmethod
    def setUpClass(cls):
        cls.server = cls.start_class_server(files={"named.perm": ZONE},
                                            settings=cls.settings)

    def check_cases(self, cases):
        for name, rtype, opts, status, aa, answer, authority, additional in cases:
            with self.subTest(name=name, type=rtype, options=opts):
                r = self.server.dig(name, rtype, *opts)
                context = "%s\n%s" % (r, self.server.transcript(20))
                self.assertEqual(r.status, status, context)
                self.assertEqual("aa" in r.flags, aa, context)
                self.assertIn("qr", r.flags, context)
                self.assertIn("ra", r.flags, context)
                self.assertEqual("rd" in r.flags, "+norec" not in opts, context)
                self.assertEqual(r.question, [(name, "IN", rtype)], context)
                self.assertRecords(self.server, r, "ANSWER", answer)
                self.assertRecords(self.server, r, "AUTHORITY", authority)
                self.assertRecords(self.server, r, "ADDITIONAL", additional)
                self.assertEqual(r.counts.get("ANSWER"), len(answer), context)


class AuthoritativeTest(ZoneTest):
    def test_answers(self):
        self.check_cases(PLAIN_CASES)

    def test_reverse_records_are_generated_for_zone_addresses(self):
        # The PTR record takes the TTL of its A record.
        for address, ttl, target in [("192.168.0.5", 86400, "mail.example.com."),
                                     ("192.168.0.8", 1200, "web.example.com.")]:
            with self.subTest(address=address):
                r = self.server.dig_reverse(address)
                rev = ".".join(reversed(address.split("."))) + ".in-addr.arpa."
                self.assertEqual(r.status, "NOERROR", r)
                # No zone is held for in-addr.arpa.
                self.assertNotIn("aa", r.flags, r)
                self.assertRecords(self.server, r, "ANSWER",
                                   [(rev, ttl, "PTR", target)])

    def test_log_lines_of_one_reply(self):
        start = self.server.mark()
        r = self.server.dig("mail.example.com.", "A")
        self.assertEqual(r.status, "NOERROR", r)
        expected = [
            "Request from 127.0.0.1 for A-record for mail.example.com.",
            "Sending reply to 127.0.0.1 about A-record for mail.example.com.:",
            "-> Answer: A-record for mail.example.com. = 192.168.0.5",
        ]
        first = self.server.wait_for_line(expected[0], start)
        self.server.wait_for_line(expected[-1], first)
        self.assertEqual(self.server.lines()[first:first + 3], expected,
                         self.server.transcript(20))

    def test_log_lines_of_negative_and_mx_replies(self):
        cases = [
            ("nosuch.example.com.", "A", [
                "Request from 127.0.0.1 for A-record for nosuch.example.com.",
                "Sending reply to 127.0.0.1 about A-record for nosuch.example.com.:",
                "-> Header: Name does not exist!",
                "-> Authority: SOA-record for example.com. = ns1.example.com..",
            ]),
            ("mail.example.com.", "MX", [
                "Request from 127.0.0.1 for MX-record for mail.example.com.",
                "Sending reply to 127.0.0.1 about MX-record for mail.example.com.:",
                "-> Answer: There are no MX-Records for mail.example.com.",
                # The stored server name ends in "." already; the line adds one.
                "-> Authority: SOA-record for example.com. = ns1.example.com..",
            ]),
            ("example.com.", "MX", [
                "Request from 127.0.0.1 for MX-record for example.com.",
                "Sending reply to 127.0.0.1 about MX-record for example.com.:",
                "-> Answer: MX-record for example.com. = mail.example.com.",
                "-> Additional: A-record for mail.example.com. = 192.168.0.5",
            ]),
            ("www.example.com.", "A", [
                "Request from 127.0.0.1 for A-record for www.example.com.",
                "Sending reply to 127.0.0.1 about A-record for www.example.com.:",
                "-> Answer: CNAME-record for www.example.com. = web.example.com.",
                "-> Answer: A-record for web.example.com. = 192.168.0.7",
                "-> Answer: A-record for web.example.com. = 192.168.0.8",
            ]),
            ("192.168.0.5", "PTR", [
                "Request from 127.0.0.1 for PTR-record for 5.0.168.192.in-addr.arpa.",
                "Sending reply to 127.0.0.1 about PTR-record for 5.0.168.192.in-addr.arpa.:",
                "-> Answer: PTR-record for 192.168.0.5 = mail.example.com.",
            ]),
        ]
        for name, rtype, expected in cases:
            with self.subTest(name=name, type=rtype):
                start = self.server.mark()
                if rtype == "PTR":
                    r = self.server.dig_reverse(name)
                else:
                    r = self.server.dig(name, rtype)
                self.assertTrue(r.answered, r)
                first = self.server.wait_for_line(expected[0], start)
                self.server.wait_for_line(expected[-1], first)
                self.assertEqual(self.server.lines()[first:first + len(expected)],
                                 expected, self.server.transcript(20))


class AutoCNAMETest(ZoneTest):
    settings = ["AutoCNAME: YES"]

    def test_answers(self):
        self.check_cases(AUTO_CASES)


if __name__ == "__main__":
    main()
