// clDNSRequest::Check: local lookup in leases and the record store, zones of
// authority, aliases and their loops, negative markers, referrals for
// non-recursive questions, and the retry of a question nobody can answer.
#include "resolver/request.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "resolver/intake.h"
#include "dns_text.h"
#include "fakes.h"
#include "server/services.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

const std::string kRoot = dnstext::FileText(TEST_DATA_DIR "/one_server.root") +
    ". 3600000 NS b.root-servers.net.\r\n"
    "b.root-servers.net. 3600000 A 170.247.170.2\r\n";

// The shared zone, and the aliases and the delegation asked here.
const std::string kZone = dnstext::FileText(TEST_DATA_DIR "/example.com.perm") +
    "alias2.example.com. 3600 IN CNAME www.elsewhere.net.\r\n"
    "dangling.example.com. 3600 IN CNAME nothere.example.com.\r\n"
    "loop1.example.com. 3600 IN CNAME loop2.example.com.\r\n"
    "loop2.example.com. 3600 IN CNAME loop1.example.com.\r\n"
    "self.example.com. 3600 IN CNAME self.example.com.\r\n"
    "; a delegation without SOA, longer than the zone's apex\r\n"
    "sub.example.com. 3600 IN NS ns.sub.example.com.\r\n"
    "ns.sub.example.com. 3600 IN A 10.0.1.1\r\n"
    "www.sub.example.com. 3600 IN A 10.0.1.2\r\n";

// SOA data in the form the store keeps: two names, each closed by a zero byte, then five numbers.
// It is joined from pieces because a string built from a single literal would stop at the first
// zero byte. A reply prints the numbers as 1 2 3 4 5.
const std::string kOtherSOA = std::string("ns.other.org.") + '\0' + "host.other.org." + '\0' + modDNS::MakeLong(1) +
                              modDNS::MakeLong(2) + modDNS::MakeLong(3) + modDNS::MakeLong(4) + modDNS::MakeLong(5);

const char* const kSOALine = "example.com. 3600 IN SOA ns1.example.com. admin.example.com. 1 3600 600 86400 300";
// The same in a negative answer: the lesser of its TTL and its MINIMUM.
const char* const kNegativeSOALine = "example.com. 300 IN SOA ns1.example.com. admin.example.com. 1 3600 600 86400 300";

class LocalLookup : public ::testing::Test {
protected:
    TestServer t;
    void SetUp() override {
        dnstext::LoadZone(t, kRoot, true);
        dnstext::LoadZone(t, kZone);
        auto& s = t.srv;
        s.DNSRecords.CacheAdd("www.elsewhere.net.", rtype::A, 600, modIP::IPToData("10.9.9.9"), 0, false);
        s.DNSRecords.CacheAdd("out.other.org.", rtype::CNAME, 300, "www.example.com.", 0, false);
        s.DNSRecords.CacheAdd("other.org.", rtype::SOA, 300, kOtherSOA, 0, false);
        s.DNSRecords.CacheAdd("gone.example.com.", rtype::NoName, 300, "example.com.", 0, false);
        s.DNSRecords.CacheAdd("gone.other.org.", rtype::NoName, 300, "other.org.", 0, false);
        s.DNSRecords.CacheAdd("nodata.other.org.", rtype::NoData + rtype::A, 300, "other.org.", 0, false);
    }
};

// One question (name, type, rd) and the reply expected for it. The sections are compared as
// ordered lists of text lines, so a changed record order fails as well.
struct LookupCase {
    const char* name;
    int type;
    bool rd;
    int rcode;
    bool aa;
    Lines answer, authority, additional;
};

TEST_F(LocalLookup, AnswersFromLocalDataAsDigWouldShow) {
    const Lines rootNS = {". 3600000 IN NS a.root-servers.net.", ". 3600000 IN NS b.root-servers.net."};
    const Lines rootA = {"a.root-servers.net. 3600000 IN A 198.41.0.4", "b.root-servers.net. 3600000 IN A 170.247.170.2"};
    const LookupCase cases[] = {
        {"www.example.com.", rtype::A, true, 0, true, {"www.example.com. 3600 IN A 10.0.0.2"}, {}, {}},
        // No such name in a held zone: NXDOMAIN, AA, and the zone's SOA for the negative answer's time.
        {"nothere.example.com.", rtype::A, true, 3, true, {}, {kNegativeSOALine}, {}},
        // The name exists with other types: empty answer and the zone's SOA.
        {"www.example.com.", rtype::MX, true, 0, true, {}, {kNegativeSOALine}, {}},
        {"example.com.", rtype::MX, true, 0, true, {"example.com. 3600 IN MX 10 mail.example.com."}, {},
         {"mail.example.com. 3600 IN A 10.0.0.3"}},
        {"example.com.", rtype::ANY, true, 0, true,
         {kSOALine, "example.com. 3600 IN NS ns1.example.com.", "example.com. 3600 IN MX 10 mail.example.com."}, {},
         {}},
        // ANY lists the alias itself and does not follow it.
        {"alias.example.com.", rtype::ANY, true, 0, true, {"alias.example.com. 3600 IN CNAME www.example.com."}, {}, {}},
        {"alias.example.com.", rtype::A, true, 0, true,
         {"alias.example.com. 3600 IN CNAME www.example.com.", "www.example.com. 3600 IN A 10.0.0.2"}, {}, {}},
        // AA follows the asked name only, whichever way the alias points.
        {"alias2.example.com.", rtype::A, true, 0, true,
         {"alias2.example.com. 3600 IN CNAME www.elsewhere.net.", "www.elsewhere.net. 600 IN A 10.9.9.9"}, {}, {}},
        {"out.other.org.", rtype::A, true, 0, false,
         {"out.other.org. 300 IN CNAME www.example.com.", "www.example.com. 3600 IN A 10.0.0.2"}, {}, {}},
        {"dangling.example.com.", rtype::A, true, 0, true, {"dangling.example.com. 3600 IN CNAME nothere.example.com."},
         {}, {}},
        // Alias loops end at the first repeated name and still answer.
        {"loop1.example.com.", rtype::A, true, 0, true,
         {"loop1.example.com. 3600 IN CNAME loop2.example.com.", "loop2.example.com. 3600 IN CNAME loop1.example.com."},
         {kNegativeSOALine}, {}},
        {"self.example.com.", rtype::A, true, 0, true, {"self.example.com. 3600 IN CNAME self.example.com."},
         {kNegativeSOALine}, {}},
        // Under a permanent NS without SOA: not authoritative.
        {"www.sub.example.com.", rtype::A, true, 0, false, {"www.sub.example.com. 3600 IN A 10.0.1.2"}, {}, {}},
        // RD clear and nothing local: an immediate referral.
        {"x.sub.example.com.", rtype::A, false, 0, false, {}, {"sub.example.com. 3600 IN NS ns.sub.example.com."},
         {"ns.sub.example.com. 3600 IN A 10.0.1.1"}},
        {"www.other.org.", rtype::A, false, 0, false, {}, rootNS, rootA},
        // An authoritative reply carries no referral even with RD clear.
        {"www.example.com.", rtype::A, false, 0, true, {"www.example.com. 3600 IN A 10.0.0.2"}, {}, {}},
        // Cached markers.
        {"gone.example.com.", rtype::A, true, 3, true, {}, {kNegativeSOALine}, {}},
        // A negative answer's SOA: its MINIMUM (5), below its own TTL and the marker's.
        {"gone.other.org.", rtype::A, true, 3, false, {},
         {"other.org. 5 IN SOA ns.other.org. host.other.org. 1 2 3 4 5"}, {}},
        {"gone.other.org.", rtype::ANY, true, 3, false, {},
         {"other.org. 5 IN SOA ns.other.org. host.other.org. 1 2 3 4 5"}, {}},
        {"nodata.other.org.", rtype::A, true, 0, false, {},
         {"other.org. 5 IN SOA ns.other.org. host.other.org. 1 2 3 4 5"}, {}},
    };
    for (const auto& c : cases) {
        dnstext::Reply r = dnstext::Ask(t, c.name, c.type, c.rd);
        SCOPED_TRACE(std::string("dig ") + (c.rd ? "" : "+norec ") + c.name + " " + modDNS::RTypeN(c.type) + "\n" +
                     r.Text());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.RCode(), c.rcode);
        EXPECT_EQ(r.AA(), c.aa);
        EXPECT_EQ(r.RD(), c.rd);
        EXPECT_TRUE(r.QR() && r.RA());
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.authority, c.authority);
        EXPECT_EQ(r.additional, c.additional);
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
    EXPECT_TRUE(t.net.query.sent.empty()) << "a local answer went upstream";
}

TEST_F(LocalLookup, SectionsAndFlagsOfTheRequestObject) {
    clDNSRequest req(t.srv);
    req.FromIP = "10.0.0.9";
    req.FromPort = 5353;
    req.Name = "alias.example.com.";
    req.RecType = rtype::A;
    req.RD = true;
    ASSERT_TRUE(req.Check());
    EXPECT_TRUE(req.Done());
    EXPECT_TRUE(req.Authoritative());
    EXPECT_EQ(req.RCode(), 0);
    ASSERT_EQ(req.Section(Section::Answer).size(), 2u);
    EXPECT_EQ(req.Section(Section::Answer)[0]->RecType, rtype::CNAME);
    EXPECT_EQ(req.Section(Section::Answer)[1]->Name, "www.example.com.");
    // The section holds what the store holds.
    const RecordPtr stored = t.srv.DNSRecords.ByName("www.example.com.").front();
    ASSERT_TRUE(stored);
    EXPECT_EQ(req.Section(Section::Answer)[1]->Data, stored->Data);
    EXPECT_EQ(req.Section(Section::Answer)[1]->Permanent, stored->Permanent);
    EXPECT_EQ(req.Section(Section::Answer)[1]->TTL(t.clock.now), stored->TTL(t.clock.now));
}

TEST_F(LocalLookup, CheckOnAFinishedRequestSendsNothingAgain) {
    clDNSRequest req(t.srv);
    req.FromIP = "10.0.0.9";
    req.FromPort = 5353;
    req.Name = "www.example.com.";
    req.RecType = rtype::A;
    ASSERT_TRUE(req.Check());
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    const size_t lines = t.LogTexts().size();
    EXPECT_TRUE(req.Check());
    EXPECT_TRUE(req.Check());
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(t.LogTexts().size(), lines);
    EXPECT_EQ(req.Section(Section::Answer).size(), 1u);
}

// ---------------------------------------------------------------- DHCP leases

TEST(LeaseLookup, CurrentLeasesAnswerAAndPTRWithTTL300) {
    TestServer t;
    dnstext::LoadZone(t, kRoot, true);
    t.srv.DHCPLeases.push_back({"192.168.0.50", "", "pc7.lan.", t.clock.now + 1h});
    t.srv.DHCPLeases.push_back({"192.168.0.51", "", "old.lan.", t.clock.now - 1s});
    // The lease wins over a stored address of the same name.
    t.srv.DNSRecords.CacheAdd("pc7.lan.", rtype::A, 900, modIP::IPToData("10.1.1.1"), 0, false);
    struct Case {
        const char* name;
        int type;
        Lines answer;
    } cases[] = {
        {"pc7.lan.", rtype::A, {"pc7.lan. 300 IN A 192.168.0.50"}},
        {"50.0.168.192.in-addr.arpa.", rtype::PTR, {"50.0.168.192.in-addr.arpa. 300 IN PTR pc7.lan."}},
        // Expired leases are ignored.
        {"old.lan.", rtype::A, {}},
        {"51.0.168.192.in-addr.arpa.", rtype::PTR, {}},
        // Leases answer A and PTR questions only.
        {"pc7.lan.", rtype::MX, {}},
    };
    for (const auto& c : cases) {
        dnstext::Reply r = dnstext::Ask(t, c.name, c.type, false);
        SCOPED_TRACE(std::string("dig +norec ") + c.name + " " + modDNS::RTypeN(c.type) + "\n" + r.Text());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.answer, c.answer);
    }
}

// The look-up step alone: one record of the matching current lease, made
// for the name asked, or nothing.
TEST(LeaseLookup, FromLeasesMakesTheRecordOfTheFirstCurrentLease) {
    TestServer t;
    t.srv.DHCPLeases.push_back({"192.168.0.51", "", "pc7.lan.", t.clock.now - 1s});
    t.srv.DHCPLeases.push_back({"192.168.0.50", "", "pc7.lan.", t.clock.now + 1h});
    t.srv.DHCPLeases.push_back({"192.168.0.52", "", "pc7.lan.", t.clock.now + 2h});
    t.srv.DHCPLeases.push_back({"192.168.0.53", "", "gone.lan.", t.clock.now});
    clDNSRequest req(t.srv);
    struct Case {
        const char* name;
        int type;
        const char* data;  // the record's data as text; nullptr for none
    } cases[] = {
        {"pc7.lan.", rtype::A, "192.168.0.50"},
        {"50.0.168.192.in-addr.arpa.", rtype::PTR, "pc7.lan."},
        {"52.0.168.192.in-addr.arpa.", rtype::PTR, "pc7.lan."},
        {"51.0.168.192.in-addr.arpa.", rtype::PTR, nullptr},  // expired
        {"gone.lan.", rtype::A, nullptr},                      // expires this second
        {"PC7.lan.", rtype::A, nullptr},                       // names are compared as given
        {"pc7.lan.", rtype::MX, nullptr},
        {"pc7.lan.", rtype::ANY, nullptr},
        {"50.0.168.192.in-addr.arpa.", rtype::A, nullptr},
        {"not-an-arpa-name.", rtype::PTR, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + modDNS::RTypeN(c.type));
        RecordPtr r = req.FromLeases(c.name, c.type);
        if (!c.data) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Name, c.name);
        EXPECT_EQ(r->RecType, c.type);
        EXPECT_EQ(c.type == rtype::A ? modIP::DataToIP(r->Data) : r->Data, c.data);
        EXPECT_EQ(r->TTL(t.clock.now), 300);
        EXPECT_EQ(r->Source, RecordSource::Lease);
    }
}

// ------------------------------------------------------------ who may recurse

// Senders on the host's networks (and loopback) get everything; others get
// the zones, the hosts file and the DHCP names, and RCODE 5 for whatever
// would need the cache or another server.
TEST_F(LocalLookup, CacheAndRecursionOnlyForTheHostsNetworks) {
    t.srv.DNSRecords.CacheAdd("pc1.lan.", rtype::A, 1800, modIP::IPToData("10.0.0.40"), -1, true);  // hosts file
    t.srv.DHCPLeases.push_back({"10.0.0.50", "", "laptop.lan.", t.clock.now + 1h});
    struct Expect {
        int rcode;
        Lines answer;
        bool upstream;  // a query went to another server
    };
    const Expect refused{5, {}, false};
    const struct {
        const char* name;
        int type;
        bool rd;
        Expect inside, outside;
    } cases[] = {
        {"www.example.com.", rtype::A, true, {0, {"www.example.com. 3600 IN A 10.0.0.2"}, false},
         {0, {"www.example.com. 3600 IN A 10.0.0.2"}, false}},
        {"nothere.example.com.", rtype::A, true, {3, {}, false}, {3, {}, false}},
        {"pc1.lan.", rtype::A, true, {0, {"pc1.lan. 1800 IN A 10.0.0.40"}, false},
         {0, {"pc1.lan. 1800 IN A 10.0.0.40"}, false}},
        {"laptop.lan.", rtype::A, true, {0, {"laptop.lan. 300 IN A 10.0.0.50"}, false},
         {0, {"laptop.lan. 300 IN A 10.0.0.50"}, false}},
        {"www.elsewhere.net.", rtype::A, true, {0, {"www.elsewhere.net. 600 IN A 10.9.9.9"}, false}, refused},
        {"www.elsewhere.net.", rtype::A, false, {0, {"www.elsewhere.net. 600 IN A 10.9.9.9"}, false}, refused},
        {"gone.other.org.", rtype::A, true, {3, {}, false}, refused},
        {"out.other.org.", rtype::CNAME, true, {0, {"out.other.org. 300 IN CNAME www.example.com."}, false}, refused},
        // A zone's alias is zone data; its target elsewhere is not.
        {"alias2.example.com.", rtype::A, true,
         {0, {"alias2.example.com. 3600 IN CNAME www.elsewhere.net.", "www.elsewhere.net. 600 IN A 10.9.9.9"}, false},
         {0, {"alias2.example.com. 3600 IN CNAME www.elsewhere.net."}, false}},
        {"unknown.test.", rtype::A, true, {-1, {}, true}, refused},
        {"unknown.test.", rtype::A, false, {0, {}, false}, refused},
    };
    const struct {
        const char* from;
        bool inside;
    } senders[] = {
        {"10.0.0.9", true},       {"10.0.0.254", true},   {"192.168.1.200", true}, {"127.0.0.1", true},
        {"127.9.9.9", true},      {"203.0.113.7", false}, {"10.0.1.9", false},     {"192.168.2.1", false},
        {"11.0.0.9", false},
    };
    for (const auto& sender : senders) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(sender.from) + " asks " + c.name + (c.rd ? " +rec" : " +norec"));
            TestServer& s = t;
            const size_t queries = s.net.query.sent.size();
            s.srv.DNSRequests.clear();
            const Expect& e = sender.inside ? c.inside : c.outside;
            dnstext::Reply r = dnstext::AskFrom(s, sender.from, c.name, c.type, c.rd);
            EXPECT_EQ(s.net.query.sent.size() > queries, e.upstream);
            if (e.rcode < 0) {
                EXPECT_EQ(r.error, "no reply");
                continue;
            }
            ASSERT_TRUE(r.ok) << r.error;
            EXPECT_EQ(r.RCode(), e.rcode) << r.Text();
            EXPECT_EQ(r.answer, e.answer) << r.Text();
            if (e.rcode == 5) {
                EXPECT_EQ(r.question, Lines{std::string(c.name) + " IN " + modDNS::RTypeN(c.type)});
                EXPECT_TRUE(r.authority.empty() && r.additional.empty()) << r.Text();
            }
        }
    }
}

// A referral or an additional record for an outside sender comes from the
// permanent records only: it must not show what the cache holds.
TEST_F(LocalLookup, ReferralsForOutsideSendersLeaveTheCacheOut) {
    t.srv.DNSRecords.CacheAdd("pc1.lan.", rtype::A, 1800, modIP::IPToData("10.0.0.40"), -1, true);
    t.srv.DNSRecords.CacheAdd("lan.", rtype::NS, 600, "ns.cached.lan.", 0, false);
    t.srv.DNSRecords.CacheAdd("ns.cached.lan.", rtype::A, 600, modIP::IPToData("10.8.8.8"), 0, false);
    dnstext::Reply inside = dnstext::AskFrom(t, "10.0.0.9", "pc1.lan.", rtype::A, false);
    EXPECT_EQ(inside.authority, Lines{"lan. 600 IN NS ns.cached.lan."}) << inside.Text();
    EXPECT_EQ(inside.additional, Lines{"ns.cached.lan. 600 IN A 10.8.8.8"}) << inside.Text();
    dnstext::Reply outside = dnstext::AskFrom(t, "203.0.113.7", "pc1.lan.", rtype::A, false);
    EXPECT_EQ(outside.answer, Lines{"pc1.lan. 1800 IN A 10.0.0.40"}) << outside.Text();
    EXPECT_EQ(outside.authority, (Lines{". 3600000 IN NS a.root-servers.net.", ". 3600000 IN NS b.root-servers.net."}))
        << outside.Text();
    EXPECT_EQ(outside.additional,
              (Lines{"a.root-servers.net. 3600000 IN A 198.41.0.4", "b.root-servers.net. 3600000 IN A 170.247.170.2"}))
        << outside.Text();
    // Mail exchangers' addresses likewise.
    t.srv.DNSRecords.CacheAdd("mail.example.com.", rtype::A, 600, modIP::IPToData("10.7.7.7"), 0, false);
    dnstext::Reply mx = dnstext::AskFrom(t, "203.0.113.7", "example.com.", rtype::MX, true);
    EXPECT_EQ(mx.additional, Lines{"mail.example.com. 3600 IN A 10.0.0.3"}) << mx.Text();
}

// ---------------------------------------------------------------- no one to ask

// With nobody to ask, a recursive question waits 10 seconds for local data
// to appear, then is given up with one server-failure reply.
class NoServerLeft : public ::testing::TestWithParam<bool> {
protected:
    TestServer t;
    // No root hints are loaded here, unlike in the other fixtures. Both values of the parameter
    // therefore end with an empty list of servers, reached by different ways.
    void SetUp() override {
        t.srv.Options.RECURSIONOUT = GetParam();  // forwarding to an empty list, or no root servers
        t.srv.ServerRunning = true;
    }
};

TEST_P(NoServerLeft, RetriedAfterTenSecondsThenAnsweredServerFailure) {
    modDNS::ProcReq(t.srv, "10.0.0.9", 5353, dnstext::Query(7, "www.other.org.", rtype::A));
    ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
    // Nothing was sent, so only the timer can look at it again.
    EXPECT_TRUE(t.net.timer) << "a retry that no timer ever examines stays pending for good";

    // Five seconds is short of the ten-second wait, so this tick must leave the request alone and
    // send nothing.
    t.clock.Advance(5);
    modMain::TimerTick(t.srv);
    EXPECT_EQ(t.srv.DNSRequests.size(), 1u);
    EXPECT_TRUE(t.net.dns.sent.empty());

    // Now 11 seconds have passed in total, which is beyond the wait. This tick gives the request
    // up.
    t.clock.Advance(6);
    modMain::TimerTick(t.srv);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 7, "www.other.org. IN A"), "");
    const Lines logged = t.LogTexts();
    const Lines tail = {"Sending reply to 10.0.0.9 about A-record for www.other.org.:", "-> Header: Server Failure."};
    // The size is tested first because stepping two back from the end of a shorter list is
    // undefined. Only the last two lines are compared, so earlier log lines do not matter.
    EXPECT_TRUE(logged.size() >= 2 && Lines(logged.end() - 2, logged.end()) == tail);
    EXPECT_TRUE(t.net.query.sent.empty());
    // The timer runs only while a request is waiting, and must be off once the last one is gone.
    EXPECT_FALSE(t.net.timer);
    // Finished: later ticks send nothing more.
    t.clock.Advance(30);
    modMain::TimerTick(t.srv);
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
}

TEST_P(NoServerLeft, ALocalAnswerFoundMeanwhileIsSentAtTheRetry) {
    modDNS::ProcReq(t.srv, "10.0.0.9", 5353, dnstext::Query(7, "www.other.org.", rtype::A));
    ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
    t.srv.DNSRecords.CacheAdd("www.other.org.", rtype::A, 600, modIP::IPToData("10.7.7.7"), 0, false);
    t.clock.Advance(11);
    modMain::TimerTick(t.srv);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
    EXPECT_EQ(r.id, 7);
    EXPECT_EQ(r.answer, Lines{"www.other.org. 589 IN A 10.7.7.7"}) << r.Text();
}

// Runs both tests with false and with true. The function turns the value into a readable suffix
// for the test name.
INSTANTIATE_TEST_SUITE_P(Forwarding, NoServerLeft, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ForwardingToNone" : "NoRootServers"; });

}  // namespace
