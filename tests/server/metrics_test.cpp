// The metrics page: each family with its HELP and TYPE lines, the samples
// of the counters with their labels, the names of types, RCODEs and DHCP
// kinds, and the use of each DHCP scope.
#include "server/metrics.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/ip.h"
#include "fakes.h"
#include "server/server.h"

namespace {

// Splits at line feeds and drops them. A final line feed adds no empty entry: "a\nb\n" gives "a"
// and "b". A blank line in the middle does give an empty string, which the page test relies on to
// refuse such lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// Compares whole lines, value included, so a sample ending in " 1" is not found in one ending in "
// 10".
bool Has(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Besides known names, the table holds the fallbacks: type 0 and RCODE 12 show their number, while
// DHCP kinds 0 and 99 both become OTHER. Round trips change unit by the rounded value: 999949 us
// is still 999.9 ms, but 999950 us would round to 1000.0 ms and so is written as 1.00 s.
TEST(Metrics, Labels) {
    const struct Case {
        std::string got, want;
    } cases[] = {
        {modStats::TypeLabel(1), "A"},
        {modStats::TypeLabel(15), "MX"},
        {modStats::TypeLabel(16), "TXT"},
        {modStats::TypeLabel(252), "AXFR"},
        {modStats::TypeLabel(255), "ANY"},
        {modStats::TypeLabel(0), "TYPE0"},
        {modStats::TypeLabel(stats::Counters::kOtherType), "OTHER"},
        {modStats::RcodeLabel(0), "NOERROR"},
        {modStats::RcodeLabel(3), "NXDOMAIN"},
        {modStats::RcodeLabel(5), "REFUSED"},
        {modStats::RcodeLabel(12), "RCODE12"},
        {modStats::RcodeLabel(16), "BADVERS"},
        {modStats::DhcpKindLabel(0), "OTHER"},
        {modStats::DhcpKindLabel(1), "DISCOVER"},
        {modStats::DhcpKindLabel(5), "ACK"},
        {modStats::DhcpKindLabel(99), "OTHER"},
        {modStats::RttText(std::nullopt), "-"},
        {modStats::RttText(std::chrono::microseconds(0)), "0.0 ms"},
        {modStats::RttText(std::chrono::microseconds(12500)), "12.5 ms"},
        {modStats::RttText(std::chrono::microseconds(999949)), "999.9 ms"},
        {modStats::RttText(std::chrono::microseconds(999950)), "1.00 s"},
        {modStats::RttText(std::chrono::microseconds(2345678)), "2.35 s"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

// Sets up counters, server table, DHCP scopes and leases by hand, then makes the page once and
// checks it twice: for exact lines, and for the form that holds for every family.
TEST(Metrics, PageOfAKnownState) {
    TestServer t;
    auto& c = t.srv.Stats;
    for (int i = 0; i < 5; ++i) c.Replied(1, 0, stats::Via::UDP, stats::Source::Zone, t.clock.now);
    // One call feeds several families: the MX query over TCP, the answer from the cache, and the
    // cache hit, while the misses stay at 0.
    c.Replied(15, 3, stats::Via::TCP, stats::Source::Cache, t.clock.now);
    // The counters know a server by its numeric address, the server table below by its text. The
    // page has to join the two to label both with the same address.
    c.UpstreamQuery(modIP::IPToNumber("10.0.0.1"));
    c.UpstreamTimeout(modIP::IPToNumber("10.0.0.1"), 4);
    c.UpstreamQuery(modIP::IPToNumber("10.0.0.2"));
    c.UpstreamAnswer(modIP::IPToNumber("10.0.0.2"));
    c.UpstreamQuery(modIP::IPToNumber("10.0.0.3"));  // counted, yet gone from the server table
    // The server table: 10.0.0.1 timed out twice (backed off 5 s), 10.0.0.2 answered in 12.5 ms.
    t.srv.Servers.Sent("10.0.0.1", t.clock.now);
    t.srv.Servers.Failed("10.0.0.1", t.clock.now);
    t.srv.Servers.Sent("10.0.0.1", t.clock.now);
    t.srv.Servers.Failed("10.0.0.1", t.clock.now);
    t.srv.Servers.Sent("10.0.0.2", t.clock.now);
    t.srv.Servers.Answered("10.0.0.2", std::chrono::microseconds(12500));
    // Of the 5 s of backoff 3.5 s are left when the page is made, and the page is expected to say
    // 4, not 3. The clock must move after the failures, as the backoff runs from their time.
    t.clock.now += std::chrono::milliseconds(1500);
    c.DhcpReceived(3);
    c.DhcpSent(5);
    // The range from .10 to .19 includes both ends and so has 10 addresses. The one lease inside
    // it leaves 9 free.
    t.srv.DHCPIfs.push_back({"192.168.1.10", "192.168.1.10", "192.168.1.19", "255.255.255.0", "0.0.0.0", 3600, "lan."});
    t.srv.DHCPLeases.push_back({"192.168.1.12", "id", "pc.lan.", t.clock.now + std::chrono::hours(1)});
    // Were leases counted without regard to the range, the scope would show 2 leases and 8 free.
    t.srv.DHCPLeases.push_back({"10.1.1.1", "id2", "far.", t.clock.now + std::chrono::hours(1)});  // in no scope
    const auto lines = Lines(modStats::MetricsText(t.srv));
    // Zeros are wanted here for the upstream source, the cache misses and the cache records:
    // unlike the query counters, these are printed even when nothing was counted. The round trip
    // of 12500 us appears in seconds with six decimals.
    for (const char* want : {
             R"(orvanel_queries_total{type="A",rcode="NOERROR",transport="udp"} 5)",
             R"(orvanel_queries_total{type="MX",rcode="NXDOMAIN",transport="tcp"} 1)",
             R"(orvanel_answers_total{source="zone"} 5)",
             R"(orvanel_answers_total{source="cache"} 1)",
             R"(orvanel_answers_total{source="upstream"} 0)",
             R"(orvanel_cache_hits_total 1)",
             R"(orvanel_cache_misses_total 0)",
             R"(orvanel_cache_records 0)",
             R"(orvanel_upstream_queries_total{server="10.0.0.1"} 1)",
             R"(orvanel_upstream_timeouts_total{server="10.0.0.1"} 1)",
             R"(orvanel_upstream_answers_total{server="10.0.0.2"} 1)",
             R"(orvanel_upstream_queries_total{server="10.0.0.3"} 1)",
             R"(orvanel_upstream_rtt_seconds{server="10.0.0.2"} 0.012500)",
             R"(orvanel_upstream_recent_timeouts{server="10.0.0.1"} 2)",
             R"(orvanel_upstream_recent_timeouts{server="10.0.0.2"} 0)",
             R"(orvanel_upstream_backoff_seconds{server="10.0.0.1"} 4)",
             R"(orvanel_upstream_backoff_seconds{server="10.0.0.2"} 0)",
             R"(orvanel_dhcp_messages_total{kind="REQUEST",direction="received"} 1)",
             R"(orvanel_dhcp_messages_total{kind="ACK",direction="sent"} 1)",
             R"(orvanel_dhcp_leases{scope="192.168.1.10"} 1)",
             R"(orvanel_dhcp_addresses_free{scope="192.168.1.10"} 9)",
         })
        EXPECT_TRUE(Has(lines, want)) << want;
    // Zero query counters are left out: 260 types by 17 RCODEs by 2 would
    // swamp the page.
    EXPECT_FALSE(Has(lines, R"(orvanel_queries_total{type="A",rcode="NOERROR",transport="tcp"} 0)"));
    // No round trip for a server that never answered, nor figures of the
    // server table for one it no longer holds.
    for (const char* absent : {R"(orvanel_upstream_rtt_seconds{server="10.0.0.1")",
                               R"(orvanel_upstream_rtt_seconds{server="10.0.0.3")",
                               R"(orvanel_upstream_recent_timeouts{server="10.0.0.3")",
                               R"(orvanel_upstream_backoff_seconds{server="10.0.0.3")"})
        for (const auto& l : lines) EXPECT_NE(l.rfind(absent, 0), 0u) << l;

    // Every sample's family has HELP and TYPE first, each once.
    std::set<std::string> helped, typed, seen;
    // Walks the page in order, so the sets hold only what came earlier. A TYPE line needs its HELP
    // above it, and a sample needs its TYPE above it.
    for (const auto& l : lines) {
        // An empty line would otherwise pass for a sample with an empty name.
        ASSERT_FALSE(l.empty());
        if (l.rfind("# HELP ", 0) == 0) {
            // The name starts after the 7 characters of the prefix and runs to the next space.
            const std::string name = l.substr(7, l.find(' ', 7) - 7);
            // insert reports false for a name already in the set, which is how a repeated HELP
            // line is caught.
            EXPECT_TRUE(helped.insert(name).second) << l;
        } else if (l.rfind("# TYPE ", 0) == 0) {
            const std::string name = l.substr(7, l.find(' ', 7) - 7);
            EXPECT_TRUE(helped.count(name)) << l;
            EXPECT_TRUE(typed.insert(name).second) << l;
            const std::string kind = l.substr(l.rfind(' ') + 1);
            EXPECT_TRUE(kind == "counter" || kind == "gauge") << l;
            // The check works both ways: a counter must end in _total, and a gauge must not. The
            // size is tested first because size() - 6 would wrap around for a shorter name and
            // make substr throw.
            EXPECT_EQ(kind == "counter", name.size() > 6 && name.substr(name.size() - 6) == "_total") << l;
        } else {
            // A sample's name ends at the brace of its labels or, without labels, at the space
            // before the value.
            const std::string name = l.substr(0, l.find_first_of("{ "));
            EXPECT_TRUE(typed.count(name)) << l;
            seen.insert(name);
        }
    }
    // Each name in seen was checked against typed, so equal sizes mean that no family was
    // announced without a sample.
    EXPECT_EQ(seen.size(), typed.size() - 0) << "a family without samples";
}

// A scope's range includes both its ends: .100 to .103 is 4 addresses, and a range whose ends are
// equal is 1. Leases on the first and last address must therefore count.
TEST(Metrics, ScopeUse) {
    TestServer t;
    t.srv.DHCPIfs.push_back({"10.0.0.2", "10.0.0.100", "10.0.0.103", "255.255.255.0", "0.0.0.0", 3600, "lan."});
    t.srv.DHCPIfs.push_back({"192.168.1.2", "192.168.1.50", "192.168.1.50", "255.255.255.0", "0.0.0.0", 3600, "b."});
    const auto later = t.clock.now + std::chrono::hours(1);
    t.srv.DHCPLeases.push_back({"10.0.0.100", "a", "a.", later});
    t.srv.DHCPLeases.push_back({"10.0.0.103", "b", "b.", later});
    // A lease is in use only while its end lies after the present. Ending exactly now, this one
    // leaves 2 of the 4 addresses in use and 2 free.
    t.srv.DHCPLeases.push_back({"10.0.0.101", "c", "c.", t.clock.now});  // expires now: not in use
    t.srv.DHCPLeases.push_back({"192.168.1.50", "d", "d.", later});
    const auto uses = modStats::ScopeUses(t.srv);
    // The entries are read by index in the order the scopes were added, so a wrong count has to
    // end the test here.
    ASSERT_EQ(uses.size(), 2u);
    EXPECT_EQ(uses[0].size, 4u);
    EXPECT_EQ(uses[0].inUse, 2u);
    EXPECT_EQ(uses[0].Free(), 2u);
    EXPECT_EQ(uses[1].size, 1u);
    // The only address is leased, so a full scope comes out at exactly 0.
    EXPECT_EQ(uses[1].Free(), 0u);
}

}  // namespace
