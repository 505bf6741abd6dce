// MessageReader: the questions and records of a message in order, with
// their sections, places and fields, and where a cut message stops.
#include "dns/message_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Gives the number as two bytes, high byte first, the order used on the wire: 1232 becomes 04 d0.
std::string U16(int v) { return {static_cast<char>((v >> 8) & 0xFF), static_cast<char>(v & 0xFF)}; }

// www.example.com A? with an answer (owner compressed), an NS record in
// Authority, and an OPT record in Additional.
std::string Message() {
    // The 12-byte header: id, flags, and a count of one for each of the four sections.
    std::string m = U16(0x1234) + std::string("\x81\x80", 2) + U16(1) + U16(1) + U16(1) + U16(1);
    // The name takes 17 bytes from offset 12, so the question ends at 12 + 17 + 4 = 33. The
    // literals are split because a hex escape would swallow the "e" of example and the "c" of com
    // as further digits.
    m += std::string("\x03www\x07" "example\x03" "com\x00", 17) + U16(1) + U16(1);
    m += std::string("\xc0\x0c", 2) + U16(1) + U16(1) + std::string("\x00\x00\x0e\x10", 4) + U16(4) +
         std::string("\x0a\x00\x00\x02", 4);
    // This record starts at 49, and its owner points to offset 16, the "example.com" inside the
    // question's name. It ends at 67, where the 11 bytes of the OPT record bring the message to
    // 78.
    m += std::string("\xc0\x10", 2) + U16(2) + U16(1) + std::string("\xff\xff\xff\xff", 4) + U16(6) +
         std::string("\x03ns1\xc0\x10", 6);
    m += std::string("\x00", 1) + U16(41) + U16(1232) + std::string("\x00\x00\x80\x00", 4) + U16(0);
    return m;
}

TEST(MessageReader, QuestionsThenRecordsWithTheirSectionsAndFields) {
    const std::string m = Message();
    modDNS::MessageReader reader(m);
    ASSERT_TRUE(reader.HasHeader());
    EXPECT_EQ(reader.Count(Section::Question), 1u);
    EXPECT_EQ(reader.Count(Section::Additional), 1u);
    std::string name;
    modDNS::WireQuestion q;
    ASSERT_TRUE(reader.NextQuestion(q, &name));
    EXPECT_EQ(name, "www.example.com.");
    EXPECT_EQ(q.Type, 1);
    EXPECT_EQ(q.End, 33u);
    // The header promises one question, so the second call returns false without touching the
    // records that follow.
    EXPECT_FALSE(reader.NextQuestion(q));

    struct Seen {
        Section section;
        size_t index, start;
        int type, cls;
        int32_t ttl;
        std::string owner, rdata;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
    for (modDNS::WireRecord r; reader.NextRecord(r, &name);) {
        // The offset and the length must describe the same bytes as RData, so that a caller can
        // find the data again in the message itself.
        EXPECT_EQ(m.substr(r.RDataOffset, r.RDataLength), r.RData);
        EXPECT_EQ(r.End, r.RDataOffset + r.RDataLength);
        seen.push_back({r.Section, r.Index, r.Start, r.Type, r.Class, r.TTL, name, std::string(r.RData)});
    }
    EXPECT_FALSE(reader.Cut());
    const std::vector<Seen> want = {
        {Section::Answer, 0, 33, 1, 1, 3600, "www.example.com.", std::string("\x0a\x00\x00\x02", 4)},
        // Past 2^31 a TTL reads as the largest, as ExtractLong reads it.
        {Section::Authority, 0, 49, 2, 1, 2147483647, "example.com.", std::string("\x03ns1\xc0\x10", 6)},
        {Section::Additional, 0, 67, 41, 1232, 32768, ".", ""},
    };
    EXPECT_EQ(seen, want);
}

// NextRecord has to step over the unread question by itself. Fields is the offset just after the
// owner: 33 + 2 and 49 + 2 for the two pointers, 67 + 1 for the root name.
TEST(MessageReader, RecordsWithoutReadingTheQuestionsAndWithoutNames) {
    const std::string m = Message();
    modDNS::MessageReader reader(m);
    std::vector<size_t> fields;
    for (modDNS::WireRecord r; reader.NextRecord(r);) fields.push_back(r.Fields);
    EXPECT_EQ(fields, (std::vector<size_t>{35, 51, 68}));
}

// The lengths lie on and around the record borders 33, 49 and 67. At 48 the address lacks its last
// byte and no record counts; at 49 the first is whole and the cut moves to Authority.
TEST(MessageReader, ACutMessageStopsWhereItIsCut) {
    const std::string m = Message();
    const struct Case {
        size_t length;
        size_t records;
        bool cut;
        Section in;
    } cases[] = {
        {11, 0, false, Section::Question},  // no header: nothing at all
        {12, 0, true, Section::Question},
        {31, 0, true, Section::Question},
        {33, 0, true, Section::Answer},
        {48, 0, true, Section::Answer},     // inside the address
        {49, 1, true, Section::Authority},
        {66, 1, true, Section::Authority},
        {67, 2, true, Section::Additional},
        {m.size(), 3, false, Section::Question},
    };
    for (const auto& c : cases) {
        // Reading the owner names must not change where the reader stops, so each length runs both
        // ways.
        for (bool names : {false, true}) {
            modDNS::MessageReader reader(std::string_view(m).substr(0, c.length));
            std::string owner;
            size_t records = 0;
            for (modDNS::WireRecord r; reader.NextRecord(r, names ? &owner : nullptr);) ++records;
            EXPECT_EQ(records, c.records) << c.length << names;
            EXPECT_EQ(reader.Cut(), c.cut) << c.length << names;
            // CutIn is compared only after a cut; the section listed for uncut messages is a
            // filler.
            if (c.cut) {
                EXPECT_EQ(reader.CutIn(), c.in) << c.length << names;
            }
        }
    }
}

TEST(NameComplete, EndsInsideTheMessageWithinTheLongestName) {
    const std::string m = Message();
    EXPECT_TRUE(modDNS::NameComplete(m, 12));
    EXPECT_TRUE(modDNS::NameComplete(m, 33));  // a pointer to the question's name
    // Twenty bytes end inside the label "example", which starts at 16, so the name never reaches
    // its closing zero.
    EXPECT_FALSE(modDNS::NameComplete(m.substr(0, 20), 12));
    // The pointer at offset 12 points to itself, and following it without a limit would never end.
    const std::string loop = std::string(12, '\0') + "\xc0\x0c";
    EXPECT_FALSE(modDNS::NameComplete(loop, 12));
    std::string longName = std::string(12, '\0');
    // Five labels of 1 + 63 bytes and the closing zero make 321 bytes, over the 255 a DNS name may
    // have, though each label is valid.
    for (int i = 0; i < 5; ++i) longName += '\x3f' + std::string(63, 'a');
    longName += '\0';
    EXPECT_FALSE(modDNS::NameComplete(longName, 12));
}

}  // namespace
