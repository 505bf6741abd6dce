// The domain dialog: its fields when opened, the leave-field rules, each
// OK check with its message, icon and focus, and where OK puts a new
// domain in the tree and which level the editor then shows.
#include "editor/domain_checks.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace {

using editortest::Describe;
using editortest::Editor;
using editortest::Lines;
using modEditor::DomainFields;

// Drives the functions behind the domain dialog in the order a user would trigger them: OpenDomain
// fills a DomainFields, the leave rules rewrite it in place, and DomainOK either returns a Refusal
// or changes the entries and the shown path. Tables hold the cases, and each case that touches the
// tree builds its own Editor, so no change carries over. Index 0 means a new domain; other indexes
// count from 1 in PermRecs, as FindDomain returns them.
const std::string kSOA = "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n";
// How kSOA reads back as an entry: a top-level domain has an empty parent and its full name, with
// the final dot, as Name. The 1 is the authority, primary, because the SOA names ns.example.com,
// the server's own name in the fixture.
const std::string kSOAEntry = "|example.com.|SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400|1|86400";

TEST(DomainOpen, NewAndExisting) {
    Editor e(kSOA + "sec.example.com. 600 SOA ns.elsewhere.net. first-last.example.com. 7 3600 600 604800 300\r\n");
    EXPECT_EQ(modEditor::OpenDomain(e.ed, 0), DomainFields{});
    e.Show({"example.com"});
    EXPECT_EQ(modEditor::OpenDomain(e.ed, 0).Name, ".example.com");
    const int sec = e.ed.FindDomain("sec.example.com");
    ASSERT_NE(sec, 0);
    // Authority is 2 because ns.elsewhere.net is not our own name. The last number is 300, from
    // the SOA data, and not the record's TTL of 600.
    EXPECT_EQ(modEditor::OpenDomain(e.ed, sec),
              (DomainFields{"sec.example.com", true, 2, "ns.elsewhere.net", "first-last@example.com", 3600, 600, 604800,
                            300}));
    // A structure-only level: empty texts, and a new domain's timers should it become a zone.
    e.ed.AddDomain("a.b.example.com.", "", 0);
    // The level b was never added by name: AddDomain made it to connect a to example.com.
    EXPECT_EQ(modEditor::OpenDomain(e.ed, e.ed.FindDomain("b.example.com")),
              (DomainFields{"b.example.com", true, 0, "", "", 3600, 600, 1209600, 0}));
}

TEST(DomainLeave, Rules) {
    const struct Case {
        const char* what;
        void (*rule)(DomainFields&);
        DomainFields in;
        std::string name, primary, email;
    } cases[] = {
        {"name cleaned, e-mail filled", modEditor::LeaveDomainName, {"Lab.Example.COM.", false, 0, "", ""},
         "lab.example.com", "", "hostmaster@lab.example.com"},
        {"a typed e-mail stays", modEditor::LeaveDomainName, {"lab.example.com", false, 0, "", "me@x.org"},
         "lab.example.com", "", "me@x.org"},
        {"an empty name fills nothing", modEditor::LeaveDomainName, {" ", false, 0, "", ""}, "", "", ""},
        {"primary cleaned", modEditor::LeavePrimary, {"", false, 0, " NS1.Example.Com. ", ""}, "", "ns1.example.com", ""},
        {"dots before @ become dashes", modEditor::LeaveEMail, {"", false, 0, "", "First.Last@Example.Com"}, "", "",
         "first-last@example.com"},
        {"only the first @ splits", modEditor::LeaveEMail, {"", false, 0, "", "a@b@c.org"}, "", "", "a@bc.org"},
        {"without @ as typed", modEditor::LeaveEMail, {"", false, 0, "", "Admin.Example"}, "", "", "Admin.Example"},
    };
    for (const auto& c : cases) {
        DomainFields f = c.in;
        c.rule(f);
        EXPECT_EQ(f.Name, c.name) << c.what;
        EXPECT_EQ(f.Primary, c.primary) << c.what;
        EXPECT_EQ(f.EMail, c.email) << c.what;
    }
}

// A refused OK must leave the entries as they were. The name is checked as a duplicate only for a
// new domain: the test that edits sec.example.com passes with its own existing name.
TEST(DomainOK, Refusals) {
    const struct Case {
        const char* what;
        bool existing;
        DomainFields f;
        Refusal refusal;
    } cases[] = {
        {"secondary without primary", false, {"new.org", false, 2, "", "a@new.org"},
         {"Please enter Primary DNS server!", MsgIcon::Warning, Field::Primary}},
        {"secondary of ourselves", false, {"new.org", false, 2, "ns.example.com", "a@new.org"},
         {"Please specify another Primary DNS server!", MsgIcon::Warning, Field::Primary}},
        {"primary without @", false, {"new.org", false, 1, "", "hostmaster"},
         {"Invalid e-mail address!", MsgIcon::Warning, Field::EMail}},
        {"primary with @ last", false, {"new.org", false, 1, "", "hostmaster@"},
         {"Invalid e-mail address!", MsgIcon::Warning, Field::EMail}},
        {"an existing domain is checked too", true, {"example.com", true, 2, "", "a@b.org"},
         {"Please enter Primary DNS server!", MsgIcon::Warning, Field::Primary}},
        {"no name", false, {"", false, 0, "", ""}, {"Please enter Domain Name.", MsgIcon::Information, Field::Name}},
        {"there already", false, {"example.com", false, 1, "", "a@b.org"},
         {"Domain already exists!", MsgIcon::Warning, Field::Name}},
    };
    for (const auto& c : cases) {
        Editor e(kSOA);
        const Lines before = Describe(e.ed.PermRecs);
        DomainFields f = c.f;
        auto refused = modEditor::DomainOK(e.ed, c.existing ? e.ed.FindDomain("example.com") : 0, f, "ns.example.com");
        // Stops the test here, since reading an empty optional below would be undefined.
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(*refused, c.refusal) << c.what;
        EXPECT_EQ(Describe(e.ed.PermRecs), before) << c.what;
    }
}

// Authority goes into the entry's fourth part, and the TTL field into both the last SOA number and
// the entry's TTL. Timers left out of the fields take the defaults 3600, 600, 1209600 and 86400.
// An e-mail of hostmaster@ has an empty domain, so its dot and the final dot meet as
// "hostmaster..".
TEST(DomainOK, BuildsTheSOAForEveryAuthority) {
    const struct Case {
        const char* what;
        DomainFields f;
        std::string entry;
    } cases[] = {
        {"primary takes our name whatever was typed", {"new.org", false, 1, "typed.net", "hostmaster@new.org"},
         "|new.org.|SOA ns.example.com. hostmaster.new.org. 1 3600 600 1209600 86400|1|86400"},
        {"secondary keeps its primary", {"new.org", false, 2, "ns.other.net", "a@new.org", 0, 0, 0, 3600},
         "|new.org.|SOA ns.other.net. a.new.org. 1 0 0 0 3600|2|3600"},
        {"not authoritative: data all the same, e-mail unchecked", {"new.org", false, 0, "", "hostmaster@"},
         "|new.org.|SOA . hostmaster.. 1 3600 600 1209600 86400|0|86400"},
    };
    for (const auto& c : cases) {
        Editor e(kSOA);
        DomainFields f = c.f;
        ASSERT_FALSE(modEditor::DomainOK(e.ed, 0, f, "ns.example.com").has_value()) << c.what;
        EXPECT_NE(e.Find(c.entry), 0) << c.what << "\n" << ::testing::PrintToString(Describe(e.ed.PermRecs));
    }
}

TEST(DomainOK, AnExistingDomainKeepsItsSerialAndTimers) {
    Editor e(kSOA + "sec.example.com. 600 SOA ns.elsewhere.net. a.example.com. 7 3600 600 604800 300\r\n");
    e.Show({"example.com"});
    int refreshed = 0;
    // Set after Show, so that only the refresh caused by DomainOK is counted.
    e.ed.Refreshed = [&] { ++refreshed; };
    const int sec = e.ed.FindDomain("sec.example.com");
    DomainFields f = modEditor::OpenDomain(e.ed, sec);
    f.Authority = 1;
    f.TTL = 900;
    ASSERT_FALSE(modEditor::DomainOK(e.ed, sec, f, "ns.example.com").has_value());
    // Going from secondary to primary swaps ns.elsewhere.net for our name, while serial 7 and 3600
    // 600 604800 stay. The entry is changed where it stands, so index sec still finds it.
    EXPECT_EQ(Describe(e.ed.At(sec)), "example.com.|sec|SOA ns.example.com. a.example.com. 7 3600 600 604800 900|1|900");
    EXPECT_EQ(refreshed, 1);
    EXPECT_EQ(e.ed.CurDomain, "example.com.");
}

// Afterwards the editor shows the level holding the new domain: a.b.example.com ends in
// b.example.com, a new top-level domain at the root. Levels made only to connect names have TTL 0,
// the domain itself 86400.
TEST(DomainOK, PlacesANewDomainInTheTree) {
    const struct Case {
        const char* what;
        std::string perm;
        Lines shown;  // the path shown when the dialog opens
        std::string name;
        Lines entries;
        Lines path;  // the path shown afterwards
    } cases[] = {
        {"two levels below the only domain", kSOA, {"example.com"}, "a.b.example.com",
         {"b.example.com.|a|Domain|0|86400", "example.com.|b|Domain|0|0", kSOAEntry},
         {"<root>", "example.com", "b.example.com"}},
        {"above a top-level domain that moves under it", "x.y.example.com. 60 NS ns.x.y.example.com.\r\n", {},
         "example.com",
         {"x.y.example.com.||NS ns.x.y.example.com.|0|60", "|example.com.|Domain|0|86400",
          "y.example.com.|x|Domain|0|0", "example.com.|y|Domain|0|0"},
         {"<root>"}},
        {"a host named like it becomes its apex record", kSOA + "pc1.example.com. 3600 A 10.0.0.1\r\n",
         {"example.com"}, "pc1.example.com",
         {"pc1.example.com.||A 10.0.0.1|0|3600", kSOAEntry, "example.com.|pc1|Domain|0|86400"},
         {"<root>", "example.com"}},
    };
    for (const auto& c : cases) {
        Editor e(c.perm);
        e.Show(c.shown);
        DomainFields f{c.name, false, 0, "", ""};
        ASSERT_FALSE(modEditor::DomainOK(e.ed, 0, f, "ns.example.com").has_value()) << c.what;
        // Not authoritative here: the SOA data the dialog built anyway is left out of the comparison.
        Lines got;
        for (auto& r : e.ed.PermRecs) {
            // A copy, because clearing Data in the list would change the editor's own entries.
            clPermRec shown = r;
            if (shown.RecType == permtype::Domain && shown.Pref == 0) shown.Data.clear();
            got.push_back(Describe(shown));
        }
        EXPECT_EQ(got, c.entries) << c.what;
        EXPECT_EQ(e.ed.Path, c.path) << c.what;
        EXPECT_EQ(e.ed.PathIndex + 1, static_cast<int>(c.path.size())) << c.what;
    }
}

TEST(DomainOK, TheNewDomainDialogInAShownDomain) {
    // Opening in example.com offers ".example.com"; the operator types "lab" in front.
    Editor e(kSOA);
    e.Show({"example.com"});
    DomainFields f = modEditor::OpenDomain(e.ed, 0);
    f.Name = "lab" + f.Name;
    // Leaving the field is what fills the e-mail, so it has to come before OK, where a primary
    // domain without an @ is refused.
    modEditor::LeaveDomainName(f);
    EXPECT_EQ(f.Name, "lab.example.com");
    EXPECT_EQ(f.EMail, "hostmaster@lab.example.com");
    f.Authority = 1;
    ASSERT_FALSE(modEditor::DomainOK(e.ed, 0, f, "ns.example.com").has_value());
    EXPECT_NE(e.Find("example.com.|lab|SOA ns.example.com. hostmaster.lab.example.com. 1 3600 600 1209600 86400|1|86400"),
              0);
    // lab sits directly in example.com, so the shown level does not move.
    EXPECT_EQ(e.ed.CurDomain, "example.com.");
}

}  // namespace
