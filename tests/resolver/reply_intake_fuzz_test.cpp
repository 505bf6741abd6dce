// Replies found by fuzzing reply intake, each after a real client query so
// that the reply answers a real upstream query.
#include <gtest/gtest.h>

#include <string>

#include "dns/codec.h"
#include "resolver/intake.h"
#include "dns/record.h"
#include "dns_text.h"
#include "fakes.h"

namespace {

struct Forwarder : TestServer {
    Forwarder() {
        srv.Options.RECURSIONOUT = true;
        srv.Options.ExtServers = {"10.0.0.1"};
    }
    // Asks as a client; returns the upstream query it caused.
    std::string Ask(std::string_view name, int type) {
        modDNS::ProcReq(srv, "10.0.0.9", 5353, dnstext::Query(0x4242, name, type));
        EXPECT_FALSE(net.query.sent.empty());
        return net.query.sent.empty() ? std::string(12, '\0') : net.query.sent.back().data;
    }
};

std::string Rdata(std::string_view owner, int type, int ttl, const std::string& data) {
    std::string r = dnstext::Labels(owner);
    modDNS::AppendShort(r, type);
    modDNS::AppendShort(r, 1);
    modDNS::AppendLong(r, ttl);
    modDNS::AppendShort(r, static_cast<long long>(data.size()));
    return r + data;
}

// The SOA's names and numbers are stored as "primary NUL mailbox NUL
// numbers": a zero byte inside a wire label would split that wrongly and
// send clients an SOA with other numbers than it had.
TEST(ReplyIntakeFuzz, SOAWithZeroByteInAServerLabelIsNotPassedOnGarbled) {
    Forwarder f;
    const std::string q = f.Ask("www.example.net.", rtype::A);
    std::string soa = std::string("\x04ns\0x", 5) + dnstext::Labels("example.net.") + dnstext::Labels("h.example.net.");
    for (long long n : {7, 3600, 600, 86400, 300}) modDNS::AppendLong(soa, n);
    std::string reply = dnstext::Header((static_cast<unsigned char>(q[0]) << 8) | static_cast<unsigned char>(q[1]),
                                        0x85, 0x83, 1, 0, 1, 0) +
                        dnstext::QuestionBytes(q) + Rdata("example.net.", rtype::SOA, 3600, soa);
    modDNS::ProcAns(f.srv, "10.0.0.1", reply);

    ASSERT_EQ(f.net.dns.sent.size(), 1u);
    const dnstext::Reply r = dnstext::Parse(f.net.dns.sent[0].data);
    ASSERT_TRUE(r.ok) << r.Text();
    EXPECT_EQ(r.RCode(), 3);
    for (const auto& line : r.authority)
        if (line.find(" SOA ") != std::string::npos) {
            EXPECT_TRUE(line.ends_with(" 7 3600 600 86400 300")) << line;
        }
    // The negative answer still takes its time from the SOA's minimum.
    bool marker = false;
    for (const auto& rec : f.srv.DNSRecords.ByName("www.example.net."))
        if (rec.RecType == rtype::NoName) {
            marker = true;
            EXPECT_EQ(rec.TTL(f.srv.Now()), 300);
        }
    EXPECT_TRUE(marker);
}

// A wire name has at most 255 bytes; strict clients reject a reply with
// a longer one. Pointers let a reply build one far longer, so it must not
// reach the cache and, from there, the clients.
TEST(ReplyIntakeFuzz, NamesLongerThanAWireNameAreNotCached) {
    Forwarder f;
    const std::string q = f.Ask("example.net.", rtype::MX);
    std::string longName;
    for (int i = 0; i < 130; ++i) longName += "a.";
    longName += "example.net.";  // 273 bytes on the wire
    std::string mx;
    modDNS::AppendShort(mx, 10);
    mx += dnstext::Labels(longName);
    std::string mx2;
    modDNS::AppendShort(mx2, 20);
    mx2 += dnstext::Labels("mail.example.net.");
    std::string reply = dnstext::Header((static_cast<unsigned char>(q[0]) << 8) | static_cast<unsigned char>(q[1]),
                                        0x81, 0x80, 1, 3, 0, 0) +
                        dnstext::QuestionBytes(q) + Rdata("example.net.", rtype::MX, 3600, mx) +
                        Rdata(longName, rtype::A, 3600, std::string("\x0a\x00\x00\x05", 4)) +
                        Rdata("example.net.", rtype::MX, 3600, mx2);
    modDNS::ProcAns(f.srv, "10.0.0.1", reply);

    EXPECT_TRUE(f.srv.DNSRecords.ByName(longName).empty());
    for (const auto& rec : f.srv.DNSRecords.ByName("example.net.")) EXPECT_LE(rec.Data.size(), 254u);
    ASSERT_EQ(f.net.dns.sent.size(), 1u);
    const dnstext::Reply r = dnstext::Parse(f.net.dns.sent[0].data);
    ASSERT_TRUE(r.ok) << r.Text();
    // The record after the long ones is still read and answered.
    ASSERT_EQ(r.answer.size(), 1u) << r.Text();
    EXPECT_EQ(r.answer[0], "example.net. 3600 IN MX 20 mail.example.net.");
}

}  // namespace
