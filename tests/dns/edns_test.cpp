// EDNS and reply sizes: the OPT records of a query, the server's own OPT
// record, the client's limit, and replies cut at a whole record.
#include "dns/edns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_text.h"

namespace {

using dnstext::Wire;
using modDNS::EdnsQuery;
using Lines = std::vector<std::string>;

// An OPT record: owner ".", class = UDP size, TTL = ext rcode, version, flags.
std::string Opt(int size, int version = 0, bool dnssecOK = false, std::string_view options = "") {
    // Without options this is 11 bytes: 1 for the root owner, 2 each for type and size, 4 in the
    // TTL's place and 2 for the data length. The cut cases and the reply sizes below count on that
    // 11.
    return Wire().U8(0).U16(41).U16(size).U8(0).U8(version).U8(dnssecOK ? 0x80 : 0).U8(0)
        .U16(static_cast<int>(options.size())).Bytes(options).b;
}

// 21 bytes: 17 for the name and 4 for type A and class IN. After the 12-byte header, the first
// record therefore starts at offset 33.
std::string Question() { return Wire().Name("www.example.com.").U16(1).U16(1).b; }

TEST(FindOpt, OPTRecordsOfTheAdditionalSection) {
    // One whole option: code 10, length 8 and eight bytes of data, 12 bytes together. The record
    // carrying it is 23 bytes, so cutting that to 15 leaves a complete fixed part but only 4 of
    // the 12 option bytes.
    const std::string cookie = Wire().U16(10).U16(8).Bytes("abcdefgh").b;
    const std::string a = Wire().RR("x.example.", 1, 60, "\1\2\3\4").b;
    // The header's counts decide which section a record belongs to, so OPT bytes that ARCOUNT does
    // not announce are ignored. With two OPT records the count is 2 but the fields come from the
    // first. An unknown version is reported here, not refused. The last row claims 65535 entries
    // per section, so the walk has to stop where the data ends.
    const struct Case {
        const char* what;
        std::string query;
        int count, size, version;
        bool dnssecOK;
        int before;
    } cases[] = {
        {"plain query", dnstext::Header(1, 1, 0, 1) + Question(), 0, 0, 0, false, 0},
        {"one OPT", dnstext::Header(1, 1, 0, 1, 0, 0, 1) + Question() + Opt(1232), 1, 1232, 0, false, 0},
        {"OPT with a cookie and DO", dnstext::Header(1, 1, 0, 1, 0, 0, 1) + Question() + Opt(4096, 0, true, cookie),
         1, 4096, 0, true, 0},
        {"version 1", dnstext::Header(1, 1, 0, 1, 0, 0, 1) + Question() + Opt(512, 1), 1, 512, 1, false, 0},
        {"two OPT", dnstext::Header(1, 1, 0, 1, 0, 0, 2) + Question() + Opt(1232) + Opt(4096), 2, 1232, 0, false, 0},
        {"after an A record", dnstext::Header(1, 1, 0, 1, 0, 0, 2) + Question() + a + Opt(2000), 1, 2000, 0, false, 1},
        {"OPT in the Answer section does not count", dnstext::Header(1, 1, 0, 1, 1, 0, 0) + Question() + Opt(1232), 0,
         0, 0, false, 0},
        {"ARCOUNT 0, OPT bytes after the question", dnstext::Header(1, 1, 0, 1) + Question() + Opt(1232), 0, 0, 0,
         false, 0},
        {"OPT cut short", dnstext::Header(1, 1, 0, 1, 0, 0, 1) + Question() + Opt(1232).substr(0, 9), 0, 0, 0, false,
         0},
        {"OPT data runs past the end", dnstext::Header(1, 1, 0, 1, 0, 0, 1) + Question() + Opt(1232, 0, false, cookie).substr(0, 15),
         0, 0, 0, false, 0},
        {"huge counts", dnstext::Header(1, 1, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF) + Question(), 0, 0, 0, false, 0},
    };
    for (const auto& c : cases) {
        const EdnsQuery e = modDNS::FindOpt(c.query);
        EXPECT_EQ(e.count, c.count) << c.what;
        // Without an OPT record only the count is checked; the other numbers in such a row are
        // fillers.
        if (c.count == 0) continue;
        EXPECT_EQ(e.udpSize, c.size) << c.what;
        EXPECT_EQ(e.version, c.version) << c.what;
        EXPECT_EQ(e.dnssecOK, c.dnssecOK) << c.what;
        EXPECT_EQ(e.additionalBefore, c.before) << c.what;
        // The offset must point at the record's owner byte: the root name 0, then type 41
        // (0x0029). The explicit length keeps the zero bytes in the expected string.
        EXPECT_EQ(c.query.substr(e.offset, 3), std::string("\0\0\x29", 3)) << c.what;
    }
}

TEST(ServerOpt, SizeVersionFlagsAndOptions) {
    // The size advertised is 0x04d0 = 1232, the same number LimitFor holds UDP replies to. The
    // extended code comes next, and it carries only the bits above the header's four: 16 >> 4 = 1.
    EXPECT_EQ(modDNS::ServerOpt(), std::string("\0\0\x29\x04\xd0\0\0\0\0\0\0", 11));
    // BADVERS is 16: its upper bits go to the OPT record, none stay in the header.
    EXPECT_EQ(modDNS::ServerOpt(modDNS::kBadVers), std::string("\0\0\x29\x04\xd0\x01\0\0\0\0\0", 11));
    // DO is the top bit of the flags, after the extended code and the version.
    EXPECT_EQ(modDNS::ServerOpt(0, true), std::string("\0\0\x29\x04\xd0\0\0\x80\0\0\0", 11));
}

TEST(LimitFor, PlainEdnsAndStream) {
    auto with = [](int count, int size, bool dnssecOK = false) {
        EdnsQuery e;
        e.count = count;
        e.udpSize = size;
        e.dnssecOK = dnssecOK;
        return e;
    };
    // Over UDP the client's size is clamped to 512..1232, so 100 and 0 rise to 512 and 4096 falls
    // to 1232. Over TCP the size is ignored and the limit is 65535, the most a two-byte length
    // prefix can announce. DO passes through only when the query had an OPT record.
    const struct Case {
        const char* what;
        EdnsQuery e;
        bool tcp;
        bool edns;
        size_t size;
        bool dnssecOK = false;
    } cases[] = {
        {"plain UDP", with(0, 0), false, false, 512},
        {"EDNS 1232", with(1, 1232), false, true, 1232},
        {"EDNS 4096 is held to 1232", with(1, 4096), false, true, 1232},
        {"EDNS 100 is raised to 512", with(1, 100), false, true, 512},
        {"EDNS 0 is raised to 512", with(1, 0), false, true, 512},
        {"EDNS 800", with(1, 800), false, true, 800},
        {"plain TCP", with(0, 0), true, false, 65535},
        {"EDNS over TCP", with(1, 512), true, true, 65535},
        {"DO over UDP", with(1, 1232, true), false, true, 1232, true},
        {"DO over TCP", with(1, 1232, true), true, true, 65535, true},
        {"DO without an OPT record is not echoed", with(0, 0, true), false, false, 512, false},
    };
    for (const auto& c : cases) {
        const auto l = modDNS::LimitFor(c.e, c.tcp);
        EXPECT_EQ(l.edns, c.edns) << c.what;
        EXPECT_EQ(l.size, c.size) << c.what;
        EXPECT_EQ(l.dnssecOK, c.dnssecOK) << c.what;
    }
}

// A reply of `an` A records for one name (16 bytes each with the pointer),
// then one NS record and its address.
std::string BigReply(int an) {
    // Offsets are fixed by the layout: the name at 12 is big.example., and 12 + 4 = 16 skips the
    // "big" label, so a pointer there means example. Each A record holds its index in the last two
    // address bytes, which lets a test tell which records survived a cut.
    Wire w;
    w.U16(0x4242).U8(0x81).U8(0x80).U16(1).U16(an).U16(1).U16(1);
    w.Name("big.example.").U16(1).U16(1);
    for (int i = 0; i < an; ++i)
        w.Pointer(12).U16(1).U16(1).U32(60).U16(4).U8(10).U8(0).U8(i >> 8).U8(i);
    // Must be taken before the NS record is written: pointer, type, class, TTL and data length
    // take 2+2+2+4+2 = 12 bytes, so its data begins 12 past the current end. The glue record's
    // owner points there.
    const int ns = static_cast<int>(w.b.size()) + 12;  // the NS record's data: ns.example.
    w.Pointer(16).U16(2).U16(1).U32(60).U16(5).U8(2).Bytes("ns").Pointer(16);
    w.Pointer(ns).U16(1).U16(1).U32(60).U16(4).U8(10).U8(9).U8(9).U8(9);
    return w.b;
}

// The boundaries are 12 (header), 29 (question), 669 (40 answers), 686 (NS) and 702 (glue). Limit
// 512 leaves 483 bytes for answers, 30 of 16 bytes each, giving 29 + 480 = 509. At 28 even the
// question does not fit and the bare header is left. TC is set once an answer, authority record or
// question is lost.
TEST(Truncate, CutAtAWholeRecordWithTheCountsFixed) {
    const std::string reply = BigReply(40);  // 12 + 17 + 640 + 17 + 16 bytes
    ASSERT_EQ(reply.size(), 702u);
    const struct Case {
        size_t limit;
        bool cut;
        int an, ns, ar;
        size_t size;
        bool tc;
    } cases[] = {
        {702, false, 40, 1, 1, 702, false},
        // Only the glue goes: no TC, the client has all it asked for.
        {701, true, 40, 1, 0, 686, false},
        {686, true, 40, 1, 0, 686, false},
        {685, true, 40, 0, 0, 669, true},
        {512, true, 30, 0, 0, 509, true},
        {29, true, 0, 0, 0, 29, true},
        {28, true, 0, 0, 0, 12, true},
    };
    for (const auto& c : cases) {
        std::string r = reply;
        EXPECT_EQ(modDNS::Truncate(r, c.limit), c.cut) << c.limit;
        // Parsing the result checks that the header's counts agree with the records really left; a
        // count still at its old value would send the parser past the end.
        const auto p = dnstext::Parse(r);
        ASSERT_TRUE(p.ok) << c.limit << " " << p.error;
        EXPECT_EQ(r.size(), c.size) << c.limit;
        EXPECT_EQ(p.an, c.an) << c.limit;
        EXPECT_EQ(p.ns, c.ns) << c.limit;
        EXPECT_EQ(p.ar, c.ar) << c.limit;
        EXPECT_EQ(p.TC(), c.tc) << c.limit;
        EXPECT_EQ(p.qd, c.size > 12 ? 1 : 0) << c.limit;
        // The glue's owner is a pointer into the NS record's data, so its text comes out right
        // only if the earlier bytes have not moved.
        if (c.ar > 0) {
            EXPECT_EQ(p.additional.back(), "ns.example. 60 IN A 10.9.9.9") << c.limit;
        }
        EXPECT_EQ(p.id, 0x4242) << c.limit;
        EXPECT_TRUE(p.RD() && p.QR() && p.RA()) << c.limit;
        // Record i has address 10.0.0.i, so the last one kept being an - 1 shows that records go
        // from the end and the front stays in order.
        if (c.an > 0) {
            EXPECT_EQ(p.answer.back(), "big.example. 60 IN A 10.0.0." + std::to_string(c.an - 1)) << c.limit;
        }
    }
}

TEST(Truncate, AReplyThatCannotBeReadIsCutToWhatCan) {
    // The question is whole, the records after it are junk.
    std::string r = dnstext::Header(7, 0x81, 0x80, 1, 3, 0, 0) + Question() + std::string(600, '\x3f');
    // 0x3f reads as a label of 63 bytes, and such labels run on to the end of the data, so the
    // first answer has no readable end. The cut goes back to the last whole part, the question,
    // although 512 bytes would hold more.
    EXPECT_TRUE(modDNS::Truncate(r, 512));
    const auto p = dnstext::Parse(r);
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.question, Lines{"www.example.com. IN A"});
    EXPECT_EQ(p.an, 0);
    EXPECT_TRUE(p.TC());
}

TEST(FitReply, OPTAppendedAfterTheCut) {
    // By the sizes above: 12 + 17 + 1600 + 17 + 16 = 1662.
    const std::string reply = BigReply(100);  // 1662 bytes
    // With EDNS, 11 bytes are set aside before the cut. For 512 that leaves 501, and (501 - 29) /
    // 16 gives 29 answers where plain UDP keeps 30. For 1666 it leaves 1655: dropping the 16-byte
    // glue gives 1646, and the OPT record makes 1657. The additional count includes the OPT
    // record, hence 2 when nothing is cut.
    const struct Case {
        const char* what;
        modDNS::ReplyLimit limit;
        size_t most;
        bool tc;
        int an, ar;
    } cases[] = {
        {"plain UDP", {false, 512}, 512, true, 30, 0},
        {"EDNS 512", {true, 512}, 512, true, 29, 1},
        {"EDNS 1232", {true, 1232}, 1232, true, 74, 1},
        {"TCP", {false, 65535}, 1662, false, 100, 1},
        {"EDNS over TCP", {true, 65535}, 1673, false, 100, 2},
        // 1662 bytes and the OPT record do not fit 1666: only the glue goes.
        {"EDNS 1666", {true, 1666}, 1666, false, 100, 1},
        {"EDNS with DO", {true, 65535, true}, 1673, false, 100, 2},
    };
    for (const auto& c : cases) {
        std::string r = reply;
        modDNS::FitReply(r, c.limit);
        const auto p = dnstext::Parse(r);
        ASSERT_TRUE(p.ok) << c.what << " " << p.error;
        EXPECT_LE(r.size(), c.most) << c.what;
        EXPECT_EQ(p.TC(), c.tc) << c.what;
        EXPECT_EQ(p.an, c.an) << c.what;
        EXPECT_EQ(p.ar, c.ar) << c.what;
        if (c.limit.edns) {
            // The OPT record has to be the last 11 bytes. Appended before the cut, it would be the
            // first record to go, since cutting starts at the end.
            EXPECT_EQ(r.substr(r.size() - 11), modDNS::ServerOpt(0, c.limit.dnssecOK)) << c.what;
        }
    }
}

}  // namespace
