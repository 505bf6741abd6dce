// The look-up window's query bytes, the counter, which datagrams count as
// its reply, and the lines a reply decodes to.
#include "lookup/query.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dns_text.h"
#include "fakes.h"

namespace {

using Lines = std::vector<std::string>;
using dnstext::AData;
using dnstext::NameData;
using dnstext::Wire;
using modLookup::Session;
using modLookup::Target;

// Checks the look-up code on raw bytes, handing datagrams straight to the session. Session::Start
// returns the query it made; the helpers build replies from its ID and question, so a reply fits
// unless a case spoils it on purpose. Receive gives back the decoded lines and ends the waiting,
// or gives nothing and leaves the session waiting. Building the query, cleaning the typed name,
// the type list and reading the server address are tested apart, mostly as tables.
constexpr const char* kServer = "127.0.0.1";
// Differs from 53, so the target tests can tell this server's own port from the standard DNS port.
constexpr int kPort = 5300;

// SOA data is two names followed by five 32-bit numbers: serial, refresh, retry, expire and
// minimum. The window shows only the first name, so the others are here to be read past.
std::string SOAData(std::string_view primary) {
    return Wire().Name(primary).Name("admin.example.com.").U32(7).U32(3600).U32(600).U32(86400).U32(300).b;
}

// The header and question of a reply to `query`; records are appended.
Wire ReplyTo(const std::string& query, int an, int ns = 0, int ar = 0, int flags1 = 0x81, int rcode = 0) {
    // The counts go into the header as given and are not checked against the records appended
    // later; the cases with a cut reply rely on that.
    Wire w;
    // The default 0x81 sets QR and RD. A case passes 0x85 to add AA, which shows as an
    // authoritative answer, or 0x83 to add TC. The next byte is RA with the RCODE in its low four
    // bits, so RCODE 3 gives 0x83 there.
    w.U16(dnstext::IdOf(query)).U8(flags1).U8(0x80 | rcode).U16(1).U16(an).U16(ns).U16(ar);
    // The question is copied from the query, so it matches what was asked, and its name starts at
    // offset 12, right after the header, where the compressed names point.
    return w.Bytes(dnstext::QuestionBytes(query));
}

// The expected bytes are the ID with its high byte first, a flag byte of 1 for recursion desired,
// one question and three empty counts, then the name as labels, the type and class 1. The IDs 1,
// 0x1234 and 65535 cover both bytes of the field.
TEST(LookupQuery, QueryBytesAreOneRecursiveQuestionOfClassIN) {
    const struct Case {
        int id, type;
        const char* typed;
        std::string bytes;
    } cases[] = {
        {1, rtype::A, "www.example.com",
         Wire().U16(1).U8(1).U8(0).U16(1).U16(0).U16(0).U16(0).Name("www.example.com.").U16(1).U16(1).b},
        {0x1234, rtype::MX, "example.com",
         Wire().U16(0x1234).U8(1).U8(0).U16(1).U16(0).U16(0).U16(0).Name("example.com.").U16(15).U16(1).b},
        {65535, rtype::ANY, "example.com",
         Wire().U16(65535).U8(1).U8(0).U16(1).U16(0).U16(0).U16(0).Name("example.com.").U16(255).U16(1).b},
        // PTR asks for the reverse name of the address typed.
        {7, rtype::PTR, "192.168.0.1",
         Wire().U16(7).U8(1).U8(0).U16(1).U16(0).U16(0).U16(0).Name("1.0.168.192.in-addr.arpa.").U16(12).U16(1).b},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modLookup::BuildQuery(c.id, c.type, c.typed), c.bytes) << c.typed << " type " << c.type;
}

TEST(LookupQuery, TypeListEntriesAndDescriptions) {
    // The order is compared too: it is the order of the list, not that of the type numbers.
    Lines entries;
    for (const auto& t : modLookup::QueryTypes) entries.push_back(t.Entry);
    EXPECT_EQ(entries, (Lines{"<all>", "A", "MX", "PTR", "CNAME", "NS", "SOA", "AAAA", "TXT", "SRV", "CAA", "HTTPS",
                              "Other..."}));
    // Looking up a number the list does not hold, or the marker for another type, gives the A
    // entry, so the caller always has an entry to show.
    const struct Case {
        int type;
        const char* entry;
        const char* description;
    } cases[] = {
        {255, "<all>", "All types"},
        {1, "A", "Host Address ( Name to IP-Address )"},
        {2, "NS", "Authoritative DNS Server"},
        {5, "CNAME", "Canonical NAME ( Alias )"},
        {6, "SOA", "Start of Authority"},
        {12, "PTR", "Pointer ( IP-Address to Name )"},
        {15, "MX", "E-Mail Server"},
        {28, "AAAA", "IPv6 Address ( Name to IPv6-Address )"},
        {16, "TXT", "Text ( SPF, DKIM, Verification )"},
        {33, "SRV", "Service ( _service._protocol.name )"},
        {257, "CAA", "Certificate Authorities allowed"},
        {65, "HTTPS", "HTTPS Service Binding"},
        // A type asked by its number has no entry of its own.
        {65280, "A", "Host Address ( Name to IP-Address )"},
        {modLookup::kOtherType, "A", "Host Address ( Name to IP-Address )"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(modLookup::QueryTypeOf(c.type).Entry, c.entry);
        EXPECT_STREQ(modLookup::QueryTypeOf(c.type).Description, c.description);
    }
    // The number is shown in any case; a name follows where one is known, as for 99 and 44 but not
    // for 65280.
    EXPECT_EQ(modLookup::OtherTypeDescription(65280), "Type 65280");
    EXPECT_EQ(modLookup::OtherTypeDescription(99), "Type 99 ( SPF )");
    EXPECT_EQ(modLookup::OtherTypeDescription(44), "Type 44 ( SSHFP )");
}

TEST(LookupQuery, TypedNamesCleanedByType) {
    // Blanks around the name go, letters are lowered, doubled dots become one and a closing dot is
    // dropped. Underscores go for A and MX but stay for SRV, TXT and a type given by number, where
    // labels may begin with one. For PTR the leading zeros of an address go, so 000 becomes 0 and
    // 001 becomes 1.
    const struct Case {
        int type;
        const char* typed;
        const char* clean;
    } cases[] = {
        {1, " WWW.Exa_mple..COM. ", "www.example.com"},  // the types of old as ever
        {15, "_x.example.com", "x.example.com"},
        {12, "192.168.000.001", "192.168.0.1"},
        {33, " _SIP._tcp.Example.com. ", "_sip._tcp.example.com"},  // service labels kept
        {16, "_dmarc.example.com", "_dmarc.example.com"},
        {28, "WWW.example.com", "www.example.com"},
        {65280, "_a..b", "_a.b"},
    };
    for (const auto& c : cases) EXPECT_EQ(modLookup::CleanTyped(c.typed, c.type), c.clean) << c.typed;
}

TEST(LookupSession, CounterStartsAtOneAndWrapsAbove65535) {
    TestServer t;
    Session s(t.srv);
    const Target to{kServer, kPort};
    // Counting starts again in every Session, which is why the other tests can expect 1 for a
    // first query.
    EXPECT_EQ(dnstext::IdOf(s.Start(rtype::A, "a.example", to)), 1);
    EXPECT_EQ(dnstext::IdOf(s.Start(rtype::A, "a.example", to)), 2);
    EXPECT_EQ(modLookup::NextQueryId(65534), 65535);
    // An ID has 16 bits, so 65535 is the last one; the count then goes on at 1 and leaves 0 out.
    EXPECT_EQ(modLookup::NextQueryId(65535), 1);
    EXPECT_EQ(modLookup::NextQueryId(0), 1);
}

// A reply arriving for the query, and what the window shows of it. Cases
// with no lines expected are datagrams the window ignores while it waits.
struct ReplyCase {
    const char* what;
    int type;
    const char* typed;
    // The datagrams that arrive, built from the query sent.
    std::vector<std::string> (*arrive)(const std::string& query);
    std::optional<Lines> lines;  // nothing when every datagram is ignored
};

std::vector<std::string> One(std::string d) { return {std::move(d)}; }

// The lambdas capture nothing, so they convert to the plain function pointer in arrive. The
// expected lines begin with the authoritative mark, then the truncation mark if TC is set; an
// empty line comes before each section title.
const ReplyCase kReplies[] = {
    {"A", rtype::A, "www.example.com",
     [](const std::string& q) {
         return One(ReplyTo(q, 1, 0, 0, 0x85).RR("www.example.com.", 1, 3600, AData("10.0.0.2")).b);
     },
     Lines{"Authoritative Answer: Yes", "", "Answer:", "A-record for www.example.com.=10.0.0.2 TTL=3600"}},
    {"NS, names compressed against the question", rtype::NS, "example.com",
     [](const std::string& q) {
         // Pointer(12) refers back to the question's name. The data length is 6: a length byte and
         // three letters for ns1, then two bytes of pointer, which must be followed to give
         // ns1.example.com.
         return One(ReplyTo(q, 2)
                        .Pointer(12).U16(2).U16(1).U32(86400).U16(6).U8(3).Bytes("ns1").Pointer(12)
                        .Pointer(12).U16(2).U16(1).U32(86400).U16(6).U8(3).Bytes("ns2").Pointer(12)
                        .b);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "NS-record for example.com.=ns1.example.com. TTL=86400",
           "NS-record for example.com.=ns2.example.com. TTL=86400"}},
    {"CNAME and the record of its target", rtype::A, "WWW.Example.com",
     [](const std::string& q) {
         // Each line carries the owner of its own record, so the second names the alias's target
         // and not the name typed.
         return One(ReplyTo(q, 2)
                        .RR("www.example.com.", 5, 300, NameData("host.example.com."))
                        .RR("host.example.com.", 1, 300, AData("10.0.0.7"))
                        .b);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "CNAME-record for www.example.com.=host.example.com. TTL=300",
           "A-record for host.example.com.=10.0.0.7 TTL=300"}},
    {"MX with its address in Additional", rtype::MX, "example.com",
     [](const std::string& q) {
         // MX data is a 16-bit preference and then the name. The address lands in Additional only
         // because the header counts one answer and one additional record; nothing in a record
         // itself tells its section.
         return One(ReplyTo(q, 1, 0, 1)
                        .RR("example.com.", 15, 300, Wire().U16(10).Name("mail.example.com.").b)
                        .RR("mail.example.com.", 1, 300, AData("10.0.0.3"))
                        .b);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "MX-record for example.com.=mail.example.com. Pref=10 TTL=300",
           "", "Additional:", "A-record for mail.example.com.=10.0.0.3 TTL=300"}},
    {"SOA shows only the primary server", rtype::SOA, "example.com",
     [](const std::string& q) { return One(ReplyTo(q, 1, 0, 0, 0x85).RR("example.com.", 6, 3600, SOAData("ns1.example.com.")).b); },
     Lines{"Authoritative Answer: Yes", "", "Answer:", "SOA-record for example.com.=ns1.example.com. TTL=3600"}},
    {"PTR names the address", rtype::PTR, "192.168.0.1",
     [](const std::string& q) {
         // The owner is turned back into the address typed: the labels 1, 0, 168, 192 read in
         // reverse give 192.168.0.1.
         return One(ReplyTo(q, 1).RR("1.0.168.192.in-addr.arpa.", 12, 300, NameData("pc9.lan.")).b);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "PTR-record for 192.168.0.1=pc9.lan. TTL=300"}},
    {"no records of the type", rtype::A, "example.com",
     [](const std::string& q) { return One(ReplyTo(q, 0, 1, 0, 0x85).RR("example.com.", 6, 300, SOAData("ns1.example.com.")).b); },
     Lines{"Authoritative Answer: Yes", "", "Answer:", "There are no A-Records for example.com", "", "Authority:",
           "SOA-record for example.com.=ns1.example.com. TTL=300"}},
    {"NXDOMAIN", rtype::A, "nx.example.com",
     [](const std::string& q) {
         // RCODE 3 adds a Header section, yet the empty answer is still reported and the SOA in
         // Authority still shown.
         return One(ReplyTo(q, 0, 1, 0, 0x85, 3).RR("example.com.", 6, 300, SOAData("ns1.example.com.")).b);
     },
     Lines{"Authoritative Answer: Yes", "", "Header:", "Name does not exist!", "", "Answer:",
           "There are no A-Records for nx.example.com", "", "Authority:",
           "SOA-record for example.com.=ns1.example.com. TTL=300"}},
    {"RCODE 4 to an ANY question", rtype::ANY, "example.com",
     [](const std::string& q) { return One(ReplyTo(q, 0, 0, 0, 0x81, 4).b); },
     Lines{"Authoritative Answer: No", "", "Header:", "Not implemented - no support for this query type.", "",
           "Answer:", "There are no *-Records for example.com"}},
    {"RCODE 2 without a question", rtype::A, "example.com",
     [](const std::string& q) { return One(Wire().U16(dnstext::IdOf(q)).U8(0x81).U8(0x82).U16(0).U16(0).U16(0).U16(0).b); },
     Lines{"Authoritative Answer: No", "", "Header:", "Server Failure.", "", "Answer:",
           "There are no A-Records for example.com"}},
    {"TC set: what came is shown and marked", rtype::A, "big.example.com",
     [](const std::string& q) { return One(ReplyTo(q, 1, 0, 0, 0x83).RR("big.example.com.", 1, 60, AData("10.0.0.9")).b); },
     Lines{"Authoritative Answer: No", "Truncated: Yes", "", "Answer:", "A-record for big.example.com.=10.0.0.9 TTL=60"}},
    {"cut inside the second answer: no record of zeros", rtype::A, "www.example.com",
     [](const std::string& q) {
         // The header promises two answers, but the bytes stop after the second one's type. The
         // first is kept and a closing line tells of the loss; the missing fields must not be read
         // as zeros.
         std::string d = ReplyTo(q, 2).RR("www.example.com.", 1, 60, AData("10.0.0.2")).Name("www.example.com.").U16(1).b;
         return One(d);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "A-record for www.example.com.=10.0.0.2 TTL=60", "",
           "The reply ends inside a record: the rest of it is missing."}},
    {"cut inside the data of the only answer", rtype::A, "www.example.com",
     [](const std::string& q) { return One(ReplyTo(q, 1).Name("www.example.com.").U16(1).U16(1).U32(60).U16(4).U8(10).b); },
     Lines{"Authoritative Answer: No", "", "Answer:", "", "The reply ends inside a record: the rest of it is missing."}},
    {"other classes are skipped, unknown types named", rtype::ANY, "example.com",
     [](const std::string& q) {
         // The first record has class 3 and leaves no line. The second is known by name only, so
         // its data is passed over. The escape ends after 02 because h is no hex digit, leaving
         // the three bytes 2, h and i.
         return One(ReplyTo(q, 2).RR("example.com.", 1, 60, AData("1.2.3.4"), 3).RR("example.com.", 252, 60, "\x02hi").b);
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "AXFR-record for example.com. (record type not implemented)"}},
    {"a reply to another ID is ignored and the right one taken", rtype::A, "www.example.com",
     [](const std::string& q) {
         std::string late = ReplyTo(q, 1).RR("www.example.com.", 1, 60, AData("10.6.6.6")).b;
         // Changes the low byte of the ID: the query has ID 1, so this datagram carries 2. It must
         // not end the waiting, or the right reply behind it would be lost.
         late[1] = static_cast<char>(late[1] + 1);
         return std::vector<std::string>{late, ReplyTo(q, 1).RR("www.example.com.", 1, 60, AData("10.0.0.2")).b};
     },
     Lines{"Authoritative Answer: No", "", "Answer:", "A-record for www.example.com.=10.0.0.2 TTL=60"}},
    {"only a reply to another ID", rtype::A, "www.example.com",
     [](const std::string& q) {
         std::string d = ReplyTo(q, 1).RR("www.example.com.", 1, 60, AData("10.6.6.6")).b;
         // Flips a bit in the high byte, turning ID 0x0001 into 0x4001; a comparison of the low
         // byte alone would take this reply.
         d[0] = static_cast<char>(d[0] ^ 0x40);
         return One(d);
     },
     std::nullopt},
    {"the query itself, without QR", rtype::A, "www.example.com", [](const std::string& q) { return One(q); },
     std::nullopt},
    {"a reply about another question", rtype::A, "www.example.com",
     [](const std::string& q) {
         Wire w;
         // The ID is copied from the query and the answer even names the host asked for; only the
         // question differs, and that is enough to ignore the datagram. A reply with no question
         // at all, as in the RCODE 2 case, is taken.
         w.Bytes(std::string_view(q).substr(0, 2)).U8(0x81).U8(0x80).U16(1).U16(1).U16(0).U16(0);
         return One(w.Name("evil.example.").U16(1).U16(1).RR("www.example.com.", 1, 60, AData("10.6.6.6")).b);
     },
     std::nullopt},
    {"shorter than a header", rtype::A, "www.example.com",
     [](const std::string& q) { return One(q.substr(0, 2) + "\x81\x80"); }, std::nullopt},
    // No server answers: nothing arrives and the window keeps waiting.
    {"time-out", rtype::A, "www.example.com", [](const std::string&) { return std::vector<std::string>{}; },
     std::nullopt},
};

TEST(LookupSession, RepliesDecodeToLines) {
    for (const auto& c : kReplies) {
        // A new server and session for every case, so each query has ID 1 and no waiting or
        // message carries over.
        TestServer t;
        Session s(t.srv);
        const std::string query = s.Start(c.type, c.typed, Target{kServer, kPort});
        std::optional<modLookup::Decoded> got;
        // The datagrams go in one after another, and at most one of them may be taken.
        for (const auto& d : c.arrive(query)) {
            auto r = s.Receive(kServer, kPort, d);
            if (r) {
                EXPECT_FALSE(got) << c.what << ": a second reply was taken";
                got = r;
            }
        }
        // Covers the ignored datagrams and the time-out alike: nothing decoded, and the session
        // still waiting.
        if (!c.lines) {
            EXPECT_FALSE(got) << c.what;
            EXPECT_TRUE(s.Waiting()) << c.what;
        } else {
            // Has to stop the test here, since the next line reads through got.
            ASSERT_TRUE(got) << c.what;
            EXPECT_EQ(got->Lines, *c.lines) << c.what;
            EXPECT_FALSE(s.Waiting()) << c.what;
        }
        // Neither an error code nor an ignored datagram raises a message box; what there is to say
        // stands in the lines.
        EXPECT_TRUE(t.op.messages.empty()) << c.what;
    }
}

TEST(LookupSession, RecordLinesSayWhichRecordTheyShow) {
    TestServer t;
    Session s(t.srv);
    const std::string q = s.Start(rtype::MX, "example.com", Target{kServer, kPort});
    auto got = s.Receive(kServer, kPort,
                         ReplyTo(q, 2, 0, 1)
                             .RR("example.com.", 15, 300, Wire().U16(10).Name("mail.example.com.").b)
                             .RR("example.com.", 99, 300, "x", 3)  // another class: no line, still counted
                             .RR("mail.example.com.", 1, 300, AData("10.0.0.3"))
                             .b);
    ASSERT_TRUE(got);
    // Three records arrived but only two have a line; the one of class 3 gets no entry.
    ASSERT_EQ(got->Records.size(), 2u);
    // Lines count from 0: the authoritative mark, an empty line, the Answer title, then the MX
    // record at 3. An empty line and the Additional title follow, which puts the address at 6.
    EXPECT_EQ(got->Records[0].Line, 3u);
    EXPECT_EQ(got->Records[0].Section, Section::Answer);
    EXPECT_EQ(got->Records[0].Index, 0u);
    EXPECT_EQ(got->Records[0].RecType, rtype::MX);
    EXPECT_EQ(got->Records[1].Line, 6u);
    EXPECT_EQ(got->Records[1].Section, Section::Additional);
    // The index starts again at 0 in each section, so a record is found by section and index
    // together.
    EXPECT_EQ(got->Records[1].Index, 0u);
    EXPECT_EQ(got->Records[1].Name, "mail.example.com.");
    EXPECT_FALSE(got->NegativeLine);
}

TEST(LookupSession, OnlyTheServerAskedIsHeard) {
    TestServer t;
    Session s(t.srv);
    const std::string q = s.Start(rtype::A, "www.example.com", Target{kServer, kPort});
    const std::string reply = ReplyTo(q, 1).RR("www.example.com.", 1, 60, AData("10.0.0.2")).b;
    // The bytes are a fitting reply in all three calls; only the sender changes. Address and port
    // must both be those of the target.
    EXPECT_FALSE(s.Receive("127.0.0.2", kPort, reply)) << "another address";
    EXPECT_FALSE(s.Receive(kServer, kPort + 1, reply)) << "another port";
    // The two refused datagrams must leave the query open, or the real reply below would come too
    // late.
    EXPECT_TRUE(s.Waiting());
    EXPECT_TRUE(s.Receive(kServer, kPort, reply));
}

TEST(LookupSession, StopDropsALateReplyAndTheNextQueryHasTheNextId) {
    TestServer t;
    Session s(t.srv);
    const std::string first = s.Start(rtype::A, "www.example.com", Target{kServer, kPort});
    s.Stop();
    EXPECT_FALSE(s.Waiting());
    const std::string late = ReplyTo(first, 1).RR("www.example.com.", 1, 60, AData("10.0.0.2")).b;
    // The ID and the sender still fit, so it is the stopped state alone that refuses this reply.
    EXPECT_FALSE(s.Receive(kServer, kPort, late)) << "after Stop";
    const std::string second = s.Start(rtype::A, "www.example.com", Target{kServer, kPort});
    EXPECT_EQ(dnstext::IdOf(second), 2);
    // Both queries ask the same question of the same server, so only the ID, 1 against 2, tells
    // the late reply from the one awaited.
    EXPECT_FALSE(s.Receive(kServer, kPort, late)) << "a reply to the first query while the second waits";
    EXPECT_TRUE(s.Waiting());
}

TEST(LookupTarget, AddressesAndPorts) {
    TestServer t;
    // The machine's own address, taken as this server while DNSBIND is empty.
    t.srv.LocalIPs = {"192.168.1.5"};
    using Want = std::optional<std::pair<std::string, int>>;
    auto at = [](const char* ip, int port) { return Want(std::pair<std::string, int>{ip, port}); };
    // Without a port in the text, the server's own port is used where it listens: at any loopback
    // or own address when bound to none, otherwise at the bound address and 127.0.0.1. Elsewhere
    // 53 applies. A port in the text wins over both and must lie from 1 to 65535. Leading zeros
    // are read as decimal, so 010 is 10 and not octal 8.
    const struct Case {
        const char* bound;  // DNSBIND
        const char* text;
        Want want;
    } cases[] = {
        {"", "127.0.0.1", at("127.0.0.1", kPort)},
        {"", " 127.0.0.1 ", at("127.0.0.1", kPort)},
        {"", "127.0.0.53", at("127.0.0.53", kPort)},    // bound to none: every local address
        {"", "192.168.1.5", at("192.168.1.5", kPort)},  // an own address
        {"", "10.0.0.1", at("10.0.0.1", 53)},           // another server
        {"10.1.1.1", "10.1.1.1", at("10.1.1.1", kPort)},
        {"10.1.1.1", "127.0.0.1", at("127.0.0.1", kPort)},
        {"10.1.1.1", "127.0.0.53", at("127.0.0.53", 53)},  // Orvanel does not listen there
        {"10.1.1.1", "192.168.1.5", at("192.168.1.5", 53)},
        {"", "127.0.0.1:5353", at("127.0.0.1", 5353)},
        {"", "010.000.000.001", at("10.0.0.1", 53)},
        {"", "", std::nullopt},
        {"", "10.0.0.300", std::nullopt},
        {"", "10.0.0", std::nullopt},
        {"", "10.0.0.1.5", std::nullopt},
        {"", "10.0.-1.1", std::nullopt},
        {"", "0.0.0.0", std::nullopt},
        {"", "dns.example", std::nullopt},
        {"", "127.0.0.1:", std::nullopt},
        {"", "127.0.0.1:0", std::nullopt},
        {"", "127.0.0.1:65536", std::nullopt},
        {"", "127.0.0.1:53x", std::nullopt},
    };
    for (const auto& c : cases) {
        t.srv.Options.DNSBIND = c.bound;
        auto got = modLookup::ParseTarget(t.srv, c.text, kPort);
        if (!c.want) {
            EXPECT_FALSE(got) << c.text;
            continue;
        }
        ASSERT_TRUE(got) << c.text;
        EXPECT_EQ(got->IP, c.want->first) << c.text << " bound to " << c.bound;
        EXPECT_EQ(got->Port, c.want->second) << c.text << " bound to " << c.bound;
    }
}

}  // namespace
