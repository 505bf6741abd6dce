// ProcAns: which replies are accepted, what their records leave in the
// store, negative markers, and replies cut short or built to mislead. Each
// case starts from a real client query, so the reply answers a real
// upstream query (its ID, server and question).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "resolver/intake.h"
#include "base/ip.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/reply_steps.h"
#include "resolver/request.h"
#include "server/services.h"

namespace {

// Forwarding tests put this address in ExtServers and also use it as the sender of the reply. The
// two must agree, because a reply from an address that was not asked is refused, as the "other
// server" case shows.
constexpr const char* kUp = "10.0.0.1";     // the external server
// This is the address stored for a.root.test. in Resolver, so an iterating test with nothing
// closer in the store must send its reply from here.
constexpr const char* kRoot = "10.0.1.1";   // the root server when iterating
constexpr const char* kClient = "192.168.1.50";
constexpr int kClientPort = 5353;

using dnstext::AData;
using dnstext::IdOf;
using dnstext::NameData;
using dnstext::Wire;
// Builds SOA data in wire form, where only MINIMUM varies, since it is the number that limits
// negative caching. The names take 16 and 18 bytes and the five numbers 20. The constants 7, 3600,
// 600 and 86400 turn up again in the expected cache file text.
std::string SOAData(uint32_t minimum) {
    return Wire().Name("ns.example.com.").Name("host.example.com.").U32(7).U32(3600).U32(600).U32(86400).U32(minimum).b;
}

// A plain query with one question of class IN. The flag byte 0x01 sets recursion desired, and all
// record counts are zero. The id is the client's own, which the reply to the client must carry
// again.
std::string ClientQuery(std::string_view name, int type, int id = 0x4242) {
    return Wire().U16(id).U8(0x01).U8(0).U16(1).U16(0).U16(0).U16(0).Name(name).U16(type).U16(1).b;
}

// The response code is the low four bits of the fourth header byte, so 0x83 gives 3. The message
// must hold at least four bytes, hence the ASSERT on the number of sent messages before the calls.
int RCodeOf(const std::string& msg) { return msg[3] & 0x0F; }
// ANCOUNT is big-endian in bytes 6 and 7. The casts matter where char is signed: a byte 0x80 would
// otherwise widen to -128 and spoil the sum.
int AnswerCountOf(const std::string& msg) {
    return (static_cast<unsigned char>(msg[6]) << 8) | static_cast<unsigned char>(msg[7]);
}

// The header and question of a reply to `query`; the records follow.
Wire ReplyTo(const std::string& query, int an, int ns = 0, int ar = 0, bool aa = false, int rcode = 0) {
    // The counts go in as given and are not worked out from the records appended later. Tests use
    // this to announce more records than follow, so a well-formed reply needs its counts kept in
    // step by hand.
    Wire w;
    // The first flag byte is the response bit 0x80, AA as 0x04 and the recursion-desired bit
    // copied from the query; the second is recursion available plus the response code. An
    // authoritative NXDOMAIN to a query with recursion desired thus gives 0x85 0x83.
    w.U16(IdOf(query)).U8(0x80 | (aa ? 0x04 : 0) | (query[2] & 0x01)).U8(0x80 | rcode);
    w.U16(1).U16(an).U16(ns).U16(ar).Bytes(dnstext::QuestionBytes(query));
    return w;
}

// A server with one of two upstream setups. Ask sends a client query through ProcReq and hands
// back the upstream query it caused, ReplyTo turns that into a matching reply, and Reply feeds it
// to ProcAns. Records, Logged and Stored then look at what it left behind.
struct Resolver : TestServer {
    explicit Resolver(bool forwarding = true) {
        srv.Options.RECURSIONOUT = forwarding;
        if (forwarding) {
            srv.Options.ExtServers = {kUp};
        } else {
            // Iterating needs both records: the NS names the root server and the A gives the
            // address to ask. They also mean that the store is not empty at the start, so tests
            // compare Stored() with an earlier count or look at single names.
            srv.DNSRecords.CacheAdd(".", rtype::NS, 3600000, "a.root.test.", -1, true);
            srv.DNSRecords.CacheAdd("a.root.test.", rtype::A, 3600000, AData(kRoot), -1, true);
        }
    }
    // A client asks; returns the upstream query this made.
    std::string Ask(std::string_view name, int type = rtype::A, int id = 0x4242) {
        // Counting first shows that this very call asked upstream. A question answered from the
        // cache leaves the count unchanged and fails here, rather than letting the test go on
        // unnoticed with an older query.
        const size_t before = net.query.sent.size();
        modDNS::ProcReq(srv, kClient, kClientPort, ClientQuery(name, type, id));
        EXPECT_EQ(net.query.sent.size(), before + 1) << "no upstream query for " << name;
        // With nothing sent, twelve zero bytes stand in for a header, so that reading the ID and
        // flags of the result stays inside the string. The expectation above has already marked
        // the test as failed.
        return net.query.sent.empty() ? std::string(12, '\0') : net.query.sent.back().data;
    }
    // The transport is left at its default, under which a truncated reply is asked again over TCP.
    // Tests of replies arriving over TCP call ProcAns themselves and name the transport.
    void Reply(const Wire& w, const std::string& from = kUp) { modDNS::ProcAns(srv, from, w.b); }

    // "type ttl data" of every record of a name; addresses and markers as text.
    [[nodiscard]] std::vector<std::string> Records(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& r : srv.DNSRecords.ByName(name)) {
            std::string data = r.RecType == rtype::A ? modIP::DataToIP(r.Data) : r.Data;
            // Stored SOA data holds zero bytes and binary numbers, which would make poor expected
            // text, so a fixed word takes its place. Tests that care about the content read Data
            // directly.
            if (r.RecType == rtype::SOA) data = "soa";
            out.push_back(std::to_string(r.RecType) + " " + std::to_string(r.TTL(clock.now)) + " " + data);
        }
        return out;
    }
    // The whole line must be equal, not just contain the text, so a line with " = data" added does
    // not count as the one without it.
    [[nodiscard]] bool Logged(const std::string& text) const {
        for (const auto& l : LogTexts())
            if (l == text) return true;
        return false;
    }
    [[nodiscard]] size_t Stored() const { return srv.DNSRecords.size(); }
};

using Lines = std::vector<std::string>;

// ------------------------------------------------------------- acceptance

TEST(ProcAnsAccept, AnswerIsCachedLoggedAndSentToTheClient) {
    Resolver t;
    std::string q = t.Ask("www.example.com.");
    t.Reply(ReplyTo(q, 1).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4")));

    EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
    EXPECT_TRUE(t.Logged("Reply from 10.0.0.1 about A-record for www.example.com.:"));
    EXPECT_TRUE(t.Logged("-> Answer: A-record for www.example.com. = 1.2.3.4"));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(t.net.dns.sent[0].ip, kClient);
    // The reply was built with the ID of the upstream query, yet the client must get back the ID
    // it sent itself, or it could not match the answer.
    EXPECT_EQ(IdOf(t.net.dns.sent[0].data), 0x4242);
    EXPECT_EQ(AnswerCountOf(t.net.dns.sent[0].data), 1);
    EXPECT_TRUE(t.srv.DNSRequests.empty());
}

TEST(ProcAnsAccept, RepliesMatchingNoQueryStoreNothing) {
    struct Case {
        const char* what;
        int idDelta;
        const char* from;
        const char* name;
        int type;
    };
    const Case cases[] = {
        {"other ID", 1, kUp, "www.example.com.", rtype::A},
        {"other server", 0, "10.0.0.99", "www.example.com.", rtype::A},
        {"other name", 0, kUp, "evil.example.com.", rtype::A},
        {"other type", 0, kUp, "www.example.com.", rtype::MX},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        const size_t before = t.Stored();
        Wire w;
        // Written out by hand because ReplyTo would copy the right ID and question. The mask lets
        // an ID of 65535 plus 1 wrap to 0 instead of leaving the 16-bit range.
        w.U16((IdOf(q) + c.idDelta) & 0xFFFF).U8(0x84).U8(0x80).U16(1).U16(1).U16(0).U16(0);
        w.Name(c.name).U16(c.type).U16(1).RR(c.name, rtype::A, 300, AData("6.6.6.6"));
        t.Reply(w, c.from);

        EXPECT_EQ(t.LogTexts().back(), std::string("Reply from ") + c.from + " (about nothing ?):");
        EXPECT_EQ(t.Stored(), before);
        EXPECT_TRUE(t.net.dns.sent.empty());
        // The request must still be waiting: a mismatched reply may not use it up, or the true
        // reply arriving later would find nobody to answer.
        EXPECT_EQ(t.srv.DNSRequests.size(), 1u);
    }
}

TEST(ProcAnsAccept, OneReplyWakesEveryRequestWaitingForTheQuestion) {
    Resolver t;
    std::string q1 = t.Ask("www.example.com.", rtype::A, 1);
    std::string q2 = t.Ask("www.example.com.", rtype::A, 2);
    std::string other = t.Ask("mail.example.com.", rtype::A, 3);
    // Two clients asking the same question cause two upstream queries with different IDs. The
    // single reply below matches the second one, so the first request can be answered only through
    // the shared question.
    ASSERT_NE(IdOf(q1), IdOf(q2));

    t.Reply(ReplyTo(q2, 1).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4")));

    ASSERT_EQ(t.net.dns.sent.size(), 2u);
    // Clients are answered in the order they asked, 1 before 2, although the reply carried the
    // second query's ID. The request for mail.example.com. has another name and must stay.
    EXPECT_EQ(IdOf(t.net.dns.sent[0].data), 1);
    EXPECT_EQ(IdOf(t.net.dns.sent[1].data), 2);
    ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
    EXPECT_EQ(t.srv.DNSRequests[0]->Name, "mail.example.com.");
}

TEST(ProcAnsAccept, ReplyWithoutQuestionTakesTheQuestionOfItsID) {
    Resolver t;
    std::string q = t.Ask("www.example.com.");
    Wire w;
    // The question count is 0 and the record follows the header at once. Name and type then have
    // to come from the waiting query with this ID, which is what the log line below shows.
    w.U16(IdOf(q)).U8(0x81).U8(0x80).U16(0).U16(1).U16(0).U16(0).RR("www.example.com.", rtype::A, 300,
                                                                          AData("1.2.3.4"));
    t.Reply(w);
    EXPECT_TRUE(t.Logged("Reply from 10.0.0.1 about A-record for www.example.com.:"));
    EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
    EXPECT_EQ(t.net.dns.sent.size(), 1u);

    // An ID nobody waits for gives no question, and nothing is stored.
    Resolver u;
    std::string q2 = u.Ask("www.example.com.");
    const size_t before = u.Stored();
    Wire v;
    // Flipping one bit gives an ID that surely differs and still fits in 16 bits. Without a
    // question there is nothing else to find the request by, so the record is dropped.
    v.U16(IdOf(q2) ^ 0x0100).U8(0x81).U8(0x80).U16(0).U16(1).U16(0).U16(0).RR("www.example.com.", rtype::A, 300,
                                                                                    AData("6.6.6.6"));
    u.Reply(v);
    EXPECT_EQ(u.LogTexts().back(), "Reply from 10.0.0.1 (about nothing ?):");
    EXPECT_EQ(u.Stored(), before);
}

// ---------------------------------------------------------------- parsing

TEST(ProcAnsParse, ReplyCutInsideItsQuestionIsIgnoredSilently) {
    // The question of www.example.com. A: 17 name bytes, then type and class.
    for (size_t keep : {12u, 20u, 29u, 30u, 32u}) {
        // The question fills bytes 12 to 32, so a full one needs 33 bytes. Keeping 12 leaves the
        // header alone, 20 ends inside the name, 29 ends after the name, 30 has half the type and
        // 32 lacks the last byte of the class.
        SCOPED_TRACE(keep);
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        const size_t lines = t.LogTexts().size(), before = t.Stored();
        std::string cut = ReplyTo(q, 1).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4")).b.substr(0, keep);
        modDNS::ProcAns(t.srv, kUp, cut);
        // Not even the "Reply from" line is written, which sets this apart from a readable reply
        // that matches no query.
        EXPECT_EQ(t.LogTexts().size(), lines);
        EXPECT_EQ(t.Stored(), before);
        EXPECT_EQ(t.srv.DNSRequests.size(), 1u);
    }
}

TEST(ProcAnsParse, RecordsCutShortKeepTheEarlierOnesAndStillWake) {
    struct Case {
        const char* what;
        std::string tail;  // after one whole A record
    };
    // After the owner a record has ten fixed bytes: type 2, class 2, TTL 4, RDLENGTH 2. The first
    // tail stops after nine, the second promises 100 data bytes and has 3, the third has a label
    // of 7 with 3 bytes left. The literal "\x07" stands apart because the e after it would be read
    // as another hex digit.
    const Case cases[] = {
        {"owner then 9 bytes", Wire().Name("b.example.com.").U16(1).U16(1).U32(300).U8(0).b},
        {"RDLENGTH past the end", Wire().Name("b.example.com.").U16(1).U16(1).U32(300).U16(100).Bytes("abc").b},
        {"owner past the end", std::string("\x07" "exa", 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        // The counts promise two answers and one authority record, but just one whole record is
        // there. Reading must stop at the cut and still go on to cache and wake with what it has.
        Wire w = ReplyTo(q, 2, 1).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4")).Bytes(c.tail);
        t.Reply(w);
        EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
        EXPECT_TRUE(t.Records("b.example.com.").empty());
        ASSERT_EQ(t.net.dns.sent.size(), 1u) << "the waiting request was not woken";
        EXPECT_EQ(AnswerCountOf(t.net.dns.sent[0].data), 1);
    }
}

TEST(ProcAnsParse, OtherClassesAreSkippedAndUnstoredTypesLogged) {
    Resolver t;
    std::string q = t.Ask("www.example.com.");
    // Four answers for one name, of which the last alone may be stored. The CHAOS record leaves no
    // log line; the TXT and the two-byte A are logged without data.
    Wire w = ReplyTo(q, 4);
    w.RR("www.example.com.", rtype::A, 300, AData("6.6.6.6"), 3);  // CHAOS
    w.RR("www.example.com.", 16, 300, "\x09hello");                // TXT whose string runs past RDATA
    w.RR("www.example.com.", rtype::A, 300, "\x01\x02");           // too short for an address
    w.RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"));
    t.Reply(w);

    EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
    const Lines logged = t.LogTexts();
    const Lines expected = {
        "Reply from 10.0.0.1 about A-record for www.example.com.:",
        "-> Answer: TXT-record for www.example.com.",
        "-> Answer: A-record for www.example.com.",
        "-> Answer: A-record for www.example.com. = 1.2.3.4",
    };
    // The search wants the four lines directly after one another, so an extra line for the CHAOS
    // record between them would fail the test as much as a missing one.
    auto at = std::search(logged.begin(), logged.end(), expected.begin(), expected.end());
    EXPECT_NE(at, logged.end()) << "log lines out of order or missing";
}

TEST(ProcAnsParse, EveryRecordKindIsStoredInTheStoreForm) {
    Resolver t;
    // Asking for ANY lets one reply carry several types. Records for other owners, such as the
    // alias, are stored as well, since the forwarder's server is believed for names beyond the
    // question.
    std::string q = t.Ask("example.com.", rtype::ANY);
    Wire w = ReplyTo(q, 5);
    w.RR("example.com.", rtype::NS, 300, NameData("ns.example.com."));
    // The preference 40000 lies above 32767, so it would come out as -25536 if the two bytes were
    // read as a signed number.
    w.RR("example.com.", rtype::MX, 300, Wire().U16(40000).Name("mx.example.com.").b);
    w.RR("alias.example.com.", rtype::CNAME, 300, NameData("example.com."));
    w.RR("4.3.2.1.in-addr.arpa.", rtype::PTR, 300, NameData("example.com."));
    w.RR("example.com.", rtype::SOA, 300, SOAData(60));
    t.Reply(w);

    EXPECT_EQ(t.Records("example.com."),
              (Lines{"2 300 ns.example.com.", "15 300 mx.example.com.", "6 300 soa"}));
    // The indexes here and below rest on the order the records came in: NS at 0, MX at 1, SOA at
    // 2. Adding a record for example.com. before them shifts both.
    EXPECT_EQ(t.srv.DNSRecords.ByName("example.com.")[1]->Pref, 40000);
    EXPECT_EQ(t.Records("alias.example.com."), Lines{"5 300 example.com."});
    EXPECT_EQ(t.Records("4.3.2.1.in-addr.arpa."), Lines{"12 300 example.com."});
    std::string soa = t.srv.DNSRecords.ByName("example.com.")[2]->Data;
    // The explicit length 34 is needed because the literal contains zero bytes: 15 characters and
    // a zero, then 17 characters and a zero. The five numbers follow as 20 bytes.
    EXPECT_EQ(soa.substr(0, 34), std::string("ns.example.com.\0host.example.com.\0", 34));
    EXPECT_EQ(soa.size(), 34u + 20u);
}

TEST(ProcAnsParse, DataRunningPastRDLengthIsNotCached) {
    const std::string soaNames = Wire().Name("ns.example.com.").Name("host.example.com.").b;
    struct Case {
        const char* what;
        int type;
        std::string rdata;
    };
    // Each RDATA ends before its content does, or holds a name that cannot be followed. "\xFF\xFF"
    // points to offset 16383, far beyond this message; 0x40 would be a label of 64 bytes; 16
    // number bytes are four short of the 20 an SOA needs.
    const Case cases[] = {
        {"NS name cut inside a label", rtype::NS, std::string("\x07" "exa", 4)},
        {"NS name without its zero label", rtype::NS, std::string("\x02" "ns" "\x07" "example", 11)},
        {"CNAME pointer cut after one byte", rtype::CNAME, std::string("\x03" "www" "\xC0", 5)},
        {"PTR pointer to past the end", rtype::PTR, std::string("\x03" "www" "\xFF\xFF", 6)},
        {"PTR label longer than 63", rtype::PTR, std::string("\x40") + std::string(64, 'a') + '\0'},
        {"MX preference alone", rtype::MX, std::string("\x00\x0a", 2)},
        {"MX exchanger cut", rtype::MX, std::string("\x00\x0a" "\x02" "mx", 5)},
        {"SOA mailbox cut", rtype::SOA, Wire().Name("ns.example.com.").Bytes("\x04host").b},
        {"SOA numbers short of MINIMUM", rtype::SOA, soaNames + std::string(16, '\x01')},
        {"SOA numbers missing", rtype::SOA, soaNames},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        Wire w = ReplyTo(q, 2, 1);
        // The bad record comes first and whole records follow it. A reader that checked against
        // the end of the message instead of RDLENGTH would take the next record's bytes as the
        // rest of the name and store a wrong one.
        w.RR("bad.example.com.", c.type, 300, c.rdata);
        w.RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"));
        w.RR("next.example.com.", rtype::NS, 300, NameData("ns.example.com."));
        t.Reply(w);
        EXPECT_TRUE(t.Records("bad.example.com.").empty());
        EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
        EXPECT_EQ(t.Records("next.example.com."), Lines{"2 300 ns.example.com."});
        // The line without " = data" shows that the record was seen and passed over, and that
        // reading went on by RDLENGTH to the two good records.
        EXPECT_TRUE(t.Logged("-> Answer: " + modDNS::RTypeN(c.type) + "-record for bad.example.com."));
        EXPECT_EQ(t.srv.DNSRecords.size(), 2u);
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(AnswerCountOf(t.net.dns.sent[0].data), 1);
    }
    // The same kinds whole, and names pointing back into the message, are kept.
    Resolver t;
    std::string q = t.Ask("www.example.com.");
    Wire w = ReplyTo(q, 5);
    const int owner = 12;  // the question's name
    w.RR("ns.test.", rtype::NS, 300, Wire().Bytes("\x02" "ns").Pointer(owner).b);
    w.RR("cname.test.", rtype::CNAME, 300, Wire().Pointer(owner).b);
    w.RR("ptr.test.", rtype::PTR, 300, NameData("p.test."));
    w.RR("mx.test.", rtype::MX, 300, Wire().U16(5).Pointer(owner).b);
    w.RR("soa.test.", rtype::SOA, 300, SOAData(60));
    t.Reply(w);
    EXPECT_EQ(t.Records("ns.test."), Lines{"2 300 ns.www.example.com."});
    EXPECT_EQ(t.Records("cname.test."), Lines{"5 300 www.example.com."});
    EXPECT_EQ(t.Records("ptr.test."), Lines{"12 300 p.test."});
    EXPECT_EQ(t.Records("mx.test."), Lines{"15 300 www.example.com."});
    EXPECT_EQ(t.Records("soa.test."), Lines{"6 300 soa"});
}

TEST(ProcAnsParse, HostileRepliesEndQuietly) {
    struct Case {
        const char* what;
        Wire (*build)(const std::string& q);
        Lines stored;  // records of www.example.com. afterwards
    };
    // These replies lie about their counts, loop or carry extreme values. Each must come to an
    // end, keep what is sound and report no failure to the operator.
    const Case cases[] = {
        {"ANCOUNT 65535 with one record",
         [](const std::string& q) { return ReplyTo(q, 65535).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4")); },
         {"1 300 1.2.3.4"}},
        {"all counts 65535, no records",
         [](const std::string& q) { return ReplyTo(q, 65535, 65535, 65535); },
         {}},
        {"owner pointing at itself",
         [](const std::string& q) {
             // The size is taken before the pointer is written, so it is the offset of the pointer
             // itself and following it would never end. The record has to be skipped by its length
             // so that the good one after it is still found.
             Wire w = ReplyTo(q, 2);
             const int self = static_cast<int>(w.b.size());
             w.Pointer(self).U16(1).U16(1).U32(300).U16(4).Bytes(AData("6.6.6.6"));
             return w.RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"));
         },
         {"1 300 1.2.3.4"}},
        {"NS data pointing at itself",
         [](const std::string& q) {
             // Here the loop sits in the data: after RDLENGTH 2 is written, the message size is
             // the offset where the pointer goes. The owner is sound, so just this record's data
             // is unusable.
             Wire w = ReplyTo(q, 2);
             w.Name("www.example.com.").U16(rtype::NS).U16(1).U32(300).U16(2);
             w.Pointer(static_cast<int>(w.b.size()));
             return w.RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"));
         },
         {"1 300 1.2.3.4"}},
        {"type, class and TTL at their largest",
         [](const std::string& q) {
             // A TTL of 0xFFFFFFFF must be held at 2147483647, the largest signed 32-bit value,
             // and not turn negative. The other A record has class 65535 and is skipped.
             Wire w = ReplyTo(q, 3);
             w.RR("www.example.com.", 65535, 0xFFFFFFFF, "x");
             w.RR("www.example.com.", rtype::A, 300, AData("6.6.6.6"), 65535);
             return w.RR("www.example.com.", rtype::A, 0xFFFFFFFF, AData("1.2.3.4"));
         },
         {"1 2147483647 1.2.3.4"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        t.Reply(c.build(q));
        Lines got;
        // Only address records are compared. Other entries for the name, such as a negative
        // marker, do not begin with "1 " and are left out; the space keeps types like 15 from
        // matching.
        for (const auto& r : t.Records("www.example.com."))
            if (r.rfind("1 ", 0) == 0) got.push_back(r);
        EXPECT_EQ(got, c.stored);
        EXPECT_TRUE(t.op.messages.empty()) << "a failure was reported";
    }
}

// A question name made to look like lines of the log and of named.cache:
// every log line shows it escaped, and the cache file leaves it out.
TEST(ProcAnsParse, CraftedNameIsShownEscapedAndKeptOutOfTheCacheFile) {
    // The dots split this into labels, so the line break, spaces and semicolon lie inside labels,
    // which the wire format allows. Written out raw, it would end one line and begin another that
    // reads like an address record for victim.test.
    const std::string crafted("x\r\nvictim.test 86400 a 6.6.6.6 ;.test.");
    // The escapes are decimal: 013 and 010 for the line break, 032 for a space, 059 for the
    // semicolon. The backslashes are doubled for the C++ literal.
    const std::string shown = "x\\013\\010victim.test\\03286400\\032a\\0326.6.6.6\\032\\059.test.";
    Resolver t;
    std::string q = t.Ask(crafted);
    Wire w = ReplyTo(q, 0, 2, 0, true, 3);
    w.RR("test.", rtype::SOA, 300, SOAData(60));
    w.RR("test.", rtype::NS, 300, NameData("a b.test."));
    t.Reply(w);
    const Lines expected = {
        "Request from 192.168.1.50 for A-record for " + shown,
        "Sending request to external (10.0.0.1) for A-record for " + shown,
        "Reply from 10.0.0.1 about A-record for " + shown + ":",
        "-> Header: " + modDNS::RCodeN(3),
        "-> Authority: SOA-record for test. = ns.example.com.",
        "-> Authority: NS-record for test. = a\\032b.test.",
        "Sending reply to 192.168.1.50 about A-record for " + shown + ":",
        "-> Header: " + modDNS::RCodeN(3),
    };
    const Lines logged = t.LogTexts();
    EXPECT_TRUE(std::search(logged.begin(), logged.end(), expected.begin(), expected.end()) != logged.end())
        << ::testing::PrintToString(logged);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(RCodeOf(t.net.dns.sent[0].data), 3);
    // Kept in memory, where it answers as it came, but not written.
    EXPECT_EQ(t.Records(crafted), Lines{"131072 60 test."});
    // Both records stay in memory, the NS with a space in its data. The file below must leave that
    // one out because of its data, while the marker is left out because of its name.
    EXPECT_EQ(t.Records("test."), (Lines{"6 300 soa", "2 300 a b.test."}));
    const std::string file = modDNS::CacheText(t.srv);
    EXPECT_EQ(file.find("victim"), std::string::npos) << file;
    EXPECT_EQ(file.find("a b"), std::string::npos) << file;
    // The harmless SOA has to be in the file. Without this check, an empty file would also pass
    // the two searches above.
    EXPECT_NE(file.find("test. 300 SOA ns.example.com. host.example.com. 7 3600 600 86400 60\r\n"),
              std::string::npos) << file;
}

// ---------------------------------------------------------------- bailiwick

TEST(ProcAnsBailiwick, IteratingOnlyTheZoneAskedIsBelieved) {
    struct Record {
        const char* owner;
        int type;
        std::string data;
        bool inZone;  // inside tld., the zone whose server was asked
    };
    // The order matters: the first four go into the authority section and the last two into the
    // additional section, as the counts 4 and 2 in the reply say. The zone's own name, tld.,
    // counts as inside; the root above it does not.
    const Record records[] = {
        {"example.tld.", rtype::NS, "ns.example.tld.", true},
        {"tld.", rtype::MX, "mx.tld.", true},
        {".", rtype::NS, "ns.evil.", false},
        {"bank.test.", rtype::NS, "ns.evil.", false},
        {"ns.example.tld.", rtype::A, "10.0.3.1", true},
        {"www.bank.test.", rtype::A, "6.6.6.6", false},
    };
    for (bool forwarding : {false, true}) {
        SCOPED_TRACE(forwarding ? "forwarding" : "iterating");
        Resolver t(forwarding);
        if (!forwarding) {
            t.srv.DNSRecords.CacheAdd("tld.", rtype::NS, 86400, "ns.tld.", 0, false);
            t.srv.DNSRecords.CacheAdd("ns.tld.", rtype::A, 86400, AData("10.0.2.1"), 0, false);
        }
        std::string q = t.Ask("www.example.tld.");
        Wire w = ReplyTo(q, 0, 4, 2);
        for (const auto& r : records) {
            std::string rdata = r.type == rtype::A    ? AData(r.data)
                                : r.type == rtype::MX ? Wire().U16(10).Name(r.data).b
                                                      : NameData(r.data);
            w.RR(r.owner, r.type, 3600, rdata);
        }
        t.Reply(w, forwarding ? kUp : "10.0.2.1");
        for (const auto& r : records) {
            SCOPED_TRACE(r.owner);
            bool stored = false;
            // Permanent records are left out because the root's own NS, put in by Resolver, has
            // the same owner and type as the forged one. Type and data must match too, so only a
            // record taken from this reply counts.
            for (const auto& rec : t.srv.DNSRecords.ByName(r.owner))
                stored |= rec.RecType == r.type && !rec.Permanent &&
                          (r.type == rtype::A ? modIP::DataToIP(rec.Data) : rec.Data) == r.data;
            // A forwarder's server answers for every name, so all six records are kept there. When
            // iterating, a server for tld. has no say over bank.test. or the root.
            EXPECT_EQ(stored, forwarding || r.inZone);
        }
    }
}

TEST(ProcAnsBailiwick, ForeignSOADoesNotSetTheNegativeMarker) {
    Resolver t(false);
    t.srv.DNSRecords.CacheAdd("tld.", rtype::NS, 86400, "ns.tld.", 0, false);
    t.srv.DNSRecords.CacheAdd("ns.tld.", rtype::A, 86400, AData("10.0.2.1"), 0, false);
    std::string q = t.Ask("gone.tld.");
    t.Reply(ReplyTo(q, 0, 1, 0, true, 3).RR("other.test.", rtype::SOA, 5, SOAData(5)), "10.0.2.1");
    EXPECT_TRUE(t.Records("other.test.").empty());
    // Had the foreign SOA been used, the marker would live 5 seconds and name other.test. Instead
    // it gets the 600 seconds used without an SOA and an empty zone, which is why the text ends in
    // a space.
    EXPECT_EQ(t.Records("gone.tld."), Lines{"131072 600 "});
}

// -------------------------------------------------------- negative caching

TEST(ProcAnsNegative, MarkerLivesForTheSOAMinimumOr600RaisedToCacheTTL) {
    struct Case {
        const char* what;
        int rcode;
        bool withSOA;
        uint32_t soaTTL, minimum;
        int32_t cacheTTL;
        std::string marker;  // type ttl zone
    };
    // The lifetime is the smaller of the SOA's TTL and its MINIMUM, or 600 without an SOA, and is
    // then raised to CACHETTL if that is larger. So 3600 and 300 give 300; CACHETTL 900 lifts this
    // to 900, while 60 changes nothing. Type 131072 goes with response code 3 and 65537 with an
    // empty answer about an A record.
    const Case cases[] = {
        {"NXDOMAIN, MINIMUM smaller", 3, true, 3600, 300, 0, "131072 300 example.com."},
        {"NXDOMAIN, SOA TTL smaller", 3, true, 100, 300, 0, "131072 100 example.com."},
        {"NODATA, MINIMUM smaller", 0, true, 3600, 300, 0, "65537 300 example.com."},
        {"NXDOMAIN without SOA", 3, false, 0, 0, 0, "131072 600 "},
        {"NODATA without SOA", 0, false, 0, 0, 0, "65537 600 "},
        {"raised to CACHETTL", 3, true, 3600, 300, 900, "131072 900 example.com."},
        {"CACHETTL below the minimum", 3, true, 3600, 300, 60, "131072 300 example.com."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Resolver t;
        t.srv.Options.CACHETTL = c.cacheTTL;
        std::string q = t.Ask("gone.example.com.");
        Wire w = ReplyTo(q, 0, c.withSOA ? 1 : 0, 0, true, c.rcode);
        if (c.withSOA) w.RR("example.com.", rtype::SOA, c.soaTTL, SOAData(c.minimum));
        t.Reply(w);

        EXPECT_EQ(t.Records("gone.example.com."), Lines{c.marker});
        if (c.withSOA) {
            EXPECT_EQ(t.Records("example.com.").size(), 1u);
        }
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(RCodeOf(t.net.dns.sent[0].data), c.rcode);
    }
}

TEST(ProcAnsNegative, MarkersNeedAnAuthoritativeReplyOrForwarding) {
    struct Case {
        bool forwarding, aa;
        int rcode;
        std::string marker;  // "" when none is stored
    };
    // A marker needs response code 0 or 3, and either forwarding or the AA bit. An iterating
    // server without AA may merely not know, and codes 2 and 5 say nothing about the name,
    // whatever the other two are.
    const Case cases[] = {
        {true, false, 3, "131072"},  {true, true, 3, "131072"},   {true, false, 0, "65537"},
        {false, true, 3, "131072"},  {false, true, 0, "65537"},  {false, false, 3, ""},
        {false, false, 0, ""},     {true, false, 2, ""},      {false, false, 2, ""},
        {false, true, 2, ""},      {true, false, 5, ""},      {false, true, 5, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.forwarding ? "forwarding" : "iterative") + (c.aa ? " AA" : "") + " rcode " +
                     std::to_string(c.rcode));
        Resolver t(c.forwarding);
        std::string q = t.Ask("gone.example.com.");
        t.Reply(ReplyTo(q, 0, 0, 0, c.aa, c.rcode), c.forwarding ? kUp : kRoot);
        Lines got;
        // Cut down to the type, since the lifetime is covered by the test before this one.
        for (const auto& r : t.Records("gone.example.com.")) got.push_back(r.substr(0, r.find(' ')));
        EXPECT_EQ(got, c.marker.empty() ? Lines{} : Lines{c.marker});
        const std::string header = c.rcode ? "-> Header: " + modDNS::RCodeN(c.rcode)
                                           : "-> Answer: There are no A-Records for gone.example.com.";
        // An error code is logged in every case. The line about no A-Records appears only where a
        // marker was stored, so an empty reply without AA during iteration must not claim that the
        // name has none.
        EXPECT_EQ(t.Logged(header), c.rcode != 0 || !c.marker.empty());
    }
}

// A server that fails or refuses is passed over as one that does not
// answer: the next server is asked at once, and nothing negative is kept.
TEST(ProcAnsNegative, ServerFailureOrRefusalAsksTheNextServer) {
    for (int rcode : {2, 5}) {
        SCOPED_TRACE(rcode);
        Resolver t;
        t.srv.Options.ExtServers = {kUp, "10.0.0.2"};
        std::string q1 = t.Ask("broken.example.com.", rtype::MX);
        // The test does not assume which of the two servers is asked first. It reads that from the
        // query sent and takes the other as the one that must follow.
        const std::string first = t.net.query.sent[0].ip;
        const std::string second = first == kUp ? "10.0.0.2" : kUp;
        t.Reply(ReplyTo(q1, 0, 0, 0, true, rcode), first);
        EXPECT_TRUE(t.Logged("-> Header: " + modDNS::RCodeN(rcode)));
        EXPECT_TRUE(t.Records("broken.example.com.").empty());
        EXPECT_TRUE(t.net.dns.sent.empty()) << "the client was answered from a failure";
        ASSERT_EQ(t.net.query.sent.size(), 2u) << "the next server was not asked";
        EXPECT_EQ(t.net.query.sent[1].ip, second);

        // The answer is built from the second query and not from q1, so that its ID and sender
        // belong to the attempt now waiting.
        const std::string q2 = t.net.query.sent[1].data;
        t.Reply(ReplyTo(q2, 1).RR("broken.example.com.", rtype::MX, 300, Wire().U16(10).Name("mx.example.com.").b),
                second);
        EXPECT_EQ(t.Records("broken.example.com."), Lines{"15 300 mx.example.com."});
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
        EXPECT_EQ(r.RCode(), 0);
        EXPECT_EQ(r.answer, Lines{"broken.example.com. 300 IN MX 10 mx.example.com."}) << r.Text();
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
}

TEST(ProcAnsNegative, EveryServerFailingGivesOneServerFailureReply) {
    for (int rcode : {2, 5}) {
        SCOPED_TRACE(rcode);
        Resolver t;
        t.srv.Options.ExtServers = {kUp, "10.0.0.2"};
        std::string q = t.Ask("broken.example.com.");
        for (size_t i = 0; i < 2 && i < t.net.query.sent.size(); ++i)
            t.Reply(ReplyTo(t.net.query.sent[i].data, 0, 0, 0, false, rcode), t.net.query.sent[i].ip);
        EXPECT_EQ(t.net.query.sent.size(), 2u);
        // The failure may reach the client by way of the timer, so the clock runs on for 30
        // one-second steps. This also gives a second reply or a further upstream query time to
        // show up.
        for (int s = 0; s < 30; ++s) {
            t.clock.Advance(1);
            if (t.net.timer) modMain::TimerTick(t.srv);
        }
        EXPECT_TRUE(t.srv.DNSRequests.empty());
        EXPECT_TRUE(t.Records("broken.example.com.").empty());
        EXPECT_EQ(dnstext::OneServerFailure(t.net.dns.sent, 0x4242, "broken.example.com. IN A"), "");
    }
}

TEST(ProcAnsNegative, MarkerAnswersFromTheCacheUntilItExpires) {
    Resolver t;
    std::string q = t.Ask("gone.example.com.");
    t.Reply(ReplyTo(q, 0, 1, 0, true, 3).RR("example.com.", rtype::SOA, 3600, SOAData(300)));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);

    // The marker lives 300 seconds. At 299 the client gets NXDOMAIN from the cache with no new
    // query; two seconds later, at 301, Ask succeeds only if the question goes upstream again.
    t.clock.Advance(299);
    modDNS::ProcReq(t.srv, kClient, kClientPort, ClientQuery("gone.example.com.", rtype::A, 7));
    EXPECT_EQ(t.net.query.sent.size(), 1u) << "asked upstream although the marker lives";
    ASSERT_EQ(t.net.dns.sent.size(), 2u);
    EXPECT_EQ(RCodeOf(t.net.dns.sent[1].data), 3);

    t.clock.Advance(2);
    t.Ask("gone.example.com.", rtype::A, 8);
    EXPECT_EQ(t.net.query.sent.size(), 2u);
}

// --------------------------------------------------- truncation and EDNS

Wire Truncated(Wire w) {
    // Bit 0x02 of the third header byte is the truncation flag. The parameter is a copy, so the
    // caller's message keeps its flags.
    w.b[2] = static_cast<char>(w.b[2] | 0x02);
    return w;
}

TEST(ProcAnsTruncated, AskedAgainOverTCPOfTheSameServerWithTheSameQuery) {
    for (bool forwarding : {true, false}) {
        SCOPED_TRACE(forwarding ? "forwarding" : "iterating");
        Resolver t(forwarding);
        const std::string server = forwarding ? kUp : kRoot;
        std::string q = t.Ask("big.example.com.");
        const size_t stored = t.Stored();
        // Cleared so that the log can be compared as a whole below, which also proves that no
        // record of the truncated part was logged.
        t.srv.Log.Clear();
        t.clock.Advance(1.5);
        t.Reply(Truncated(ReplyTo(q, 1, 0, 0, true).RR("big.example.com.", rtype::A, 300, AData("1.2.3.4"))), server);
        EXPECT_EQ(t.LogTexts(), (Lines{"Reply from " + server + " about A-record for big.example.com.:",
                                       "-> Header: Truncated - asking again over TCP.",
                                       "Sending request to " + server + " over TCP for A-record for big.example.com."}));
        // Nothing of the part is kept, and the client still waits.
        EXPECT_EQ(t.Stored(), stored);
        EXPECT_TRUE(t.net.dns.sent.empty());
        ASSERT_EQ(t.net.queryTcp.sent.size(), 1u);
        EXPECT_EQ(t.net.queryTcp.sent[0].ip, server);
        EXPECT_EQ(t.net.queryTcp.sent[0].port, 53);
        // The same bytes, ID included, go out over TCP. That is why the whole reply further down
        // can again be built from q and still match.
        EXPECT_EQ(t.net.queryTcp.sent[0].data, q);
        EXPECT_EQ(t.net.query.sent.size(), 1u);

        // The time-out starts again: 1.5 s later nothing new is asked.
        t.clock.Advance(1.5);
        // By now 3 seconds have passed since the first query but 1.5 since the one over TCP.
        // Counting from the first would make the timer give up on this server while the TCP answer
        // is still on its way.
        modMain::TimerTick(t.srv);
        EXPECT_EQ(t.net.query.sent.size(), 1u);
        ASSERT_EQ(t.srv.DNSRequests.size(), 1u);

        Wire whole = ReplyTo(q, 2, 0, 0, true)
                         .RR("big.example.com.", rtype::A, 300, AData("1.2.3.4"))
                         .RR("big.example.com.", rtype::A, 300, AData("1.2.3.5"));
        modDNS::ProcAns(t.srv, server, whole.b, modDNS::Transport::TCP);
        EXPECT_EQ(t.Records("big.example.com."), (Lines{"1 300 1.2.3.4", "1 300 1.2.3.5"}));
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(AnswerCountOf(t.net.dns.sent[0].data), 2);
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
}

TEST(ProcAnsTruncated, ATruncatedReplyOverTCPIsTakenAsItStands) {
    Resolver t;
    std::string q = t.Ask("big.example.com.");
    // Truncation over TCP cannot be mended by asking again over TCP; doing so could go on without
    // end. The records that did arrive are cached and sent on instead.
    modDNS::ProcAns(t.srv, kUp, Truncated(ReplyTo(q, 1).RR("big.example.com.", rtype::A, 300, AData("1.2.3.4"))).b,
                    modDNS::Transport::TCP);
    EXPECT_TRUE(t.net.queryTcp.sent.empty());
    EXPECT_EQ(t.Records("big.example.com."), Lines{"1 300 1.2.3.4"});
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
}

TEST(ProcAnsTruncated, TheAcceptanceChecksComeFirst) {
    const struct Case {
        const char* what;
        int idDelta;
        std::string from;
        std::string name;
    } cases[] = {
        {"another ID", 1, kUp, "big.example.com."},
        {"another server", 0, "10.0.0.66", "big.example.com."},
        {"another question", 0, kUp, "small.example.com."},
    };
    for (const auto& c : cases) {
        Resolver t;
        std::string q = t.Ask("big.example.com.");
        // Builds a query that was never sent, so the reply is whole in itself but wrong in one
        // point. Were truncation looked at before acceptance, any stray datagram could make the
        // server open a TCP request.
        std::string asked = ClientQuery(c.name, rtype::A, (IdOf(q) + c.idDelta) & 0xFFFF);
        t.Reply(Truncated(ReplyTo(asked, 0)), c.from);
        EXPECT_TRUE(t.Logged("Reply from " + c.from + " (about nothing ?):")) << c.what;
        EXPECT_TRUE(t.net.queryTcp.sent.empty()) << c.what;
        EXPECT_EQ(t.srv.DNSRequests.size(), 1u) << c.what;
    }
}

TEST(ProcAnsTruncated, AFailedSendOverTCPIsLoggedAndTheRequestWaits) {
    Resolver t;
    // Only sending over TCP fails; the first query over UDP still goes out, as Ask requires. The
    // request stays in the list, and the failure goes to the log and not to the operator.
    t.net.queryTcp.fail = SocketError{111, "Connection refused"};
    std::string q = t.Ask("big.example.com.");
    t.Reply(Truncated(ReplyTo(q, 0)));
    EXPECT_EQ(t.LogTexts().back(), "XR-WS Error 111 Connection refused");
    EXPECT_EQ(t.srv.DNSRequests.size(), 1u);
    EXPECT_TRUE(t.op.messages.empty());
}

TEST(ProcAnsEDNS, AnOPTRecordIsNeitherLoggedNorCached) {
    for (int size : {1232, 1}) {  // of class 1, as size 1 would be, it is still no record
        Resolver t;
        std::string q = t.Ask("www.example.com.");
        t.srv.Log.Clear();
        Wire w = ReplyTo(q, 1, 0, 2).RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"));
        // An OPT record by hand: the root as owner, type 41, the class field holding a size, a TTL
        // of 0 and no data. The address record after it shows that exactly these 11 bytes are
        // stepped over.
        w.U8(0).U16(41).U16(size).U32(0).U16(0);
        w.RR("extra.example.com.", rtype::A, 300, AData("1.2.3.9"));
        t.Reply(w);
        EXPECT_EQ(t.LogTexts(), (Lines{"Reply from 10.0.0.1 about A-record for www.example.com.:",
                                       "-> Answer: A-record for www.example.com. = 1.2.3.4",
                                       "-> Additional: A-record for extra.example.com. = 1.2.3.9",
                                       "Sending reply to 192.168.1.50 about A-record for www.example.com.:",
                                       "-> Answer: A-record for www.example.com. = 1.2.3.4"}))
            << size;
        // The OPT record's owner is the root, so a cached one would show up here. Forwarding adds
        // no root records of its own, so the list must be empty.
        EXPECT_TRUE(t.Records(".").empty()) << size;
        EXPECT_EQ(t.Records("extra.example.com."), Lines{"1 300 1.2.3.9"}) << size;
    }
}

// ------------------------------------------------------------- the steps

TEST(ProcAnsSteps, ReadAcceptCacheAndWakeOneAtATime) {
    // Runs the steps of ProcAns one by one in the order they depend on: reading gives the
    // question, accepting finds the asker, caching needs the asker and yields the source for a
    // negative marker, and waking answers from the store and therefore comes last.
    Resolver t;
    const std::string q = t.Ask("www.example.com.");
    const Wire w = ReplyTo(q, 1, 1, 0, true)
                       .RR("www.example.com.", rtype::A, 300, AData("1.2.3.4"))
                       .RR("example.com.", rtype::SOA, 900, SOAData(60));
    std::optional<modDNS::ReplyRead> reply = modDNS::ReadReply(t.srv, w.b);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->name, "www.example.com.");
    EXPECT_EQ(reply->type, rtype::A);
    EXPECT_TRUE(reply->aa);
    EXPECT_EQ(t.Stored(), 0u);  // reading stores nothing

    // Another server's datagram with the same bytes is no answer to the request.
    EXPECT_EQ(modDNS::AcceptReply(t.srv, *reply, "10.9.9.9", modDNS::Transport::UDP), nullptr);
    EXPECT_TRUE(t.Logged("Reply from 10.9.9.9 (about nothing ?):"));
    // The pointer refers to a request owned by DNSRequests. Waking removes that request from the
    // list, so the pointer must not be used after WakeWaiting.
    clDNSRequest* asker = modDNS::AcceptReply(t.srv, *reply, kUp, modDNS::Transport::UDP);
    ASSERT_NE(asker, nullptr);
    EXPECT_EQ(asker, t.srv.DNSRequests.front().get());

    const modDNS::NegativeSource negative = modDNS::CacheRecords(t.srv, *reply, *asker);
    EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
    EXPECT_EQ(negative.zone, "example.com.");
    // MINIMUM 60 is smaller than the SOA's TTL of 900. The value is returned even though this
    // reply has an answer; whether a marker is made is left to CacheNegative.
    EXPECT_EQ(negative.ttl, 60);
    EXPECT_TRUE(t.net.dns.sent.empty());  // nobody woken yet

    modDNS::CacheNegative(t.srv, *reply, negative);  // an answer there: no marker
    EXPECT_EQ(t.Records("www.example.com."), Lines{"1 300 1.2.3.4"});
    modDNS::WakeWaiting(t.srv, *reply);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(t.net.dns.sent[0].ip, kClient);
    EXPECT_TRUE(t.srv.DNSRequests.empty());

    // A reply cut inside its question is not read at all.
    EXPECT_FALSE(modDNS::ReadReply(t.srv, std::string_view(w.b).substr(0, 20)));
    // Eleven bytes are one short of a header, so not even the counts can be read in full; the 20
    // bytes before end inside the question's name.
    EXPECT_FALSE(modDNS::ReadReply(t.srv, std::string_view(w.b).substr(0, 11)));
}

}  // namespace
