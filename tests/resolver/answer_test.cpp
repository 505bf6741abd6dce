// Answer assembly: the reply's header and question, its compressed records,
// the log lines of a reply, referrals and Additional addresses, failing
// sends, and sub-requests that wake their waiters instead of replying.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;

// Read once and shared by the tests, each of which loads the text into a server of its own.
const std::string kRoot = dnstext::FileText(TEST_DATA_DIR "/one_server.root");

// The shared zone, and the exchangers and the delegation asked here.
const std::string kZone = dnstext::FileText(TEST_DATA_DIR "/example.com.perm") +
    "mx2.example.com. 3600 MX 20 mailalias.example.com.\r\n"
    "mailalias.example.com. 3600 CNAME mail.example.com.\r\n"
    "mxloop.example.com. 3600 MX 30 l1.example.com.\r\n"
    "l1.example.com. 3600 CNAME l2.example.com.\r\n"
    "l2.example.com. 3600 CNAME l1.example.com.\r\n"
    "sub.example.com. 3600 NS ns.sub.example.com.\r\n"
    "ns.sub.example.com. 3600 A 10.0.1.1\r\n";

// A server with the root and the example zone loaded, so a question can be answered with
// authority, referred to the root, or met by the one cached marker.
class Answer : public ::testing::Test {
protected:
    TestServer t;
    void SetUp() override {
        dnstext::LoadZone(t, kRoot, true);
        dnstext::LoadZone(t, kZone);
        // A cached marker for a missing name outside the loaded zones. Its reply has code 3
        // without AA, and no SOA in Authority because none is cached for other.org.
        t.srv.DNSRecords.CacheAdd("gone.other.org.", rtype::NoName, 300, "other.org.", 0, false);
    }
    // Builds a request that the test runs itself through Check, bypassing the parsing of a
    // datagram. The fixture owns it, and the next call destroys the one before, so a returned
    // reference is good only until then.
    clDNSRequest& Request(const std::string& name, int type, bool rd = true) {
        req_ = std::make_unique<clDNSRequest>(t.srv);
        req_->FromIP = "10.0.0.9";
        req_->FromPort = 5353;
        req_->Id = 0xBEEF;
        req_->Name = name;
        req_->RecType = type;
        req_->RD = rd;
        return *req_;
    }
    std::unique_ptr<clDNSRequest> req_;
};

TEST_F(Answer, HeaderCountsAndQuestionEcho) {
    struct Case {
        const char* name;
        int type;
        bool rd;
        // The two flag bytes and the record counts. 0x85 is response, AA and RD; 0x84 lacks RD;
        // 0x81 lacks AA; 0x80 has neither. In the second byte 0x80 is RA, and 0x83 adds code 3 for
        // a missing name.
        int byte2, byte3, an, ns, ar;
    } cases[] = {
        {"www.example.com.", rtype::A, true, 0x85, 0x80, 1, 0, 0},
        {"www.example.com.", rtype::A, false, 0x84, 0x80, 1, 0, 0},
        {"nothere.example.com.", rtype::A, true, 0x85, 0x83, 0, 1, 0},  // the zone's SOA with no such name
        {"www.other.org.", rtype::A, false, 0x80, 0x80, 0, 1, 1},
        {"gone.other.org.", rtype::MX, true, 0x81, 0x83, 0, 0, 0},
        {"example.com.", rtype::MX, true, 0x85, 0x80, 1, 0, 1},
    };
    for (const auto& c : cases) {
        dnstext::Ask(t, c.name, c.type, c.rd, 0xBEEF);
        ASSERT_FALSE(t.net.dns.sent.empty());
        const SentDatagram& d = t.net.dns.sent.back();
        dnstext::Reply r = dnstext::Parse(d.data);
        SCOPED_TRACE(std::string(c.name) + " " + modDNS::RTypeN(c.type) + "\n" + r.Text());
        EXPECT_EQ(d.ip, "10.0.0.9");
        EXPECT_EQ(d.port, 5353);
        ASSERT_GE(d.data.size(), 12u);
        // The two bytes of the ID differ, so a swapped byte order would show here.
        EXPECT_EQ(d.data.substr(0, 2), "\xBE\xEF");
        EXPECT_EQ(static_cast<unsigned char>(d.data[2]), c.byte2);
        EXPECT_EQ(static_cast<unsigned char>(d.data[3]), c.byte3);
        // The length is given because a string made from the literal alone would end at its
        // leading zero byte.
        EXPECT_EQ(d.data.substr(4, 2), std::string("\0\1", 2));
        EXPECT_EQ((std::vector<int>{r.an, r.ns, r.ar}), (std::vector<int>{c.an, c.ns, c.ar}));
        // The question is the name's labels, the type, and class 1 for Internet, and it must
        // follow the 12-byte header unchanged.
        const std::string question =
            dnstext::Labels(c.name) + modDNS::MakeShort(c.type) + std::string("\0\1", 2);
        EXPECT_EQ(d.data.substr(12, question.size()), question);
        EXPECT_TRUE(r.ok) << r.error;
    }
}

TEST_F(Answer, NamesAreCompressedAgainstEarlierBytes) {
    dnstext::Reply r = dnstext::Ask(t, "mx2.example.com.", rtype::MX);
    ASSERT_TRUE(r.ok) << r.error << "\n" << r.Text();
    EXPECT_EQ(r.answer, Lines{"mx2.example.com. 3600 IN MX 20 mailalias.example.com."});
    EXPECT_EQ(r.additional, (Lines{"mailalias.example.com. 3600 IN CNAME mail.example.com.",
                                   "mail.example.com. 3600 IN A 10.0.0.3"}));
    EXPECT_EQ(r.names, 6u);  // question, MX owner and data, CNAME owner and data, A owner
    const std::string& m = t.net.dns.sent.back().data;
    // Header 12, name 17 and type with class 4 put the first answer at byte 33. The pointer C0 0C
    // found there leads back to byte 12, where the question's name begins.
    const size_t answerAt = 12 + dnstext::Labels("mx2.example.com.").size() + 4;
    EXPECT_EQ(m.substr(answerAt, 2), "\xC0\x0C") << "the answer's owner repeats the question";
}

TEST_F(Answer, SOADataIsTwoCompressedNamesThenTheStoredNumbers) {
    dnstext::Ask(t, "www.example.com.", rtype::MX);
    // The data length 0x22 is 34: "ns1" and a pointer take 6 bytes, "admin" and a pointer 8, and
    // five numbers 20. The literal "\x05" stands apart from "admin" because the "a" would
    // otherwise be read as another hex digit.
    const std::string& m = t.net.dns.sent.back().data;
    // Question at 12: 3www 7example 3com 0; "example.com" starts at 16. The
    // TTL is the MINIMUM (300), less than the record's 3600.
    const std::string soa = std::string("\xC0\x10\0\x06\0\x01\0\0\x01\x2C\0\x22", 12) + "\x03ns1\xC0\x10" +
                            "\x05" "admin\xC0\x10" + modDNS::MakeLong(1) + modDNS::MakeLong(3600) +
                            modDNS::MakeLong(600) + modDNS::MakeLong(86400) + modDNS::MakeLong(300);
    const size_t at = 12 + dnstext::Labels("www.example.com.").size() + 4;
    // Comparing through to the end of the message also proves that nothing follows the SOA record.
    EXPECT_EQ(m.substr(at), soa);
}

TEST_F(Answer, NegativeRemainingTTLIsSentAsZero) {
    t.srv.DNSRecords.CacheAdd("old.other.org.", rtype::A, 60, modIP::IPToData("10.5.5.5"), 0, false);
    // The record's 60 seconds ended 40 seconds ago. TTL is an unsigned field on the wire, so an
    // unclamped -40 would be read as an enormous life.
    t.clock.Advance(100);
    clDNSRequest& req = Request("old.other.org.", rtype::A);
    ASSERT_TRUE(req.Check());  // Check itself never looks at expiry
    dnstext::Reply r = dnstext::Parse(t.net.dns.sent.back().data);
    EXPECT_EQ(r.answer, Lines{"old.other.org. 0 IN A 10.5.5.5"}) << r.Text();
}

TEST_F(Answer, LongRepliesAreCutToWhatTheClientTakes) {
    // Added in order from 1 to 100, so a reply cut after n records must end with the address
    // 10.2.0.n.
    for (int i = 1; i <= 100; ++i)
        t.srv.DNSRecords.CacheAdd("big.example.com.", rtype::A, 3600, modIP::IPToData("10.2.0." + std::to_string(i)), 0,
                         true);
    // Question 33 bytes with the header, each A record 16, the OPT record 11.
    const std::string opt1232 = dnstext::Wire().U8(0).U16(41).U16(1232).U32(0).U16(0).b;
    const std::string opt4096 = dnstext::Wire().U8(0).U16(41).U16(4096).U32(0).U16(0).b;
    const std::string plain = dnstext::Query(0x77, "big.example.com.", rtype::A);
    // Appends the OPT record to the plain query and sets the low byte of the Additional count, at
    // offset 11, to 1; without that the extra bytes would not count as a record.
    auto withOpt = [&](const std::string& opt) {
        std::string q = plain + opt;
        q[11] = 1;
        return q;
    };
    // Plain UDP has 512 - 33 = 479 bytes for records, which holds 29 of 16 bytes. With EDNS the
    // reply's own OPT record must fit too: 1232 - 33 - 11 = 1188 holds 74. TCP carries all 100 in
    // 1633 bytes without TC.
    const struct Case {
        const char* what;
        std::string query;
        modDNS::Transport transport;
        size_t size;
        bool tc;
        int an, ar;
    } cases[] = {
        {"plain UDP", plain, modDNS::Transport::UDP, 33 + 29 * 16, true, 29, 0},
        {"EDNS 1232", withOpt(opt1232), modDNS::Transport::UDP, 33 + 74 * 16 + 11, true, 74, 1},
        {"EDNS 4096 is held to 1232", withOpt(opt4096), modDNS::Transport::UDP, 33 + 74 * 16 + 11, true, 74, 1},
        {"TCP", plain, modDNS::Transport::TCP, 33 + 100 * 16, false, 100, 0},
    };
    for (const auto& c : cases) {
        // The log and both lists of sent data are emptied so that the sizes and counts below
        // belong to this case alone.
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        t.net.tcp.sent.clear();
        modDNS::ProcReq(t.srv, "10.0.0.9", 5353, c.query, c.transport);
        // TCP replies are recorded apart from UDP datagrams, so the case has to look where its
        // transport sends.
        auto& sent = c.transport == modDNS::Transport::TCP ? t.net.tcp.sent : t.net.dns.sent;
        ASSERT_EQ(sent.size(), 1u) << c.what;
        dnstext::Reply r = dnstext::Parse(sent[0].data);
        ASSERT_TRUE(r.ok) << c.what << " " << r.error;
        EXPECT_EQ(sent[0].data.size(), c.size) << c.what;
        EXPECT_EQ(r.TC(), c.tc) << c.what;
        EXPECT_EQ(r.an, c.an) << c.what;
        EXPECT_EQ(r.ar, c.ar) << c.what;
        EXPECT_EQ(r.answer.back(), "big.example.com. 3600 IN A 10.2.0." + std::to_string(c.an)) << c.what;
        // The log lists the whole answer, as it was assembled.
        const Lines log = t.LogTexts();
        // Two lines for the request and the reply, then 100 answers, the same for each transport
        // however many records were sent.
        ASSERT_EQ(log.size(), 102u) << c.what;
        EXPECT_EQ(log.back(), "-> Answer: A-record for big.example.com. = 10.2.0.100") << c.what;
    }
}

TEST_F(Answer, ReferralCutOverPlainUDPKeepsTheAnswerFirst) {
    // A non-recursive question outside the zones: the answer, then the
    // zone's name servers (27 bytes each once their zone is compressed) and
    // their addresses, cut at 512.
    t.srv.DNSRecords.CacheAdd("www.other.org.", rtype::A, 3600, modIP::IPToData("10.6.0.1"), 0, false);
    // Two-digit numbers keep the server names equally long, so every NS record after the first
    // takes the same space.
    for (int i = 10; i < 30; ++i) {
        const std::string ns = "ns-number-" + std::to_string(i) + ".nameservers.other.org.";
        t.srv.DNSRecords.CacheAdd("other.org.", rtype::NS, 3600, ns, 0, false);
        t.srv.DNSRecords.CacheAdd(ns, rtype::A, 3600, modIP::IPToData("10.5.0." + std::to_string(i)), 0, false);
    }
    const size_t before = t.net.dns.sent.size();
    // The last argument turns RD off, and that is what brings the zone's servers into a reply that
    // already has an answer.
    modDNS::ProcReq(t.srv, "10.0.0.9", 5353, dnstext::Query(0x78, "www.other.org.", rtype::A, false));
    ASSERT_EQ(t.net.dns.sent.size(), before + 1);
    const std::string& reply = t.net.dns.sent.back().data;
    dnstext::Reply r = dnstext::Parse(reply);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_LE(reply.size(), 512u);
    EXPECT_GT(reply.size() + 27, 512u) << "one more record would have fitted\n" << r.Text();
    EXPECT_TRUE(r.TC()) << r.Text();
    EXPECT_EQ(r.answer, Lines{"www.other.org. 3600 IN A 10.6.0.1"}) << r.Text();
    // Question and header take 31 bytes, the answer 16, the first NS record 39 because it spells
    // out "nameservers", and 15 more take 27 each: 491 in all. A seventeenth would make 518.
    EXPECT_EQ(r.ns, 16) << r.Text();
    // An address record of 16 bytes would still fit after byte 491, yet none is sent: the reply
    // ends at the first record that does not fit and does not go on to smaller ones.
    EXPECT_EQ(r.ar, 0) << r.Text();
    // The log lists the whole reply: the answer, 20 servers and 20 addresses.
    EXPECT_EQ(t.LogTexts().size(), 43u);
}

TEST_F(Answer, LogLinesOfAReply) {
    struct Case {
        const char* name;
        int type;
        bool rd;
        // The complete log in order. A reverse question is logged under its in-addr.arpa name, but
        // its answer line shows the plain address.
        Lines log;
    } cases[] = {
        {"example.com.", rtype::MX, true,
         {"Request from 10.0.0.9 for MX-record for example.com.",
          "Sending reply to 10.0.0.9 about MX-record for example.com.:",
          "-> Answer: MX-record for example.com. = mail.example.com.",
          "-> Additional: A-record for mail.example.com. = 10.0.0.3"}},
        {"nothere.example.com.", rtype::A, true,
         {"Request from 10.0.0.9 for A-record for nothere.example.com.",
          "Sending reply to 10.0.0.9 about A-record for nothere.example.com.:", "-> Header: Name does not exist!",
          "-> Authority: SOA-record for example.com. = ns1.example.com.."}},
        {"www.example.com.", rtype::MX, true,
         {"Request from 10.0.0.9 for MX-record for www.example.com.",
          "Sending reply to 10.0.0.9 about MX-record for www.example.com.:",
          "-> Answer: There are no MX-Records for www.example.com.",
          "-> Authority: SOA-record for example.com. = ns1.example.com.."}},
        {"2.0.0.10.in-addr.arpa.", rtype::PTR, true,
         {"Request from 10.0.0.9 for PTR-record for 2.0.0.10.in-addr.arpa.",
          "Sending reply to 10.0.0.9 about PTR-record for 2.0.0.10.in-addr.arpa.:",
          "-> Answer: PTR-record for 10.0.0.2 = www.example.com."}},
        {"alias.example.com.", rtype::A, true,
         {"Request from 10.0.0.9 for A-record for alias.example.com.",
          "Sending reply to 10.0.0.9 about A-record for alias.example.com.:",
          "-> Answer: CNAME-record for alias.example.com. = www.example.com.",
          "-> Answer: A-record for www.example.com. = 10.0.0.2"}},
        // A referral has no "There are no" line: neither RD nor AA is set.
        {"www.other.org.", rtype::A, false,
         {"Request from 10.0.0.9 for A-record for www.other.org.",
          "Sending reply to 10.0.0.9 about A-record for www.other.org.:",
          "-> Authority: NS-record for . = a.root-servers.net.",
          "-> Additional: A-record for a.root-servers.net. = 198.41.0.4"}},
    };
    for (const auto& c : cases) {
        // Clears what loading the zones or the previous case logged, since the whole log is
        // compared.
        t.srv.Log.Clear();
        dnstext::Ask(t, c.name, c.type, c.rd);
        EXPECT_EQ(t.LogTexts(), c.log);
    }
}

TEST_F(Answer, AdditionalAndReferralSections) {
    struct Case {
        const char* name;
        int type;
        bool rd;
        // Each section is compared whole and in order, so an empty list demands an empty section.
        Lines answer, authority, additional;
    } cases[] = {
        // An exchanger that is an alias: the alias and its target's address.
        {"mx2.example.com.", rtype::MX, true, {"mx2.example.com. 3600 IN MX 20 mailalias.example.com."}, {},
         {"mailalias.example.com. 3600 IN CNAME mail.example.com.", "mail.example.com. 3600 IN A 10.0.0.3"}},
        // An exchanger whose aliases loop: listed once each, then the walk ends.
        {"mxloop.example.com.", rtype::MX, true, {"mxloop.example.com. 3600 IN MX 30 l1.example.com."}, {},
         {"l1.example.com. 3600 IN CNAME l2.example.com.", "l2.example.com. 3600 IN CNAME l1.example.com."}},
        // Non-recursive with an answer: the answer's zone servers; their
        // address already stands in Answer and is not repeated.
        {"ns.sub.example.com.", rtype::A, false, {"ns.sub.example.com. 3600 IN A 10.0.1.1"},
         {"sub.example.com. 3600 IN NS ns.sub.example.com."}, {}},
    };
    for (const auto& c : cases) {
        dnstext::Reply r = dnstext::Ask(t, c.name, c.type, c.rd);
        SCOPED_TRACE(std::string(c.name) + "\n" + r.Text());
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.answer, c.answer);
        EXPECT_EQ(r.authority, c.authority);
        EXPECT_EQ(r.additional, c.additional);
    }
}

TEST_F(Answer, AFailingSendIsLoggedAndTheRequestStillEnds) {
    t.net.dns.fail = SocketError{10054, "Connection reset by peer"};
    clDNSRequest& req = Request("www.example.com.", rtype::A);
    EXPECT_TRUE(req.Check());
    // The request must count as done even though its reply was lost; otherwise it would remain
    // open with nothing left to finish it.
    EXPECT_TRUE(req.Done());
    EXPECT_EQ(t.LogTexts().back(), "SA-WS Error 10054 Connection reset by peer");
    EXPECT_TRUE(t.op.messages.empty()) << "a socket failure is logged, not reported";
}

TEST_F(Answer, ASubRequestSendsNothingAndWakesItsWaiters) {
    auto waiter = std::make_unique<clDNSRequest>(t.srv);
    waiter->FromIP = "10.0.0.9";
    waiter->FromPort = 5353;
    waiter->Name = "www.example.com.";
    waiter->RecType = rtype::A;
    waiter->RD = true;
    // The name this request waits for. It has to equal the sub-request's Name, since nothing else
    // ties the two together.
    waiter->SubRequest = "ns1.example.com.";
    // Ownership moves into the server's list on the next line. The object itself stays where it
    // is, so this pointer remains usable for the checks.
    clDNSRequest* w = waiter.get();
    t.srv.DNSRequests.push_back(std::move(waiter));

    // The sub-request has no client address to reply to. It reaches its waiter through the server,
    // which is why the waiter had to be put in the list first.
    clDNSRequest sub(t.srv);
    sub.From = clDNSRequest::Origin::SubRequest;
    sub.Name = "ns1.example.com.";
    sub.RecType = rtype::A;
    sub.RD = true;
    // One call does it all: the sub-request finds its address in the zone and ends, and the waiter
    // resumes and sends its reply before Check returns.
    EXPECT_TRUE(sub.Check());
    // Only the waiter's own reply went out, and only its lines were logged.
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(dnstext::Parse(t.net.dns.sent[0].data).question, Lines{"www.example.com. IN A"});
    EXPECT_TRUE(w->Done());
    // The name is cleared on waking, so a later sub-request for it would not wake this one again.
    EXPECT_TRUE(w->SubRequest.empty());
    for (const auto& line : t.LogTexts()) EXPECT_EQ(line.find("ns1.example.com"), std::string::npos) << line;

    // A sub-request for a name that no request waits for: it must still end normally, without a
    // reply or a log line.
    clDNSRequest lonely(t.srv);
    lonely.From = clDNSRequest::Origin::SubRequest;
    lonely.Name = "mail.example.com.";
    lonely.RecType = rtype::A;
    lonely.RD = true;
    // Counted after the waiter's lines were written, so any growth could come only from this last
    // request.
    const size_t lines = t.LogTexts().size();
    EXPECT_TRUE(lonely.Check());
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(t.LogTexts().size(), lines);
}

}  // namespace
