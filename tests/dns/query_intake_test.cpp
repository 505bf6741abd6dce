// Query intake: short and malformed queries, the "not implemented" replies
// for opcodes, classes and types the server does not serve, failing sends,
// and the cache cleaning that comes before a new request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns/codec.h"
#include "dns/intake.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;
using dnstext::Header;
using dnstext::Labels;
using dnstext::Query;

// The four bytes that follow a question name, type before class. They stand apart from the name so
// that a case can put them after a broken one.
std::string TypeClass(int type, int qclass) { return modDNS::MakeShort(type) + modDNS::MakeShort(qclass); }

class QueryIntake : public ::testing::Test {
protected:
    TestServer t;
    void SetUp() override {
        dnstext::LoadZone(t, ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 198.41.0.4\r\n", true);
        dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
    }
    void Send(std::string_view data) { modDNS::ProcReq(t.srv, "10.0.0.9", 5353, data); }
};

// A header is 12 bytes long, so the pointer C0 0C leads to offset 12, where the question name
// itself begins, and such a name never ends. Like the cut-off ones it has to be given up with one
// log line and no reply.
TEST_F(QueryIntake, IncompleteQueriesGetNoReply) {
    const std::string q = Query(1, "www.example.com.", rtype::A);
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
        t.srv.Log.Clear();
        Send(c.data);
        EXPECT_EQ(t.LogTexts(), Lines{"Incomplete DNS Request from 10.0.0.9"}) << c.what;
        EXPECT_TRUE(t.net.dns.sent.empty()) << c.what;
        EXPECT_TRUE(t.srv.DNSRequests.empty()) << c.what;
        // The checks above do not stop the test, so a reply sent for one case is dropped here and
        // cannot fail the cases after it.
        t.net.dns.sent.clear();
    }
    // Nothing clears these two lists between the cases, so one check covers all of them.
    EXPECT_TRUE(t.net.query.sent.empty());
    EXPECT_TRUE(t.op.messages.empty());
}

TEST_F(QueryIntake, HugeCountsAfterAWholeQuestionAreIgnored) {
    // The counts claim 65535 questions where one is present. The first whole question is enough
    // for an answer; the same header over a cut-off question gets no reply in the test above.
    std::string q = Header(0x4242, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) + Labels("www.example.com.") + TypeClass(1, 1);
    Send(q);
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    dnstext::Reply r = dnstext::Parse(t.net.dns.sent[0].data);
    EXPECT_EQ(r.answer, Lines{"www.example.com. 3600 IN A 10.0.0.2"}) << r.Text();
}

// The query itself comes back with QR set and byte 3 = 0x84.
std::string NotImplemented(std::string q) {
    // Only the top bit is added, so the opcode and RD stay as asked: 0x09 becomes 0x89. The cast
    // keeps a negative char from spreading its sign into the sum.
    q[2] = static_cast<char>(static_cast<unsigned char>(q[2]) | 0x80);
    // The whole byte is replaced, whatever the query had in it: 0x80 is RA and the low four bits
    // hold error 4.
    q[3] = static_cast<char>(0x84);
    return q;
}

TEST_F(QueryIntake, UnservedQueriesGetNotImplementedWithTheQueryEchoed) {
    // The length is given because the text starts with a zero byte, at which a plain literal would
    // end.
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
        {Query(0x0108, "www.example.com.", 16) + opt,
         {"Request from 10.0.0.9 for TXT-record for www.example.com.",
          "Sending answer to 10.0.0.9 about TXT-record for www.example.com.", "-> Error 4: Not implemented."}},
        {Query(0x0109, "www.example.com.", 40000),
         {"Request from 10.0.0.9 for ?40000?-record for www.example.com.",
          "Sending answer to 10.0.0.9 about ?40000?-record for www.example.com.", "-> Error 4: Not implemented."}},
        {Query(0x010A, "www.example.com.", 65535),
         {"Request from 10.0.0.9 for ?65535?-record for www.example.com.",
          "Sending answer to 10.0.0.9 about ?65535?-record for www.example.com.", "-> Error 4: Not implemented."}},
    };
    // The opcode cases log no name, the class cases only the class, and the type cases both type
    // and name, so the log shows which check turned the query down.
    for (const auto& c : cases) {
        t.srv.Log.Clear();
        t.net.dns.sent.clear();
        Send(c.data);
        SCOPED_TRACE(c.log.front());
        EXPECT_EQ(t.LogTexts(), c.log);
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(t.net.dns.sent[0].ip, "10.0.0.9");
        EXPECT_EQ(t.net.dns.sent[0].port, 5353);
        // The whole datagram is compared, so anything after the question, such as the OPT record,
        // has to come back as well.
        EXPECT_EQ(t.net.dns.sent[0].data, NotImplemented(c.data));
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
}

// NotImplemented works out its expected bytes from the query; here they are written as plain
// numbers, 0x80 + (1 << 3) + 1 = 0x89.
TEST_F(QueryIntake, InverseQueryKeepsItsFlagBits) {
    Send(Query(0x0101, "www.example.com.", rtype::A, true, 1, 1));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    EXPECT_EQ(static_cast<unsigned char>(t.net.dns.sent[0].data[2]), 0x89);  // QR, opcode 1, RD
    EXPECT_EQ(static_cast<unsigned char>(t.net.dns.sent[0].data[3]), 0x84);
}

TEST_F(QueryIntake, AFailingSendOfAnErrorReplyIsLogged) {
    // Type 16 is not served, so the send that fails is that of the error reply. Its log line comes
    // last, after those for the request and the answer.
    t.net.dns.fail = SocketError{10065, "No route to host"};
    Send(Query(3, "www.example.com.", 16));
    EXPECT_EQ(t.LogTexts().back(), "PRCREQ-WS Error 10065 No route to host");
    EXPECT_TRUE(t.op.messages.empty());
}

TEST_F(QueryIntake, ANewRequestFirstCleansTheCacheWhenNoneIsPending) {
    modDNS::CacheAdd(t.srv, "stale.other.org.", rtype::A, 10, modIP::IPToData("10.3.3.3"), 0, false);
    // The record was added for 10 seconds and is now 10 past its end, but it stays listed until
    // something cleans the cache.
    t.clock.Advance(20);
    // An unserved type is no request: nothing is cleaned.
    Send(Query(1, "www.example.com.", 16));
    EXPECT_EQ(t.srv.DNSRecords.ByName("stale.other.org.").size(), 1u);
    Send(Query(2, "www.example.com.", rtype::A));
    EXPECT_TRUE(t.srv.DNSRecords.ByName("stale.other.org.").empty());
    // One "not implemented" reply and one answer.
    EXPECT_EQ(t.net.dns.sent.size(), 2u);
}

TEST_F(QueryIntake, PendingRequestsPutOffTheCleaning) {
    // The request is put in the list by hand. With the list not empty, the query below is answered
    // but the expired record stays.
    t.srv.DNSRequests.push_back(std::make_unique<clDNSRequest>(t.srv));
    modDNS::CacheAdd(t.srv, "stale.other.org.", rtype::A, 10, modIP::IPToData("10.3.3.3"), 0, false);
    t.clock.Advance(20);
    Send(Query(2, "www.example.com.", rtype::A));
    EXPECT_EQ(t.srv.DNSRecords.ByName("stale.other.org.").size(), 1u);
    EXPECT_EQ(t.net.dns.sent.size(), 1u);
}

}  // namespace
