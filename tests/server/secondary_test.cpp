// Secondary zones on fakes, with a second server on fakes as the primary:
// the copy transferred, served and kept in its file, refreshed, retried,
// expired; transfers rejected whole with the old copy kept; NOTIFY from the
// primary and from others; a primary whose address is looked up; and the
// editor's view of a secondary zone.
#include "server/secondary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "dns/zone_transfer.h"
#include "base/text.h"
#include "dns_text.h"
#include "editor/domain_checks.h"
#include "editor/perm_editor.h"
#include "server/services.h"

namespace {

using dnstext::Parse;
using Lines = std::vector<std::string>;

std::string PrimaryZone(uint32_t serial, const std::string& www = "10.1.1.1") {
    return "sec.org. 600 SOA ns.primary.net. admin.sec.org. " + std::to_string(serial) +
           " 60 30 300 60\r\n"
           "sec.org. 600 NS ns.primary.net.\r\nwww.sec.org. 600 A " + www + "\r\n"
           "mail.sec.org. 600 MX 10 www.sec.org.\r\n";
}

const std::string kSecondaryPerm =
    "sec.org. 600 SOA ns.primary.net. admin.sec.org. 1 3600 600 1209600 60\r\n"
    "ns.primary.net. 600 A 10.0.0.7\r\ntyped.sec.org. 60 A 10.9.9.9\r\n";

struct Secondary : ::testing::Test {
    TestServer primary, t;
    Secondary() {
        t.srv.Options.NAME = "ns.example.com";
        Primary(PrimaryZone(9));
        t.WriteFile("named.perm", kSecondaryPerm);
        modDNS::LoadPerm(t.srv);
        modMain::StartServices(t.srv);
    }
    void Primary(const std::string& zone) {
        primary.WriteFile("named.perm", zone);
        modDNS::LoadPerm(primary.srv);
    }
    // The primary's answer to the last transfer started, in messages of `max` bytes.
    Lines Answer(size_t max = modDNS::kTransferMessageMax) {
        const auto& q = t.net.transfers.back();
        return modDNS::TransferMessages(dnstext::IdOf(q.query), "sec.org.", 252,
                                        modDNS::ZoneRecords(primary.srv.DNSRecords, "sec.org."), max);
    }
    void Deliver(const Lines& messages) {
        for (const auto& m : messages) modMain::OnTransferMessage(t.srv, t.net.transfers.back().id, m);
    }
    std::string A(const std::string& name) {
        dnstext::Reply r = dnstext::Ask(t, name, rtype::A, false);
        if (r.RCode() != 0) return "rcode " + std::to_string(r.RCode());
        return (r.AA() ? "aa " : "") + (r.answer.empty() ? std::string("no data") : r.answer.front());
    }
    const modDNS::SecondaryZone& Zone() { return t.srv.Secondaries.Zones.at("sec.org."); }
    Lines Logged(const std::string& prefix) {
        Lines out;
        for (const auto& l : t.LogTexts())
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }
};

TEST_F(Secondary, TheCopyIsTransferredServedAndKeptInItsFile) {
    // Before any copy: what named.perm says, and a transfer under way at once.
    EXPECT_EQ(A("typed.sec.org."), "aa typed.sec.org. 60 IN A 10.9.9.9");
    ASSERT_EQ(t.net.transfers.size(), 1u);
    EXPECT_EQ(t.net.transfers[0].ip, "10.0.0.7");
    EXPECT_EQ(t.net.transfers[0].port, 53);
    EXPECT_EQ(Parse(t.net.transfers[0].query).question, Lines{"sec.org. IN AXFR"});
    Deliver(Answer(200));
    EXPECT_EQ(A("www.sec.org."), "aa www.sec.org. 600 IN A 10.1.1.1");
    EXPECT_EQ(A("typed.sec.org."), "rcode 3");  // the primary's zone has no such name
    EXPECT_EQ(Zone().Serial, 9u);
    EXPECT_EQ(Zone().Refresh, 60);
    EXPECT_EQ(Logged("Zone sec.org"), Lines{"Zone sec.org transferred from 10.0.0.7: serial 9, 4 records"});
    EXPECT_EQ(t.net.transfersEnded, std::vector<uint64_t>{t.net.transfers[0].id});
    const std::string file = t.ReadFile("sec.org.secondary");
    EXPECT_NE(file.find("\r\nwww.sec.org. 600 A 10.1.1.1\r\n"), std::string::npos) << file;

    // A restart with the primary gone: the copy is served from its file.
    TestServer again;
    again.srv.Options.NAME = "ns.example.com";
    again.WriteFile("named.perm", kSecondaryPerm);
    again.WriteFile("sec.org.secondary", file);
    modDNS::LoadPerm(again.srv);
    dnstext::Reply r = dnstext::Ask(again, "www.sec.org.", rtype::A, false);
    EXPECT_TRUE(r.AA());
    EXPECT_EQ(r.answer, Lines{"www.sec.org. 600 IN A 10.1.1.1"});
    EXPECT_EQ(again.srv.Secondaries.Zones.at("sec.org.").Serial, 9u);
    EXPECT_EQ(again.srv.Secondaries.Zones.at("sec.org.").LastTransfer, t.clock.now);
}

TEST_F(Secondary, RefreshRetryAndExpire) {
    Deliver(Answer());
    // REFRESH (60 s) later the primary is asked again; the same serial changes nothing.
    t.clock.Advance(59);
    modMain::TimerTick(t.srv);
    EXPECT_EQ(t.net.transfers.size(), 1u);
    t.clock.Advance(1);
    modMain::TimerTick(t.srv);
    ASSERT_EQ(t.net.transfers.size(), 2u);
    const std::string before = t.ReadFile("sec.org.secondary");
    Deliver({Answer().front()});
    EXPECT_EQ(Logged("Zone sec.org is"), Lines{"Zone sec.org is up to date at serial 9"});
    EXPECT_EQ(t.ReadFile("sec.org.secondary"), before);

    // The primary goes away: each try fails, again after RETRY (30 s), until EXPIRE (300 s) ends the zone.
    t.clock.Advance(60);
    modMain::TimerTick(t.srv);
    ASSERT_EQ(t.net.transfers.size(), 3u);
    modMain::OnTransferEnd(t.srv, t.net.transfers.back().id, "cannot connect: Connection refused");
    EXPECT_EQ(Logged("Zone transfer"),
              Lines{"Zone transfer of sec.org from 10.0.0.7 rejected: the transfer ended before the closing SOA "
                    "(cannot connect: Connection refused)"});
    t.clock.Advance(30);
    modMain::TimerTick(t.srv);
    ASSERT_EQ(t.net.transfers.size(), 4u);
    // This one stalls: nothing for 30 s.
    t.clock.Advance(29);
    modMain::TimerTick(t.srv);
    EXPECT_TRUE(t.net.transfersEnded.size() < 4u || t.net.transfersEnded.back() != t.net.transfers.back().id);
    t.clock.Advance(1);
    modMain::TimerTick(t.srv);
    EXPECT_EQ(t.net.transfersEnded.back(), t.net.transfers.back().id);
    EXPECT_NE(t.LogTexts().back().find("it stalled for 30 seconds"), std::string::npos) << t.LogTexts().back();
    EXPECT_EQ(A("www.sec.org."), "aa www.sec.org. 600 IN A 10.1.1.1");
    for (int i = 0; i < 200 && !Zone().Expired; ++i) {
        t.clock.Advance(5);
        modMain::TimerTick(t.srv);
        if (t.net.transfers.back().id != Zone().Transfer) continue;
        modMain::OnTransferEnd(t.srv, Zone().Transfer, "cannot connect: Connection refused");
    }
    ASSERT_TRUE(Zone().Expired);
    EXPECT_EQ(Logged("Zone sec.org expired"), Lines{"Zone sec.org expired: no refresh from its primary for 300 seconds"});
    EXPECT_EQ(A("www.sec.org."), "rcode 2");
    EXPECT_EQ(A("nothing.sec.org."), "rcode 2");

    // The primary is back with a new serial: served again.
    Primary(PrimaryZone(10, "10.1.1.2"));
    t.clock.Advance(30);
    modMain::TimerTick(t.srv);
    Deliver(Answer());
    EXPECT_FALSE(Zone().Expired);
    EXPECT_EQ(A("www.sec.org."), "aa www.sec.org. 600 IN A 10.1.1.2");
    EXPECT_EQ(Logged("Zone sec.org is served"), Lines{"Zone sec.org is served again"});
}

TEST_F(Secondary, AFaultyTransferIsRejectedWholeAndTheOldCopyStays) {
    Deliver(Answer());
    const std::string file = t.ReadFile("sec.org.secondary");
    Primary(PrimaryZone(11, "10.1.1.3"));
    const struct Case {
        const char* what;
        std::function<Lines(Lines)> spoil;
        std::string fault;
    } cases[] = {
        {"another ID", [](Lines m) { m[0][1] = static_cast<char>(m[0][1] ^ 1); return m; }, "a message with another ID"},
        {"cut short", [](Lines m) { m[0].resize(m[0].size() - 3); return m; }, "a malformed message"},
        {"no closing SOA", [](Lines m) { m.pop_back(); return m; }, "the transfer ended before the closing SOA"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t.srv.Log.Clear();
        t.clock.Advance(61);  // REFRESH after the last try, well before EXPIRE
        modMain::TimerTick(t.srv);
        Deliver(c.spoil(Answer(200)));
        if (Zone().Transfer != 0) modMain::OnTransferEnd(t.srv, Zone().Transfer, "the primary closed the connection");
        const Lines rejected = Logged("Zone transfer of sec.org from 10.0.0.7 rejected: " + c.fault);
        EXPECT_EQ(rejected.size(), 1u) << ::testing::PrintToString(t.LogTexts());
        EXPECT_EQ(A("www.sec.org."), "aa www.sec.org. 600 IN A 10.1.1.1");
        EXPECT_EQ(Zone().Serial, 9u);
        EXPECT_EQ(t.ReadFile("sec.org.secondary"), file);
    }
}

TEST_F(Secondary, NotifyFromThePrimaryStartsOneRefreshOthersAreRefused) {
    Deliver(Answer());
    Primary(PrimaryZone(12));
    const struct Case {
        const char* what;
        std::string from, zone;
        int rcode;
        size_t transfers;  // started in all, after it
    } cases[] = {
        {"the primary", "10.0.0.7", "sec.org.", 0, 2},
        {"the primary again while it runs: no second transfer", "10.0.0.7", "sec.org.", 0, 2},
        {"anyone else", "10.0.0.99", "sec.org.", 5, 2},
        {"a zone that is no secondary here", "10.0.0.7", "other.org.", 9, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        t.net.dns.sent.clear();
        modMain::OnDNSDatagram(t.srv, c.from, 5300, dnstext::Query(0x4444, c.zone, rtype::SOA, false, 1, 4));
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        const dnstext::Reply r = Parse(t.net.dns.sent[0].data);
        EXPECT_EQ(r.id, 0x4444);
        EXPECT_TRUE(r.QR());
        EXPECT_EQ((r.flags1 >> 3) & 0x0F, 4);
        EXPECT_EQ(r.RCode(), c.rcode);
        EXPECT_EQ(t.net.dns.sent[0].ip, c.from);
        EXPECT_EQ(t.net.transfers.size(), c.transfers);
    }
    Deliver(Answer());
    EXPECT_EQ(Zone().Serial, 12u);
}

// A primary the store has no address for is looked up as a client's
// question would be, here through a forwarder; the transfer goes to the
// address found, which also counts for its NOTIFY.
// Made primary in the domain dialog, the zone's copy becomes the
// operator's records: editable, and written by the next save.
TEST_F(Secondary, TheCopyBecomesTheOperatorsWhenTheZoneIsMadePrimary) {
    Deliver(Answer());
    PermEditor ed;
    ed.LoadRecs(t.srv);
    const int zone = ed.FindDomain("sec.org");
    modEditor::DomainFields f = modEditor::OpenDomain(ed, zone);
    f.Authority = 1;
    ASSERT_FALSE(modEditor::DomainOK(ed, zone, f, t.srv.Options.NAME).has_value());
    ed.OpenItem(ed.FindDomain("sec.org"));
    EXPECT_FALSE(ed.ShowsCopy());
    ASSERT_FALSE(ed.Rows().empty());
    for (const auto& r : ed.Rows()) EXPECT_FALSE(r.ReadOnly) << r.Name;
    ASSERT_TRUE(ed.Save(t.srv));
    const std::string perm = t.ReadFile("named.perm");
    EXPECT_NE(perm.find(" SOA ns.example.com. admin.sec.org. "), std::string::npos) << perm;
    EXPECT_NE(perm.find("www.sec.org. 600 A 10.1.1.1\r\n"), std::string::npos) << perm;
}

TEST(SecondaryPrimaryLookedUp, TheTransferGoesToTheAddressFoundOrWaitsForRetry) {
    const struct Case {
        const char* what;
        int rcode;               // of the forwarder's reply
        std::string address;     // of its answer, "" for none
        std::string transferTo;  // "" for no transfer
    } cases[] = {
        {"an address", 0, "10.0.0.7", "10.0.0.7"},
        {"no such name", 3, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TestServer t;
        t.srv.Options.NAME = "ns.example.com";
        t.srv.Options.RECURSIONOUT = true;
        t.srv.Options.ExtServers = {"10.0.0.53"};
        t.WriteFile("named.perm", "sec.org. 600 SOA ns.primary.net. admin.sec.org. 1 3600 600 1209600 60\r\n");
        modDNS::LoadPerm(t.srv);
        modMain::StartServices(t.srv);
        EXPECT_TRUE(t.net.transfers.empty());
        ASSERT_EQ(t.net.query.sent.size(), 1u);
        const std::string& q = t.net.query.sent[0].data;
        EXPECT_EQ(t.net.query.sent[0].ip, "10.0.0.53");
        EXPECT_EQ(Parse(q).question, Lines{"ns.primary.net. IN A"});
        dnstext::Wire reply;
        reply.U16(dnstext::IdOf(q)).U8(0x81).U8(0x80 | c.rcode).U16(1).U16(c.address.empty() ? 0 : 1).U16(0).U16(0);
        reply.b += dnstext::QuestionBytes(q);
        if (!c.address.empty()) reply.RR("ns.primary.net.", rtype::A, 3600, dnstext::AData(c.address));
        modMain::OnQueryDatagram(t.srv, "10.0.0.53", 53, reply.b);
        t.clock.Advance(1);
        modMain::TimerTick(t.srv);
        const auto& z = t.srv.Secondaries.Zones.at("sec.org.");
        const std::string noAddress = "Zone sec.org: no address known for its primary ns.primary.net";
        auto failures = [&] {
            const Lines logged = t.LogTexts();
            return std::count(logged.begin(), logged.end(), noAddress);
        };
        if (c.transferTo.empty()) {
            EXPECT_TRUE(t.net.transfers.empty());
            EXPECT_EQ(failures(), 1) << ::testing::PrintToString(t.LogTexts());
            // RETRY later the name is looked up again (the cached denial answers it now).
            t.clock.Advance(599);
            modMain::TimerTick(t.srv);
            EXPECT_EQ(failures(), 1);
            t.clock.Advance(1);
            modMain::TimerTick(t.srv);
            EXPECT_EQ(failures(), 2) << ::testing::PrintToString(t.LogTexts());
            EXPECT_TRUE(t.net.transfers.empty());
            continue;
        }
        EXPECT_EQ(failures(), 0);
        ASSERT_EQ(t.net.transfers.size(), 1u);
        EXPECT_EQ(t.net.transfers[0].ip, c.transferTo);
        EXPECT_FALSE(z.Resolving);
        // The address found stands for the primary's NOTIFY too.
        t.net.dns.sent.clear();
        modMain::OnDNSDatagram(t.srv, c.transferTo, 5300, dnstext::Query(0x4444, "sec.org.", rtype::SOA, false, 1, 4));
        ASSERT_EQ(t.net.dns.sent.size(), 1u);
        EXPECT_EQ(Parse(t.net.dns.sent[0].data).RCode(), 0);
    }
}

TEST_F(Secondary, TheEditorShowsTheCopyReadOnlyAndNeverWritesIt) {
    Primary(PrimaryZone(9) + "pc.lab.sec.org. 600 A 10.1.1.9\r\n");
    Deliver(Answer());
    PermEditor ed;
    ed.LoadRecs(t.srv);
    auto rows = [&ed] {
        Lines out;
        for (const auto& r : ed.Rows())
            out.push_back(r.Type + "|" + r.Name + "|" + r.Data + (r.ReadOnly ? "|read-only" : ""));
        return out;
    };
    EXPECT_EQ(rows(), (Lines{"Domain|primary.net|Authority: None",
                             "Domain|sec.org|Authority: Secondary (serial 9, transferred " +
                                 text::FormatDateTime(t.clock.now) + ")"}));
    EXPECT_FALSE(ed.ShowsCopy());
    const int zone = ed.FindDomain("sec.org");
    EXPECT_FALSE(ed.ReadOnly(zone));  // the operator's own entry: the primary's name and the authority
    ed.OpenItem(zone);
    EXPECT_TRUE(ed.ShowsCopy());
    // The owner of a mail record is a domain of its own in the editor.
    EXPECT_EQ(rows(), (Lines{"NS|sec.org|ns.primary.net|read-only", "Domain|lab.sec.org|Authority: None|read-only",
                             "Domain|mail.sec.org|Authority: None|read-only", "A|www.sec.org|10.1.1.1|read-only"}));
    for (const auto& r : ed.Rows()) {
        SCOPED_TRACE(r.Name);
        EXPECT_TRUE(ed.ReadOnly(r.Key));
        EXPECT_FALSE(ed.DeleteItem(r.Key, t.op));
    }
    EXPECT_TRUE(t.op.messages.empty());
    ed.OpenItem(ed.FindDomain("lab.sec.org"));
    EXPECT_EQ(rows(), (Lines{"A|pc.lab.sec.org|10.1.1.9|read-only"}));

    // A save writes the zone's entry alone, asks nothing about the copy's name servers, and keeps showing the copy.
    ASSERT_TRUE(ed.Save(t.srv));
    EXPECT_TRUE(t.op.messages.empty());
    const std::string perm = t.ReadFile("named.perm");
    EXPECT_NE(perm.find("sec.org. 600 SOA ns.primary.net. admin.sec.org. 9 60 30 300 60\r\n"), std::string::npos)
        << perm;
    for (const char* copied : {"www.sec.org.", "mail.sec.org.", "pc.lab.sec.org.", " MX ", " NS "})
        EXPECT_EQ(perm.find(copied), std::string::npos) << copied << "\n" << perm;
    EXPECT_EQ(rows(), (Lines{"A|pc.lab.sec.org|10.1.1.9|read-only"}));
}

}  // namespace
