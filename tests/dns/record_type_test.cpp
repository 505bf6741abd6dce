// The type table: names and codes, the stored form split and joined, the
// wire form written and read back, and the master-file words in and out.
#include "dns/record_type.h"

#include <gtest/gtest.h>

#include <string>

#include "dns/codec.h"
#include "dns/record.h"

namespace {

using namespace std::string_literals;

const modDNS::RecordType& Type(int code) {
    const modDNS::RecordType* t = modDNS::FindType(code);
    EXPECT_NE(t, nullptr) << code;
    return *t;
}

TEST(RecordType, NamesAndCodesMatchEachOther) {
    struct Case {
        int code;
        const char* name;
        bool held;
    };
    const Case cases[] = {
        {1, "A", true},      {2, "NS", true},      {5, "CNAME", true}, {6, "SOA", true},  {12, "PTR", true},
        {15, "MX", true},    {16, "TXT", false},   {3, "MD", false},   {252, "AXFR", false}, {255, "*", false},
        {28, "?28?", false}, {65280, "?65280?", false}, {-1, "?-1?", false},
    };
    for (const Case& c : cases) {
        std::string name;
        modDNS::AppendTypeName(name, c.code);
        EXPECT_EQ(name, c.name) << c.code;
        EXPECT_EQ(modDNS::RTypeN(c.code), c.name) << c.code;
        const modDNS::RecordType* held = modDNS::FindHeldType(c.name);
        EXPECT_EQ(held != nullptr, c.held) << c.name;
        if (held) {
            EXPECT_EQ(held->Code, c.code);
        }
    }
    EXPECT_EQ(modDNS::FindHeldType("a"), nullptr);  // callers hand the word in upper case
}

// SOA data as the store holds it: two names, each ending in a zero byte, then five numbers.
const std::string kSoa = "ns1.example.com.\0hostmaster.example.com.\0"s + "\0\0\0\1\0\0\x0e\x10\0\0\x03\x84\0\x09\x3a\x80\0\0\x0e\x10"s;

TEST(RecordType, SplitGivesEachFieldAndWhereTheDataStops) {
    struct Case {
        const char* label;
        int type;
        std::string data;
        std::vector<std::string> fields;
        size_t present;
    };
    const Case cases[] = {
        {"address", rtype::A, "\x0a\0\0\x01"s, {"\x0a\0\0\x01"s}, 1},
        {"short address", rtype::A, "\x0a\0"s, {"\x0a\0"s}, 0},
        {"one name is all the data, zero bytes and all", rtype::NS, "a\0b."s, {"a\0b."s}, 1},
        {"preference lives beside the data", rtype::MX, "mail.x.", {"", "mail.x."}, 2},
        {"whole SOA", rtype::SOA, kSoa,
         {"ns1.example.com.", "hostmaster.example.com.", "\0\0\0\1"s, "\0\0\x0e\x10"s, "\0\0\x03\x84"s, "\0\x09\x3a\x80"s,
          "\0\0\x0e\x10"s},
         7},
        {"SOA without the mailbox's zero byte", rtype::SOA, "p.\0m."s, {"p.", "m.", "", "", "", "", ""}, 1},
        {"SOA of one name", rtype::SOA, "p.", {"p.", "", "", "", "", "", ""}, 0},
        {"SOA cut in its numbers", rtype::SOA, "p.\0m.\0\0\0\0\1\0\0"s, {"p.", "m.", "\0\0\0\1"s, "\0\0"s, "", "", ""}, 3},
    };
    for (const Case& c : cases) {
        const modDNS::DataFields f = modDNS::SplitData(Type(c.type), c.data);
        ASSERT_EQ(f.Count, c.fields.size()) << c.label;
        for (size_t i = 0; i < f.Count; ++i) EXPECT_EQ(f.At[i], c.fields[i]) << c.label << " field " << i;
        EXPECT_EQ(f.Present, c.present) << c.label;
    }
}

TEST(RecordType, JoinIsTheInverseOfSplit) {
    for (const auto& [type, data] : {std::pair{rtype::SOA, kSoa}, std::pair{rtype::MX, "m.x."s},
                                     std::pair{rtype::A, "\1\2\3\4"s}, std::pair{rtype::CNAME, "c.x."s}}) {
        const modDNS::DataFields f = modDNS::SplitData(Type(type), data);
        EXPECT_EQ(modDNS::JoinData(Type(type), f.At.data(), f.Count), data) << type;
    }
}

TEST(RecordType, WireFormWrittenIsReadBackAsTheStoredForm) {
    struct Case {
        int type;
        std::string data;
        int pref;
        std::string wire;  // written after a message of 12 zero bytes and "\3com\0"
    };
    const Case cases[] = {
        {rtype::A, "\x7f\0\0\1"s, 0, "\x7f\0\0\1"s},
        {rtype::NS, "ns.com.", 0, "\2ns\xc0\x0c"s},
        {rtype::MX, "mail.com.", 10, "\0\x0a\4mail\xc0\x0c"s},
        {rtype::SOA, "a.com.\0b.com.\0"s + std::string(19, '\0') + "\x3c", 0,
         "\1a\xc0\x0c\1b\xc0\x0c"s + std::string(19, '\0') + "\x3c"},
    };
    for (const Case& c : cases) {
        std::string msg = std::string(12, '\0') + "\3com\0"s;
        const size_t start = msg.size();
        modDNS::AppendWireData(msg, start, Type(c.type), c.data, c.pref);
        EXPECT_EQ(msg.substr(start), c.wire) << c.type;
        auto read = modDNS::ReadWireData(Type(c.type), msg, std::string_view(msg).substr(start));
        ASSERT_TRUE(read) << c.type;
        EXPECT_EQ(read->Data, c.data) << c.type;
        EXPECT_EQ(read->Pref, c.pref) << c.type;
        EXPECT_TRUE(read->Storable) << c.type;
        // One byte less and the data is incomplete.
        EXPECT_FALSE(modDNS::ReadWireData(Type(c.type), msg, std::string_view(msg).substr(start, c.wire.size() - 1)))
            << c.type;
    }
}

TEST(RecordType, ANameBeforeAnotherFieldMayNotHoldAZeroByte) {
    const std::string msg = std::string(12, '\0') + "\3a\0b\0\1m\0"s + std::string(20, '\0');
    auto read = modDNS::ReadWireData(Type(rtype::SOA), msg, std::string_view(msg).substr(12));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->Storable);
    // The last name of the data may: nothing follows it to be split off.
    auto ns = modDNS::ReadWireData(Type(rtype::NS), msg, std::string_view(msg).substr(12, 5));
    ASSERT_TRUE(ns);
    EXPECT_TRUE(ns->Storable);
    EXPECT_EQ(ns->Data, "a\0b."s);
}

TEST(RecordType, MasterFileWordsInAndOut) {
    struct Case {
        int type;
        std::string words;
        const char* text;  // what DataText writes back; nullptr when the words are refused
    };
    const Case cases[] = {
        {rtype::A, "10.0.0.1", "A 10.0.0.1"},
        {rtype::A, "0.0.0.0", nullptr},
        {rtype::NS, "NS1.Example.COM", "NS ns1.example.com."},
        {rtype::MX, "10 mail.x", "MX 10 mail.x."},
        {rtype::MX, "-70000 mail.x", "MX 65535 mail.x."},
        {rtype::SOA, "ns. host. 1 2 3 4 5", "SOA ns. host. 1 2 3 4 5"},
        {rtype::SOA, "ns. host. 1 2 3 4", nullptr},
        {rtype::CNAME, std::string(250, 'a') + ".bcd", nullptr},  // longer than a wire name
    };
    for (const Case& c : cases) {
        auto d = modDNS::DataFromText(Type(c.type), c.words);
        ASSERT_EQ(d.has_value(), c.text != nullptr) << c.words;
        if (!d) continue;
        EXPECT_EQ(modDNS::DataText(Type(c.type), d->Data, d->Pref), c.text) << c.words;
    }
}

TEST(RecordType, LogShowsTheLogFieldOnly) {
    EXPECT_EQ(modDNS::LogData(rtype::SOA, kSoa), "ns1.example.com.");
    EXPECT_EQ(modDNS::LogData(rtype::MX, "m.x."), "m.x.");
    EXPECT_EQ(modDNS::LogData(16, "any\0thing"s), "any\0thing"s);
    std::string out;
    modDNS::AppendLogText(out, rtype::A, "\x0a\0\0\x01"s);
    out += ' ';
    modDNS::AppendLogText(out, rtype::NS, "a b.");
    EXPECT_EQ(out, "10.0.0.1 a\\032b.");
}

}  // namespace
