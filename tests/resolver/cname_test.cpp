// Alias collapsing (AUTOCNAME on): CNAME records leave the reply and their
// targets' records appear under the alias name, with the smallest TTL met.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kRoot = dnstext::FileText(TEST_DATA_DIR "/one_server.root");

// The shared zone, and the chains of aliases asked here.
const std::string kZone = dnstext::FileText(TEST_DATA_DIR "/example.com.perm") +
    "mx2.example.com. 3600 MX 10 mailalias.example.com.\r\n"
    "mailalias.example.com. 3600 CNAME mail.example.com.\r\n"
    "a.example.com. 3600 CNAME b.example.com.\r\n"
    "b.example.com. 600 CNAME c.example.com.\r\n"
    "c.example.com. 1200 A 10.0.0.7\r\n"
    "two.example.com. 3600 CNAME multi.example.com.\r\n"
    "multi.example.com. 900 A 10.0.0.5\r\n"
    "multi.example.com. 1800 A 10.0.0.6\r\n"
    "self.example.com. 3600 CNAME self.example.com.\r\n"
    "loop1.example.com. 3600 CNAME loop2.example.com.\r\n"
    "loop2.example.com. 3600 CNAME loop1.example.com.\r\n";

// The zone's SOA in a negative answer: the lesser of its TTL and its MINIMUM.
const char* const kNegativeSOALine = "example.com. 300 IN SOA ns1.example.com. admin.example.com. 1 3600 600 86400 300";

class AutoCNAME : public ::testing::Test {
protected:
    TestServer t;
    void SetUp() override {
        t.srv.Options.AUTOCNAME = true;
        dnstext::LoadZone(t, kRoot, true);
        dnstext::LoadZone(t, kZone);
        t.srv.DNSRecords.CacheAdd("x.other.org.", rtype::CNAME, 300, "www.example.com.", 0, false);
    }
};

TEST_F(AutoCNAME, RepliesHoldOnlyRecordsOfTheAskedName) {
    struct Case {
        const char* name;
        int type;
        bool rd;
        Lines answer, authority, additional;
    } cases[] = {
        // a -> b -> c collapses to one A record of a with the smallest TTL.
        {"a.example.com.", rtype::A, true, {"a.example.com. 600 IN A 10.0.0.7"}, {}, {}},
        // The CNAME itself is removed and nothing replaces it.
        {"a.example.com.", rtype::CNAME, true, {}, {}, {}},
        // The exchanger's address under the exchanger's alias name.
        {"mx2.example.com.", rtype::MX, true, {"mx2.example.com. 3600 IN MX 10 mailalias.example.com."}, {},
         {"mailalias.example.com. 3600 IN A 10.0.0.3"}},
        // Two target records: the running TTL never grows.
        {"two.example.com.", rtype::A, true,
         {"two.example.com. 900 IN A 10.0.0.5", "two.example.com. 900 IN A 10.0.0.6"}, {}, {}},
        // Aliases of themselves and loops end with nothing left.
        {"self.example.com.", rtype::A, true, {}, {kNegativeSOALine}, {}},
        {"loop1.example.com.", rtype::A, true, {}, {kNegativeSOALine}, {}},
        // The referral looks for the servers of the alias name.
        {"x.other.org.", rtype::A, false, {"x.other.org. 300 IN A 10.0.0.2"},
         {". 3600000 IN NS a.root-servers.net."}, {"a.root-servers.net. 3600000 IN A 198.41.0.4"}},
    };
    for (const auto& c : cases) {
        dnstext::Reply r = dnstext::Ask(t, c.name, c.type, c.rd);
        SCOPED_TRACE(std::string("dig ") + c.name + " " + modDNS::RTypeN(c.type) + "\n" + r.Text());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.authority, c.authority);
        EXPECT_EQ(r.additional, c.additional);
        EXPECT_EQ(r.an, static_cast<int>(c.answer.size()));
    }
}

// The log is written after the rewriting. The alias was found, yet the log says there are none,
// just as the client sees it.
TEST_F(AutoCNAME, LogShowsTheRewrittenSections) {
    dnstext::Ask(t, "a.example.com.", rtype::CNAME);
    EXPECT_EQ(t.LogTexts(), (Lines{"Request from 10.0.0.9 for CNAME-record for a.example.com.",
                                   "Sending reply to 10.0.0.9 about CNAME-record for a.example.com.:",
                                   "-> Answer: There are no CNAME-Records for a.example.com."}));
}

TEST_F(AutoCNAME, StoreRecordsStayAsTheyWere) {
    clDNSRequest req(t.srv);
    req.FromIP = "10.0.0.9";
    req.Name = "a.example.com.";
    req.RecType = rtype::A;
    req.RD = true;
    ASSERT_TRUE(req.Check());
    ASSERT_EQ(req.Section(Section::Answer).size(), 1u);
    const RecordPtr& made = req.Section(Section::Answer)[0];
    EXPECT_EQ(made->Name, "a.example.com.");
    EXPECT_FALSE(made->Permanent);
    const auto& c = t.srv.DNSRecords.ByName("c.example.com.");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_NE(c[0], made);
    EXPECT_EQ(c[0]->StoredTTL(), 1200);
    EXPECT_EQ(t.srv.DNSRecords.ByName("a.example.com.").front()->RecType, rtype::CNAME);
}

TEST_F(AutoCNAME, CachedTTLsRunDownBeforeTheMinimumIsTaken) {
    t.srv.DNSRecords.CacheAdd("short.other.org.", rtype::CNAME, 1000, "www.example.com.", 0, false);
    t.clock.Advance(400);
    dnstext::Reply r = dnstext::Ask(t, "short.other.org.", rtype::A);
    EXPECT_EQ(r.answer, Lines{"short.other.org. 600 IN A 10.0.0.2"}) << r.Text();
}

}  // namespace
