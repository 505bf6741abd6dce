// The type table: names and codes, the stored form split and joined, the
// wire form written and read back, and the master-file words in and out.
#include "dns/record_type.h"

#include <gtest/gtest.h>

#include <string>

#include "dns/codec.h"
#include "dns/record.h"

namespace {

using namespace std::string_literals;

// Checks the conversions of DNS record data between three shapes: the stored string, the RDATA
// inside a message, and the words of a master file. The tests mostly walk a table of cases,
// compare each result with bytes or text spelled out in full, and several then convert back to
// show that nothing was lost. This helper turns a code into the table entry that the split, join
// and wire functions take, while the text and log functions take the bare code. The tests share
// only the constant SOA data, so they can run in any order.
const modDNS::RecordType& Type(int code) {
    const modDNS::RecordType* t = modDNS::FindType(code);
    EXPECT_NE(t, nullptr) << code;
    return *t;
}

TEST(RecordType, NamesAndCodesMatchEachOther) {
    struct Case {
        int code;
        const char* name;
        // Whether HeldTypeCode resolves the name. AXFR, * and OPT have names of their own yet
        // resolve to 0, as does TYPE0, while the generic TYPE65280 resolves to its number.
        bool held;
    };
    const Case cases[] = {
        {1, "A", true},         {2, "NS", true},      {5, "CNAME", true},         {6, "SOA", true},
        {12, "PTR", true},      {15, "MX", true},     {16, "TXT", true},          {28, "AAAA", true},
        {33, "SRV", true},      {65, "HTTPS", true},  {257, "CAA", true},         {3, "MD", true},
        {252, "AXFR", false},   {255, "*", false},    {41, "OPT", false},         {65280, "TYPE65280", true},
        {0, "TYPE0", false},
    };
    for (const Case& c : cases) {
        std::string name;
        modDNS::AppendTypeName(name, c.code);
        EXPECT_EQ(name, c.name) << c.code;
        EXPECT_EQ(modDNS::RTypeN(c.code), c.name) << c.code;
        EXPECT_EQ(modDNS::HeldTypeCode(c.name), c.held ? c.code : 0) << c.name;
    }
    EXPECT_EQ(modDNS::HeldTypeCode("a"), 0);  // callers hand the word in upper case
}

// SOA data as the store holds it: two names, each ending in a zero byte, then five numbers.
const std::string kSoa = "ns1.example.com.\0hostmaster.example.com.\0"s + "\0\0\0\1\0\0\x0e\x10\0\0\x03\x84\0\x09\x3a\x80\0\0\x0e\x10"s;

TEST(RecordType, SplitGivesEachFieldAndWhereTheDataStops) {
    struct Case {
        const char* label;
        int type;
        std::string data;
        std::vector<std::string> fields;
        // How many fields, counted from the front, are complete. A field that is cut short still
        // gets the bytes that were left, but is not counted.
        size_t present;
    };
    // The SOA numbers are four bytes each, high byte first, so 0, 0, 0x0e, 0x10 is 3600. In the
    // last case two names and the first number are whole and two bytes remain: those bytes land in
    // the fourth field, the rest are empty, and Present is 3. An MX preference counts as present
    // although its field is empty, because the data string never carries it.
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
        // Count is the number of fields the type has, not the number found: an SOA of one name
        // still gives 7. A mismatch must end the test here, since the loop below indexes the
        // expected fields by it.
        ASSERT_EQ(f.Count, c.fields.size()) << c.label;
        for (size_t i = 0; i < f.Count; ++i) EXPECT_EQ(f.At[i], c.fields[i]) << c.label << " field " << i;
        EXPECT_EQ(f.Present, c.present) << c.label;
    }
}

TEST(RecordType, JoinIsTheInverseOfSplit) {
    // The s suffix on the literals makes each pair hold a std::string like the one with kSoa; the
    // braced list needs all its elements to have one type.
    for (const auto& [type, data] : {std::pair{rtype::SOA, kSoa}, std::pair{rtype::MX, "m.x."s},
                                     std::pair{rtype::A, "\1\2\3\4"s}, std::pair{rtype::CNAME, "c.x."s}}) {
        const modDNS::DataFields f = modDNS::SplitData(Type(type), data);
        // For MX the empty preference field must add nothing, or the joined data would no longer
        // equal the bare name.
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
    // The bytes c0 0c are a compression pointer to offset 12, where the "com" label starts just
    // after the twelve zero bytes. So "ns.com." is written as the label "ns" and that pointer. The
    // MX preference 10 goes in front as two bytes, and the SOA names lose the zero bytes that end
    // them in the stored form.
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
        // The whole message is passed beside the RDATA slice because a compressed name continues
        // outside the slice, here back at offset 12.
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
    // The first name is one label of three bytes, a, zero, b. Stored, it would be split at the
    // inner zero byte and every later field would shift, so the read succeeds but the result is
    // marked as not storable. The same five bytes from offset 12 serve as the NS data below.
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
    // Names come out in lower case with a final dot. The preference -70000 becomes 65535 rather
    // than wrapping to 61072. The long CNAME would need 1 + 250 + 1 + 3 + 1 = 256 bytes on the
    // wire, one more than the limit of 255.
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
        auto d = modDNS::DataFromText(c.type, c.words);
        ASSERT_EQ(d.has_value(), c.text != nullptr) << c.words;
        if (!d) continue;
        EXPECT_EQ(modDNS::DataText(c.type, d->Data, d->Pref), c.text) << c.words;
    }
}

// Opaque types: master-file words to RDATA and back, the text written
// being the one read. Refused words give nothing.
TEST(RecordType, OpaqueTypesReadAndWriteTheirPresentation) {
    struct Case {
        int type;
        std::string words;
        // Literals are broken after an escape such as \x03 when the next letter is a hex digit, as
        // the compiler would otherwise read it into the escape.
        std::string rdata;       // empty with `written` empty: the words are refused
        std::string written;     // DataWords of the RDATA
    };
    const std::string v6 = "\x20\x01\x0d\xb8"s + std::string(10, '\0') + "\x00\x80"s;
    // Backslash escapes in TXT are decimal: the semicolon is written as \059, and \256 is refused
    // because it exceeds a byte. Each TXT string has one length byte, hence the refusal of 256
    // letters. In the generic \# form the count must match the hex digits, which may be spread
    // over several words. A type with its own notation accepts that form too, but is written back
    // in its own, as the last case shows.
    const Case cases[] = {
        {rtype::AAAA, "2001:DB8:0:0:0:0:0:80", v6, "2001:db8::80"},
        {rtype::AAAA, "::ffff:10.0.0.1", std::string(10, '\0') + "\xff\xff\x0a\0\0\x01"s, "::ffff:10.0.0.1"},
        {rtype::AAAA, "2001:db8::1::2", "", ""},
        {rtype::AAAA, "10.0.0.1", "", ""},
        {rtype::AAAA, "::1 extra", "", ""},
        {rtype::TXT, "\"v=spf1 -all\"", "\x0bv=spf1 -all", "\"v=spf1 -all\""},
        {rtype::TXT, "\"a;b\" \"quote \\\" and \\\\\" bare \\007x", "\x03" "a;b\x0d" "quote \" and \\\x04" "bare\x02\x07x",
         "\"a\\059b\" \"quote \\\" and \\\\\" \"bare\" \"\\007x\""},
        {rtype::TXT, "\"\"", "\x00"s, "\"\""},
        {rtype::TXT, "\"unclosed", "", ""},
        {rtype::TXT, "\"\\256\"", "", ""},
        {rtype::TXT, "", "", ""},
        {rtype::TXT, "\"" + std::string(256, 'x') + "\"", "", ""},
        {rtype::SRV, "0 5 5060 sip.Example.com.", "\0\0\0\x05\x13\xc4\3sip\7Example\3com\0"s, "0 5 5060 sip.Example.com."},
        {rtype::SRV, "1 2 3 .", "\0\1\0\2\0\3\0"s, "1 2 3 ."},
        {rtype::SRV, "1 2 65536 x.", "", ""},
        {rtype::SRV, "1 2 3 a..b.", "", ""},
        {257, "0 issue \"ca.example.net\"", "\0\x05issue"s + "ca.example.net", "0 issue \"ca.example.net\""},
        {257, "128 iodef \"mailto:x@example.com\"", "\x80\x05iodefmailto:x@example.com"s, "128 iodef \"mailto:x@example.com\""},
        {257, "0 is-sue \"x\"", "", ""},
        {44, "1 2 123456789abcdef0 12", "\1\2\x12\x34\x56\x78\x9a\xbc\xde\xf0\x12"s, "1 2 123456789ABCDEF012"},
        {44, "1 2 123", "", ""},
        {65280, "\\# 4 deadbeef", "\xde\xad\xbe\xef", "\\# 4 deadbeef"},
        {65280, "\\# 4 dead BEEF", "\xde\xad\xbe\xef", "\\# 4 deadbeef"},
        {65280, "\\# 0", "", "\\# 0"},
        {65280, "\\# 3 deadbeef", "", ""},
        {65280, "deadbeef", "", ""},
        {65, "\\# 3 000100", "\0\1\0"s, "\\# 3 000100"},
        {rtype::AAAA, "\\# 16 20010db8000000000000000000000080", v6, "2001:db8::80"},
    };
    for (const Case& c : cases) {
        auto d = modDNS::DataFromText(c.type, c.words);
        // Empty RDATA alone does not mean refusal: "\# 0" is accepted and gives no bytes, so the
        // written text has to be empty as well.
        const bool refused = c.rdata.empty() && c.written.empty();
        ASSERT_EQ(d.has_value(), !refused) << c.type << " " << c.words;
        if (!d) continue;
        EXPECT_EQ(d->Data, c.rdata) << c.words;
        std::string words;
        modDNS::AppendDataWords(words, c.type, d->Data, 0);
        EXPECT_EQ(words, c.written) << c.words;
        // What is written reads back as the same data.
        auto again = modDNS::DataFromText(c.type, words);
        ASSERT_TRUE(again) << words;
        // The data is compared rather than the words, since the text may legitimately change: a
        // bare TXT word comes back quoted, and hex digits may change case.
        EXPECT_EQ(again->Data, c.rdata) << words;
    }
}

// Data that does not hold its type's fields is written in the generic form,
// and refused when it comes in a reply.
TEST(RecordType, MalformedOpaqueDataIsGenericTextAndRefusedFromTheWire) {
    struct Case {
        int type;
        std::string rdata;
        std::string written;
    };
    // The TXT case announces five bytes but only three follow. In the SRV cases six bytes of
    // numbers come first, so the target starts at the seventh.
    const Case cases[] = {
        {rtype::AAAA, "\1\2\3\4"s, "\\# 4 01020304"},
        {rtype::TXT, "\x05" "abc", "\\# 4 05616263"},
        {rtype::TXT, "", "\\# 0"},
        {rtype::SRV, "\0\0\0\0\0\0\xc0\x0c"s, "\\# 8 000000000000c00c"},  // a compressed target
        {rtype::SRV, "\0\0\0\0\0\0\1a\0\1"s, "\\# 10 00000000000001610001"},    // bytes after the target
        {257, "\0\0"s, "\\# 2 0000"},
        {44, "\1\2"s, "\\# 2 0102"},
    };
    for (const Case& c : cases) {
        std::string words;
        modDNS::AppendDataWords(words, c.type, c.rdata, 0);
        EXPECT_EQ(words, c.written) << c.type;
        EXPECT_FALSE(modDNS::ReadWireData(Type(c.type), c.rdata, c.rdata)) << c.type;
    }
    // A type without fields takes any RDATA.
    auto any = modDNS::ReadWireData(Type(65), "\xc0\x0c"s, "\xc0\x0c"s);
    ASSERT_TRUE(any);
    // In a name these two bytes would be a compression pointer; here they must come through
    // untouched.
    EXPECT_EQ(any->Data, "\xc0\x0c"s);
}

TEST(RecordType, LogShowsTheLogFieldOnly) {
    // Of the seven SOA fields only the first name is shown. Type 16 gives its data whole,
    // including the zero byte.
    EXPECT_EQ(modDNS::LogData(rtype::SOA, kSoa), "ns1.example.com.");
    EXPECT_EQ(modDNS::LogData(rtype::MX, "m.x."), "m.x.");
    EXPECT_EQ(modDNS::LogData(16, "any\0thing"s), "any\0thing"s);
    std::string out;
    modDNS::AppendLogText(out, rtype::A, "\x0a\0\0\x01"s);
    out += ' ';
    // Unlike LogData, which returns raw bytes, this call renders them: the address becomes dotted
    // decimal, and the space inside the name becomes \032, its decimal code, so it differs from
    // the separator added above.
    modDNS::AppendLogText(out, rtype::NS, "a b.");
    EXPECT_EQ(out, "10.0.0.1 a\\032b.");
}

}  // namespace
