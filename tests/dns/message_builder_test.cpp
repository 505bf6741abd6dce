// The message builder: header, question, and each record type's wire form
// with compression that only points at bytes written before the data.
#include "dns/message_builder.h"

#include <gtest/gtest.h>

#include <string>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns_text.h"

namespace {

clDNSRecord Rec(const std::string& name, int type, const std::string& data, int pref = 0) {
    clDNSRecord r;
    r.Name = name;
    r.RecType = type;
    r.Data = data;
    r.Pref = pref;
    return r;
}

const std::string kHeader = std::string("\x12\x34\x85\x80\0\x01\0\x01\0\0\0\0", 12);

TEST(MessageBuilder, HeaderAndQuestion) {
    std::string buf = "left over";
    MessageBuilder b(buf);
    b.Header(0x1234, 0x85, 0x80, 1, 1, 0, 0);
    EXPECT_EQ(buf, kHeader);
    b.Question("www.example.com.", rtype::MX);
    EXPECT_EQ(buf.substr(12), dnstext::Labels("www.example.com.") + std::string("\0\x0f\0\x01", 4));
}

TEST(MessageBuilder, RecordDataByType) {
    const std::string soa = std::string("ns1.example.com.") + '\0' + "ns1.example.com." + '\0' + modDNS::MakeLong(7) +
                            modDNS::MakeLong(1) + modDNS::MakeLong(2) + modDNS::MakeLong(3) + modDNS::MakeLong(4);
    // Question at 12: 3www 7example 3com 0, so "example.com" is at 16.
    const struct Case {
        clDNSRecord rec;
        int32_t ttl;
        std::string wire;  // everything after the question
    } cases[] = {
        {Rec("www.example.com.", rtype::A, modIP::IPToData("10.0.0.2")), 3600,
         std::string("\xC0\x0C\0\x01\0\x01\0\0\x0E\x10\0\x04\x0A\0\0\x02", 16)},
        {Rec("www.example.com.", rtype::A, modIP::IPToData("10.0.0.2")), -5,
         std::string("\xC0\x0C\0\x01\0\x01\0\0\0\0\0\x04\x0A\0\0\x02", 16)},
        {Rec("www.example.com.", rtype::CNAME, "web.example.com."), 60,
         std::string("\xC0\x0C\0\x05\0\x01\0\0\0\x3C\0\x06\x03web\xC0\x10", 18)},
        {Rec("www.example.com.", rtype::MX, "mail.example.com.", 10), 60,
         std::string("\xC0\x0C\0\x0F\0\x01\0\0\0\x3C\0\x09\0\x0A\x04mail\xC0\x10", 21)},
        // Both SOA names are encoded against the same message: the second
        // never points into the first.
        {Rec("example.com.", rtype::SOA, soa), 60,
         std::string("\xC0\x10\0\x06\0\x01\0\0\0\x3C\0\x20\x03ns1\xC0\x10\x03ns1\xC0\x10", 24) +
             soa.substr(soa.size() - 20)},
        // A data name equal to the record's own owner points at the owner.
        {Rec("mail.example.com.", rtype::PTR, "mail.example.com."), 60,
         std::string("\x04mail\xC0\x10\0\x0C\0\x01\0\0\0\x3C\0\x02\xC0\x21", 19)},
    };
    for (const auto& c : cases) {
        std::string buf;
        MessageBuilder b(buf);
        b.Header(0x1234, 0x85, 0x80, 1, 1, 0, 0);
        b.Question("www.example.com.", rtype::A);
        const size_t at = buf.size();
        b.Record(c.rec, c.ttl);
        EXPECT_EQ(buf.substr(at), c.wire) << c.rec.Name << " " << modDNS::RTypeN(c.rec.RecType);
        dnstext::Reply r = dnstext::Parse(buf);
        EXPECT_TRUE(r.ok) << r.error << "\n" << r.Text();
    }
}

TEST(MessageBuilder, DataNamesNeverPointIntoTheirOwnData) {
    // The exchanger's tail occurs only in the data itself: it stays whole.
    std::string buf;
    MessageBuilder b(buf);
    b.Header(1, 0x80, 0x80, 1, 1, 0, 0);
    b.Question("a.", rtype::MX);
    b.Record(Rec("a.", rtype::SOA, std::string("x.mail.org.") + '\0' + "y.mail.org." + '\0' + std::string(20, '\0')), 1);
    dnstext::Reply r = dnstext::Parse(buf);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.answer, std::vector<std::string>{"a. 1 IN SOA x.mail.org. y.mail.org. 0 0 0 0 0"});
    EXPECT_NE(buf.find("\x01y\x04mail\x03org"), std::string::npos) << "the mailbox was compressed against the primary";
}

}  // namespace
