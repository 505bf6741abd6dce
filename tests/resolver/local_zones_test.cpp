// Names that never leave the machine: localhost and the reverse zones of
// loopback and the private networks are answered here, from local data
// when it holds the name, else with no such name and the zone's SOA; no
// query goes upstream for them, forwarding or iterating.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dns_text.h"
#include "fakes.h"
#include "resolver/local_zones.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;

// Checks the mapping from name to zone by itself, with no server. The table sits on the edges:
// 172.16 and 172.31 have zones of their own while 172.15 and 172.32 have none, and 110 must not
// pass for 10 nor mylocalhost for localhost, so a match has to begin at a label.
TEST(LocalOnlyZones, TheZoneOfAName) {
    struct Case {
        const char* name;
        // Empty when the name lies in no such zone, as for in-addr.arpa. itself.
        const char* zone;
    } cases[] = {
        {"localhost.", "localhost."},
        {"www.localhost.", "localhost."},
        {"mylocalhost.", ""},
        {"1.0.0.127.in-addr.arpa.", "127.in-addr.arpa."},
        {"5.1.168.192.in-addr.arpa.", "168.192.in-addr.arpa."},
        {"168.192.in-addr.arpa.", "168.192.in-addr.arpa."},
        {"1.169.192.in-addr.arpa.", ""},
        {"9.9.16.172.in-addr.arpa.", "16.172.in-addr.arpa."},
        {"9.9.31.172.in-addr.arpa.", "31.172.in-addr.arpa."},
        {"9.9.32.172.in-addr.arpa.", ""},
        {"9.9.15.172.in-addr.arpa.", ""},
        {"4.3.2.10.in-addr.arpa.", "10.in-addr.arpa."},
        {"4.3.2.110.in-addr.arpa.", ""},
        {"1.1.254.169.in-addr.arpa.", "254.169.in-addr.arpa."},
        {"0.0.0.0.in-addr.arpa.", "0.in-addr.arpa."},
        {"255.255.255.255.in-addr.arpa.", "255.in-addr.arpa."},
        {"in-addr.arpa.", ""},
        {"www.example.com.", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(modDNS::LocalOnlyZoneOf(c.name), c.zone) << c.name;
}

// The single %s takes the zone's own name as primary server; SOAOf fills it in.
const char* const kSOA = "IN SOA %s nobody.invalid. 1 3600 1200 604800 10800";

// The zone is both owner and primary server, so 10.in-addr.arpa. gives "10.in-addr.arpa. 10800 IN
// SOA 10.in-addr.arpa. nobody.invalid. 1 3600 1200 604800 10800".
std::string SOAOf(const std::string& zone) {
    char buf[200];
    std::snprintf(buf, sizeof buf, kSOA, zone.c_str());
    return zone + " 10800 " + buf;
}

// Rcode 0 with an empty answer means the name exists without that type, and 3 means no such name;
// both need the zone's SOA in Authority. A question for the SOA itself gets it as the answer, with
// Authority empty.
TEST(LocalOnlyZones, AnsweredHereAndNeverAskedUpstream) {
    struct Case {
        const char* name;
        int type;
        int rcode;
        Lines answer;
        const char* soaZone;  // the SOA in Authority, "" for none
    } cases[] = {
        {"localhost.", rtype::A, 0, {"localhost. 10800 IN A 127.0.0.1"}, ""},
        {"localhost.", rtype::AAAA, 0, {"localhost. 10800 IN AAAA 00000000000000000000000000000001"}, ""},
        {"db.localhost.", rtype::A, 0, {"db.localhost. 10800 IN A 127.0.0.1"}, ""},
        {"localhost.", rtype::MX, 0, {}, "localhost."},
        {"1.0.0.127.in-addr.arpa.", rtype::PTR, 0, {"1.0.0.127.in-addr.arpa. 10800 IN PTR localhost."}, ""},
        {"2.0.0.127.in-addr.arpa.", rtype::PTR, 3, {}, "127.in-addr.arpa."},
        {"7.1.168.192.in-addr.arpa.", rtype::PTR, 3, {}, "168.192.in-addr.arpa."},
        {"1.2.3.10.in-addr.arpa.", rtype::PTR, 3, {}, "10.in-addr.arpa."},
        {"1.1.20.172.in-addr.arpa.", rtype::PTR, 3, {}, "20.172.in-addr.arpa."},
        {"5.5.254.169.in-addr.arpa.", rtype::PTR, 3, {}, "254.169.in-addr.arpa."},
        {"168.192.in-addr.arpa.", rtype::NS, 0, {}, "168.192.in-addr.arpa."},
        {"168.192.in-addr.arpa.", rtype::SOA, 0, {SOAOf("168.192.in-addr.arpa.")}, ""},
        // Held here: the record editor's own name and a lease's.
        {"9.1.168.192.in-addr.arpa.", rtype::PTR, 0, {"9.1.168.192.in-addr.arpa. 3600 IN PTR printer.lan."}, ""},
        {"11.1.168.192.in-addr.arpa.", rtype::PTR, 0, {"11.1.168.192.in-addr.arpa. 300 IN PTR laptop.lan."}, ""},
    };
    for (bool forwarding : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(forwarding ? "forwarding: " : "iterating: ") + c.name);
            // A new server per case keeps one case's records and log out of the next.
            TestServer t;
            t.srv.Options.RECURSIONOUT = forwarding;
            // With an external server to forward to and root data to iterate from, an empty list
            // of sent queries cannot come from having nowhere to ask.
            t.srv.Options.ExtServers = {"10.0.0.1"};
            dnstext::LoadZone(t, ". 3600000 NS a.root.test.\r\na.root.test. 3600000 A 10.0.1.1\r\n", true);
            dnstext::LoadZone(t, "9.1.168.192.in-addr.arpa. 3600 PTR printer.lan.\r\n");
            t.srv.DHCPLeases = {{"192.168.1.11", "A", "laptop.lan.", t.clock.now + std::chrono::hours(1)}};
            const dnstext::Reply r = dnstext::Ask(t, c.name, c.type);
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.RCode(), c.rcode) << r.Text();
            EXPECT_EQ(r.answer, c.answer) << r.Text();
            // An empty soaZone begins with its terminating zero, so the test is false and
            // Authority must be empty.
            EXPECT_EQ(r.authority, *c.soaZone ? Lines{SOAOf(c.soaZone)} : Lines{}) << r.Text();
            EXPECT_TRUE(t.net.query.sent.empty()) << "asked upstream";
            EXPECT_TRUE(t.srv.DNSRequests.empty());
        }
    }
}

}  // namespace
