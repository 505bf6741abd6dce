// The editor's working copy: built from the store and the scopes, its
// insert order, the domain tree with moves and deletes, the list rows and
// the path, the SOA data, saving with its warnings and failures, and the
// round trip from named.perm through the editor back to named.perm.
#include "editor/perm_editor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "dns_text.h"
#include "editor_fixture.h"
#include "server/services.h"

namespace {

using editortest::Describe;
using editortest::Editor;
using editortest::Lines;
using editortest::RowTexts;

// Follows the permanent records from named.perm into the server's store, from there by LoadRecs
// into PermRecs, through edits and navigation, and by Save back to the file. PermRecs is one flat
// list, sorted by Name and then type unless a position is given; an entry holds the full name of
// its parent in Domain, so the tree exists only through those names. CurDomain and Path say which
// level Rows lists. A saved file reaches the server when the caller restarts it. Questions go to
// the fake operator, whose answers have to be queued before the call that asks.
const std::string kSOA = "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n";
const std::string kSOAData = "SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400";

TEST(LoadRecs, BuildsTheTreeFromTheStore) {
    const struct Case {
        const char* what;
        std::string perm;
        std::vector<std::string> localIPs;
        Lines entries;
    } cases[] = {
        {"a zone with its records",
         kSOA + "example.com. 86400 NS ns1.example.com.\r\nexample.com. 86400 A 192.168.0.1\r\n"
                "ns1.example.com. 3600 A 192.168.0.2\r\nexample.com. 86400 MX 10 mail.example.com.\r\n",
         {},
         {"example.com.||A 192.168.0.1|0|86400", "example.com.||NS ns1.example.com.|0|86400",
          "example.com.||MX 10 mail.example.com.|10|86400", "|example.com.|" + kSOAData + "|1|86400",
          "example.com.|ns1|A 192.168.0.2|0|3600"}},
        {"sub-domains without authority connect deeper names",
         kSOA + "pc1.lan.example.com. 3600 A 10.0.0.7\r\nx.deep.sub.example.com. 60 A 10.0.0.8\r\n",
         {},
         {"sub.example.com.|deep|Domain|0|0", "|example.com.|" + kSOAData + "|1|86400",
          "example.com.|lan|Domain|0|0", "lan.example.com.|pc1|A 10.0.0.7|0|3600", "example.com.|sub|Domain|0|0",
          "deep.sub.example.com.|x|A 10.0.0.8|0|60"}},
        {"records named like a domain sit at its apex",
         kSOA + "lab.example.com. 3600 A 10.0.0.9\r\nlab.example.com. 3600 NS ns1.example.com.\r\n",
         {},
         {"lab.example.com.||A 10.0.0.9|0|3600", "lab.example.com.||NS ns1.example.com.|0|3600",
          "|example.com.|" + kSOAData + "|1|86400", "example.com.|lab|Domain|0|0"}},
        {"a domain without authority, and a secondary one",
         "other.org. 3600 NS ns.provider.net.\r\nsec.org. 7200 SOA ns.elsewhere.net. admin.sec.org. 5 10 20 30 40\r\n",
         {},
         {"other.org.||NS ns.provider.net.|0|3600", "|other.org.|Domain|0|0",
          "|sec.org.|SOA ns.elsewhere.net. admin.sec.org. 5 10 20 30 40|2|7200"}},
        {"a top-level domain found first moves under its parent",
         "x.y.example.com. 60 NS ns.x.y.example.com.\r\n" + kSOA,
         {},
         {"x.y.example.com.||NS ns.x.y.example.com.|0|60", "|example.com.|" + kSOAData + "|1|86400",
          "y.example.com.|x|Domain|0|0", "example.com.|y|Domain|0|0"}},
        {"scopes, and a scope line no interface serves (kept, so a save does not drop it)",
         kSOA + "far.example.com. 600 DHCP 172.16.0.10 172.16.0.20 255.255.255.0 0.0.0.0\r\n"
                "lan.example.com. 7200 DHCP 192.168.5.100 192.168.5.199 255.255.255.0 192.168.5.1\r\n",
         {"10.1.1.1", "192.168.5.2"},
         {"lan.example.com.||DHCP 192.168.5.100 192.168.5.199 255.255.255.0 192.168.5.1 192.168.5.2|0|7200",
          "far.example.com.||DHCP 172.16.0.10 172.16.0.20 255.255.255.0 0.0.0.0 0.0.0.0|0|600",
          "|example.com.|" + kSOAData + "|1|86400", "example.com.|far|Domain|0|0", "example.com.|lan|Domain|0|0"}},
        {"hand-written PTR records are left out", "9.0.0.10.in-addr.arpa. 3600 PTR pc9.example.com.\r\n", {}, {}},
        {"a single-label owner becomes a level of its own", "router. 3600 A 192.168.0.254\r\n", {},
         {"router.||A 192.168.0.254|0|3600", "|router.|Domain|0|0"}},
    };
    for (const auto& c : cases) {
        Editor e(c.perm, c.localIPs);
        EXPECT_EQ(Describe(e.ed.PermRecs), c.entries) << c.what;
        EXPECT_EQ(e.ed.CurDomain, "") << c.what;
        EXPECT_EQ(e.ed.Path, Lines{"<root>"}) << c.what;
    }
}

TEST(LoadRecs, LeavesOutRootHostsAndGeneratedRecordsAndTheCache) {
    Editor e;
    e.t.WriteFile("named.root", ". 3600000 NS a.root-servers.net.\r\na.root-servers.net. 3600000 A 198.41.0.4\r\n");
    e.t.WriteFile("hosts", "10.1.1.1 printer printer.example.com\n");
    e.t.srv.Options.HOSTS = e.t.dir + "/hosts";
    e.Load(kSOA + "pc1.example.com. 3600 A 10.0.0.1\r\n");
    e.t.srv.DNSRecords.CacheAdd("cached.example.net.", rtype::A, 300, modIP::IPToData("10.9.9.9"), 0, false);
    // Load built the editor before the cached record existed; this second LoadRecs builds it from
    // a store that holds one.
    e.ed.LoadRecs(e.t.srv);
    EXPECT_EQ(Describe(e.ed.PermRecs),
              (Lines{"|example.com.|" + kSOAData + "|1|86400", "example.com.|pc1|A 10.0.0.1|0|3600"}));
}

// Rows gives the direct children of the shown level with full names and no final dot, in the order
// of PermRecs. Records at the domain's own name show that name, an MX row leaves out its
// preference, and a scope shows only its range.
TEST(Rows, ShowTheDomainAtThePath) {
    Editor e(kSOA + "example.com. 86400 NS ns1.example.com.\r\nexample.com. 86400 A 192.168.0.1\r\n"
                    "ns1.example.com. 3600 A 192.168.0.2\r\nexample.com. 86400 MX 10 mail.example.com.\r\n"
                    "www.example.com. 3600 CNAME example.com.\r\npc.lan.example.com. 60 A 10.0.0.5\r\n"
                    "lan.example.com. 7200 DHCP 192.168.5.100 192.168.5.199 255.255.255.0 0.0.0.0\r\n"
                    "sec.org. 7200 SOA ns.elsewhere.net. admin.sec.org. 5 10 20 30 40\r\n",
             {"192.168.5.2"});
    EXPECT_EQ(RowTexts(e.ed), (Lines{"Domain|example.com|Authority: Primary", "Domain|sec.org|Authority: Secondary"}));

    // A row's Key, not its place in the list, is what OpenItem takes. CurDomain keeps the final
    // dot that Path leaves out.
    ASSERT_TRUE(e.ed.OpenItem(e.ed.Rows()[0].Key));
    EXPECT_EQ(e.ed.CurDomain, "example.com.");
    EXPECT_EQ(e.ed.Path, (Lines{"<root>", "example.com"}));
    EXPECT_EQ(RowTexts(e.ed),
              (Lines{"A|example.com|192.168.0.1", "NS|example.com|ns1.example.com", "MX|example.com|mail.example.com",
                     "Domain|lan.example.com|Authority: None", "A|ns1.example.com|192.168.0.2",
                     "CNAME|www.example.com|example.com"}));

    ASSERT_TRUE(e.ed.OpenItem(e.ed.Rows()[3].Key));
    EXPECT_EQ(e.ed.Path, (Lines{"<root>", "example.com", "lan.example.com"}));
    EXPECT_EQ(RowTexts(e.ed), (Lines{"DHCP|lan.example.com|192.168.5.100 - 192.168.5.199", "A|pc.lan.example.com|10.0.0.5"}));
    EXPECT_FALSE(e.ed.OpenItem(e.ed.Rows()[1].Key)) << "only domain rows open";

    int refreshed = 0;
    e.ed.Refreshed = [&] { ++refreshed; };
    // A number other than 0, so that the reset by Up shows.
    e.ed.CurItem = 2;
    ASSERT_TRUE(e.ed.Up());
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(e.ed.CurItem, 0);
    EXPECT_EQ(e.ed.CurDomain, "example.com.");
    EXPECT_EQ(e.ed.Path, (Lines{"<root>", "example.com"}));
    ASSERT_TRUE(e.ed.Up());
    EXPECT_EQ(e.ed.CurDomain, "");
    EXPECT_FALSE(e.ed.Up());
}

// Position 0 asks for the sorted place; from 1 on it is the number the entry gets, and 99 in a
// list of five becomes 6. In the sorted cases the new entry goes before the first one that is
// greater: ("", 2) falls between types 1 and 15 and becomes number 2, while ("b", 1) goes behind
// its equal at 3 and becomes 4. Names compare by character code, which puts B before b.
TEST(AddRec, SortsByNameThenTypeOrTakesThePosition) {
    const struct Case {
        const char* what;
        clPermRec rec;
        int position;
        int expectedIndex;
    } cases[] = {
        {"same name, type between", {"d.", "", 2, "", 0, 9}, 0, 2},
        {"smaller name", {"d.", "a", 1, "", 0, 9}, 0, 3},
        {"an equal name and type goes after the ones there", {"d.", "b", 1, "", 0, 9}, 0, 4},
        {"capitals sort before small letters", {"d.", "B", 1, "", 0, 9}, 0, 3},
        {"largest name goes last", {"d.", "c", 1, "", 0, 9}, 0, 6},
        {"position 1 is the front", {"d.", "z", 1, "", 0, 9}, 1, 1},
        {"position n makes it number n", {"d.", "z", 1, "", 0, 9}, 3, 3},
        {"a position past the end appends", {"d.", "", 1, "", 0, 9}, 99, 6},
    };
    for (const auto& c : cases) {
        PermEditor ed;
        // Added in sorted order with TTL 1; the entry under test has TTL 9, which tells it from an
        // equal one already there.
        for (const clPermRec& r : {clPermRec{"d.", "", 1, "", 0, 1}, clPermRec{"d.", "", 15, "", 0, 1},
                                   clPermRec{"d.", "b", 1, "", 0, 1}, clPermRec{"d.", "b", 5, "", 0, 1},
                                   clPermRec{"d.", "b", 6, "", 0, 1}})
            ed.AddRec(r);
        ed.AddRec(c.rec, c.position);
        ASSERT_EQ(ed.PermRecs.size(), 6U) << c.what;
        EXPECT_EQ(Describe(ed.At(c.expectedIndex)), Describe(c.rec)) << c.what;
        int marked = 0;
        for (const auto& r : ed.PermRecs) marked += r.TTL == 9;
        EXPECT_EQ(marked, 1) << c.what;
    }
}

// Making a domain out of a host moves its record: (example.com., pc1) becomes (pc1.example.com.,
// empty name). Adding other.org. pulls in x.y.other.org., until then a top-level domain: it
// becomes x in y.other.org., and y is created to connect it to other.org.
TEST(AddDomain, TakesRecordsNamedLikeItAndDomainsBelowIt) {
    Editor e(kSOA + "pc1.example.com. 3600 A 10.0.0.1\r\nx.y.other.org. 60 NS ns.x.y.other.org.\r\n");
    e.ed.AddDomain("pc1.example.com.", "", 0);
    e.ed.AddDomain("other.org.", "", 0);
    EXPECT_EQ(Describe(e.ed.PermRecs),
              (Lines{"pc1.example.com.||A 10.0.0.1|0|3600", "x.y.other.org.||NS ns.x.y.other.org.|0|60",
                     "|example.com.|" + kSOAData + "|1|86400", "|other.org.|Domain|0|0", "example.com.|pc1|Domain|0|0",
                     "y.other.org.|x|Domain|0|0", "other.org.|y|Domain|0|0"}));

    // An existing domain takes new data only with authority.
    e.ed.AddDomain("other.org.", "ignored", 0);
    // FindDomain takes the name with or without the final dot. It is asked again after a change,
    // because added entries can shift the indexes.
    EXPECT_EQ(e.ed.At(e.ed.FindDomain("other.org")).Data, "");
    // Authority 1 turns the same level into a zone: the SOA data, the 1 and the TTL of 600 are
    // stored in the level that was already there.
    e.ed.AddDomain("other.org.", modEditor::BuildSOA("ns.example.com", "a@other.org", 1, 0, 0, 0, 600), 1, 600);
    EXPECT_EQ(Describe(e.ed.At(e.ed.FindDomain("other.org."))),
              "|other.org.|SOA ns.example.com. a.other.org. 1 0 0 0 600|1|600");
}

// A domain asks first, with No as the default, and takes its records, its scope and deeper levels
// such as deep.lan.example.com with it. A plain record goes without a question, which the null
// question stands for.
TEST(DeleteItem, ADomainGoesWithEverythingBelowItOnceConfirmed) {
    // other.org holds a record also named lan: it has the same Name as the deleted sub-domain but
    // another parent, so matching by Name alone would lose it.
    const std::string perm = kSOA + "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
                                    "pc.lan.example.com. 60 A 10.0.0.5\r\nx.deep.lan.example.com. 60 A 10.0.0.6\r\n"
                                    "lan.example.com. 7200 DHCP 192.168.5.100 192.168.5.199 255.255.255.0 0.0.0.0\r\n"
                                    "other.org. 3600 NS ns.provider.net.\r\nlan.other.org. 60 A 10.0.0.7\r\n";
    const struct Case {
        const char* what;
        std::string entry;
        std::vector<MsgAnswer> answers;
        const char* question;
        Lines left;
    } cases[] = {
        {"a sub-domain, confirmed", "example.com.|lan|Domain|0|0", {MsgAnswer::Yes},
         "Delete everything in Domain lan.example.com ?",
         {"example.com.||NS ns1.example.com.|0|86400", "other.org.||NS ns.provider.net.|0|3600",
          "|example.com.|" + kSOAData + "|1|86400", "other.org.|lan|A 10.0.0.7|0|60",
          "example.com.|ns1|A 192.168.0.2|0|3600", "|other.org.|Domain|0|0"}},
        {"a top-level domain, confirmed", "|example.com.|" + kSOAData + "|1|86400", {MsgAnswer::Yes},
         "Delete everything in Domain example.com ?",
         {"other.org.||NS ns.provider.net.|0|3600", "other.org.|lan|A 10.0.0.7|0|60", "|other.org.|Domain|0|0"}},
        {"refused", "example.com.|lan|Domain|0|0", {MsgAnswer::No}, "Delete everything in Domain lan.example.com ?", {}},
        {"a record goes at once", "example.com.|ns1|A 192.168.0.2|0|3600", {}, nullptr, {}},
    };
    for (const auto& c : cases) {
        Editor e(perm, {"192.168.5.2"});
        const Lines before = Describe(e.ed.PermRecs);
        const int index = e.Find(c.entry);
        ASSERT_NE(index, 0) << c.what;
        e.t.op.answers.assign(c.answers.begin(), c.answers.end());
        const bool removed = e.ed.DeleteItem(index, e.t.op);
        if (c.question) {
            ASSERT_EQ(e.t.op.messages.size(), 1U) << c.what;
            EXPECT_EQ(e.t.op.messages[0].text, c.question) << c.what;
            EXPECT_EQ(e.t.op.messages[0].icon, MsgIcon::Question) << c.what;
            EXPECT_EQ(e.t.op.messages[0].buttons, MsgButtons::YesNo) << c.what;
            EXPECT_EQ(e.t.op.messages[0].defaultAnswer, MsgAnswer::No) << c.what;
        } else {
            EXPECT_TRUE(e.t.op.messages.empty()) << c.what;
        }
        // Has to come first: the refused case has a question too, but nothing may change. Its left
        // list is empty and unused, as is that of the record case.
        if (c.answers == std::vector<MsgAnswer>{MsgAnswer::No}) {
            EXPECT_FALSE(removed) << c.what;
            EXPECT_EQ(Describe(e.ed.PermRecs), before) << c.what;
        } else if (!c.question) {
            EXPECT_TRUE(removed) << c.what;
            Lines expected = before;
            std::erase(expected, c.entry);
            EXPECT_EQ(Describe(e.ed.PermRecs), expected) << c.what;
        } else {
            EXPECT_TRUE(removed) << c.what;
            EXPECT_EQ(Describe(e.ed.PermRecs), c.left) << c.what;
        }
    }
}

// The table's fields are the primary, the mailbox, the serial, refresh, retry, expire and the TTL.
// An empty name is stored as the root, written ".", and reads back empty. 2147483647 is the
// largest 31-bit value, the top of the range DNS allows for a TTL.
TEST(SOA, BuildAndReadRoundTrip) {
    const struct Case {
        const char* what;
        modEditor::SOAFields f;
        std::string data;  // as the store writes it
    } cases[] = {
        {"a primary domain", {"ns.example.com", "hostmaster@example.com", 1, 0, 0, 0, 86400},
         "SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400"},
        {"zone-transfer timers kept", {"ns.elsewhere.net", "first-last@sec.org", 1, 3600, 600, 604800, 300},
         "SOA ns.elsewhere.net. first-last.sec.org. 1 3600 600 604800 300"},
        {"no primary and no mailbox", {"", "", 1, 0, 0, 0, 0}, "SOA . . 1 0 0 0 0"},
        {"the largest TTL", {"p.x", "a@x", 1, 0, 0, 0, 2147483647}, "SOA p.x. a.x. 1 0 0 0 2147483647"},
    };
    for (const auto& c : cases) {
        const std::string data = modEditor::BuildSOA(c.f.Primary, c.f.EMail, c.f.Serial, c.f.Refresh, c.f.Retry,
                                                     c.f.Expire, c.f.TTL);
        // Type 6 is SOA. The text is checked besides the round trip because an error made the same
        // way in BuildSOA and ReadSOA would cancel out.
        EXPECT_EQ(modDNS::RecordDataText(6, data, 0), c.data) << c.what;
        EXPECT_EQ(modEditor::ReadSOA(data), c.f) << c.what;
    }
    // Structure-only domains have no data, so reading an empty text has to give default fields.
    EXPECT_EQ(modEditor::ReadSOA(""), modEditor::SOAFields{});
    // A mailbox that was only "@" reads back empty.
    EXPECT_EQ(modEditor::ReadSOA(modEditor::BuildSOA("p", "@", 1, 0, 0, 0, 5)).EMail, "");
    // Data the server loaded from a file reads the same way.
    Editor e(kSOA);
    EXPECT_EQ(modEditor::ReadSOA(e.ed.PermRecs.at(0).Data),
              (modEditor::SOAFields{"ns.example.com", "hostmaster@example.com", 1, 0, 0, 0, 86400}));
}

// Every type is kept by a load and a save, also SPF, whose code the
// editor's scope entries once had, beside a scope; the list shows their data.
TEST(Save, OtherTypesSurviveTheEditor) {
    // The text a;b is written as a\059b: a semicolon can start a comment in such files, so Save
    // uses its decimal code, 59. TYPE65280 has the form for unknown types, \# with the byte count
    // and the hex digits, here 2 bytes.
    const std::string hand = kSOA +
                             "www.example.com. 3600 AAAA 2001:db8::7\r\n"
                             "example.com. 3600 TXT \"v=spf1 -all\" \"a;b\"\r\n"
                             "_sip._tcp.example.com. 600 SRV 0 5 5060 sip.example.com.\r\n"
                             "priv.example.com. 60 TYPE65280 \\# 2 abcd\r\n"
                             "example.com. 3600 SPF \"v=spf1 mx -all\"\r\n"
                             "lan.example.com. 7200 DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1\r\n";
    Editor e(hand);
    // Sorted, so that only the records count and not the order in which the store gives them.
    auto served = [&] {
        Lines d = dnstext::Dump(e.t);
        std::sort(d.begin(), d.end());
        return d;
    };
    const Lines before = served();
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    const std::string saved = e.t.ReadFile("named.perm");
    // Each line is searched with its line end, so extra text behind the data would fail. The scope
    // line has a space before the line end.
    for (const char* line : {"www.example.com. 3600 AAAA 2001:db8::7\r\n", "example.com. 3600 TXT \"v=spf1 -all\" \"a\\059b\"\r\n",
                             "_sip._tcp.example.com. 600 SRV 0 5 5060 sip.example.com.\r\n",
                             "priv.example.com. 60 TYPE65280 \\# 2 abcd\r\n", "example.com. 3600 SPF \"v=spf1 mx -all\"\r\n",
                             "lan.example.com. 7200 DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1 \r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line << saved;
    EXPECT_EQ(served(), before);
    e.ed.LoadRecs(e.t.srv);
    e.Show({"example.com"});
    // SRV 0 5 5060 is priority, weight and port, which the list puts behind the target as :5060
    // (priority 0, weight 5).
    const Lines rows = editortest::RowTexts(e.ed);
    // Service labels stay part of the record's name: no "_tcp" level.
    for (const char* row : {"AAAA|www.example.com|2001:db8::7", "TXT|example.com|\"v=spf1 -all\" \"a\\059b\"",
                            "SRV|_sip._tcp.example.com|sip.example.com:5060 (priority 0, weight 5)",
                            "SPF|example.com|\"v=spf1 mx -all\"", "TYPE65280|priv.example.com|\\# 2 abcd"})
        EXPECT_NE(std::find(rows.begin(), rows.end(), row), rows.end()) << row << "\n" << ::testing::PrintToString(rows);
    for (const std::string& row : rows) EXPECT_EQ(row.find("Domain|_tcp"), std::string::npos) << row;
}

TEST(Save, RoundTripIsByteIdenticalAndServesTheSameRecords) {
    const std::string hand =
        kSOA + "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
               "pc1.example.com. 3600 A 10.0.0.2\r\npc1.example.com. 3600 A 10.0.0.1\r\n"
               "www.example.com. 600 CNAME pc1.example.com.\r\nexample.com. 86400 MX 20 mail.example.com.\r\n"
               "example.com. 86400 MX 10 mail2.example.com.\r\npc.lan.example.com. 60 A 10.0.0.5\r\n"
               "lan.example.com. 7200 DHCP 192.168.5.100 192.168.5.199 255.255.255.0 192.168.5.1\r\n"
               "sec.org. 7200 SOA ns.elsewhere.net. admin.sec.org. 5 10 20 30 40\r\n"
               "other.org. 3600 NS ns.provider.net.\r\nrouter. 3600 A 192.168.0.254\r\n"
               "far.example.com. 600 DHCP 172.16.0.10 172.16.0.20 255.255.255.0 0.0.0.0\r\n";
    Editor e(hand, {"192.168.5.2"});
    auto served = [&] {
        Lines d = dnstext::Dump(e.t);
        std::sort(d.begin(), d.end());
        return d;
    };
    const Lines servedFromHand = served();
    const Lines tree = Describe(e.ed.PermRecs);
    e.t.op.answers = {MsgAnswer::OK};  // ns.provider.net has no A entry
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    const std::string first = e.t.ReadFile("named.perm");
    EXPECT_EQ(served(), servedFromHand);

    e.ed.LoadRecs(e.t.srv);
    EXPECT_EQ(Describe(e.ed.PermRecs), tree);
    // The same name server lacks its A record again, so the second save needs its own answer.
    e.t.op.answers = {MsgAnswer::OK};
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    EXPECT_EQ(e.t.ReadFile("named.perm"), first);

    EXPECT_EQ(first,
              "; Orvanel Permanent Records\r\n"
              "router. 3600 A 192.168.0.254\r\n"
              "example.com. 86400 NS ns1.example.com..\r\n"
              "other.org. 3600 NS ns.provider.net..\r\n"
              "example.com. 86400 MX 20 mail.example.com..\r\n"
              "example.com. 86400 MX 10 mail2.example.com..\r\n"
              "lan.example.com. 7200 DHCP 192.168.5.100 192.168.5.199 255.255.255.0 192.168.5.1 \r\n"
              "far.example.com. 600 DHCP 172.16.0.10 172.16.0.20 255.255.255.0 0.0.0.0 \r\n"
              "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
              "ns1.example.com. 3600 A 192.168.0.2\r\n"
              "pc.lan.example.com. 60 A 10.0.0.5\r\n"
              "pc1.example.com. 3600 A 10.0.0.2\r\n"
              "pc1.example.com. 3600 A 10.0.0.1\r\n"
              "sec.org. 7200 SOA ns.elsewhere.net. admin.sec.org. 5 10 20 30 40\r\n"
              "www.example.com. 600 CNAME pc1.example.com..\r\n");
}

// Saving as the editor window does: named.perm written, then the server
// reloaded.
bool SaveAndReload(Editor& e) {
    // Without a written file there is nothing new to load, so the server is left running as it is.
    if (!e.ed.Save(e.t.srv)) return false;
    modMain::RestartServices(e.t.srv);
    return true;
}

// Save writes the file and nothing more: what the server serves changes
// only when the caller reloads it.
TEST(Save, WritesTheFileAndLeavesTheServerAsItWas) {
    Editor e(kSOA);
    // The server has to run here, or a pause during Save would leave no trace.
    modMain::StartServices(e.t.srv);
    e.ed.AddRec({"example.com.", "pc5", permtype::A, modIP::IPToData("10.0.0.5"), 0, 60});
    // Counted after the start, whose own log lines would otherwise be taken for Save's.
    const size_t lines = e.t.LogTexts().size();
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    EXPECT_NE(e.t.ReadFile("named.perm").find("pc5.example.com. 60 A 10.0.0.5"), std::string::npos);
    EXPECT_TRUE(e.t.srv.DNSRecords.ByName("pc5.example.com.").empty());
    EXPECT_EQ(e.t.LogTexts().size(), lines) << "the server was paused or started";
    EXPECT_TRUE(e.t.srv.ServerRunning);
    modMain::RestartServices(e.t.srv);
    EXPECT_EQ(e.t.srv.DNSRecords.ByName("pc5.example.com.").size(), 1U);
}

// ns1.example.com has an A record and raises nothing, so one message comes, for ns.provider.net.
// Cancel is the default answer; it stops the save before the file is written and sets
// SaveCancelled.
TEST(Save, WarnsOfNameServersWithoutAnAEntry) {
    const std::string perm = kSOA + "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
                                    "example.com. 86400 NS ns.provider.net.\r\n";
    const std::string warning = "Warning:\n\nNo A-Records defined for 'ns.provider.net.'\n(Name Server for 'example.com')";
    for (MsgAnswer answer : {MsgAnswer::OK, MsgAnswer::Cancel}) {
        Editor e(perm);
        // This record marks whether the file and the store were updated.
        e.ed.AddRec({"example.com.", "new", permtype::A, modIP::IPToData("10.0.0.3"), 0, 60});
        e.t.op.answers = {answer};
        const bool saved = SaveAndReload(e);
        ASSERT_EQ(e.t.op.messages.size(), 1U);
        EXPECT_EQ(e.t.op.messages[0].text, warning);
        EXPECT_EQ(e.t.op.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(e.t.op.messages[0].buttons, MsgButtons::OKCancel);
        EXPECT_EQ(e.t.op.messages[0].defaultAnswer, MsgAnswer::Cancel);
        EXPECT_EQ(saved, answer == MsgAnswer::OK);
        EXPECT_EQ(e.ed.SaveCancelled, answer == MsgAnswer::Cancel);
        const bool written = e.t.ReadFile("named.perm").find("new.example.com. 60 A 10.0.0.3") != std::string::npos;
        EXPECT_EQ(written, answer == MsgAnswer::OK);
        EXPECT_EQ(e.t.srv.DNSRecords.ByName("new.example.com.").size(), answer == MsgAnswer::OK ? 1U : 0U);
    }
}

// A restart has to bring back the state it found: a running server binds its sockets again, a
// stopped one takes in the new records and scopes but binds nothing.
TEST(Save, ReloadsTheServerAndKeepsTheCache) {
    for (bool running : {true, false}) {
        Editor e(kSOA, {"192.168.5.2"});
        if (running) modMain::StartServices(e.t.srv);
        e.t.srv.DNSRecords.CacheAdd("cached.example.net.", rtype::A, 300, modIP::IPToData("10.9.9.9"), 0, false);
        // AddRec adds just the entry it is given, so the level that holds it is made first.
        e.ed.AddDomain("lan.example.com.", "", 0);
        e.ed.AddRec({"lan.example.com.", "pc", permtype::A, modIP::IPToData("192.168.5.7"), 0, 60});
        // A scope's data is five addresses of 4 bytes: the four of the file line, then that of the
        // interface, 192.168.5.2.
        e.ed.AddRec({"lan.example.com.", "", permtype::DHCP,
                     modIP::IPToData("192.168.5.100") + modIP::IPToData("192.168.5.199") +
                         modIP::IPToData("255.255.255.0") + modIP::IPToData("0.0.0.0") + modIP::IPToData("192.168.5.2"),
                     0, 3600});
        ASSERT_TRUE(SaveAndReload(e));
        EXPECT_TRUE(e.t.op.messages.empty());
        EXPECT_EQ(e.t.srv.DNSRecords.ByName("pc.lan.example.com.").size(), 1U);
        EXPECT_EQ(e.t.srv.DNSRecords.ByName("cached.example.net.").size(), 1U) << "the cache stays";
        ASSERT_EQ(e.t.srv.DHCPIfs.size(), 1U);
        EXPECT_EQ(e.t.srv.ServerRunning, running);
        EXPECT_EQ(e.t.net.dnsBound, running);
        using Bound = std::map<int, std::string>;
        EXPECT_EQ(e.t.net.dhcpBound, (running ? Bound{{1, "192.168.5.2"}} : Bound{}));

        // The scope removed again: its socket goes.
        e.ed.RemoveAt(e.Find("lan.example.com.||DHCP 192.168.5.100 192.168.5.199 255.255.255.0 0.0.0.0 192.168.5.2|0|3600"));
        ASSERT_TRUE(SaveAndReload(e));
        // The saved file has no scope line any more, and the restart takes the scopes from it, so
        // the old one must not linger.
        EXPECT_TRUE(e.t.srv.DHCPIfs.empty());
        EXPECT_TRUE(e.t.net.dhcpBound.empty());
        EXPECT_EQ(e.t.srv.ServerRunning, running);
    }
}

// A failed write leaves three things alone: the edited entries, so the user can try again; the
// records served; and the running server with its socket.
TEST(Save, AFileThatCannotBeWrittenChangesNothing) {
    Editor e(kSOA + "pc1.example.com. 3600 A 10.0.0.1\r\n");
    modMain::StartServices(e.t.srv);
    const Lines served = dnstext::Dump(e.t);
    e.ed.AddRec({"example.com.", "pc2", permtype::A, modIP::IPToData("10.0.0.2"), 0, 60});
    const Lines edited = Describe(e.ed.PermRecs);
    // A folder in the file's place: no rename can replace it, not even for root.
    std::filesystem::remove(e.t.dir + "/named.perm");
    std::filesystem::create_directory(e.t.dir + "/named.perm");
    EXPECT_FALSE(e.ed.Save(e.t.srv));
    // Set by a failed write as well as by a cancelled warning.
    EXPECT_TRUE(e.ed.SaveCancelled);
    ASSERT_EQ(e.t.op.messages.size(), 1U);
    // rfind from position 0 tests the start only; the text after the blank line is left open and
    // printed if the test fails.
    EXPECT_EQ(e.t.op.messages[0].text.rfind("Could not save DNS Records to " + e.t.dir + "/named.perm\n\n", 0), 0U)
        << e.t.op.messages[0].text;
    EXPECT_EQ(e.t.op.messages[0].icon, MsgIcon::Warning);
    EXPECT_EQ(Describe(e.ed.PermRecs), edited);
    EXPECT_EQ(dnstext::Dump(e.t), served);
    EXPECT_TRUE(e.t.srv.ServerRunning);
    EXPECT_TRUE(e.t.net.dnsBound);

    // Closing asks; a save that fails keeps the window open.
    e.t.op.answers = {MsgAnswer::Yes};
    // The folder is still in the way, so the Yes leads to a second failed save.
    EXPECT_EQ(e.ed.QueryClose(e.t.srv), PermEditor::CloseAnswer::Stay);
    // Message 0 came from the Save above, so the closing question is number 1.
    EXPECT_EQ(e.t.op.messages.at(1).text, "Save DNS Records ?");
    EXPECT_EQ(e.t.op.messages.at(1).icon, MsgIcon::Question);
    EXPECT_EQ(e.t.op.messages.at(1).buttons, MsgButtons::YesNo);
    EXPECT_EQ(e.t.op.messages.at(1).defaultAnswer, MsgAnswer::Yes);
}

// QueryClose has three outcomes: Saved, Stay, and closing without a save. The file is read as
// well, so Saved cannot be returned without a write.
TEST(QueryClose, SavesOnYesAndStaysOpenWhenTheSaveIsCancelled) {
    const std::string perm = kSOA + "example.com. 86400 NS ns.provider.net.\r\n";
    const struct Case {
        const char* what;
        std::vector<MsgAnswer> answers;
        bool closes;
        bool written;
    } cases[] = {
        {"no: closes without saving", {MsgAnswer::No}, true, false},
        {"yes, warning passed: saves and closes", {MsgAnswer::Yes, MsgAnswer::OK}, true, true},
        {"yes, warning cancelled: stays open", {MsgAnswer::Yes, MsgAnswer::Cancel}, false, false},
    };
    for (const auto& c : cases) {
        Editor e(perm);
        e.ed.AddRec({"example.com.", "pc9", permtype::A, modIP::IPToData("10.0.0.9"), 0, 60});
        e.t.op.answers.assign(c.answers.begin(), c.answers.end());
        const PermEditor::CloseAnswer answer = e.ed.QueryClose(e.t.srv);
        EXPECT_EQ(answer != PermEditor::CloseAnswer::Stay, c.closes) << c.what;
        EXPECT_EQ(answer == PermEditor::CloseAnswer::Saved, c.written) << c.what;
        // One message for each queued answer: No ends it after the question, so the warning about
        // ns.provider.net comes only after Yes.
        EXPECT_EQ(e.t.op.messages.size(), c.answers.size()) << c.what;
        EXPECT_EQ(e.t.ReadFile("named.perm").find("pc9") != std::string::npos, c.written) << c.what;
    }
}

}  // namespace
