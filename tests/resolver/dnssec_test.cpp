// DNSSEC through the cache: signatures kept beside the sets they cover and
// proofs beside the negative marker, both sent to a client that sets DO and
// to no other; collapsing leaves signed chains alone; bad DNSSEC records of
// a reply are never cached.
#include <gtest/gtest.h>

#include <algorithm>
#include <utime.h>
#include <string>
#include <vector>

#include "dns/dnssec.h"
#include "dns/master_file.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/intake.h"
#include "resolver/request.h"
#include "server/record_files.h"
#include "server/server.h"

namespace {

using dnstext::AData;
using dnstext::IdOf;
using dnstext::NameData;
using dnstext::Wire;
using Lines = std::vector<std::string>;
namespace ds = modDNS::dnssec;
using namespace std::string_literals;

// The one external server that Forwarder configures. Every ProcAns call in these tests names it as
// the sender, so that the reply comes from the server the query went to.
constexpr const char* kUp = "10.0.0.1";
constexpr const char* kClient = "192.168.1.50";

// Builds the data of an RRSIG record in wire order, with the expiration before the inception. The
// signature itself is four fixed bytes, so the tests exercise storing and sending, not
// cryptographic checking. An expiresIn of 0 gives a signature that ends exactly at the clock's
// start.
std::string Rrsig(int covered, uint32_t originalTTL, uint32_t expiresIn, std::string_view signer = "signed.lab.") {
    // Both times are absolute. A test that advances the clock by 60 s therefore leaves a signature
    // made with 86400 only 86340 s to run.
    const uint32_t now = 1773489600;  // the fake clock's start
    return Wire().U16(covered).U8(13).U8(3).U32(originalTTL).U32(now + expiresIn).U32(now - 3600).U16(4711)
        .Name(signer).Bytes("\x01\x02\x03\x04").b;
}
// The bitmap is window 0, one byte long, and 0x40 is its second highest bit: type 1, an A record.
std::string Nsec(std::string_view next) { return Wire().Name(next).U8(0).U8(1).U8(0x40).b; }
// MINIMUM, the last number, is 300 and so below the TTL of 3600 the SOA is sent with. The negative
// answer's TTL must come from the lesser one.
std::string SOAData() {
    return Wire().Name("ns.signed.lab.").Name("admin.signed.lab.").U32(7).U32(3600).U32(600).U32(86400).U32(300).b;
}

// A client query, with an OPT record carrying DO when `dnssecOK`.
std::string ClientQuery(std::string_view name, int type, bool dnssecOK, int id = 0x4242, int udpSize = 1232) {
    Wire w;
    // The additional count has to agree with whether the OPT record is appended below.
    w.U16(id).U8(0x01).U8(0).U16(1).U16(0).U16(0).U16(dnssecOK ? 1 : 0).Name(name).U16(type).U16(1);
    // In an OPT record the class field holds the client's UDP size and the TTL field holds flags,
    // of which 0x8000 is DO.
    if (dnssecOK) w.U8(0).U16(41).U16(udpSize).U32(0x8000).U16(0);
    return w.b;
}

// Starts an upstream reply with the ID and question of the query it answers. The counts are
// written as given and not worked out from the records chained on afterwards. They must match
// those records, and they alone decide where the answer section ends and the authority section
// begins.
Wire ReplyTo(const std::string& query, int an, int ns = 0, int rcode = 0) {
    Wire w;
    w.U16(IdOf(query)).U8(0x81).U8(0x80 | rcode).U16(1).U16(an).U16(ns).U16(0).Bytes(dnstext::QuestionBytes(query));
    return w;
}

// A server that forwards to kUp and starts with nothing learned. Answered() reads the last
// datagram sent to the client, so after a question that had to go upstream it still shows the
// previous reply until ProcAns has run.
struct Forwarder : TestServer {
    Forwarder() {
        srv.Options.RECURSIONOUT = true;
        srv.Options.ExtServers = {kUp};
    }
    // Asks; the upstream query it made, or "" when answered at once.
    std::string Ask(std::string_view name, int type, bool dnssecOK) {
        // Comparing the counts is what tells a question answered from the cache from a forwarded
        // one. The last datagram alone could belong to an earlier question.
        const size_t before = net.query.sent.size();
        modDNS::ProcReq(srv, kClient, 5353, ClientQuery(name, type, dnssecOK));
        return net.query.sent.size() > before ? net.query.sent.back().data : std::string();
    }
    // The client's last reply, parsed.
    dnstext::Reply Answered() const { return dnstext::Parse(net.dns.sent.back().data); }
    // Lists the stored records of a name in store order with the seconds each has left by the fake
    // clock, such as "A 300". Comparing the whole list also catches a record that should not have
    // been kept.
    [[nodiscard]] Lines Types(const std::string& name) const {
        Lines out;
        for (const auto& r : srv.DNSRecords.ByName(name))
            out.push_back(modDNS::RTypeN(r.RecType) + " " + std::to_string(r.TTL(clock.now)));
        return out;
    }
    [[nodiscard]] bool Logged(const std::string& text) const {
        const auto lines = LogTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
};

// The type words of a section's lines ("name ttl IN TYPE data").
Lines TypesOf(const std::vector<std::string>& lines) {
    Lines out;
    for (const auto& l : lines) {
        size_t at = l.find(" IN ");
        out.push_back(at == std::string::npos ? l : l.substr(at + 4, l.find(' ', at + 4) - at - 4));
    }
    return out;
}

// One reply fills the cache, and the same name is then asked with and without DO, for every type,
// and for the signatures themselves.
TEST(DnssecCache, SignaturesAreKeptWithTheirSetAndSentOnlyWithDO) {
    Forwarder t;
    const std::string q = t.Ask("www.signed.lab.", rtype::A, true);
    ASSERT_FALSE(q.empty());
    // The signature arrives with a TTL of 3600 beside a set with 300, so the store has to cut it
    // to 300.
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(q, 2)
                        .RR("www.signed.lab.", rtype::A, 300, AData("10.9.0.1"))
                        .RR("www.signed.lab.", ds::RRSIG, 3600, Rrsig(rtype::A, 3600, 86400))
                        .b);
    // The signature lives no longer than the set it covers.
    EXPECT_EQ(t.Types("www.signed.lab."), (Lines{"A 300", "RRSIG 300"}));
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A", "RRSIG"}));
    EXPECT_TRUE(t.Logged("-> DNSSEC: 1 signature, 0 proofs"));

    // From the cache: with DO the signature comes too, without it not.
    t.Ask("www.signed.lab.", rtype::A, true);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A", "RRSIG"}));
    // Marks the end of the log so that only the lines of the next question are compared. The exact
    // match also shows that no DNSSEC line is logged for a client without DO.
    const size_t lines = t.LogTexts().size();
    t.Ask("www.signed.lab.", rtype::A, false);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A"}));
    const Lines all = t.LogTexts();
    const Lines plain(all.begin() + static_cast<long>(lines), all.end());
    EXPECT_EQ(plain, (Lines{"Request from 192.168.1.50 for A-record for www.signed.lab.",
                            "Sending reply to 192.168.1.50 about A-record for www.signed.lab.:",
                            "-> Answer: A-record for www.signed.lab. = 10.9.0.1"}));
    // A question for every type leaves them out too, one for signatures gets them.
    t.Ask("www.signed.lab.", rtype::ANY, false);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A"}));
    t.Ask("www.signed.lab.", rtype::ANY, true);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A", "RRSIG"}));
    // Asking for the type outright is enough to receive it, even without DO.
    t.Ask("www.signed.lab.", ds::RRSIG, false);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"RRSIG"}));
    // Never made to look validated: no AD.
    EXPECT_EQ(t.Answered().flags2 & 0x20, 0);
}

// Each case adds one unusable DNSSEC record to a reply whose A record is good. The A record must
// be cached and sent as usual, and the bad one must leave no trace in the store.
TEST(DnssecCache, BadSignaturesAndProofsAreNeverCached) {
    const std::string good = Rrsig(rtype::A, 3600, 86400);
    struct Case {
        const char* what;
        std::string owner;
        int type;
        std::string rdata;
        bool shown;  // logged with its data: well formed, but of nothing cached
    };
    // The truncated signature keeps its 18 bytes of fixed fields and 6 of the 12 bytes of
    // "signed.lab.", so it ends inside the first label. The NSEC3 claims a hash of 255 bytes and
    // has one; the NSEC claims a bitmap of 9 bytes and has none. The s suffix keeps the zero bytes
    // in these literals.
    const Case cases[] = {
        {"a signature of a type the reply does not hold", "www.signed.lab.", ds::RRSIG, Rrsig(rtype::MX, 3600, 86400),
         false},
        {"a signature of an owner the reply does not hold", "other.signed.lab.", ds::RRSIG, good, false},
        {"a signature whose signer runs past its data", "www.signed.lab.", ds::RRSIG, good.substr(0, 24), false},
        {"a signature of a set ill formed itself", "www.signed.lab.", ds::RRSIG, Rrsig(rtype::TXT, 3600, 86400), true},
        {"an NSEC3 whose hash runs past its data", "www.signed.lab.", ds::NSEC3, "\x01\x00\x00\x0a\x00\xff\x11"s,
         false},
        {"an NSEC whose bitmap runs past its data", "www.signed.lab.", ds::NSEC, NameData("z.") + "\x00\x09"s, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new server for each case, so that nothing cached or logged by one case can hide the
        // failure of another.
        Forwarder t;
        const std::string q = t.Ask("www.signed.lab.", rtype::A, true);
        modDNS::ProcAns(t.srv, kUp,
                        ReplyTo(q, 3)
                            .RR("www.signed.lab.", rtype::A, 300, AData("10.9.0.1"))
                            .RR("www.signed.lab.", rtype::TXT, 300, "\x05" "ab")  // runs past its data
                            .RR(c.owner, c.type, 300, c.rdata)
                            .b);
        EXPECT_EQ(t.Types("www.signed.lab."), (Lines{"A 300"}));
        EXPECT_TRUE(t.Types("other.signed.lab.").empty());
        const std::string line = "-> Answer: " + modDNS::RTypeN(c.type) + "-record for " + c.owner;
        const Lines logged = t.LogTexts();
        // Counts the log lines that begin with the record's name and go on to its data. Data that
        // cannot be used is left out, and the line then ends after the owner.
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const std::string& l) { return l.rfind(line + " = ", 0) == 0; }),
                  c.shown ? 1 : 0);
        if (!c.shown) {
            EXPECT_TRUE(t.Logged(line));
        }
        EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A"}));
    }
    {
        // The least cache TTL raises a signature, but not past its expiration.
        Forwarder raised;
        // The A record is raised from 300 to 3600. The signature would follow it, but it expires
        // in 1000 s and stops there.
        raised.srv.Options.CACHETTL = 3600;
        const std::string q = raised.Ask("www.signed.lab.", rtype::A, true);
        modDNS::ProcAns(raised.srv, kUp,
                        ReplyTo(q, 2)
                            .RR("www.signed.lab.", rtype::A, 300, AData("10.9.0.1"))
                            .RR("www.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 300, 1000))
                            .b);
        EXPECT_EQ(raised.Types("www.signed.lab."), (Lines{"A 3600", "RRSIG 1000"}));
    }
    // An expired signature is shown but not kept.
    Forwarder t;
    const std::string q = t.Ask("www.signed.lab.", rtype::A, true);
    // No time passes between building the signature and receiving it, so this checks the boundary:
    // zero seconds left already counts as expired.
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(q, 2)
                        .RR("www.signed.lab.", rtype::A, 300, AData("10.9.0.1"))
                        .RR("www.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 3600, 0))
                        .b);
    EXPECT_EQ(t.Types("www.signed.lab."), (Lines{"A 300"}));
}

// A signed NXDOMAIN: the SOA, two NSEC records and their signatures.
Wire SignedNoName(const std::string& q) {
    // nxx.signed.lab. sorts between nx and www, so the first NSEC denies the name, and the second,
    // from the zone to a.signed.lab., denies the wildcard. The zone's name owns the SOA, an NSEC
    // and two signatures, so a signature can be paired with its set only by the type it covers as
    // well as its owner.
    return ReplyTo(q, 0, 6, 3)
        .RR("signed.lab.", rtype::SOA, 3600, SOAData())
        .RR("signed.lab.", ds::RRSIG, 3600, Rrsig(rtype::SOA, 3600, 86400))
        .RR("nx.signed.lab.", ds::NSEC, 300, Nsec("www.signed.lab."))
        .RR("nx.signed.lab.", ds::RRSIG, 300, Rrsig(ds::NSEC, 300, 86400))
        .RR("signed.lab.", ds::NSEC, 300, Nsec("a.signed.lab."))
        .RR("signed.lab.", ds::RRSIG, 300, Rrsig(ds::NSEC, 300, 86400));
}

TEST(DnssecCache, ANegativeAnswerKeepsItsProofsForDOClients) {
    Forwarder t;
    const std::string q = t.Ask("nxx.signed.lab.", rtype::A, true);
    modDNS::ProcAns(t.srv, kUp, SignedNoName(q).b);
    // The sets go out first and their signatures after them, not interleaved as they were
    // received.
    EXPECT_EQ(TypesOf(t.Answered().authority), (Lines{"SOA", "NSEC", "NSEC", "RRSIG", "RRSIG", "RRSIG"}));
    EXPECT_EQ(t.Answered().RCode(), 3);
    EXPECT_TRUE(t.Logged("-> DNSSEC: 3 signatures, 2 proofs"));
    // The SOA's signature goes out with the SOA's TTL, its MINIMUM here.
    const Lines authority = t.Answered().authority;
    // Cuts the line down to owner and TTL. Both the SOA and the first signature came in with 3600,
    // and both must leave with 300.
    EXPECT_EQ(authority[0].substr(0, authority[0].find(" IN ")), "signed.lab. 300");
    EXPECT_EQ(authority[3].substr(0, authority[3].find(" IN ")), "signed.lab. 300");
    // The marker names the owners of the proofs, the zone first.
    const auto marker = t.srv.DNSRecords.ByName("nxx.signed.lab.").front();
    ASSERT_TRUE(marker);
    // The names are separated by zero bytes. The last signed.lab. is not a repeat of the zone but
    // the owner of the second NSEC.
    EXPECT_EQ(marker->Data, "signed.lab.\0nx.signed.lab.\0signed.lab."s);

    t.Ask("nxx.signed.lab.", rtype::TXT, true);  // no such name, whatever the type
    EXPECT_EQ(TypesOf(t.Answered().authority), (Lines{"SOA", "NSEC", "NSEC", "RRSIG", "RRSIG", "RRSIG"}));
    t.Ask("nxx.signed.lab.", rtype::A, false);
    EXPECT_EQ(TypesOf(t.Answered().authority), (Lines{"SOA"}));
}

// An answer made from *.wild.signed.lab.: the NSEC that shows the name
// itself is not there comes with it.
Wire SignedWildcard(const std::string& q) {
    // Rrsig's label count of 3 is one less than the four labels of x.wild.signed.lab., which is
    // how DNSSEC marks an answer expanded from a wildcard. The proof's TTL of 120 is shorter than
    // the answer's 300, so it runs out first.
    return ReplyTo(q, 2, 2)
        .RR("x.wild.signed.lab.", rtype::A, 300, AData("10.9.0.9"))
        .RR("x.wild.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 300, 86400))
        .RR("ns.signed.lab.", ds::NSEC, 120, Nsec("*.wild.signed.lab."))
        .RR("ns.signed.lab.", ds::RRSIG, 120, Rrsig(ds::NSEC, 120, 86400));
}

TEST(DnssecCache, AWildcardAnswerKeepsItsProofForDOClients) {
    Forwarder t;
    modDNS::ProcAns(t.srv, kUp, SignedWildcard(t.Ask("x.wild.signed.lab.", rtype::A, true)).b);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"A", "RRSIG"}));
    EXPECT_EQ(TypesOf(t.Answered().authority), (Lines{"NSEC", "RRSIG"}));
    EXPECT_TRUE(t.Logged("-> DNSSEC: 2 signatures, 1 proof"));
    t.clock.Advance(60);
    t.Ask("x.wild.signed.lab.", rtype::A, true);
    EXPECT_EQ(TypesOf(t.Answered().authority), (Lines{"NSEC", "RRSIG"}));
    t.Ask("x.wild.signed.lab.", rtype::A, false);
    EXPECT_TRUE(t.Answered().authority.empty());
    // Kept no longer than the proof itself.
    t.clock.Advance(61);
    // 121 s have passed: the proof's 120 s are over, while the address and its signature have 179
    // s left.
    t.Ask("x.wild.signed.lab.", rtype::A, true);
    EXPECT_TRUE(t.Answered().authority.empty());
}

// The MX reply brings no address. The exchanger is asked for separately so that its address and
// signature are in the cache when the MX question is repeated.
TEST(DnssecCache, AdditionalAddressesComeWithTheirSignatures) {
    Forwarder t;
    const std::string q = t.Ask("signed.lab.", rtype::MX, true);
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(q, 2)
                        .RR("signed.lab.", rtype::MX, 300, Wire().U16(10).Name("mail.signed.lab.").b)
                        .RR("signed.lab.", ds::RRSIG, 300, Rrsig(rtype::MX, 300, 86400))
                        .b);
    const std::string a = t.Ask("mail.signed.lab.", rtype::A, true);
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(a, 2)
                        .RR("mail.signed.lab.", rtype::A, 300, AData("10.9.0.25"))
                        .RR("mail.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 300, 86400))
                        .b);
    t.Ask("signed.lab.", rtype::MX, true);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"MX", "RRSIG"}));
    const auto additional = t.Answered().additional;  // the OPT record last
    EXPECT_EQ(TypesOf(Lines(additional.begin(), additional.end() - 1)), (Lines{"A", "RRSIG"}));
    t.Ask("signed.lab.", rtype::MX, false);
    // A query without an OPT record gets none back, so nothing has to be trimmed off the end here.
    EXPECT_EQ(TypesOf(t.Answered().additional), (Lines{"A"}));
}

// A signature holds only for the owner name it was made for. An address moved from web to www
// would have no signature a DO client could check, so the chain is sent as it is. Without DO it
// still collapses.
TEST(DnssecCache, ASignedChainIsNotCollapsedForDO) {
    Forwarder t;
    t.srv.Options.AUTOCNAME = true;
    const std::string q = t.Ask("www.signed.lab.", rtype::A, true);
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(q, 4)
                        .RR("www.signed.lab.", rtype::CNAME, 300, NameData("web.signed.lab."))
                        .RR("www.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::CNAME, 300, 86400))
                        .RR("web.signed.lab.", rtype::A, 300, AData("10.9.0.2"))
                        .RR("web.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 300, 86400))
                        .b);
    EXPECT_EQ(TypesOf(t.Answered().answer), (Lines{"CNAME", "A", "RRSIG", "RRSIG"}));
    t.Ask("www.signed.lab.", rtype::A, false);
    EXPECT_EQ(t.Answered().answer, (Lines{"www.signed.lab. 300 IN A 10.9.0.2"}));
}

TEST(DnssecCache, ASignedReplyTooLargeForTheClientIsCutWithTCAndWholeOverTCP) {
    Forwarder t;
    const std::string q = t.Ask("big.signed.lab.", rtype::TXT, true);
    // Nine answers: the eight texts added in the loop and the signature after them.
    Wire reply = ReplyTo(q, 9);
    // Each text takes 60 bytes of data and at least 12 more for name, type, class, TTL and length.
    // Eight come to 576 bytes, over the 512 allowed below even with compressed names. The
    // differing letters keep the records from being duplicates.
    for (int i = 0; i < 8; ++i)
        reply.RR("big.signed.lab.", rtype::TXT, 300, "\x3b" + std::string(59, static_cast<char>('a' + i)));
    reply.RR("big.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::TXT, 300, 86400));
    modDNS::ProcAns(t.srv, kUp, reply.b);

    // Sent directly because Ask always announces 1232 bytes.
    modDNS::ProcReq(t.srv, kClient, 5353, ClientQuery("big.signed.lab.", rtype::TXT, true, 0x99, 512));
    const dnstext::Reply cut = t.Answered();
    EXPECT_TRUE(cut.TC());
    EXPECT_LE(t.net.dns.sent.back().data.size(), 512u);
    // A reply over TCP is recorded in net.tcp, so Answered(), which reads the UDP replies, would
    // still show the cut one.
    modDNS::ProcReq(t.srv, kClient, 5353, ClientQuery("big.signed.lab.", rtype::TXT, true, 0x9a), modDNS::Transport::TCP);
    ASSERT_FALSE(t.net.tcp.sent.empty());
    const dnstext::Reply whole = dnstext::Parse(t.net.tcp.sent.back().data);
    EXPECT_FALSE(whole.TC());
    EXPECT_EQ(TypesOf(whole.answer).size(), 9u);
    EXPECT_EQ(TypesOf(whole.answer).back(), "RRSIG");
}

// Three kinds of entry go through the file: a negative marker with proofs, a wildcard answer's
// proof marker, and a plain signed set.
TEST(DnssecCache, SignaturesAndProofMarkersSurviveTheCacheFile) {
    Forwarder t;
    modDNS::ProcAns(t.srv, kUp, SignedNoName(t.Ask("nxx.signed.lab.", rtype::A, true)).b);
    modDNS::ProcAns(t.srv, kUp, SignedWildcard(t.Ask("x.wild.signed.lab.", rtype::A, true)).b);
    const std::string q = t.Ask("www.signed.lab.", rtype::A, true);
    modDNS::ProcAns(t.srv, kUp,
                    ReplyTo(q, 2)
                        .RR("www.signed.lab.", rtype::A, 300, AData("10.9.0.1"))
                        .RR("www.signed.lab.", ds::RRSIG, 300, Rrsig(rtype::A, 300, 86400))
                        .b);
    const std::string text = modDNS::CacheText(t.srv);
    // In the file the marker's names are separated by spaces in place of the zero bytes used in
    // memory, with the zone still first.
    EXPECT_NE(text.find("nxx.signed.lab. 300 NE signed.lab. nx.signed.lab. signed.lab.\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("www.signed.lab. 300 RRSIG "), std::string::npos) << text;
    // The marker's life is the proof's 120 s, not the 300 s of the address it belongs to.
    EXPECT_NE(text.find("x.wild.signed.lab. 120 PFA . ns.signed.lab.\r\n"), std::string::npos) << text;

    Forwarder back;
    back.clock.now = t.clock.now;
    back.WriteFile("named.cache", text);
    // The file would otherwise carry the machine's real time, which has nothing to do with the
    // fake clock. With the two equal no time has passed for the records, and the two cache texts
    // can be compared exactly.
    const std::time_t when = std::chrono::system_clock::to_time_t(t.clock.now);
    utimbuf times{when, when};  // written just now
    utime((back.dir + "/named.cache").c_str(), &times);
    ASSERT_TRUE(modDNS::LoadFile(back.srv, back.dir + "/named.cache", false, false));
    EXPECT_EQ(modDNS::CacheText(back.srv), text);
    // ProcAns is never called on this second server, so the records it sends can only come from
    // the loaded file.
    back.Ask("nxx.signed.lab.", rtype::A, true);
    EXPECT_EQ(TypesOf(back.Answered().authority), (Lines{"SOA", "NSEC", "NSEC", "RRSIG", "RRSIG", "RRSIG"}));
    back.Ask("www.signed.lab.", rtype::A, true);
    EXPECT_EQ(TypesOf(back.Answered().answer), (Lines{"A", "RRSIG"}));
    back.Ask("x.wild.signed.lab.", rtype::A, true);
    EXPECT_EQ(TypesOf(back.Answered().authority), (Lines{"NSEC", "RRSIG"}));
}

}  // namespace
