// Where Orvanel's own answer came from: each kind of source, read from the
// store as the reply is sent to the look-up window's query, and the column
// it gives beside the decoded lines.
#include "lookup/sources.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "server/record_files.h"
#include "resolver/intake.h"
#include "dns_text.h"
#include "fakes.h"
#include "lookup/query.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;
using dnstext::AData;
using dnstext::Wire;

constexpr const char* kWindow = "127.0.0.1";
constexpr int kWindowPort = 40000;
constexpr int kOwnPort = 5300;
constexpr const char* kUp = "10.0.0.1";

// Builds uncompressed SOA data: two names, then serial 7, refresh 3600, retry 600, expire 86400
// and MINIMUM 300. The 300 is deliberately below the 900-second TTL of the SOA records built
// further down, so a test can tell which of the two set a life.
std::string SOAData(std::string_view zone) {
    return Wire().Name("ns." + std::string(zone)).Name("host." + std::string(zone)).U32(7).U32(3600).U32(600)
        .U32(86400).U32(300).b;
}

// A server with every kind of source loaded, asked as the window asks.
class Sources : public ::testing::Test {
protected:
    // Members are constructed in order, so the time zone is in place before the server exists and
    // outlasts it. The expected lease expiry is a fixed text and depends on it.
    TimeZone utc{"UTC"};
    TestServer t;
    std::string hosts;

    void SetUp() override {
        auto& s = t.srv;
        dnstext::LoadZone(t, dnstext::FileText(TEST_DATA_DIR "/one_server.root"), true);
        dnstext::LoadZone(t, dnstext::FileText(TEST_DATA_DIR "/example.com.perm"));
        // Kept in the fixture because the expected sources quote the hosts file by its full path,
        // which depends on the test's directory.
        hosts = t.dir + "/hosts";
        t.WriteFile("hosts", "10.0.0.50 printer.lan prn.lan\n");
        s.Options.HOSTS = hosts;
        s.Options.HOSTSTTL = 600;
        modDNS::LoadHosts(s);
        t.WriteFile("perm.dat", "A: old.legacy=10.0.0.60\r\n");
        modDNS::LoadPermOld(s);
        // A cache file written 100 seconds before the present.
        t.WriteFile("named.cache", "cached.net. 3600 A 10.0.0.70\r\n");
        // Taken from the test's clock, not the machine's, so the age is exactly 100 seconds and
        // the record's 3600 seconds have 3500 left.
        const auto written = std::chrono::system_clock::to_time_t(t.clock.now) - 100;
        const utimbuf times{written, written};
        // The file's time must be set before LoadFile runs, because the age of the file is what
        // shortens the lives of its records.
        ASSERT_EQ(utime((t.dir + "/named.cache").c_str(), &times), 0);
        ASSERT_TRUE(modDNS::LoadFile(s, t.dir + "/named.cache", false, false));
        s.DHCPLeases.push_back({"10.0.0.80", "\x01\x02", "pc9.lan.", t.clock.now + std::chrono::hours(1)});
        s.DHCPLeases.push_back({"10.0.0.81", "\x01\x03", "gone.lan.", t.clock.now - std::chrono::hours(1)});
        s.Options.RECURSIONOUT = true;
        s.Options.ExtServers = {kUp};
    }

    // Asks as the window does; when the server forwards, `upstream` builds
    // the other server's reply to its query. Returns "line | source" for
    // each line that has a source, or the failure.
    Lines Ask(int type, const std::string& typed, std::string (*upstream)(const std::string&) = nullptr) {
        // The watch has to be listening before the request is processed. Being local, it ends with
        // each call, so one question's catch cannot leak into the next.
        modLookup::SourceWatch watch(t.srv);
        modLookup::Session session(t.srv);
        const std::string query = session.Start(type, typed, {kWindow, kOwnPort});
        // This must follow Start, since the session's counter is the ID that the query carries and
        // the watch compares.
        watch.Expect(kWindowPort, session.Counter(), modLookup::QuestionName(typed, type), type);
        // The fakes keep everything sent during a test, so the counts are taken first and only
        // what this question adds is checked.
        const size_t before = t.net.dns.sent.size();
        const size_t asked = t.net.query.sent.size();
        modDNS::ProcReq(t.srv, kWindow, kWindowPort, query);
        // The other server's reply can be built only now, because it has to echo the ID and
        // question of the query the server has just sent.
        if (upstream) {
            if (t.net.query.sent.size() != asked + 1) return {"no upstream query"};
            modDNS::ProcAns(t.srv, kUp, upstream(t.net.query.sent.back().data));
        }
        // Failures come back as text because a fatal gtest assertion cannot be used in a function
        // that returns a value. The text then shows up in the caller's comparison.
        if (t.net.dns.sent.size() != before + 1) return {"no reply"};
        if (!watch.Caught()) return {"the reply was not caught"};
        auto decoded = session.Receive(kWindow, kOwnPort, t.net.dns.sent.back().data);
        if (!decoded) return {"the reply was not taken"};
        // The column runs parallel to the decoded lines: entry i belongs to line i, and an empty
        // entry marks a line without a source, which is left out below.
        const Lines column = modLookup::SourceColumn(*decoded, *watch.Caught());
        Lines out;
        for (size_t i = 0; i < column.size(); ++i)
            if (!column[i].empty()) out.push_back(decoded->Lines[i] + " | " + column[i]);
        return out;
    }
};

// Starts a reply with the query's ID and question. 0x81 is a response with RD, 0x80 adds RA to the
// response code, so code 3 gives 0x83. AA stays clear, as the sender is a forwarder and not the
// zone's own server.
std::string HeaderOf(const std::string& query, int an, int ns, int rcode) {
    return Wire().U16(dnstext::IdOf(query)).U8(0x81).U8(0x80 | rcode).U16(1).U16(an).U16(ns).U16(0).b +
           dnstext::QuestionBytes(query);
}

std::string FarAnswer(const std::string& q) {
    return Wire().Bytes(HeaderOf(q, 1, 0, 0)).RR("far.example.net.", 1, 600, AData("10.9.9.9")).b;
}
// Code 3 with no answer and the SOA in Authority: the whole name is missing, whatever the type
// asked.
std::string NoSuchName(const std::string& q) {
    return Wire().Bytes(HeaderOf(q, 0, 1, 3)).RR("example.net.", 6, 900, SOAData("example.net.")).b;
}
// Code 0 with no answer: the name exists and lacks only the type asked, so the marker it leaves
// must name that type.
std::string NoMX(const std::string& q) {
    return Wire().Bytes(HeaderOf(q, 0, 1, 0)).RR("example.net.", 6, 900, SOAData("example.net.")).b;
}

TEST_F(Sources, EachKindOfSourceIsNamed) {
    const std::string expires = "2026-03-14 13:00:00";
    const struct Case {
        const char* what;
        int type;
        const char* typed;
        Lines want;
    } cases[] = {
        {"zone data, with the zone's servers in Additional", rtype::MX, "example.com",
         {"MX-record for example.com.=mail.example.com. Pref=10 TTL=3600 | zone data (named.perm)",
          "A-record for mail.example.com.=10.0.0.3 TTL=3600 | zone data (named.perm)"}},
        {"a reverse record made for an A record", rtype::PTR, "10.0.0.2",
         {"PTR-record for 10.0.0.2=www.example.com. TTL=3600 | zone data (named.perm), made for its A-record"}},
        {"root servers", rtype::A, "a.root-servers.net",
         {"A-record for a.root-servers.net.=198.41.0.4 TTL=3600000 | root servers (named.root)"}},
        {"hosts file", rtype::A, "printer.lan",
         {"A-record for printer.lan.=10.0.0.50 TTL=600 | hosts file " + hosts}},
        {"hosts file alias", rtype::A, "prn.lan",
         {"CNAME-record for prn.lan.=printer.lan. TTL=600 | hosts file " + hosts,
          "A-record for printer.lan.=10.0.0.50 TTL=600 | hosts file " + hosts}},
        {"legacy record file", rtype::A, "old.legacy",
         {"A-record for old.legacy.=10.0.0.60 TTL=86400 | legacy record file (perm.dat)"}},
        {"cache file of an earlier run", rtype::A, "cached.net",
         {"A-record for cached.net.=10.0.0.70 TTL=3500 | cache, 3500 s left, from named.cache, server not known"}},
        {"DHCP lease by name", rtype::A, "pc9.lan",
         {"A-record for pc9.lan.=10.0.0.80 TTL=300 | DHCP lease of pc9.lan., expires " + expires}},
        {"DHCP lease by address", rtype::PTR, "10.0.0.80",
         {"PTR-record for 10.0.0.80=pc9.lan. TTL=300 | DHCP lease of pc9.lan., expires " + expires}},
        {"a name the zone does not hold", rtype::A, "nothere.example.com",
         {"Name does not exist! | zone data: no such name in a zone this server holds",
          "SOA-record for example.com.=ns1.example.com. TTL=300 | zone data (named.perm)"}},
        {"a name of the zone without records of the type", rtype::MX, "www.example.com",
         {"There are no MX-Records for www.example.com | zone data: the name has no such records",
          // A negative answer's SOA lives for the lesser of its TTL and its MINIMUM.
          "SOA-record for example.com.=ns1.example.com. TTL=300 | zone data (named.perm)"}},
    };
    // All cases share one server and pass no `upstream`, so each has to be answered from what
    // SetUp loaded.
    for (const auto& c : cases) EXPECT_EQ(Ask(c.type, c.typed), c.want) << c.what;
}

TEST_F(Sources, CachedAnswersNameTheServerAndTheSecondsLeft) {
    EXPECT_EQ(Ask(rtype::A, "far.example.net", FarAnswer),
              Lines{"A-record for far.example.net.=10.9.9.9 TTL=600 | cache, 600 s left, learned from 10.0.0.1"});
    t.clock.Advance(100);
    // No `upstream` is given, so this answer must come from the cache. After 100 of the 600
    // seconds, the TTL sent and the seconds named both read 500.
    EXPECT_EQ(Ask(rtype::A, "far.example.net"),
              Lines{"A-record for far.example.net.=10.9.9.9 TTL=500 | cache, 500 s left, learned from 10.0.0.1"});
}

// Expired, with no server to ask: the expired record answers, and says so.
TEST_F(Sources, AnswersFromExpiredRecordsSaySo) {
    ASSERT_EQ(Ask(rtype::A, "far.example.net", FarAnswer).size(), 1u);
    // 700 seconds is 100 past the record's life of 600, so only an expired copy is left.
    t.clock.Advance(700);
    // The query to the other server now fails, which leaves the expired record as the only answer.
    // It goes out with a short TTL of 30.
    t.net.query.fail = SocketError{101, "Network is unreachable"};
    EXPECT_EQ(Ask(rtype::A, "far.example.net"),
              Lines{"A-record for far.example.net.=10.9.9.9 TTL=30 | cache (stale), learned from 10.0.0.1"});
}

TEST_F(Sources, NegativeCacheMarkersAreNamed) {
    // The negative answer lives for the SOA minimum (300 s), and its SOA no longer than the answer.
    const Lines nx = {"Name does not exist! | negative cache: the name does not exist, 300 s left, learned from 10.0.0.1",
                      "SOA-record for example.net.=ns.example.net. TTL=300 | cache, 900 s left, learned from 10.0.0.1"};
    EXPECT_EQ(Ask(rtype::A, "nx.example.net", NoSuchName), nx);
    // The marker and the SOA record age separately: 300 - 60 leaves 240 and 900 - 60 leaves 840.
    // The SOA is sent with the lesser, 240, while its source still tells its own 840.
    t.clock.Advance(60);
    EXPECT_EQ(Ask(rtype::A, "nx.example.net"),
              (Lines{"Name does not exist! | negative cache: the name does not exist, 240 s left, learned from 10.0.0.1",
                     "SOA-record for example.net.=ns.example.net. TTL=240 | cache, 840 s left, learned from 10.0.0.1"}));
    // The other server's new reply brings the SOA again, so its life is back to 900 and no longer
    // the 840 seen above.
    EXPECT_EQ(Ask(rtype::MX, "example.net", NoMX),
              (Lines{"There are no MX-Records for example.net | negative cache: no MX-records, 300 s left, learned from 10.0.0.1",
                     "SOA-record for example.net.=ns.example.net. TTL=300 | cache, 900 s left, learned from 10.0.0.1"}));
}

TEST_F(Sources, CollapsedAliasesSaySo) {
    t.srv.Options.AUTOCNAME = true;
    // With the option on, the CNAME line disappears and the target's address is given under the
    // name that was asked, so a single line carries both facts.
    EXPECT_EQ(Ask(rtype::A, "alias.example.com"),
              Lines{"A-record for alias.example.com.=10.0.0.2 TTL=3600 | zone data (named.perm); alias collapsed (AUTOCNAME)"});
    EXPECT_EQ(Ask(rtype::A, "prn.lan"),
              Lines{"A-record for prn.lan.=10.0.0.50 TTL=600 | hosts file " + hosts + "; alias collapsed (AUTOCNAME)"});
}

TEST_F(Sources, TheSenderRefreshingACachedRecordBecomesItsSource) {
    EXPECT_EQ(Ask(rtype::A, "cached.net").size(), 1u);
    // A new copy with a longer life, from another server, takes over.
    t.srv.DNSRecords.Add("cached.net.", rtype::A, 7200, AData("10.0.0.70"), 0, false, t.clock.now, 0);
    {
        RecordStore::Stamp stamp(t.srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber("10.0.0.9"));
        t.srv.DNSRecords.Add("cached.net.", rtype::A, 7200, AData("10.0.0.70"), 0, false, t.clock.now, 0);
        // A shorter copy changes nothing, its sender included.
        RecordStore::Stamp inner(t.srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber("10.0.0.8"));
        t.srv.DNSRecords.Add("cached.net.", rtype::A, 60, AData("10.0.0.70"), 0, false, t.clock.now, 0);
    }
    EXPECT_EQ(Ask(rtype::A, "cached.net"),
              Lines{"A-record for cached.net.=10.0.0.70 TTL=7200 | cache, 7200 s left"});
    // Ten seconds later the held record has 7190 seconds left, so an equal TTL of 7200 now lasts
    // longer and its sender takes over.
    t.clock.Advance(10);
    {
        RecordStore::Stamp stamp(t.srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber("10.0.0.9"));
        t.srv.DNSRecords.Add("cached.net.", rtype::A, 7200, AData("10.0.0.70"), 0, false, t.clock.now, 0);
    }
    EXPECT_EQ(Ask(rtype::A, "cached.net"),
              Lines{"A-record for cached.net.=10.0.0.70 TTL=7200 | cache, 7200 s left, learned from 10.0.0.9"});
    // Outside every stamp the store stamps nothing.
    auto r = t.srv.DNSRecords.Add("fresh.net.", rtype::A, 60, AData("10.0.0.71"), 0, false, t.clock.now, 0);
    EXPECT_EQ(r->Source, RecordSource::Unknown);
    EXPECT_EQ(r->LearnedFrom, 0u);
}

TEST_F(Sources, OnlyTheWindowsOwnQueryIsCaught) {
    modLookup::SourceWatch watch(t.srv);
    const std::string q = modLookup::BuildQuery(5, rtype::A, "www.example.com");
    const struct Case {
        const char* what;
        const char* from;
        int port;
        int id;
        const char* name;
    } cases[] = {
        {"another port", kWindow, kWindowPort + 1, 5, "www.example.com."},
        {"another ID", kWindow, kWindowPort, 6, "www.example.com."},
        {"another question", kWindow, kWindowPort, 5, "mail.example.com."},
        {"another machine", "192.168.1.50", kWindowPort, 5, "www.example.com."},
    };
    {
        // The same port, ID and question over TCP is another client.
        watch.Expect(kWindowPort, 5, "www.example.com.", rtype::A);
        // Filled in by hand to match the expected port, ID, name and type, so that TCP is the only
        // difference.
        clDNSRequest req(t.srv);
        req.FromIP = kWindow;
        req.FromPort = kWindowPort;
        req.Id = 5;
        req.RD = true;
        req.Name = "www.example.com.";
        req.RecType = rtype::A;
        req.TCP = true;
        EXPECT_TRUE(req.Check());
        EXPECT_FALSE(watch.Caught()) << "over TCP";
    }
    for (const auto& c : cases) {
        // Expect is called afresh for every case, so that none depends on what the one before left
        // behind.
        watch.Expect(kWindowPort, 5, "www.example.com.", rtype::A);
        // The table holds names with their final dot, as Expect takes them, while BuildQuery takes
        // the typed form, so the last character is cut off.
        modDNS::ProcReq(t.srv, c.from, c.port, modLookup::BuildQuery(c.id, rtype::A, std::string(c.name, strlen(c.name) - 1)));
        EXPECT_FALSE(watch.Caught()) << c.what;
    }
    // The matching query comes last and must be caught; without it, the checks above would also
    // pass for a watch that never catches anything.
    watch.Expect(kWindowPort, 5, "www.example.com.", rtype::A);
    modDNS::ProcReq(t.srv, kWindow, kWindowPort, q);
    ASSERT_TRUE(watch.Caught());
    EXPECT_EQ(watch.Caught()->Sections[Section::Answer].size(), 1u);
    EXPECT_EQ(watch.Caught()->Sections[Section::Answer][0].Text, "zone data (named.perm)");
}

TEST_F(Sources, WatchingChangesNoReplyByte) {
    const std::string q = modLookup::BuildQuery(9, rtype::MX, "example.com");
    modDNS::ProcReq(t.srv, kWindow, kWindowPort, q);
    // A copy, not a reference, since the next send adds to the same list and could move its
    // elements.
    const std::string unwatched = t.net.dns.sent.back().data;
    {
        modLookup::SourceWatch watch(t.srv);
        watch.Expect(kWindowPort, 9, "example.com.", rtype::MX);
        modDNS::ProcReq(t.srv, kWindow, kWindowPort, q);
        EXPECT_TRUE(watch.Caught());
    }
    // The clock has not moved and the ID is the same, so the two replies can be compared byte for
    // byte, TTLs included.
    EXPECT_EQ(t.net.dns.sent.back().data, unwatched);
    EXPECT_FALSE(t.srv.ReplySent) << "the watch stops listening when it ends";
}

}  // namespace
