// The reader of incoming transfers: a whole zone in one message or many,
// and every fault that rejects it whole (ID, question, rcode, the SOA at
// both ends, records outside the zone, bounds, a stream that ends early,
// malformed bytes), with the writer of transfers out as the other side.
#include "dns/transfer_in.h"

#include <gtest/gtest.h>

#include <functional>

#include "dns/message_builder.h"
#include "dns/record_type.h"
#include "dns/zone_transfer.h"

namespace {

using modDNS::TransferReader;
using State = TransferReader::State;
using Lines = std::vector<std::string>;

// "name ttl TYPE words" as a record of its own.
RecordPtr Rec(const std::string& line) {
    // Only the first three spaces cut the line; the rest is data, spaces included. "example.com.
    // 3600 MX 10 mail.example.com." gives the type MX and the data "10 mail.example.com.".
    const size_t a = line.find(' '), b = line.find(' ', a + 1), c = line.find(' ', b + 1);
    auto r = std::make_shared<clDNSRecord>();
    r->Name = line.substr(0, a);
    r->RecType = modDNS::HeldTypeCode(line.substr(b + 1, c - b - 1));
    auto data = modDNS::DataFromText(r->RecType, line.substr(c + 1));
    EXPECT_TRUE(data.has_value()) << line;
    r->Data = data->Data;
    r->Pref = data->Pref;
    // The TTL is set against a fixed zero time, so the helpers read it back with StoredTTL()
    // rather than as time left on some clock.
    r->SetTTL(std::stoi(line.substr(a + 1, b - a - 1)), Timestamp{});
    r->Permanent = true;
    return r;
}

// Used as both the opening and the closing record of a transfer. Its serial is 7, the first number
// after the two names, and the round trip expects that value from Serial().
const std::string kSOA = "example.com. 3600 SOA ns.example.com. hostmaster.example.com. 7 3600 600 1209600 300";

// Keeps the order of the lines, which matters because the SOA has to come first in a transfer.
std::vector<RecordPtr> Zone(const Lines& lines) {
    std::vector<RecordPtr> out;
    for (const auto& l : lines) out.push_back(Rec(l));
    return out;
}

// One message of a transfer: `records` in the answer section as given.
std::string Message(int id, const Lines& records, bool question = true, int qtype = 252,
                    const std::string& qname = "example.com.", int flags2 = 0) {
    // The builder writes into `msg`, so the string is declared before it and returned once the
    // last record is in.
    std::string msg;
    MessageBuilder b(msg);
    // The counts are written before the sections, so they must agree with what follows: without a
    // question the count is 0 and none is written. 0x84 sets the reply bit and the authoritative
    // bit, and the low four bits of `flags2` hold the rcode.
    b.Header(id, 0x84, static_cast<uint8_t>(flags2), question ? 1 : 0, static_cast<int>(records.size()), 0, 0);
    if (question) b.Question(qname, qtype);
    for (const auto& l : records) {
        RecordPtr r = Rec(l);
        b.Record(*r, r->StoredTTL());
    }
    return msg;
}

// Same form as the lines given to Rec, with the type word coming from DataText, so a failed
// comparison shows readable records.
Lines Texts(const std::vector<modDNS::TransferRecord>& recs) {
    Lines out;
    for (const auto& r : recs)
        out.push_back(r.Name + " " + std::to_string(r.TTL) + " " + modDNS::DataText(r.Type, r.Data, r.Pref));
    return out;
}

TEST(TransferIn, TheWriterOutAndTheReaderInAgree) {
    // The SOA stands first and is not repeated at the end: the writer adds the closing one itself,
    // or the reader would never reach Done.
    Lines zone{kSOA, "example.com. 3600 NS ns.example.com.", "ns.example.com. 3600 A 10.0.0.1",
               "example.com. 3600 MX 10 mail.example.com.", "www.example.com. 60 CNAME ns.example.com.",
               "txt.example.com. 60 TXT \"hello world\"", "v6.example.com. 60 AAAA 2001:db8::1"};
    // The number is spread over the last two parts of the address to give each host its own: 450
    // becomes 10.0.2.50. A lost or swapped record then shows up in the comparison by position.
    for (int i = 0; i < 800; ++i) zone.push_back("h" + std::to_string(i) + ".example.com. 60 A 10.0." + std::to_string(i / 200) + "." + std::to_string(i % 200));
    // The small limit forces the 807 records to be split over many messages, and the second is the
    // limit the layer itself defines.
    for (size_t max : {size_t{600}, modDNS::kTransferMessageMax}) {
        SCOPED_TRACE(max);
        const Lines messages = modDNS::TransferMessages(0x1111, "example.com.", 252, Zone(zone), max);
        TransferReader in(0x1111, "example.com.");
        State s = State::More;
        // The reader keeps its progress between calls, so the messages go in by order, and the
        // state after the last one decides.
        for (const auto& m : messages) s = in.Add(m);
        ASSERT_EQ(s, State::Done) << in.Fault();
        EXPECT_EQ(in.Serial(), 7u);
        Lines got = Texts(in.Records());
        // Equal sizes show that the closing SOA is checked but not kept among the records. It also
        // guards the indexing of `got` below.
        ASSERT_EQ(got.size(), zone.size());
        for (size_t i = 0; i < zone.size(); ++i) {
            const RecordPtr r = Rec(zone[i]);
            // The expected data goes through the same conversion to bytes and back, so differences
            // in spelling do not count, just differences in content.
            EXPECT_EQ(got[i], r->Name + " " + std::to_string(r->StoredTTL()) + " " + modDNS::DataText(r->RecType, r->Data, r->Pref));
        }
    }
}

TEST(TransferIn, AnyFaultRejectsTheWhole) {
    // Differs from kSOA in the serial alone, 8 against 7, so a closing SOA must match in more than
    // name and type.
    const std::string soa2 = "example.com. 3600 SOA ns.example.com. hostmaster.example.com. 8 3600 600 1209600 300";
    const std::string a = "www.example.com. 60 A 10.0.0.5";
    const struct Case {
        const char* what;
        std::vector<std::string> stream;
        State state;
        // Compared as a prefix, which lets a case leave out the variable end of a message. An
        // empty string matches whatever the reader says, so the Done and More cases rest on the
        // state.
        std::string fault;  // its beginning
        // Most cases leave these out and get the reader's own bounds. With 3 records allowed, an
        // SOA and two hosts pass, while a third host fails; the closing SOA does not count.
        size_t maxRecords = TransferReader::kMaxRecords, maxBytes = TransferReader::kMaxBytes;
    } cases[] = {
        {"whole in two messages", {Message(5, {kSOA, a}), Message(5, {a, kSOA}, false)}, State::Done, ""},
        {"still waiting for the closing SOA", {Message(5, {kSOA, a})}, State::More, ""},
        {"another ID", {Message(6, {kSOA, a, kSOA})}, State::Failed, "a message with another ID"},
        {"another ID later on", {Message(5, {kSOA, a}), Message(6, {kSOA}, false)}, State::Failed,
         "a message with another ID"},
        {"another zone in the question", {Message(5, {kSOA, kSOA}, true, 252, "example.org.")}, State::Failed,
         "a message for another question"},
        {"another type in the question", {Message(5, {kSOA, kSOA}, true, 1)}, State::Failed,
         "a message for another question"},
        {"no question at first", {Message(5, {kSOA, kSOA}, false)}, State::Failed, "the first message has no question"},
        {"refused", {Message(5, {}, true, 252, "example.com.", 5)}, State::Failed, "the primary answered"},
        {"not the SOA first", {Message(5, {a, kSOA, kSOA})}, State::Failed, "the first record is not the zone's SOA"},
        {"a record outside the zone", {Message(5, {kSOA, "www.example.org. 60 A 10.0.0.5", kSOA})}, State::Failed,
         "a record outside the zone: www.example.org."},
        {"a name that only ends like the zone", {Message(5, {kSOA, "badexample.com. 60 A 10.0.0.5", kSOA})},
         State::Failed, "a record outside the zone"},
        {"a closing SOA of another serial", {Message(5, {kSOA, a, soa2})}, State::Failed,
         "an SOA other than the first"},
        {"records after the closing SOA", {Message(5, {kSOA, kSOA, a})}, State::Failed, "records after the closing SOA"},
        {"more records than the bound", {Message(5, {kSOA, a, a, a, kSOA})}, State::Failed,
         "the transfer passed 3 records", 3},
        {"the bound itself is fine", {Message(5, {kSOA, a, a, kSOA})}, State::Done, "", 3},
        {"more bytes than the bound", {Message(5, {kSOA, a}), Message(5, {a, kSOA}, false)}, State::Failed,
         "the transfer passed 100 bytes", TransferReader::kMaxRecords, 100},
        {"a message cut short", {Message(5, {kSOA, a, kSOA}).substr(0, 60)}, State::Failed, "a malformed message"},
        {"a header alone, cut", {std::string("\0\5\x84", 3)}, State::Failed, "a message shorter than its header"},
        {"a query instead of a reply", {[] { std::string m = Message(5, {kSOA, kSOA}); m[2] = 0; return m; }()},
         State::Failed, "a message that is no reply"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh reader for each case, expecting ID 5 and example.com., so the cases with ID 6 or
        // example.org. differ from it in one point.
        TransferReader in(5, "example.com.", c.maxRecords, c.maxBytes);
        State s = State::More;
        // The whole stream is fed even if an early message fails, so a fault also has to outlast
        // the messages after it.
        for (const auto& m : c.stream) s = in.Add(m);
        EXPECT_EQ(s, c.state) << in.Fault();
        EXPECT_EQ(in.Fault().substr(0, c.fault.size()), c.fault);
        // No part of a rejected transfer may be left for a caller to use, not even records read
        // before the fault.
        if (s == State::Failed) {
            EXPECT_TRUE(in.Records().empty());
        }
        if (s == State::Done) {
            // Both streams that complete carry the SOA and the same host twice. Three records
            // means that the repeated host is kept and the closing SOA is left out.
            EXPECT_EQ(in.Records().size(), 3u);
        }
    }
}

TEST(TransferIn, AStreamThatEndsEarlyIsRejectedAndNothingMoreIsTaken) {
    TransferReader in(5, "example.com.");
    in.Add(Message(5, {kSOA, "www.example.com. 60 A 10.0.0.5"}));
    // The reason passed in ends up in parentheses after the reader's own words. The fault arises
    // because the reader is still at More when the stream ends.
    in.End("the primary closed the connection");
    EXPECT_EQ(in.state(), State::Failed);
    EXPECT_EQ(in.Fault(), "the transfer ended before the closing SOA (the primary closed the connection)");
    // This message holds the closing SOA that would have completed the zone a moment earlier.
    // After End it comes too late and the state stays Failed.
    EXPECT_EQ(in.Add(Message(5, {kSOA}, false)), State::Failed);
    // Once done, an end changes nothing.
    TransferReader whole(5, "example.com.");
    // Two equal SOAs in one message are a complete transfer of a zone with no other records, and
    // one of them is kept.
    ASSERT_EQ(whole.Add(Message(5, {kSOA, kSOA})), State::Done);
    whole.End("closed");
    EXPECT_EQ(whole.state(), State::Done);
    EXPECT_EQ(Texts(whole.Records()), Lines{"example.com. 3600 SOA ns.example.com. hostmaster.example.com. 7 3600 600 1209600 300"});
}

}  // namespace
