// The counters as the server's work moves them: each kind of reply filed
// under its type, RCODE, transport and source; the busiest names and
// clients; queries, answers and time-outs of upstream servers.
#include <gtest/gtest.h>

#include <string>

#include "base/ip.h"
#include "dns/codec.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/intake.h"
#include "resolver/request.h"
#include "server/services.h"

namespace {

using stats::Source;
using stats::Via;
using dnstext::Query;

// Sends whole DNS messages through the server's own entry points, ProcReq, ProcAns and TimerTick,
// and checks what they leave in the server's Stats. SetUp prepares a zone record, a cached address
// and a lease, so the name asked for decides which source answers. Names outside these go to an
// upstream server, whose traffic the test finds in t.net and answers itself. Time moves only when
// a test advances t.clock, and c refers to the counters inside t, so t must stay declared before
// it.
struct Counting : ::testing::Test {
    TestServer t;
    stats::Counters& c = t.srv.Stats;
    void SetUp() override {
        t.srv.ServerRunning = true;
        dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
        t.srv.DNSRecords.CacheAdd("cached.example.net.", rtype::A, 86400, modIP::IPToData("10.9.9.9"), 0, false);
        clLease lease;
        lease.IPaddr = "192.168.1.30";
        lease.ClientName = "pc30.lan.example.";
        // The lease outlives the longest step any test takes with the clock, 601 seconds.
        lease.Expires = t.clock.now + std::chrono::hours(1);
        t.srv.DHCPLeases.push_back(lease);
    }
    // The ID and source port are fixed, since the counters are read by type, RCODE, transport and
    // source. The defaults give an ordinary query over UDP, and a test names only what differs.
    void Ask(const std::string& from, std::string_view name, int type, modDNS::Transport via = modDNS::Transport::UDP,
             int opcode = 0) {
        modDNS::ProcReq(t.srv, from, 5353, Query(0x1234, name, type, true, 1, opcode), via);
    }
};

TEST_F(Counting, EachReplyIsFiledByTypeRcodeTransportAndSource) {
    const struct Case {
        const char* what;
        std::string from;
        std::string name;
        int type;
        modDNS::Transport via;
        int opcode;
        size_t rcode;
        Source source;
    } cases[] = {
        {"zone", "10.0.0.9", "www.example.com.", rtype::A, modDNS::Transport::UDP, 0, 0, Source::Zone},
        {"zone over TCP", "10.0.0.9", "www.example.com.", rtype::A, modDNS::Transport::TCP, 0, 0, Source::Zone},
        {"cache", "10.0.0.9", "cached.example.net.", rtype::A, modDNS::Transport::UDP, 0, 0, Source::Cache},
        {"lease", "10.0.0.9", "pc30.lan.example.", rtype::A, modDNS::Transport::UDP, 0, 0, Source::Lease},
        {"outsider asking for the cache", "203.0.113.5", "cached.example.net.", rtype::A, modDNS::Transport::UDP, 0, 5,
         Source::Refused},
        {"type not served (MAILB)", "10.0.0.9", "www.example.com.", 253, modDNS::Transport::UDP, 0, 4, Source::NotImp},
        {"a transfer over UDP", "10.0.0.9", "www.example.com.", 252, modDNS::Transport::UDP, 0, 1, Source::Error},
        {"a transfer of a zone not held", "127.0.0.1", "www.example.com.", 252, modDNS::Transport::TCP, 0, 9,
         Source::Refused},
        {"opcode not served", "10.0.0.9", "www.example.com.", 0, modDNS::Transport::UDP, 2, 4, Source::NotImp},
    };
    uint64_t total = 0;
    for (const auto& k : cases) {
        const Via via = k.via == modDNS::Transport::TCP ? Via::TCP : Via::UDP;
        // The cast to size_t comes before the comparison, so a negative type would turn into a
        // huge number and also select the shared slot.
        const size_t slot = static_cast<size_t>(k.type) < stats::Counters::kTypes ? static_cast<size_t>(k.type)
                                                                                  : stats::Counters::kOtherType;
        // Rows share slots, so only the difference counts: zone, cache and lease over UDP are all
        // type A with RCODE 0, and the lease row starts from 2.
        const uint64_t before = c.Queries(slot, k.rcode, via);
        const uint64_t answers = c.Answers(k.source);
        Ask(k.from, k.name, k.type, k.via, k.opcode);
        EXPECT_EQ(c.Queries(slot, k.rcode, via), before + 1) << k.what;
        EXPECT_EQ(c.Answers(k.source), answers + 1) << k.what;
        // The running total is checked at every row, so a reply counted twice or not at all is
        // reported with the row that caused it.
        EXPECT_EQ(c.QueriesTotal(), ++total) << k.what;
    }
    // Two rows ask for the cached name, but the refused one is neither a hit nor a miss.
    EXPECT_EQ(c.CacheHits(), 1u);
    EXPECT_EQ(c.CacheMisses(), 0u);
}

TEST_F(Counting, IncompleteQueriesAreNoReplies) {
    // The message must leave no trace on either side: no reply in the totals and no name in the
    // table.
    modDNS::ProcReq(t.srv, "10.0.0.9", 5353, dnstext::Header(1, 1, 0, 1));
    EXPECT_EQ(c.QueriesTotal(), 0u);
    EXPECT_TRUE(c.TopNames(t.clock.now).empty());
}

TEST_F(Counting, BusiestNamesAndClients) {
    for (int i = 0; i < 30; ++i) Ask("10.0.0.7", "www.example.com.", rtype::A);
    for (int i = 0; i < 10; ++i) Ask("10.0.0.8", "cached.example.net.", rtype::A);
    Ask("10.0.0.8", "www.example.com.", rtype::A);
    // The first name has 30 + 1 = 31 questions and the cached one 10. By client the same 41 split
    // into 30 and 10 + 1 = 11, so a mix-up of the two tables would show.
    const auto names = c.TopNames(t.srv.Now());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0].key, "www.example.com.");
    EXPECT_EQ(names[0].count, 31u);
    EXPECT_EQ(names[1].count, 10u);
    const auto clients = c.TopClients(t.srv.Now());
    ASSERT_EQ(clients.size(), 2u);
    EXPECT_EQ(clients[0].key, "10.0.0.7");
    EXPECT_EQ(clients[0].count, 30u);
    EXPECT_EQ(clients[1].key, "10.0.0.8");
    EXPECT_EQ(clients[1].count, 11u);
    EXPECT_EQ(c.WindowQuestions(t.srv.Now()), 41u);
    // Ten minutes later they are gone from the tables; the totals stay.
    t.clock.Advance(601);
    // The tables work by a window of ten minutes, and 601 seconds is just past it. QueriesTotal
    // has no window and keeps its 41.
    EXPECT_TRUE(c.TopNames(t.srv.Now()).empty());
    EXPECT_EQ(c.QueriesTotal(), 41u);
}

TEST_F(Counting, UpstreamQueriesAnswersAndTimeouts) {
    t.srv.Options.RECURSIONOUT = true;
    t.srv.Options.ExtServers = {"10.0.0.1"};
    // The name is in neither zone, cache nor leases, so the query goes out and the client's reply
    // waits for ProcAns.
    Ask("10.0.0.9", "far.example.org.", rtype::A);
    // Stops the test here if nothing was sent, because the next line reads the first element.
    ASSERT_EQ(t.net.query.sent.size(), 1u);
    const std::string q = t.net.query.sent[0].data;
    // The reply: the question echoed with one A record.
    std::string reply = q;
    // These bytes turn the query into a response: 0x81 sets the response and recursion desired
    // bits, 0x80 recursion available with RCODE 0, and byte 7 is the low byte of the answer count.
    reply[2] = static_cast<char>(0x81);
    reply[3] = static_cast<char>(0x80);
    reply[7] = 1;
    // The record is a pointer to the name at offset 12, type A, class IN, a TTL of 0x0E10 = 3600
    // seconds and a length of 4, then the address. The explicit length 12 is needed because the
    // literal holds zero bytes, at which the string would otherwise end.
    reply += std::string("\xC0\x0C\0\1\0\1\0\0\x0E\x10\0\4", 12) + modIP::IPToData("10.7.7.7");
    modDNS::ProcAns(t.srv, "10.0.0.1", reply);
    EXPECT_EQ(c.Answers(Source::Upstream), 1u);
    EXPECT_EQ(c.CacheMisses(), 1u);
    // Asked again, the cache answers.
    Ask("10.0.0.9", "far.example.org.", rtype::A);
    // The clock has not moved since the reply, so its TTL has not run out.
    EXPECT_EQ(c.Answers(Source::Cache), 1u);

    // A name no server answers: two time-outs of the one server, then a
    // server failure.
    t.srv.Options.ExtServers = {"10.0.0.1"};
    Ask("10.0.0.9", "silent.example.org.", rtype::A);
    // Each round is one second of the test's clock followed by one tick. The limit of 30 keeps a
    // request that is never given up from looping forever.
    for (int s = 0; s < 30 && !t.srv.DNSRequests.empty(); ++s) {
        t.clock.Advance(1);
        modMain::TimerTick(t.srv);
    }
    ASSERT_TRUE(t.srv.DNSRequests.empty());
    EXPECT_EQ(c.Answers(Source::Failure), 1u);
    // The client of the silent name gets RCODE 2, server failure, and that reply is counted like
    // any other.
    EXPECT_EQ(c.Queries(rtype::A, 2, Via::UDP), 1u);
    const auto ups = c.Upstreams();
    ASSERT_EQ(ups.size(), 1u);
    EXPECT_EQ(ups[0].ip, modIP::IPToNumber("10.0.0.1"));
    // One query for each of the two names, one answer for the first and one time-out for the
    // second. The repeated question for the first name came from the cache and adds nothing here.
    EXPECT_EQ(ups[0].queries, 2u);
    EXPECT_EQ(ups[0].answers, 1u);
    EXPECT_EQ(ups[0].timeouts, 1u);
}

}  // namespace
