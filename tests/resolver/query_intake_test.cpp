// Query intake: short and malformed queries, the "not implemented" replies
// for opcodes, classes and types the server does not serve, failing sends,
// and the cache cleaning that comes before a new request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "dns/edns.h"
#include "base/ip.h"
#include "resolver/intake.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;
using dnstext::Header;
using dnstext::Labels;
using dnstext::Query;

// The four bytes that follow the name in a question, type first: TypeClass(1, 1) asks for an A
// record of class IN.
std::string TypeClass(int type, int qclass) { return modDNS::MakeShort(type) + modDNS::MakeShort(qclass); }

class QueryIntake : public ::testing::Test {
protected:
    // The test framework builds a new fixture for each test, so tests share nothing. The loops
    // inside a test do share this server, which is why they clear the log and the sent lists
    // between cases.
    TestServer t;
    void SetUp() override {
        dnstext::LoadZone(t, ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 198.41.0.4\r\n", true);
        dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
    }
    // Client address and port are fixed, and the transport is left at its default, so replies are
    // looked for in t.net.dns.
    void Send(std::string_view data) { modDNS::ProcReq(t.srv, "10.0.0.9", 5353, data); }
};

// These queries break off, or lead nowhere, before a whole question has been read. What is
// expected is one log line and silence: no reply, no pending request and no upstream query.
TEST_F(QueryIntake, IncompleteQueriesGetNoReply) {
    const std::string q = Query(1, "www.example.com.", rtype::A);
    // The question starts at offset 12, right after the header, so the pointer C0 0C placed there
    // refers to itself, and C0 FF refers to offset 255, beyond the end. Literals are split after a
    // hex escape where the next letter would otherwise be read as another hex digit, as in "\x07"
    // "exam". Strings with zero bytes are given a length, since they would end at the first zero
    // without one.
    const struct Case {
        const char* what;
        std::string data;
    } cases[] = {
        {"header only", Header(1, 1, 0, 1)},
        {"QDCOUNT 0 with a question after it", Header(1, 1, 0, 0) + Labels("www.example.com.") + TypeClass(1, 1)},
        {"name runs past the end", Header(1, 1, 0, 1) + "\x03www\x07" "exam"},
        {"fewer than 4 bytes after the name", Header(1, 1, 0, 1) + Labels("www.example.com.") + std::string("\0\1\0", 3)},
        {"huge counts, question cut off", Header(1, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) + "\x03www"},
        {"pointer past the end", Header(1, 1, 0, 1) + "\x03www\xC0\xFF" + TypeClass(1, 1)},
        {"pointer to itself, recursion desired", Header(1, 1, 0, 1) + "\xC0\x0C" + TypeClass(1, 1)},
        {"pointer to itself, no recursion", Header(1, 0, 0, 1) + "\xC0\x0C" + TypeClass(1, 1)},
        {"two pointers in a loop", Header(1, 0, 0, 1) + "\x01" "a\xC0\x0E\x01" "b\xC0\x0C" + TypeClass(1, 1)},
    };
    for (const auto& c : cases) {
        // The log is compared as a whole below, so lines from the previous case must be gone.
        t.srv.Log.Clear();
        Send(c.data);
        EXPECT_EQ(t.LogTexts(), Lines{"Incomplete DNS Request from 10.0.0.9"}) << c.what;
        EXPECT_TRUE(t.net.dns.sent.empty()) << c.what;
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << c.what;
        // The checks above do not stop the test, so a stray reply is removed here to keep it from
        // failing the later cases as well.
        t.net.dns.sent.clear();
    }
    // These two lists are not cleared in the loop, so one look at the end covers the whole table.
    EXPECT_TRUE(t.net.query.sent.empty());
    EXPECT_TRUE(t.op.messages.empty());
}

// The counterpart of the cut-off case above: with the same counts of 0xFFFF but one whole question
// present, the first question is answered and the records that the counts promise are not waited
// for.
TEST_F(QueryIntake, HugeCountsAfterAWholeQuestionAreIgnored) {
    std::string q = Header(0x4242, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) + Labels("www.example.com.") + TypeClass(1, 1);
    Send(q);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
    EXPECT_EQ(r.answer, Lines{"www.example.com. 3600 IN A 10.0.0.2"}) << r.Text();
}

// The query itself comes back with QR set and byte 3 = 0x84.
std::string NotImplemented(std::string q) {
    // The OR leaves the opcode and the recursion bit alone: 0x09 becomes 0x89. The cast to
    // unsigned char keeps a negative char from being sign-extended.
    q[2] = static_cast<char>(static_cast<unsigned char>(q[2]) | 0x80);
    // 0x84 is "recursion available" (0x80) plus rcode 4. The byte is replaced, not merged, so flag
    // bits the client set there do not come back.
    q[3] = static_cast<char>(0x84);
    return q;
}

// The opcode is judged before the question matters, so those log lines name no record. A class
// that is not served is logged by class, and an unserved type by type and name.
TEST_F(QueryIntake, UnservedQueriesGetNotImplementedWithTheQueryEchoed) {
    // The length is needed because the record starts with a zero byte. Type 0x29 is 41 (OPT) and
    // the class field 0x1000 offers 4096 bytes.
    const std::string opt = std::string("\0\0\x29\x10\0\0\0\0\0\0\0", 11);  // an OPT record, copied unchanged
    const struct Case {
        std::string data;
        Lines log;
    } cases[] = {
        {Query(0x0101, "www.example.com.", rtype::A, true, 1, 1),
         {"DNS Request from 10.0.0.9(Inverse Query Request)", "Sending answer to 10.0.0.9 about Inverse Query Request",
          "-> Error 4: Not implemented."}},
        {Query(0x0102, "www.example.com.", rtype::A, false, 1, 2),
         {"DNS Request from 10.0.0.9(Server Status Request)", "Sending answer to 10.0.0.9 about Server Status Request",
          "-> Error 4: Not implemented."}},
        {Query(0x0103, "www.example.com.", rtype::A, true, 1, 5),
         {"DNS Request from 10.0.0.9(Unknown Query Type)", "Sending answer to 10.0.0.9 about Unknown Query Type",
          "-> Error 4: Not implemented."}},
        {Query(0x0104, "version.bind.", 16, true, 3),
         {"DNS Request from 10.0.0.9 for CHAOS class record", "Sending answer to 10.0.0.9 about CHAOS class record",
          "-> Error 4: Not implemented."}},
        {Query(0x0105, "www.example.com.", rtype::A, true, 2),
         {"DNS Request from 10.0.0.9 for CSNET class record", "Sending answer to 10.0.0.9 about CSNET class record",
          "-> Error 4: Not implemented."}},
        {Query(0x0106, "www.example.com.", rtype::A, true, 4),
         {"DNS Request from 10.0.0.9 for Hesiod [Dyer 87] class record",
          "Sending answer to 10.0.0.9 about Hesiod [Dyer 87] class record", "-> Error 4: Not implemented."}},
        {Query(0x0107, "www.example.com.", rtype::A, true, 255),
         {"DNS Request from 10.0.0.9 for Unknown class", "Sending answer to 10.0.0.9 about Unknown class",
          "-> Error 4: Not implemented."}},
        // The meta types but ANY and the transfers: the mail questions.
        {Query(0x0108, "www.example.com.", 254) + opt,
         {"Request from 10.0.0.9 for MAILA-record for www.example.com.",
          "Sending answer to 10.0.0.9 about MAILA-record for www.example.com.", "-> Error 4: Not implemented."}},
        {Query(0x0109, "www.example.com.", 253),
         {"Request from 10.0.0.9 for MAILB-record for www.example.com.",
          "Sending answer to 10.0.0.9 about MAILB-record for www.example.com.", "-> Error 4: Not implemented."}},
    };
    for (const auto& c : cases) {
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        Send(c.data);
        // The first expected log line serves as the label of the case in failure messages.
        SCOPED_TRACE(c.log.front());
        EXPECT_EQ(t.LogTexts(), c.log);
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(t.net.dns.sent[0].ip, "10.0.0.9");
        EXPECT_EQ(t.net.dns.sent[0].port, 5353);
        // The whole reply is compared, so the id, the question and the trailing bytes must come
        // back untouched; only bytes 2 and 3 may differ.
        EXPECT_EQ(t.net.dns.sent[0].data, NotImplemented(c.data));
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
}

// States the two flag bytes as plain numbers, so this check does not lean on the arithmetic in
// NotImplemented: 0x80 for QR, 0x08 for opcode 1 and 0x01 for RD make 0x89.
TEST_F(QueryIntake, InverseQueryKeepsItsFlagBits) {
    Send(Query(0x0101, "www.example.com.", rtype::A, true, 1, 1));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(t.net.dns.sent[0].data[2]), 0x89);  // QR, opcode 1, RD
    EXPECT_EQ(static_cast<unsigned char>(t.net.dns.sent[0].data[3]), 0x84);
}

TEST_F(QueryIntake, AFailingSendOfAnErrorReplyIsLogged) {
    // From here on sends on the DNS socket fail with this error; its code and text must both turn
    // up in the log line.
    t.net.dns.fail = SocketError{10065, "No route to host"};
    Send(Query(3, "www.example.com.", 254));
    EXPECT_EQ(t.LogTexts().back(), "PRCREQ-WS Error 10065 No route to host");
    // A failed send goes to the log only and must not raise a message to the operator.
    EXPECT_TRUE(t.op.messages.empty());
}

// Expired entries are dropped when a real request arrives, not when their time runs out, so the
// test looks at the cache after a refused query and again after an accepted one.
TEST_F(QueryIntake, ANewRequestFirstCleansTheCacheWhenNoneIsPending) {
    t.srv.DNSRecords.CacheAdd("stale.other.org.", rtype::A, 10, modIP::IPToData("10.3.3.3"), 0, false);
    // The entry was added with a TTL of 10, so after 20 seconds it has expired but is still
    // stored.
    t.clock.Advance(20);
    // An unserved type is no request: nothing is cleaned.
    Send(Query(1, "www.example.com.", 254));
    EXPECT_EQ(t.srv.DNSRecords.ByName("stale.other.org.").size(), 1u);
    Send(Query(2, "www.example.com.", rtype::A));
    EXPECT_TRUE(t.srv.DNSRecords.ByName("stale.other.org.").empty());
    // Both queries were answered: the first with "not implemented", the second with the address.
    EXPECT_EQ(t.net.dns.sent.size(), 2u);
}

// The same expired entry as in the test before, but with a request already in the list. The entry
// has to survive the new query.
TEST_F(QueryIntake, PendingRequestsPutOffTheCleaning) {
    // A bare request that was never started is enough, since its presence in the list is what
    // counts as pending.
    t.srv.DNSRequests.push_back(std::make_unique<clDNSRequest>(t.srv));
    t.srv.DNSRecords.CacheAdd("stale.other.org.", rtype::A, 10, modIP::IPToData("10.3.3.3"), 0, false);
    t.clock.Advance(20);
    Send(Query(2, "www.example.com.", rtype::A));
    EXPECT_EQ(t.srv.DNSRecords.ByName("stale.other.org.").size(), 1u);
    // Putting off the cleaning does not hold up the new query, which gets its reply as usual.
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
}

// ------------------------------------------------------------------ EDNS

// An OPT record: owner ".", class = UDP size, then extended rcode, version,
// flags (DO in the top bit) and options.
std::string Opt(int size, int version = 0, bool dnssecOK = false, std::string_view options = "") {
    // Without options the record is 11 bytes: 1 for the owner, 2 for type 41, 2 for the size, 4
    // for extended rcode, version and flags, and 2 for the option length. EDNSErrors relies on
    // that length when it cuts the record off the end of a reply.
    return dnstext::Wire().U8(0).U16(41).U16(size).U8(0).U8(version).U8(dnssecOK ? 0x80 : 0).U8(0)
        .U16(static_cast<int>(options.size())).Bytes(options).b;
}

// A query whose Additional section holds `additional` (`ar` records).
std::string QueryWith(int id, std::string_view name, int type, int ar, const std::string& additional) {
    // The caller must keep `ar` in step with the records in `additional`; nothing here counts
    // them.
    return Header(id, 1, 0, 1, 0, 0, ar) + Labels(name) + TypeClass(type, 1) + additional;
}

// Option code 10 is a cookie; 8 is the length of the client's part, the eight letters that follow.
const std::string kCookie = dnstext::Wire().U16(10).U16(8).Bytes("abcdefgh").b;

// The reply to a query with EDNS must be the plain reply plus the server's own OPT record,
// whatever size or options the client sent, and the log must not tell the two apart.
TEST_F(QueryIntake, OneOPTRecordGetsTheServersOwnAndTheSameLogLines) {
    const Lines log{"Request from 10.0.0.9 for A-record for www.example.com.",
                    "Sending reply to 10.0.0.9 about A-record for www.example.com.:",
                    "-> Answer: A-record for www.example.com. = 10.0.0.2"};
    Send(Query(7, "www.example.com.", rtype::A));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    // A copy, because the loop below clears the list that holds the original.
    const std::string plain = t.net.dns.sent[0].data;
    EXPECT_EQ(t.LogTexts(), log);
    const struct Case {
        const char* what;
        std::string opt;
        bool dnssecOK = false;  // echoed in the server's OPT record
    } cases[] = {
        {"size 1232", Opt(1232)},
        {"size 4096, DO set, a cookie", Opt(4096, 0, true, kCookie), true},
        {"size 512", Opt(512)},
        {"size 0", Opt(0)},
    };
    for (const auto& c : cases) {
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        // Id 7 again, as in the plain query; another id would make the byte comparison fail.
        Send(QueryWith(7, "www.example.com.", rtype::A, 1, c.opt));
        EXPECT_EQ(t.LogTexts(), log) << c.what;
        ASSERT_EQ(t.net.dns.sent.size(), 1u) << c.what;
        const std::string& reply = t.net.dns.sent[0].data;
        // The plain reply with the OPT record after it, counted in ARCOUNT.
        std::string expected = plain + modDNS::ServerOpt(0, c.dnssecOK);
        // Byte 11 is the low byte of ARCOUNT. The plain reply has no additional records, so the
        // OPT record makes it 1.
        expected[11] = 1;
        EXPECT_EQ(reply, expected) << c.what;
        dnstext::Reply r = dnstext::Parse(reply);
        // The TTL field of an OPT record holds its flags, so DO (0x8000) prints as 32768. The
        // class is the server's size of 1232 even when the client sent 0, 512 or 4096, and the
        // empty data shows that the cookie is not returned.
        EXPECT_EQ(r.additional, Lines{c.dnssecOK ? ". 32768 CLASS1232 OPT " : ". 0 CLASS1232 OPT "})
            << c.what << "\n" << r.Text();
    }
}

// Error 16 does not fit the four rcode bits of the header: the low bits, 0, stay there and the
// upper part, 1, goes into the OPT record. That is why those cases expect rcode 0 and an OPT
// record. Two OPT records are a format error, answered without one, and this is found before the
// version is judged, as the last case shows.
TEST_F(QueryIntake, EDNSErrors) {
    // An ordinary record placed before the OPT record, which must still be found behind it.
    const std::string a = dnstext::Wire().RR("x.example.", 1, 60, "\1\2\3\4").b;
    const struct Case {
        const char* what;
        std::string type;
        std::string query;
        int rcode;
        std::string opt;  // the OPT record expected at the end, if any
        std::string error;
    } cases[] = {
        {"version 1", "A", QueryWith(9, "www.example.com.", rtype::A, 1, Opt(1232, 1)), 0, modDNS::ServerOpt(16),
         "-> Error 16: Bad EDNS version - only version 0 is spoken here."},
        {"version 255 after an A record, DO set", "MX",
         QueryWith(9, "www.example.com.", rtype::MX, 2, a + Opt(4096, 255, true)), 0, modDNS::ServerOpt(16, true),
         "-> Error 16: Bad EDNS version - only version 0 is spoken here."},
        {"two OPT records", "A", QueryWith(9, "www.example.com.", rtype::A, 2, Opt(1232) + Opt(1232)), 1, "",
         "-> Error 1: Format Error - could not interpret the query."},
        {"two OPT records, the first of version 1", "A", QueryWith(9, "www.example.com.", rtype::A, 2, Opt(512, 1) + Opt(1232)),
         1, "", "-> Error 1: Format Error - could not interpret the query."},
    };
    for (const auto& c : cases) {
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        Send(c.query);
        const std::string& type = c.type;
        // An error reply is logged as an "answer", with the error as its last line, where a normal
        // one is logged as a "reply" with its records.
        EXPECT_EQ(t.LogTexts(), (Lines{"Request from 10.0.0.9 for " + type + "-record for www.example.com.",
                                       "Sending answer to 10.0.0.9 about " + type + "-record for www.example.com.",
                                       c.error}))
            << c.what;
        ASSERT_EQ(t.net.dns.sent.size(), 1u) << c.what;
        const std::string& reply = t.net.dns.sent[0].data;
        dnstext::Reply r = dnstext::Parse(reply);
        ASSERT_TRUE(r.ok) << c.what << " " << r.error;
        EXPECT_EQ(r.id, 9) << c.what;
        EXPECT_TRUE(r.QR() && r.RD() && r.RA() && !r.AA() && !r.TC()) << c.what;
        EXPECT_EQ(r.RCode(), c.rcode) << c.what;
        EXPECT_EQ(r.question, Lines{"www.example.com. IN " + type}) << c.what;
        EXPECT_EQ(r.an + r.ns, 0) << c.what;
        EXPECT_EQ(r.ar, c.opt.empty() ? 0 : 1) << c.what;
        if (!c.opt.empty()) {
            // ServerOpt's record has no options, so it fills exactly the last 11 bytes.
            EXPECT_EQ(reply.substr(reply.size() - 11), c.opt) << c.what;
        }
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << c.what;
        EXPECT_TRUE(t.net.query.sent.empty()) << c.what;
    }
}

// A refused query comes back up to its OPT record, and the server's own takes the place of
// everything from there on. Records before the OPT survive, those behind it are lost, and ARCOUNT
// is what was kept plus one: 2 for an A record then OPT, 1 for OPT then an A record.
TEST_F(QueryIntake, NotImplementedEchoesTheQueryWithTheServersOPT) {
    const std::string a = dnstext::Wire().RR("x.example.", 1, 60, "\1\2\3\4").b;
    const struct Case {
        const char* what;
        std::string query;
        std::string kept;  // the query's bytes that come back, before the OPT record
        int ar;
        bool dnssecOK = false;
    } cases[] = {
        {"MAILA with a cookie and DO", QueryWith(0x21, "www.example.com.", 254, 1, Opt(4096, 0, true, kCookie)),
         QueryWith(0x21, "www.example.com.", 254, 1, ""), 1, true},
        {"MAILA, an A record before the OPT", QueryWith(0x22, "www.example.com.", 254, 2, a + Opt(1232)),
         QueryWith(0x22, "www.example.com.", 254, 2, a), 2},
        {"MAILA, an A record after the OPT is dropped", QueryWith(0x23, "www.example.com.", 254, 2, Opt(1232) + a),
         QueryWith(0x23, "www.example.com.", 254, 1, ""), 1},
        {"CHAOS class", Header(0x24, 1, 0, 1, 0, 0, 1) + Labels("version.bind.") + TypeClass(16, 3) + Opt(1232),
         Header(0x24, 1, 0, 1, 0, 0, 1) + Labels("version.bind.") + TypeClass(16, 3), 1},
        {"inverse query", Query(0x25, "www.example.com.", rtype::A, true, 1, 1).substr(0, 11) + "\1" +
                              Query(0x25, "www.example.com.", rtype::A).substr(12) + Opt(1232),
         Query(0x25, "www.example.com.", rtype::A, true, 1, 1).substr(0, 11) + "\1" +
             Query(0x25, "www.example.com.", rtype::A).substr(12), 1},
        // The client's own fault: its question comes back as malformed as it came.
        {"NOTIFY whose question points past the end",
         Header(0x26, 0x21, 0, 1, 0, 0, 1) + std::string("\xC0\xE8", 2) + TypeClass(1, 1) + Opt(1232),
         Header(0x26, 0x21, 0, 1, 0, 0, 1) + std::string("\xC0\xE8", 2) + TypeClass(1, 1), 1},
    };
    for (const auto& c : cases) {
        t.net.dns.sent.clear();
        Send(c.query);
        ASSERT_EQ(t.net.dns.sent.size(), 1u) << c.what;
        std::string expected = NotImplemented(c.kept) + modDNS::ServerOpt(0, c.dnssecOK);
        // Overwrites whatever count `kept` was built with, so the `ar` column alone states the
        // expected ARCOUNT.
        expected[11] = static_cast<char>(c.ar);
        EXPECT_EQ(t.net.dns.sent[0].data, expected) << c.what;
    }
}

// Each query is asked first over UDP and then over TCP, and the UDP reply and log are the standard
// for the second round. Four kinds of reply are covered: a plain answer, one with EDNS, a refusal
// and an EDNS error.
TEST_F(QueryIntake, OverTCPTheReplyGoesBackOnTheConnection) {
    const struct Case {
        const char* what;
        std::string query;
    } cases[] = {
        {"A question", Query(0x31, "www.example.com.", rtype::A)},
        {"with OPT", QueryWith(0x32, "www.example.com.", rtype::A, 1, Opt(1232))},
        {"not implemented", Query(0x33, "www.example.com.", 254)},
        {"BADVERS", QueryWith(0x34, "www.example.com.", rtype::A, 1, Opt(1232, 1))},
    };
    for (const auto& c : cases) {
        t.net.dns.sent.clear();
        t.net.tcp.sent.clear();
        t.srv.Log.Clear();
        Send(c.query);
        // With no reply, at() throws and fails the test here instead of reading past an empty
        // list.
        const std::string udp = t.net.dns.sent.at(0).data;
        const Lines udpLog = t.LogTexts();
        t.net.dns.sent.clear();
        t.srv.Log.Clear();
        // A port other than the 5353 used by Send, so the port check below shows that the reply
        // follows this call's client.
        modDNS::ProcReq(t.srv, "10.0.0.9", 40001, c.query, modDNS::Transport::TCP);
        EXPECT_TRUE(t.net.dns.sent.empty()) << c.what;
        ASSERT_EQ(t.net.tcp.sent.size(), 1u) << c.what;
        EXPECT_EQ(t.net.tcp.sent[0].ip, "10.0.0.9") << c.what;
        EXPECT_EQ(t.net.tcp.sent[0].port, 40001) << c.what;
        // The bytes are the same as over UDP, so the length prefix that TCP puts before a message
        // is not part of what the fake records.
        EXPECT_EQ(t.net.tcp.sent[0].data, udp) << c.what;
        EXPECT_EQ(t.LogTexts(), udpLog) << c.what;
    }
}

// The reply's question repeats the client's bytes, case and all (resolvers
// that mix the case of their questions check it); owners that point at the
// question show it too. Matching and the log go by the lower-case name.
TEST_F(QueryIntake, TheQuestionComesBackInTheClientsCase) {
    // The SOA is there for the two negative cases: ns1 has an address but no MX record, and
    // nothere does not exist at all.
    dnstext::LoadZone(t, "example.org. 3600 SOA ns1.example.org. admin.example.org. 1 3600 600 86400 300\r\n"
                         "example.org. 3600 NS ns1.example.org.\r\n"
                         "ns1.example.org. 3600 A 10.0.0.5\r\n");
    const struct Case {
        const char* what;
        std::string name;
        int type;
        std::string additional;  // an OPT record, or ""
        // Pointers are C0 plus an offset from the start of the message. The question name begins
        // at 12 (0x0C). In NS1.Example.ORG. the first label takes 4 bytes, so the zone starts at
        // 16 (0x10); NoThErE takes 8, which gives 20 (0x14).
        std::string firstOwner;  // the first record's owner as sent, a pointer into the question; "" for none
        std::string log;         // the last log line
    } cases[] = {
        {"an answer", "WwW.ExAmPlE.cOm.", rtype::A, "", "\xC0\x0C", "-> Answer: A-record for www.example.com. = 10.0.0.2"},
        // The zone's SOA points at "Example.ORG" inside the question.
        {"no data", "NS1.Example.ORG.", rtype::MX, "", "\xC0\x10",
         "-> Authority: SOA-record for example.org. = ns1.example.org.."},
        {"no such name", "NoThErE.example.ORG.", rtype::A, "", "\xC0\x14",
         "-> Authority: SOA-record for example.org. = ns1.example.org.."},
        {"with EDNS", "wWw.EXAMPLE.com.", rtype::A, Opt(1232), "\xC0\x0C",
         "-> Answer: A-record for www.example.com. = 10.0.0.2"},
        {"BADVERS", "wWw.EXAMPLE.com.", rtype::A, Opt(1232, 1), "",
         "-> Error 16: Bad EDNS version - only version 0 is spoken here."},
        {"a name that is all upper case", "WWW.EXAMPLE.COM.", rtype::A, "", "\xC0\x0C",
         "-> Answer: A-record for www.example.com. = 10.0.0.2"},
    };
    for (const auto& c : cases) {
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        Send(QueryWith(0x41, c.name, c.type, c.additional.empty() ? 0 : 1, c.additional));
        ASSERT_EQ(t.net.dns.sent.size(), 1u) << c.what;
        const std::string& reply = t.net.dns.sent[0].data;
        const std::string question = Labels(c.name);
        // Compared as raw bytes, so a name turned to lower case on the way would fail.
        EXPECT_EQ(reply.substr(12, question.size()), question) << c.what;
        const dnstext::Reply r = dnstext::Parse(reply);
        ASSERT_TRUE(r.ok) << c.what << " " << r.error;
        // Only the BADVERS case expects no records, and so has no owner to check.
        EXPECT_EQ(r.an + r.ns > 0, !c.firstOwner.empty()) << c.what << "\n" << r.Text();
        if (!c.firstOwner.empty()) {
            // The 4 skipped bytes are the type and class of the question; the first record's owner
            // follows directly.
            EXPECT_EQ(reply.substr(12 + question.size() + 4, 2), c.firstOwner) << c.what;
        }
        const Lines log = t.LogTexts();
        std::string lower = c.name;
        // tolower is undefined for negative values, which a plain char may hold, hence the cast to
        // unsigned char.
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        ASSERT_FALSE(log.empty()) << c.what;
        EXPECT_EQ(log.front(), "Request from 10.0.0.9 for " + modDNS::RTypeN(c.type) + "-record for " + lower) << c.what;
        EXPECT_EQ(log.back(), c.log) << c.what;
    }
}

// Requests answered at once are reused: whatever one question left in its
// request (flags, sections, the negative marker, EDNS, TCP) must not show
// in the next reply. Each question, asked in a row of one server, gets the
// reply and the log lines it gets from a new server.
TEST_F(QueryIntake, AReusedRequestAnswersAsANewOne) {
    const std::string zone =
        "example.org. 3600 SOA ns1.example.org. admin.example.org. 1 3600 600 86400 300\r\n"
        "example.org. 3600 NS ns1.example.org.\r\n"
        "example.org. 3600 MX 10 mail.example.org.\r\n"
        "mail.example.org. 3600 A 10.0.0.3\r\n"
        "alias.example.org. 3600 CNAME mail.example.org.\r\n";
    // Used for both servers, so that a difference between replies must come from what was asked
    // before and not from the data.
    auto load = [&](TestServer& s) {
        dnstext::LoadZone(s, ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 198.41.0.4\r\n",
                          true);
        dnstext::LoadZone(s, "www.example.com. 3600 A 10.0.0.2\r\n");
        dnstext::LoadZone(s, zone);
        // A cached "no such name" entry, which makes the server answer in the negative without
        // asking anyone.
        s.srv.DNSRecords.CacheAdd("gone.other.org.", rtype::NoName, 300, "example.org.", 0, false);
    };
    // SetUp has already loaded the first two texts into t; its replies must still equal those of a
    // server that loaded them once.
    load(t);
    // The order matters: neighbours differ in what they could leave behind. A reply with
    // additional records, EDNS and DO comes before a plain one, TCP before UDP, negative replies
    // before a positive one. The plain A question returns at the end, after the others have run.
    const struct Case {
        const char* what;
        std::string query;
        modDNS::Transport transport;
    } cases[] = {
        {"MX with additional, EDNS and DO, mixed case", QueryWith(1, "ExAmPlE.org.", rtype::MX, 1, Opt(4096, 0, true)),
         modDNS::Transport::UDP},
        {"no such name in a zone", Query(2, "nosuch.example.org.", rtype::A), modDNS::Transport::UDP},
        {"plain A, no recursion", Query(3, "www.example.com.", rtype::A, false), modDNS::Transport::UDP},
        {"alias over TCP", Query(4, "alias.example.org.", rtype::A), modDNS::Transport::TCP},
        {"cached no-such-name", Query(5, "gone.other.org.", rtype::A), modDNS::Transport::UDP},
        {"no data for the type", Query(6, "mail.example.org.", rtype::MX), modDNS::Transport::UDP},
        {"plain A again", Query(7, "www.example.com.", rtype::A), modDNS::Transport::UDP},
    };
    for (const auto& c : cases) {
        // One new server per case, so the expected reply has no history at all, while t has
        // answered the earlier cases.
        TestServer fresh;
        load(fresh);
        auto ask = [&](TestServer& s) {
            s.srv.Log.Clear();
            s.net.dns.sent.clear();
            s.net.tcp.sent.clear();
            modDNS::ProcReq(s.srv, "10.0.0.9", 5353, c.query, c.transport);
            // Picks the list where the reply should land; a reply sent over the wrong transport
            // leaves this one empty.
            auto& sent = c.transport == modDNS::Transport::TCP ? s.net.tcp.sent : s.net.dns.sent;
            // The size is checked before indexing, so a missing or doubled reply shows up as a
            // readable text in the comparison.
            return std::make_pair(sent.size() == 1 ? sent[0].data : std::string("(not one reply)"), s.LogTexts());
        };
        const auto expected = ask(fresh);
        const auto got = ask(t);
        EXPECT_EQ(got.first, expected.first) << c.what << "\n" << dnstext::Parse(got.first).Text();
        EXPECT_EQ(got.second, expected.second) << c.what;
        // A request left in the list would be pending for the next case, so each must be finished
        // once its reply is out.
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << c.what;
    }
}

// A reused request makes its copies of stored records anew only where
// nothing else holds them: records a watcher kept from one reply stay as
// they were through the next.
TEST_F(QueryIntake, RecordsKeptFromAReplyOutliveTheNextQuestion) {
    dnstext::LoadZone(t, "mail.example.com. 3600 A 10.0.0.3\r\n");
    std::vector<RecordPtr> kept;
    // Keeps the records of the first reply only, because `kept` is no longer empty after it. The
    // callback refers to this local vector, so nothing may be sent through t once the test body
    // has ended.
    t.srv.ReplySent = [&](const clDNSRequest& r) {
        if (kept.empty()) kept = r.Section(Section::Answer);
    };
    Send(Query(1, "www.example.com.", rtype::A));
    ASSERT_EQ(kept.size(), 1u);
    // Several questions in a row give a reused request repeated chances to write over the records
    // it filled for the first one.
    for (int i = 0; i < 3; ++i) Send(Query(2 + i, "mail.example.com.", rtype::A));
    // The kept record must still show the first question's name and address, not those of
    // mail.example.com.
    EXPECT_EQ(kept[0]->Name, "www.example.com.");
    EXPECT_EQ(kept[0]->Data, modIP::IPToData("10.0.0.2"));
    ASSERT_EQ(t.net.dns.sent.size(), 4u);
    // One reply to the first question and three to the later ones make index 3 the last. It must
    // carry the new record, so protecting the kept one does not leave old data in later replies.
    EXPECT_EQ(dnstext::Parse(t.net.dns.sent[3].data).answer, Lines{"mail.example.com. 3600 IN A 10.0.0.3"});
}

}  // namespace
