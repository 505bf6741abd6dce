// External resolution: the upstream query's layout, forwarding to the
// external servers with their time-outs, iterative resolution from the root
// with referrals, sub-requests for name server addresses, and the pruning
// of delegations that can never give an address, and the answers from
// expired records when no server answers.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dns/codec.h"
#include "resolver/intake.h"
#include "base/ip.h"
#include "server/record_files.h"
#include "dns_text.h"
#include "fakes.h"
#include "lookup/sources.h"
#include "resolver/request.h"
#include "resolver/server_table.h"
#include "server/services.h"

namespace {

// Drives the resolver against a fake network and a fake clock. A test sets up servers with Forward
// or Root, puts a client's question in with Ask, reads the query sent upstream with Next, and
// feeds a reply made by ReplyTo to modDNS::ProcAns. That call may send the next query or the
// client's answer before it returns. Tick moves time on, which is how unanswered queries reach
// their time-outs. Next keeps its place in the list of sent queries, so a skipped query shows up
// in the next call.
constexpr const char* kClient = "192.168.1.50";
constexpr int kClientPort = 5353;

using dnstext::AData;
using dnstext::IdOf;
using dnstext::NameData;
using dnstext::Wire;

// The question of an upstream query: name and type.
std::pair<std::string, int> QuestionOf(const std::string& msg) {
    std::string_view rest = std::string_view(msg).substr(12);
    // ExtractName moves rest past the name, so the type is the next thing to read; the two calls
    // cannot be swapped. It also gets the whole message, because compression pointers count from
    // its start.
    std::string name = modDNS::ExtractName(msg, rest);
    return {name, modDNS::ExtractShort(rest)};
}

Wire ReplyTo(const std::string& query, int an, int ns, int ar, bool aa) {
    Wire w;
    w.U16(IdOf(query)).U8(0x80 | (aa ? 0x04 : 0) | (query[2] & 0x01)).U8(0);
    w.U16(1).U16(an).U16(ns).U16(ar);
    w.b += dnstext::QuestionBytes(query);
    return w;
}

struct Resolver : TestServer {
    size_t seen = 0;  // upstream queries already looked at by Next()

    void Forward(std::vector<std::string> servers) {
        srv.Options.RECURSIONOUT = true;
        srv.Options.ExtServers = std::move(servers);
    }
    void Perm(std::string_view name, int type, std::string_view data) {
        srv.DNSRecords.CacheAdd(name, type, 3600000, data, -1, true);
    }
    void Cached(std::string_view name, int type, std::string_view data) {
        srv.DNSRecords.CacheAdd(name, type, 86400, data, 0, false);
    }
    // A test root: "." served by a.root.test. at 10.0.1.1.
    void Root() {
        Perm(".", rtype::NS, "a.root.test.");
        Perm("a.root.test.", rtype::A, AData("10.0.1.1"));
    }
    void Ask(std::string_view name, int type = rtype::A, int id = 0x4242) {
        std::string q = Wire().U16(id).U8(0x01).U8(0).U16(1).U16(0).U16(0).U16(0).Name(name).U16(type).U16(1).b;
        modDNS::ProcReq(srv, kClient, kClientPort, q);
    }
    // The next upstream query not yet looked at; fails the test when none.
    SentDatagram Next() {
        EXPECT_GT(net.query.sent.size(), seen) << "no further upstream query";
        if (net.query.sent.size() <= seen) return {"", 0, std::string(12, '\0'), ""};
        return net.query.sent[seen++];
    }
    [[nodiscard]] bool NothingMoreSent() const { return net.query.sent.size() == seen; }
    // Moves the clock on by whole seconds, one timer tick each, while the
    // timer runs.
    void Tick(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            clock.Advance(1);
            if (net.timer) modMain::TimerTick(srv);
        }
    }
    [[nodiscard]] bool Logged(const std::string& text) const {
        for (const auto& l : LogTexts())
            if (l == text) return true;
        return false;
    }
    [[nodiscard]] bool HasRecord(const std::string& name, int type, const std::string& data) const {
        for (const auto& r : srv.DNSRecords.ByName(name))
            if (r.RecType == type && r.Data == data) return true;
        return false;
    }
    // The client's request (a sub-request is listed before the request
    // that started it).
    [[nodiscard]] const clDNSRequest* Client() const {
        for (const auto& r : srv.DNSRequests)
            if (!r->IsSubRequest()) return r.get();
        return nullptr;
    }
    [[nodiscard]] const clDNSRequest* Sub(const std::string& name) const {
        for (const auto& r : srv.DNSRequests)
            if (r->IsSubRequest() && r->Name == name) return r.get();
        return nullptr;
    }
};

// ------------------------------------------------------------ the query

// The OPT record of every upstream query until a server is known plain:
// owner ".", UDP size 1232, version 0, DO set, no options.
const std::string kOpt = Wire().U8(0).U16(41).U16(1232).U32(0x8000).U16(0).b;

bool HasOpt(const std::string& query) {
    return query.size() >= 11 + 12 && query.compare(query.size() - 11, 11, kOpt) == 0 && query[11] == 1;
}
std::string PlainReplyTo(const std::string& query, int rcode) {
    // The header and question only, as a server that knows no EDNS answers.
    std::string r = query.substr(0, 12) + dnstext::QuestionBytes(query);
    r[2] = static_cast<char>(0x80 | (query[2] & 0x01));
    r[3] = static_cast<char>(0x80 | rcode);
    r[11] = 0;
    return r;
}

TEST(ExtResolveQuery, LayoutFollowsTheMode) {
    for (bool forwarding : {true, false}) {
        SCOPED_TRACE(forwarding ? "forwarding" : "iterative");
        Resolver t;
        if (forwarding)
            t.Forward({"10.0.0.1"});
        else
            t.Root();
        t.Ask("Www.Example.COM.", rtype::MX);
        SentDatagram q = t.Next();
        EXPECT_EQ(q.ip, forwarding ? "10.0.0.1" : "10.0.1.1");
        EXPECT_EQ(q.port, 53);
        ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
        const clDNSRequest& r = *t.srv.DNSRequests[0];
        EXPECT_EQ(IdOf(q.data), r.LastQID);
        EXPECT_EQ(r.LastQIP, q.ip);
        const std::string expected = Wire()
                                         .U16(r.LastQID)
                                         .U8(forwarding ? 0x01 : 0x00)
                                         .U8(0)
                                         .U16(1)
                                         .U16(0)
                                         .U16(0)
                                         .U16(1)
                                         .Name("www.example.com.")
                                         .U16(rtype::MX)
                                         .U16(1)
                                         .Bytes(kOpt)
                                         .b;
        EXPECT_EQ(q.data, expected);
        EXPECT_TRUE(t.Logged(std::string("Sending request to ") + (forwarding ? "external" : "a.root.test.") + " (" +
                             q.ip + ") for MX-record for www.example.com."));
    }
}

// Zero is not a permitted ID. With 200 random draws out of 65535, less than one repeat is
// expected, so the limit of 150 distinct values leaves ample room for chance.
TEST(ExtResolveQuery, IDsAreDrawnFromOneTo65535) {
    Resolver t;
    t.Forward({"10.0.0.1"});
    std::set<int> ids;
    for (int i = 0; i < 200; ++i) t.Ask("host" + std::to_string(i) + ".example.com.");
    ASSERT_EQ(t.net.query.sent.size(), 200u);
    for (const auto& q : t.net.query.sent) {
        const int id = IdOf(q.data);
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 65535);
        ids.insert(id);
    }
    EXPECT_GT(ids.size(), 150u) << "IDs repeat: they are not drawn at random";
}

// ------------------------------------------------------------- the steps

// The choice: any server with an address before one without, and one
// with an address is asked once only.
TEST(ExtResolveSteps, ChooseServerPrefersAnAddressAndTakesItOffTheList) {
    struct Case {
        const char* what;
        std::vector<clNServ> list;
    } cases[] = {
        {"one with an address", {{"external", "10.0.0.1"}}},
        {"one without", {{"ns.a.test.", ""}}},
        {"all with addresses", {{"a.", "10.0.0.1"}, {"b.", "10.0.0.2"}, {"c.", "10.0.0.3"}}},
        {"none with an address", {{"a.", ""}, {"b.", ""}}},
        {"one of several", {{"a.", ""}, {"b.", ""}, {"c.", "10.0.0.3"}, {"d.", ""}}},
        {"mixed", {{"a.", "10.0.0.1"}, {"b.", ""}, {"c.", "10.0.0.3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        bool anyAddress = false;
        for (const auto& s : c.list) anyAddress |= !s.IP.empty();
        std::set<std::string> chosenNames;
        for (unsigned seed = 1; seed <= 40; ++seed) {
            std::mt19937 random(seed);
            std::vector<clNServ> list = c.list;
            const clNServ chosen = clDNSRequest::ChooseServer(list, random);
            chosenNames.insert(chosen.Name);
            EXPECT_EQ(!chosen.IP.empty(), anyAddress);
            const bool stillListed = std::any_of(list.begin(), list.end(), [&](const clNServ& s) {
                return s.Name == chosen.Name && s.IP == chosen.IP;
            });
            EXPECT_EQ(list.size(), c.list.size() - (anyAddress ? 1 : 0));
            EXPECT_EQ(stillListed, !anyAddress);
        }
        // Drawn at random: each server with an address (or, when none has
        // one, each server) comes first for some seed.
        size_t candidates = 0;
        for (const auto& s : c.list) candidates += !anyAddress || !s.IP.empty();
        EXPECT_EQ(chosenNames.size(), candidates);
    }
}

// The list: the external servers while forwarding, without a zone; the
// servers of the closest delegation when iterating.
TEST(ExtResolveSteps, TheListFollowsTheMode) {
    Resolver forwarding;
    forwarding.Forward({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    forwarding.Ask("www.example.com.");
    ASSERT_NE(forwarding.Client(), nullptr);
    const clDNSRequest& f = *forwarding.Client();
    EXPECT_TRUE(f.Forwarding());
    EXPECT_EQ(f.NSZone(), "");
    ASSERT_EQ(f.NSList().size(), 2u);
    for (const auto& s : f.NSList()) {
        EXPECT_EQ(s.Name, "external");
        EXPECT_NE(s.IP, f.LastQIP);
    }
    // Asked again after a time-out, the list is not built afresh.
    forwarding.Tick(3);
    EXPECT_EQ(f.NSList().size(), 1u);

    Resolver iterating;
    iterating.Root();
    iterating.Cached("tld.", rtype::NS, "ns1.tld.");
    iterating.Cached("tld.", rtype::NS, "ns2.tld.");
    iterating.Cached("ns1.tld.", rtype::A, AData("10.0.2.1"));
    iterating.Cached("ns2.tld.", rtype::A, AData("10.0.2.2"));
    iterating.Ask("www.other.tld.");
    ASSERT_NE(iterating.Client(), nullptr);
    const clDNSRequest& i = *iterating.Client();
    EXPECT_FALSE(i.Forwarding());
    EXPECT_EQ(i.NSZone(), "tld.");
    ASSERT_EQ(i.NSList().size(), 1u);
    EXPECT_NE(i.NSList()[0].IP, i.LastQIP);
}

// The origin of a sub-request: it asks for a name server's address on
// behalf of others, and a request reused after Reset is a client's again.
TEST(ExtResolveSteps, ASubRequestIsMarkedAsOneUntilReset) {
    Resolver t;
    std::unique_ptr<clDNSRequest> sub = clDNSRequest::SubRequestFor(t.srv, "ns.elsewhere.test.");
    EXPECT_TRUE(sub->IsSubRequest());
    EXPECT_EQ(sub->From, clDNSRequest::Origin::SubRequest);
    EXPECT_EQ(sub->FromIP, "");
    EXPECT_EQ(sub->Name, "ns.elsewhere.test.");
    EXPECT_EQ(sub->RecType, rtype::A);
    EXPECT_TRUE(sub->RD);
    sub->Reset();
    EXPECT_FALSE(sub->IsSubRequest());
    EXPECT_EQ(sub->From, clDNSRequest::Origin::Client);

    // Started by resolution, the sub-request is the one marked.
    t.Root();
    t.Cached("other.tld.", rtype::NS, "ns.elsewhere.test.");
    t.Ask("www.other.tld.");
    ASSERT_EQ(t.srv.DNSRequests.size(), 2u);
    EXPECT_TRUE(t.srv.DNSRequests[0]->IsSubRequest());
    EXPECT_EQ(t.srv.DNSRequests[0]->Name, "ns.elsewhere.test.");
    EXPECT_FALSE(t.srv.DNSRequests[1]->IsSubRequest());
    EXPECT_EQ(t.srv.DNSRequests[1]->FromIP, kClient);
}

// ------------------------------------------------------------- forwarding

TEST(ExtResolveForwarding, EachServerAskedOnceTwoSecondsApartThenGivenUp) {
    Resolver t;
    t.Forward({"10.0.0.1", "10.0.0.2"});
    t.Ask("www.example.com.");
    std::vector<std::pair<int, std::string>> asked;  // (second, server)
    asked.emplace_back(0, t.Next().ip);
    int gaveUp = -1;
    // One tick at a time, so each query and the end can be dated to the second. The 40 is only a
    // stop for a request that is never given up.
    for (int s = 1; s <= 40 && gaveUp < 0; ++s) {
        t.Tick(1);
        while (!t.NothingMoreSent()) asked.emplace_back(s, t.Next().ip);
        if (t.srv.DNSRequests.empty()) gaveUp = s;
    }
    ASSERT_EQ(asked.size(), 2u);
    // Which server comes first is left open; it just must not be the same one twice.
    EXPECT_NE(asked[0].second, asked[1].second);
    EXPECT_GE(asked[1].first, 2);
    EXPECT_LE(asked[1].first, 3);
    ASSERT_GT(gaveUp, 0) << "the request was never given up";
    // After the last server the wait is longer, as no other one is left to turn to and a slow
    // reply is still welcome.
    EXPECT_GE(gaveUp - asked[1].first, 10);
    EXPECT_LE(gaveUp - asked[1].first, 16);
    // OneServerFailure returns an empty string when the client got exactly the one failure reply
    // expected, and otherwise a text saying what was wrong.
    EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "www.example.com. IN A"), "");
    EXPECT_FALSE(t.net.timer) << "the timer runs on with nothing pending";
}

TEST(ExtResolveForwarding, NoServerConfiguredRetriesOnceThenGivesUp) {
    Resolver t;
    t.Forward({});
    t.Ask("www.example.com.");
    ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
    t.net.timer = true;  // another request's query would keep it running
    // Still pending after 9 seconds and gone by 12, without a query ever having been sent.
    t.Tick(9);
    EXPECT_EQ(t.srv.DNSRequests.size(), 1u);
    EXPECT_TRUE(t.net.dns.sent.empty());
    t.Tick(3);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    EXPECT_TRUE(t.net.query.sent.empty());
    EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "www.example.com. IN A"), "");
}

// A send that fails at once counts as that server's answer: the next one
// is asked at once, and with none left the client hears SERVFAIL at once,
// whether the failure shows at the send or at the batch's end.
TEST(ExtResolveForwarding, FailedSendsAskTheNextServerAtOnceThenFail) {
    for (bool atFlush : {false, true}) {
        SCOPED_TRACE(atFlush ? "failing at the batch's end" : "failing at the send");
        Resolver t;
        t.Forward({"10.0.0.1", "10.0.0.2"});
        (atFlush ? t.net.query.failAtFlush : t.net.query.fail) = SocketError{101, "Network is unreachable"};
        t.Ask("www.example.com.");
        modMain::EndBatch(t.srv);
        int sends = 0, errors = 0;
        for (const auto& l : t.LogTexts()) {
            sends += l.rfind("Sending request to external", 0) == 0;
            errors += l == "XR-WS Error 101 Network is unreachable";
        }
        EXPECT_EQ(sends, 2);
        EXPECT_EQ(errors, 2);
        EXPECT_TRUE(t.srv.DNSRequests.empty());
        EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "www.example.com. IN A"), "");
        for (const char* ip : {"10.0.0.1", "10.0.0.2"}) {
            const ServerTable::Entry* e = t.srv.Servers.Find(ip);
            ASSERT_NE(e, nullptr) << ip;
            EXPECT_EQ(e->RecentTimeOuts, 1) << ip;
        }
    }
}

// A first question while nothing is known of the servers: it may meet
// `dead` first and wait out its time-out; `live` answers it.
void AskPastDead(Resolver& t, const std::string& name, const std::string& dead, const std::string& live,
                 const std::function<void(const SentDatagram&)>& answer) {
    t.Ask(name);
    SentDatagram q = t.Next();
    if (q.ip == dead) {
        t.Tick(3);
        q = t.Next();
    }
    ASSERT_EQ(q.ip, live);
    answer(q);
    ASSERT_TRUE(t.srv.DNSRequests.empty());
}

// What one question learns of a dead server, the next ones know: after
// its time-out it is not asked first again, the live server's wait fits
// its round trip, and twice timed out it is left alone until its probe.
TEST(ExtResolveForwarding, ADeadServerIsRememberedAndProbedAfterItsBackOff) {
    Resolver t;
    const std::string dead = "10.0.0.1", live = "10.0.0.2";
    t.Forward({dead, live});
    auto answer = [&](const SentDatagram& q) {
        t.clock.Advance(0.02);
        modDNS::ProcAns(t.srv, q.ip,
                        ReplyTo(q.data, 1, 0, 0, false).RR(QuestionOf(q.data).first, rtype::A, 300, AData("10.9.9.9")).b);
    };
    // The first question meets the dead server first or second.
    ASSERT_NO_FATAL_FAILURE(AskPastDead(t, "n0.example.com.", dead, live, answer));
    for (int i = 1; i <= 20; ++i) {
        t.Ask("n" + std::to_string(i) + ".example.com.", rtype::A, 0x4242 + i);
        const SentDatagram first = t.Next();
        EXPECT_EQ(first.ip, live) << "question " << i;
        const clDNSRequest* r = t.Client();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->TimeOut - t.srv.Now(), std::chrono::milliseconds(400)) << "four round trips, at least 0.4 s";
        answer(first);
    }
    // The live one fails now and then: the dead one, timed out twice, is
    // skipped for 5 s, then gets one question as a probe, which comes back.
    t.srv.Servers.Failed(dead, t.srv.Now());
    const ServerTable::Entry& e = *t.srv.Servers.Find(dead);
    if (e.RecentTimeOuts < 2) t.srv.Servers.Failed(dead, t.srv.Now());  // it was not asked first
    ASSERT_TRUE(t.srv.Servers.Skipped(e, t.srv.Now()));
    t.Tick(6);
    t.Ask("probe.example.com.", rtype::A, 0x5000);
    const SentDatagram probe = t.Next();
    EXPECT_EQ(probe.ip, dead);
    answer(probe);
    EXPECT_EQ(e.RecentTimeOuts, 0);
    EXPECT_TRUE(e.Answered);
}
// -------------------------------------------------------------- iterative

TEST(ExtResolveForwarding, AWakeForOneTimeOutAsksForTheNextQueryStillOut) {
    Resolver t;
    t.Forward({"10.0.0.1", "10.0.0.2"});
    t.Ask("a.example.com.", rtype::A, 0x4301);
    const SentDatagram a = t.Next();
    const Timestamp aDue = t.srv.DNSRequests.front()->TimeOut;
    t.clock.Advance(0.15);
    t.Ask("b.example.com.", rtype::A, 0x4302);
    const SentDatagram b = t.Next();
    const Timestamp bDue = t.srv.DNSRequests.back()->TimeOut;
    ASSERT_LT(aDue, bDue);
    // Only the first query's wake comes: the second one's time-out is
    // still looked at when due, not at the next whole-second tick.
    t.clock.Advance(std::chrono::duration<double>(aDue - t.srv.Now()).count() + 0.001);
    t.net.wakes.clear();
    modMain::CheckTimeOuts(t.srv);
    const SentDatagram aAgain = t.Next();
    EXPECT_NE(aAgain.ip, a.ip) << "the first request asks its other server";
    ASSERT_FALSE(t.net.wakes.empty());
    EXPECT_EQ(*std::min_element(t.net.wakes.begin(), t.net.wakes.end()), bDue);
    t.clock.Advance(std::chrono::duration<double>(bDue - t.srv.Now()).count() + 0.001);
    modMain::CheckTimeOuts(t.srv);
    const SentDatagram bAgain = t.Next();
    EXPECT_EQ(QuestionOf(bAgain.data).first, "b.example.com.");
    EXPECT_NE(bAgain.ip, b.ip);
}

TEST(ExtResolveIterative, ReferralsLeadToTheClosestZoneAndItsAnswer) {
    // Each referral brings a server and its address, and both go into the cache. The next query
    // then goes to the closest zone known: from the root to tld. and on to example.tld., which
    // answers.
    Resolver t;
    t.Root();
    t.Ask("www.example.tld.");
    SentDatagram q1 = t.Next();
    EXPECT_EQ(q1.ip, "10.0.1.1");

    modDNS::ProcAns(t.srv, q1.ip,
                    ReplyTo(q1.data, 0, 1, 1, false)
                        .RR("tld.", rtype::NS, 172800, NameData("ns.tld."))
                        .RR("ns.tld.", rtype::A, 172800, AData("10.0.2.1"))
                        .b);
    SentDatagram q2 = t.Next();
    EXPECT_EQ(q2.ip, "10.0.2.1");
    // RD is still clear on the second query; referrals do not change the mode.
    EXPECT_EQ(q2.data[2], 0x00);
    EXPECT_TRUE(t.Logged("Sending request to ns.tld. (10.0.2.1) for A-record for www.example.tld."));

    modDNS::ProcAns(t.srv, q2.ip,
                    ReplyTo(q2.data, 0, 1, 1, false)
                        .RR("example.tld.", rtype::NS, 3600, NameData("ns1.example.tld."))
                        .RR("ns1.example.tld.", rtype::A, 3600, AData("10.0.3.1"))
                        .b);
    SentDatagram q3 = t.Next();
    EXPECT_EQ(q3.ip, "10.0.3.1");

    modDNS::ProcAns(t.srv, q3.ip,
                    ReplyTo(q3.data, 1, 0, 0, true).RR("www.example.tld.", rtype::A, 300, AData("10.9.9.9")).b);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    EXPECT_TRUE(t.NothingMoreSent());
}

TEST(ExtResolveIterative, NameServersAreChosenByHowTheirAddressesHaveDone) {
    Resolver t;
    const std::string live = "10.0.2.1", dead = "10.0.2.2";
    t.Cached("lab.", rtype::NS, "ns1.lab.");
    t.Cached("lab.", rtype::NS, "ns2.lab.");
    t.Cached("ns1.lab.", rtype::A, AData(live));
    t.Cached("ns2.lab.", rtype::A, AData(dead));
    // Another zone's servers, under other names, on the same two addresses.
    t.Cached("other.", rtype::NS, "a.ns.other.");
    t.Cached("other.", rtype::NS, "b.ns.other.");
    t.Cached("a.ns.other.", rtype::A, AData(dead));
    t.Cached("b.ns.other.", rtype::A, AData(live));
    auto answer = [&](const SentDatagram& q) {
        t.clock.Advance(0.01);
        modDNS::ProcAns(t.srv, q.ip,
                        ReplyTo(q.data, 1, 0, 0, true).RR(QuestionOf(q.data).first, rtype::A, 300, AData("10.9.9.9")).b);
    };
    // Nothing known yet: the first name may meet the dead server first.
    ASSERT_NO_FATAL_FAILURE(AskPastDead(t, "n0.lab.", dead, live, answer));
    for (int i = 1; i <= 20; ++i) {
        const std::string name = (i % 2 ? "n" + std::to_string(i) + ".lab." : "n" + std::to_string(i) + ".other.");
        t.Ask(name, rtype::A, 0x4242 + i);
        const SentDatagram first = t.Next();
        EXPECT_EQ(first.ip, live) << name;
        answer(first);
    }
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    ASSERT_NE(t.srv.Servers.Find(live), nullptr);
    EXPECT_EQ(t.srv.Servers.Find(live)->Answers, 21u);
}

// The server for other.tld. is known by name only, and its name lies outside that zone, so its
// address can be found by asking elsewhere. A second request with FromIP SUB does that while the
// first one waits.
TEST(ExtResolveIterative, ServerOutsideTheZoneWithoutGlueIsResolvedBySubRequest) {
    Resolver t;
    t.Root();
    t.Cached("tld.", rtype::NS, "ns.tld.");
    t.Cached("ns.tld.", rtype::A, AData("10.0.2.1"));
    t.Cached("other.tld.", rtype::NS, "ns.elsewhere.tld.");
    t.Ask("www.other.tld.");

    // The request waits for the address of ns.elsewhere.tld.; the
    // sub-request asks the closest zone it knows.
    ASSERT_EQ(t.srv.DNSRequests.size(), 2u);
    ASSERT_NE(t.Client(), nullptr);
    // This reference survives the first ProcAns, which drops just the sub-request. The second one
    // ends this request too, so it is not used after that.
    const clDNSRequest& main = *t.Client();
    EXPECT_TRUE(main.WaitingSub());
    EXPECT_EQ(main.SubRequest, "ns.elsewhere.tld.");
    ASSERT_NE(t.Sub("ns.elsewhere.tld."), nullptr);
    SentDatagram sq = t.Next();
    EXPECT_EQ(sq.ip, "10.0.2.1");
    EXPECT_EQ(QuestionOf(sq.data), std::make_pair(std::string("ns.elsewhere.tld."), rtype::A));

    // A day's wait is not a reason to ask again.
    t.Tick(5);
    // The sent list is indexed only when there is an unseen query, as || stops at the first true
    // side.
    EXPECT_TRUE(t.NothingMoreSent() || t.net.query.sent[t.seen].ip == "10.0.2.1");

    modDNS::ProcAns(t.srv, sq.ip,
                    ReplyTo(sq.data, 1, 0, 0, true).RR("ns.elsewhere.tld.", rtype::A, 3600, AData("10.0.4.1")).b);
    // One reply does three things in order: it stores the address, ends the sub-request and lets
    // the waiting request send its own query.
    EXPECT_EQ(t.Sub("ns.elsewhere.tld."), nullptr);
    EXPECT_FALSE(main.WaitingSub());
    SentDatagram q = t.Next();
    EXPECT_EQ(q.ip, "10.0.4.1");
    EXPECT_EQ(QuestionOf(q.data), std::make_pair(std::string("www.other.tld."), rtype::A));
    EXPECT_TRUE(t.net.dns.sent.empty()) << "the sub-request answered someone";

    modDNS::ProcAns(t.srv, q.ip,
                    ReplyTo(q.data, 1, 0, 0, true).RR("www.other.tld.", rtype::A, 300, AData("10.9.9.9")).b);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(t.net.dns.sent[0].ip, kClient);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
}

TEST(ExtResolveIterative, TwoRequestsShareOneSubRequest) {
    Resolver t;
    t.Root();
    t.Cached("other.tld.", rtype::NS, "ns.elsewhere.test.");
    t.Ask("a.other.tld.", rtype::A, 1);
    t.Ask("b.other.tld.", rtype::A, 2);
    int subs = 0;
    for (const auto& r : t.srv.DNSRequests) subs += r->IsSubRequest();
    EXPECT_EQ(subs, 1);
    SentDatagram sq = t.Next();
    EXPECT_TRUE(t.NothingMoreSent());
    modDNS::ProcAns(t.srv, sq.ip,
                    ReplyTo(sq.data, 1, 0, 0, true).RR("ns.elsewhere.test.", rtype::A, 3600, AData("10.0.4.1")).b);
    std::set<std::string> names;
    while (!t.NothingMoreSent()) {
        SentDatagram q = t.Next();
        EXPECT_EQ(q.ip, "10.0.4.1");
        names.insert(QuestionOf(q.data).first);
    }
    EXPECT_EQ(names, (std::set<std::string>{"a.other.tld.", "b.other.tld."}));
}

// ---------------------------------------------------------------- pruning

TEST(ExtResolvePruning, DelegationsThatCanNeverGiveAnAddress) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, std::string>> serverRecords;  // for the name server's name
        const char* target;                                      // NS of zone.tld.
        const char* askedIP;                                     // where the query goes
        bool nsKept;
    };
    const Case cases[] = {
        {"server cached as not existing", {{rtype::NoName, "tld."}}, "ns.gone.tld.", "10.0.2.1", false},
        {"server cached without address", {{rtype::NoData + rtype::A, "tld."}}, "ns.noaddr.tld.", "10.0.2.1", false},
        {"server inside the zone without glue", {}, "ns.zone.tld.", "10.0.2.1", false},
        {"server inside the zone with glue", {{rtype::A, AData("10.0.3.1")}}, "ns.zone.tld.", "10.0.3.1", true},
        {"server reached through an alias", {{rtype::CNAME, "real.tld."}}, "ns.alias.tld.", "10.0.3.9", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Pruning changes the store, so every case starts with a new server.
        Resolver t;
        t.Root();
        t.Cached("tld.", rtype::NS, "ns.tld.");
        t.Cached("ns.tld.", rtype::A, AData("10.0.2.1"));
        t.Cached("real.tld.", rtype::A, AData("10.0.3.9"));
        t.Cached("zone.tld.", rtype::NS, c.target);
        for (const auto& [type, data] : c.serverRecords) t.Cached(c.target, type, data);
        t.Ask("www.zone.tld.");
        SentDatagram q = t.Next();
        EXPECT_EQ(q.ip, c.askedIP);
        EXPECT_EQ(t.HasRecord("zone.tld.", rtype::NS, c.target), c.nsKept);
        EXPECT_EQ(t.srv.DNSRequests.size(), 1u) << "a sub-request was started";
    }
}

// The operator's own delegation is passed over but kept: removed, it would
// vanish from named.perm at the record editor's next save.
TEST(ExtResolvePruning, PermanentDelegationWithoutUsableServerIsSkippedButKept) {
    for (int asked = 1; asked <= 2; ++asked) {
        SCOPED_TRACE(asked);
        Resolver t;
        t.Root();
        t.Perm("zone.test.", rtype::NS, "ns.zone.test.");  // in-zone, no address
        t.Perm("zone.test.", rtype::NS, "ns.gone.test.");
        t.Cached("ns.gone.test.", rtype::NoName, "test.");
        t.Cached("zone.test.", rtype::NS, "ns2.zone.test.");  // learned: this one goes
        for (int i = 0; i < asked; ++i) {
            t.Ask("www" + std::to_string(i) + ".zone.test.");
            EXPECT_EQ(t.Next().ip, "10.0.1.1");
        }
        EXPECT_TRUE(t.HasRecord("zone.test.", rtype::NS, "ns.zone.test."));
        EXPECT_TRUE(t.HasRecord("zone.test.", rtype::NS, "ns.gone.test."));
        EXPECT_FALSE(t.HasRecord("zone.test.", rtype::NS, "ns2.zone.test."));
    }
}

// To learn the address of a.root.test. the resolver would have to ask a.root.test. A sub-request
// for that name would repeat the client's question and wait for itself. Another root server is
// used if there is one; otherwise the request simply runs out of time.
TEST(ExtResolvePruning, QuestionForAServerOfItsOwnZoneStartsNoSubRequestForItself) {
    struct Case {
        const char* what;
        bool otherRootWithAddress;
    };
    for (const Case c : {Case{"another root server has an address", true}, Case{"no root server has one", false}}) {
        SCOPED_TRACE(c.what);
        Resolver t;
        t.Perm(".", rtype::NS, "a.root.test.");  // no address
        if (c.otherRootWithAddress) {
            t.Perm(".", rtype::NS, "b.root.test.");
            t.Perm("b.root.test.", rtype::A, AData("10.0.1.2"));
        }
        t.Ask("a.root.test.");
        EXPECT_EQ(t.Sub("a.root.test."), nullptr);
        if (c.otherRootWithAddress) {
            EXPECT_EQ(t.Next().ip, "10.0.1.2");
        } else {
            EXPECT_TRUE(t.NothingMoreSent());
            // No query was sent, so the test turns the timer on itself to let the request time
            // out.
            t.net.timer = true;
            t.Tick(25);
            EXPECT_TRUE(t.srv.DNSRequests.empty()) << "never given up";
            EXPECT_TRUE(t.NothingMoreSent());
        }
    }
}

TEST(ExtResolvePruning, AliasLoopOfAServerNameEnds) {
    Resolver t;
    t.Root();
    t.Cached("zone.tld.", rtype::NS, "ns.loop.test.");
    t.Cached("ns.loop.test.", rtype::CNAME, "ns2.loop.test.");
    t.Cached("ns2.loop.test.", rtype::CNAME, "ns.loop.test.");
    t.Ask("www.zone.tld.");  // returns: the alias loop is not followed without end
    ASSERT_NE(t.Client(), nullptr);
    // The aliases lead back to the first name, so no address comes out of them and the server is
    // looked up by a sub-request under its original name.
    EXPECT_EQ(t.Client()->SubRequest, "ns.loop.test.");
    EXPECT_EQ(t.Next().ip, "10.0.1.1");
    EXPECT_TRUE(t.op.messages.empty()) << "a failure was reported";
}

// A sub-request answered at once from local data without an address (the
// server's name lies in a zone this server holds) must not be started
// again and again.
TEST(ExtResolveSubRequest, AnsweredAtOnceWithoutAddressDropsThatServer) {
    for (bool second : {false, true}) {
        SCOPED_TRACE(second ? "with a second server" : "only server");
        Resolver t;
        t.Root();
        // Stored SOA data is two zero-terminated names followed by five 4-byte numbers. The names
        // take 14 and 16 bytes with their zeros, hence the 30. Holding this SOA makes the server
        // answer for mine.test. itself, and it has no record for ns.mine.test.
        t.Perm("mine.test.", rtype::SOA, std::string("ns.mine.test.\0host.mine.test.\0", 30) + std::string(20, '\0'));
        t.Cached("zone.tld.", rtype::NS, "ns.mine.test.");
        if (second) {
            t.Cached("zone.tld.", rtype::NS, "ns2.zone.tld.");
            t.Cached("ns2.zone.tld.", rtype::A, AData("10.0.3.2"));
        }
        t.Ask("www.zone.tld.");
        // The unusable server is dropped whichever is picked first, and the query goes to the one
        // with an address within the same call to Ask.
        if (second) {
            EXPECT_EQ(t.Next().ip, "10.0.3.2");
            continue;
        }
        EXPECT_TRUE(t.NothingMoreSent());
        // The sub-request has already ended; what is left is the client's request, which must now
        // time out and not start it anew.
        ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
        t.net.timer = true;
        t.Tick(30);
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << "the request kept starting the same sub-request";
        EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "www.zone.tld. IN A"), "");
    }
}

// Answers every upstream query from a table and lets the clock run;
// servers not in the table never answer. Returns the seconds until the
// client was answered, or -1.
struct Net {
    std::map<std::string, std::string> addressOf;  // A answers: name -> address
    std::set<std::string> silent;                  // servers that never answer
};
// Plays the upstream servers one second at a time. The inner loop runs until no query is left,
// because a reply may cause the next query at once. A name missing from the table gets an empty
// authoritative reply, and a query to a silent server is taken off the list without one. The
// client is looked at before each tick, so 0 means answered without waiting.
int RunUntilAnswered(Resolver& t, const Net& net, int seconds) {
    for (int s = 0; s <= seconds; ++s) {
        while (!t.NothingMoreSent()) {
            SentDatagram q = t.Next();
            if (net.silent.count(q.ip)) continue;
            auto [name, type] = QuestionOf(q.data);
            auto it = net.addressOf.find(name);
            Wire w = it == net.addressOf.end() ? ReplyTo(q.data, 0, 0, 0, true)
                                               : ReplyTo(q.data, 1, 0, 0, true).RR(name, rtype::A, 3600,
                                                                                    AData(it->second));
            modDNS::ProcAns(t.srv, q.ip, w.b);
        }
        if (!t.net.dns.sent.empty()) return s;
        t.Tick(1);
    }
    return -1;
}

// A server whose address cannot be found must not keep the request from
// the zone's other servers, whichever of them is picked first.
TEST(ExtResolveSubRequest, GivenUpSubRequestLetsTheOtherServersBeTried) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        Resolver t;
        // The seed decides which of the two servers is picked first. Eight seeds make it likely
        // that both orders occur, and each run can be repeated exactly.
        t.srv.Random.seed(seed);
        t.Root();
        t.Cached("zone.tld.", rtype::NS, "ns.dead.test.");
        t.Cached("zone.tld.", rtype::NS, "ns.live.test.");
        // The zone of ns.dead.test. is served by a server that never answers.
        t.Cached("dead.test.", rtype::NS, "ns.dead.test.net.");
        t.Cached("ns.dead.test.net.", rtype::A, AData("10.0.9.9"));
        Net net{{{"ns.live.test.", "10.0.5.1"}, {"www.zone.tld.", "10.9.9.9"}}, {"10.0.9.9"}};
        t.Ask("www.zone.tld.");
        const int answeredAfter = RunUntilAnswered(t, net, 120);
        EXPECT_GE(answeredAfter, 0) << "never answered";
        // If the live server was picked late or early, a sub-request for the dead one may still be
        // running when the client is answered. A further minute must end that one as well.
        t.Tick(60);
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << "requests linger";
    }
}

// The sub-request fails, yet the resumed request finds its answer in the cache. It must then reply
// and leave the list rather than go on to look for a server.
TEST(ExtResolveSubRequest, RequestAnsweredWhenItsGivenUpSubRequestReleasesItIsDropped) {
    Resolver t;
    t.Root();
    t.Cached("zone.tld.", rtype::NS, "ns.dead.test.");
    t.Ask("www.zone.tld.");
    ASSERT_EQ(QuestionOf(t.Next().data).first, "ns.dead.test.");  // never answered
    t.Cached("www.zone.tld.", rtype::A, AData("10.9.9.9"));  // learned meanwhile
    int answered = -1;
    // The first second with a reply is noted, while the loop runs on until the list is empty or 40
    // seconds have passed.
    for (int s = 1; s <= 40 && !t.srv.DNSRequests.empty(); ++s) {
        t.Tick(1);
        if (answered < 0 && !t.net.dns.sent.empty()) answered = s;
    }
    ASSERT_GT(answered, 0) << "never answered";
    EXPECT_TRUE(t.srv.DNSRequests.empty()) << "the answered request is still listed";
}

// A request that its resumption finished is dropped at the next tick, though
// its TimeOut still lies the day ahead set while it waited.
TEST(ExtResolveSubRequest, RequestFinishedOnResumptionIsDroppedAtTheNextTick) {
    Resolver t;
    t.Root();
    t.Cached("zone.tld.", rtype::NS, "ns.elsewhere.test.");
    t.Ask("www.zone.tld.");
    SentDatagram sq = t.Next();
    ASSERT_EQ(QuestionOf(sq.data).first, "ns.elsewhere.test.");
    // The root's reply also carries the client's answer.
    modDNS::ProcAns(t.srv, sq.ip,
                    ReplyTo(sq.data, 1, 0, 1, true)
                        .RR("ns.elsewhere.test.", rtype::A, 3600, AData("10.0.4.1"))
                        .RR("www.zone.tld.", rtype::A, 3600, AData("10.9.9.9"))
                        .b);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    t.Tick(2);
    EXPECT_TRUE(t.srv.DNSRequests.empty()) << "the answered request is still listed";
}

// Each zone's only server lies in the other zone, without glue: nobody can
// ever be asked. Every request involved must end, and soon, not after a day.
TEST(ExtResolveSubRequest, DelegationsThatNeedEachOtherEnd) {
    Resolver t;
    t.Root();
    t.Cached("tld.", rtype::NS, "ns.tld.");
    t.Cached("ns.tld.", rtype::A, AData("10.0.2.1"));
    t.Ask("www.a.tld.");
    // ns.tld. refers a.tld. to ns.b.tld. and b.tld. to ns.a.tld.
    std::map<std::string, std::pair<std::string, std::string>> referral = {
        {"a.tld.", {"a.tld.", "ns.b.tld."}}, {"b.tld.", {"b.tld.", "ns.a.tld."}}};
    int sent = 0;
    // 300 seconds is far below the day a waiting request is given, so a request that sits out that
    // day fails the test.
    for (int s = 0; s < 300 && !t.srv.DNSRequests.empty(); ++s) {
        while (!t.NothingMoreSent()) {
            SentDatagram q = t.Next();
            ++sent;
            std::string name = QuestionOf(q.data).first;
            const auto& [zone, server] = referral[name.find("a.tld.") != std::string::npos ? "a.tld." : "b.tld."];
            modDNS::ProcAns(t.srv, q.ip, ReplyTo(q.data, 0, 1, 0, false).RR(zone, rtype::NS, 3600, NameData(server)).b);
        }
        t.Tick(1);
    }
    EXPECT_TRUE(t.srv.DNSRequests.empty()) << t.srv.DNSRequests.size() << " requests still wait";
    // A limit on queries too: requests that start each other again and again would also end the
    // loop late, but only after flooding the servers.
    EXPECT_LT(sent, 50);
    EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "www.a.tld. IN A"), "");
}

// ------------------------------------------------------ the shipped root

TEST(ExtResolveIterative, ShippedRootServersLoadAndAreAsked) {
    // Checks the real root file and not a made-up one: every record under the root name is an NS
    // record, and the server named in its data has exactly one address, kept as permanent.
    Resolver t;
    ASSERT_TRUE(modDNS::LoadFile(t.srv, TEST_DATA_DIR "/../../data/named.root", true, true));
    std::set<std::string> rootIPs;
    for (const auto& ns : t.srv.DNSRecords.ByName(".")) {
        ASSERT_EQ(ns.RecType, rtype::NS);
        const auto& a = t.srv.DNSRecords.ByName(ns.Data);
        ASSERT_EQ(a.size(), 1u) << ns.Data;
        EXPECT_TRUE(a[0]->Permanent);
        rootIPs.insert(modIP::DataToIP(a[0]->Data));
    }
    EXPECT_EQ(rootIPs.size(), 13u);
    EXPECT_EQ(rootIPs.count("198.41.0.4"), 1u);

    // The attempt is logged even though the send fails, so the log shows which server was chosen.
    // The choice may fall on any of them, which is why the line is compared with each address.
    t.net.query.fail = SocketError{1, "test"};  // nothing leaves the machine
    t.Ask("www.example.com.");
    bool rootAsked = false;
    for (const auto& l : t.LogTexts())
        for (const auto& ip : rootIPs)
            rootAsked |= l.find(".root-servers.net. (" + ip + ") for A-record for www.example.com.") != std::string::npos;
    EXPECT_TRUE(rootAsked);
}

}  // namespace

// ------------------------------------------------------------ EDNS upstream

TEST(ExtResolveEdns, ServersThatRefuseEdnsAreAskedPlainlyForAnHour) {
    for (int rcode : {1, 4}) {  // FORMERR, NOTIMP
        SCOPED_TRACE(rcode);
        Resolver t;
        t.Forward({"10.0.0.1"});
        t.Ask("www.example.com.");
        const SentDatagram first = t.Next();
        EXPECT_TRUE(HasOpt(first.data));
        modDNS::ProcAns(t.srv, "10.0.0.1", PlainReplyTo(first.data, rcode));
        // Asked again at once, without EDNS; nothing cached from the refusal.
        const SentDatagram again = t.Next();
        EXPECT_EQ(again.ip, "10.0.0.1");
        EXPECT_EQ(again.data.size(), first.data.size() - 11);
        EXPECT_EQ(again.data[11], 0);
        EXPECT_TRUE(t.srv.DNSRecords.ByName("www.example.com.").empty());
        // A refusal of a plain query is taken as it stands: not asked again.
        modDNS::ProcAns(t.srv, "10.0.0.1", PlainReplyTo(again.data, rcode));
        EXPECT_TRUE(t.NothingMoreSent());

        t.Ask("other.example.com.");
        EXPECT_FALSE(HasOpt(t.Next().data));
        t.clock.Advance(3601);
        t.Ask("third.example.com.");
        EXPECT_TRUE(HasOpt(t.Next().data));
    }
}

TEST(ExtResolveEdns, TwoUnansweredQueriesInARowMakeAServerPlain) {
    Resolver t;
    t.Forward({"10.0.0.1", "10.0.0.2"});
    auto unanswered = [&](const std::string& name) {
        t.Ask(name);
        for (int i = 0; i < 30 && !t.srv.DNSRequests.empty(); ++i) t.Tick(1);
    };
    // An answer between the silences starts the count again.
    unanswered("one.example.com.");
    t.Ask("two.example.com.");
    for (size_t i = t.seen; i < t.net.query.sent.size(); ++i) {
        const SentDatagram& q = t.net.query.sent[i];
        modDNS::ProcAns(t.srv, q.ip, PlainReplyTo(q.data, 3));  // NXDOMAIN: answered
    }
    t.seen = t.net.query.sent.size();
    unanswered("three.example.com.");
    for (const auto& q : t.net.query.sent) EXPECT_TRUE(HasOpt(q.data));
    t.seen = t.net.query.sent.size();
    unanswered("four.example.com.");
    t.seen = t.net.query.sent.size();
    t.Ask("five.example.com.");
    const SentDatagram q = t.Next();
    EXPECT_FALSE(HasOpt(q.data)) << q.ip;
}

TEST(ExtResolveEdns, CheckingDisabledIsPassedOnAndTCPKeepsEdns) {
    Resolver t;
    t.Forward({"10.0.0.1"});
    std::string cd = Wire().U16(0x4242).U8(0x01).U8(0x10).U16(1).U16(0).U16(0).U16(0).Name("www.example.com.")
                         .U16(rtype::A).U16(1).b;
    modDNS::ProcReq(t.srv, kClient, kClientPort, cd);
    const SentDatagram q = t.Next();
    EXPECT_EQ(q.data[3] & 0x10, 0x10);
    std::string tc = PlainReplyTo(q.data, 0);
    tc[2] = static_cast<char>(tc[2] | 0x02);
    modDNS::ProcAns(t.srv, "10.0.0.1", tc);
    ASSERT_EQ(t.net.queryTcp.sent.size(), 1u);
    EXPECT_EQ(t.net.queryTcp.sent[0].data.substr(2), q.data.substr(2));  // only the ID may differ

    t.Ask("plain.example.com.");
    EXPECT_EQ(t.Next().data[3] & 0x10, 0);
}

// ---------------------------------------------------------- stale answers

namespace {

// Records learned from 10.0.0.1 that have expired by the time the client
// asks; the clock runs as the app's do: the one-second timer and the wake.
struct StaleResolver : Resolver {
    Timestamp nextTick = clock.now + std::chrono::seconds(1);
    std::vector<Timestamp> replyTimes;  // when each reply to a client went

    void Learned(std::string_view name, int type, std::string_view data, int32_t ttl = 60) {
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber("10.0.0.1"));
        srv.DNSRecords.CacheAdd(name, type, ttl, data, 0, false);
    }
    void Run(double seconds) {
        const Timestamp until =
            clock.now + std::chrono::duration_cast<Timestamp::duration>(std::chrono::duration<double>(seconds));
        for (int step = 0; step < 100000; ++step) {
            Note();
            const bool woken = net.wake && *net.wake + std::chrono::milliseconds(1) < nextTick;
            const Timestamp next = woken ? *net.wake + std::chrono::milliseconds(1) : nextTick;
            if (next > until) break;
            clock.now = std::max(clock.now, next);
            if (woken) {
                net.wake.reset();
                modMain::CheckTimeOuts(srv);
            } else {
                nextTick += std::chrono::seconds(1);
                if (net.timer) modMain::TimerTick(srv);
            }
        }
        clock.now = until;
        Note();
    }
    void Note() {
        while (replyTimes.size() < net.dns.sent.size()) replyTimes.push_back(clock.now);
    }
    [[nodiscard]] double SecondsToReply(size_t i, Timestamp asked) const {
        return std::chrono::duration<double>(replyTimes.at(i) - asked).count();
    }
};

}  // namespace

// Every server silent (or failing at once), the client hears from the
// expired records within 1.8 s with TTL 30, once; the servers are still
// asked, each once, and the request ends without a second reply.
TEST(StaleAnswers, ExpiredRecordsAnswerWhenNoServerDoes) {
    const struct {
        const char* what;
        bool iterative, sendsFail;
        double within;  // seconds after the question
        size_t asked;   // upstream queries in all
        bool serverFailure = false;  // each server answers SERVFAIL at once
    } cases[] = {
        {"forwarding, servers silent", false, false, 1.802, 2},
        {"forwarding, sends failing at once", false, true, 0.0, 2},
        {"forwarding, servers failing", false, false, 0.0, 2, true},
        {"iterative, the root silent", true, false, 1.802, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaleResolver t;
        if (c.iterative)
            t.Root();
        else
            t.Forward({"10.0.0.1", "10.0.0.2"});
        t.Learned("www.example.tld.", rtype::A, AData("10.9.9.9"));
        t.Learned("www.example.tld.", rtype::A, AData("10.9.9.10"));
        t.Run(120);
        if (c.sendsFail) t.net.query.fail = SocketError{101, "Network is unreachable"};
        const Timestamp asked = t.clock.now;
        t.Ask("www.example.tld.");
        for (int i = 0; c.serverFailure && i < 4 && !t.NothingMoreSent(); ++i) {
            const SentDatagram q = t.Next();
            std::string failure = ReplyTo(q.data, 0, 0, 0, false).b;
            failure[3] = 2;
            modDNS::ProcAns(t.srv, q.ip, failure);
        }
        if (c.within > 0) {
            t.Run(1.79);
            EXPECT_TRUE(t.net.dns.sent.empty()) << "answered before its time";
            t.Run(0.02);
        }
        t.Note();
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_LE(t.SecondsToReply(0, asked), c.within);
        const dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
        EXPECT_EQ(r.RCode(), 0) << r.Text();
        EXPECT_EQ(r.id, 0x4242);
        EXPECT_EQ(r.answer, (std::vector<std::string>{"www.example.tld. 30 IN A 10.9.9.9",
                                                      "www.example.tld. 30 IN A 10.9.9.10"}))
            << r.Text();
        EXPECT_TRUE(t.Logged("-> Answer from expired cache (stale): A-record for www.example.tld. = 10.9.9.9"));
        EXPECT_EQ(t.srv.Stats.Answers(stats::Source::Stale), 1u);

        t.Run(40);
        EXPECT_EQ(t.net.dns.sent.size(), 1u) << "a second reply";
        const size_t sends = t.net.query.sent.size() + (c.sendsFail ? 2 : 0);  // failed sends are not kept
        EXPECT_EQ(sends, c.asked);
        EXPECT_TRUE(t.srv.DNSRequests.empty());
        EXPECT_EQ(t.srv.Stats.Answers(stats::Source::Failure), 0u);
    }
}

// Without usable expired records the question ends as it always has: every
// server asked once, then one server failure.
TEST(StaleAnswers, NoneWhenOffTooOldNegativeOrOfAnotherType) {
    const struct {
        const char* what;
        bool serveStale;
        double age;  // seconds since the records were learned
        int type;    // the type asked
        bool negative;
    } cases[] = {
        {"ServeStale: NO", false, 120, rtype::A, false},
        {"expired over a day ago", true, 60 + 86400 + 1, rtype::A, false},
        {"a negative answer", true, 120, rtype::A, true},
        {"expired records of another type", true, 120, rtype::MX, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaleResolver t;
        t.Forward({"10.0.0.1", "10.0.0.2"});
        t.srv.Options.SERVESTALE = c.serveStale;
        if (c.negative)
            t.Learned("www.example.tld.", rtype::NoName, "example.tld.");
        else
            t.Learned("www.example.tld.", rtype::A, AData("10.9.9.9"));
        t.Run(c.age);
        t.Ask("www.example.tld.", c.type);
        t.Run(30);
        EXPECT_EQ(t.net.query.sent.size(), 2u);
        EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242,
                                            std::string("www.example.tld. IN ") + (c.type == rtype::A ? "A" : "MX")),
                  "");
        EXPECT_TRUE(t.srv.DNSRequests.empty());
        EXPECT_EQ(t.srv.Stats.Answers(stats::Source::Stale), 0u);
    }
}

// A server that answers after the stale reply refreshes the cache; the
// client, answered already, hears nothing more, and the next question is
// answered from the fresh records.
TEST(StaleAnswers, ALateAnswerRefreshesTheCacheWithoutASecondReply) {
    StaleResolver t;
    t.Forward({"10.0.0.1", "10.0.0.2"});
    t.Learned("www.example.tld.", rtype::A, AData("10.9.9.9"));
    t.Run(120);
    t.Ask("www.example.tld.");
    const SentDatagram q = t.Next();
    t.Run(1.85);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    modDNS::ProcAns(t.srv, q.ip,
                    ReplyTo(q.data, 1, 0, 0, false).RR("www.example.tld.", rtype::A, 300, AData("10.8.8.8")).b);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_TRUE(t.HasRecord("www.example.tld.", rtype::A, AData("10.8.8.8")));
    EXPECT_TRUE(t.srv.DNSRecords.StaleOf("www.example.tld.", t.clock.now).empty());
    t.Run(30);
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_TRUE(t.NothingMoreSent());

    t.Ask("www.example.tld.", rtype::A, 0x4343);
    ASSERT_EQ(t.net.dns.sent.size(), 2u);
    const dnstext::Reply r = dnstext::Parse(t.net.dns.sent[1].data);
    EXPECT_EQ(r.answer, (std::vector<std::string>{"www.example.tld. 270 IN A 10.8.8.8"})) << r.Text();
}

// An alias that has expired leads on to its target, expired or live; only
// the expired records go out at TTL 30, logged and shown as such.
TEST(StaleAnswers, AliasesLeadOnAndOnlyExpiredRecordsAreMarked) {
    const std::string staleAlias =
        "-> Answer from expired cache (stale): CNAME-record for www.example.tld. = host.example.tld.";
    const std::string staleTarget = "-> Answer from expired cache (stale): A-record for host.example.tld. = 10.9.9.9";
    const std::string stale = "cache (stale), learned from 10.0.0.1";
    const struct {
        const char* what;
        int32_t aliasTTL, targetTTL;
        std::vector<std::string> answer, logged, sources;
        bool collapse = false;  // AUTOCNAME
    } cases[] = {
        {"both expired", 60, 60,
         {"www.example.tld. 30 IN CNAME host.example.tld.", "host.example.tld. 30 IN A 10.9.9.9"},
         {staleAlias, staleTarget},
         {stale, stale}},
        {"the target live", 60, 7200,
         {"www.example.tld. 30 IN CNAME host.example.tld.", "host.example.tld. 7078 IN A 10.9.9.9"},
         {staleAlias, "-> Answer: A-record for host.example.tld. = 10.9.9.9"},
         {stale, "cache, 7078 s left, learned from 10.0.0.1"}},
        {"the alias live", 7200, 60,
         {"www.example.tld. 7078 IN CNAME host.example.tld.", "host.example.tld. 30 IN A 10.9.9.9"},
         {"-> Answer: CNAME-record for www.example.tld. = host.example.tld.", staleTarget},
         {"cache, 7078 s left, learned from 10.0.0.1", stale}},
        {"collapsed, the target live", 60, 7200,
         {"www.example.tld. 30 IN A 10.9.9.9"},
         {"-> Answer from expired cache (stale): A-record for www.example.tld. = 10.9.9.9"},
         {stale + "; alias collapsed (AUTOCNAME)"},
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaleResolver t;
        t.Forward({"10.0.0.1"});
        t.srv.Options.AUTOCNAME = c.collapse;
        t.Learned("www.example.tld.", rtype::CNAME, "host.example.tld.", c.aliasTTL);
        t.Learned("host.example.tld.", rtype::A, AData("10.9.9.9"), c.targetTTL);
        t.Run(120);
        std::vector<std::string> sources;
        t.srv.ReplySent = [&](const clDNSRequest& req) {
            const modLookup::ReplySources described = modLookup::Describe(t.srv, req);
            for (const auto& s : described.Sections[Section::Answer]) sources.push_back(s.Text);
        };
        t.Ask("www.example.tld.");
        t.Run(2);
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        const dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
        EXPECT_EQ(r.answer, c.answer) << r.Text();
        for (const auto& line : c.logged) EXPECT_TRUE(t.Logged(line)) << line;
        EXPECT_EQ(sources, c.sources);
        t.srv.ReplySent = nullptr;
    }
}
