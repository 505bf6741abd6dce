// The host, name-server, alias and mail dialogs: their fields when opened,
// the leave-field rules, each OK check with its message, icon and focus,
// and what OK changes in the working copy.
#include "editor/record_checks.h"

#include <gtest/gtest.h>

#include "editor_fixture.h"

namespace {

using editortest::Describe;
using editortest::Editor;
using editortest::Lines;
using modEditor::RecordFields;

// The lab sub-domain exists here only through its host pc.lab, which the last test relies on. The
// tests name an entry as domain|name|record|preference|TTL, so the MX line becomes
// example.com.||MX 10 mx.example.com.|10|86400. An empty name stands for the domain itself.
const std::string kZone =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
    "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
    "pc1.example.com. 3600 A 10.0.0.1\r\nmail.example.com. 3600 CNAME pc1.example.com.\r\n"
    "example.com. 86400 MX 10 mx.example.com.\r\npc.lab.example.com. 60 A 10.0.0.5\r\n";

// An editor on kZone showing example.com.
struct Shown : Editor {
    Shown() : Editor(kZone) { Show({"example.com"}); }
};

// The leave-field rules are plain functions, text in and text out, so they are called here without
// an editor.
TEST(RecordLeave, Rules) {
    const struct Case {
        const char* what;
        std::string (*rule)(std::string_view);
        const char* in;
        const char* out;
    } cases[] = {
        {"label cut at its first dot", modEditor::LeaveLabel, "pc1.sales", "pc1"},
        {"label cleaned", modEditor::LeaveLabel, "  PC_1 ", "pc1"},
        {"label of dots only", modEditor::LeaveLabel, "...", ""},
        {"preference rounded down", modEditor::LeavePref, "1.5", "1"},
        {"preference without sign", modEditor::LeavePref, "-7", "7"},
        {"preference without digits", modEditor::LeavePref, "abc", "0"},
        {"preference empty", modEditor::LeavePref, "", "0"},
        {"preference leading digits", modEditor::LeavePref, "12x", "12"},
    };
    // EXPECT lets the loop go on after a mismatch, and the case's text tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(c.rule(c.in), c.out) << c.what;

    const struct Target {
        const char* in;
        const char* out;
    } targets[] = {
        {"ns1", "ns1.example.com"},
        {"NS1.Provider.Net.", "ns1.provider.net"},
        {"", ""},
        {"...", ""},
    };
    // A target without a final dot is completed with the domain, so ns1 becomes ns1.example.com.
    // One with a final dot is already complete and loses just the dot and its capitals. Empty text
    // and bare dots stay empty instead of turning into the domain.
    for (const auto& c : targets) EXPECT_EQ(modEditor::LeaveTarget(c.in, "example.com"), c.out) << c.in;
}

TEST(RecordOpen, NewAndExisting) {
    Shown e;
    // Index 0 stands for a new record, whose preference starts at 100. The indexes that Find
    // returns count from 1.
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::MX, 0), (RecordFields{"example.com", "", "", "100", 86400}));
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::A, e.Find("example.com.|pc1|A 10.0.0.1|0|3600")),
              (RecordFields{"example.com", "pc1", "10.0.0.1", "0", 3600}));
    // The stored target ends in a dot, but the field shows it without one. The preference comes
    // from the entry, not from the default of 100.
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::MX, e.Find("example.com.||MX 10 mx.example.com.|10|86400")),
              (RecordFields{"example.com", "", "mx.example.com", "10", 86400}));
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::CNAME, e.Find("example.com.|mail|CNAME pc1.example.com.|0|3600")),
              (RecordFields{"example.com", "mail", "pc1.example.com", "0", 3600}));
}

TEST(RecordOK, Refusals) {
    // Two rows pin the reach of the duplicate check. The mail row differs from the stored MX in
    // preference, 5 against 10, and is still refused, so another preference does not make a new
    // record. The edited host row shows that editing does not excuse a clash with a different
    // entry.
    const struct Case {
        const char* what;
        int type;
        const char* edit;  // the entry being edited, or nullptr for a new one
        RecordFields f;
        Refusal refusal;
    } cases[] = {
        {"host: no address", permtype::A, nullptr, {"example.com", "pc9", "", "100", 60},
         {"Invalid IP Address!", MsgIcon::Warning, Field::Data}},
        {"host: broadcast address", permtype::A, nullptr, {"example.com", "pc9", "255.255.255.255", "100", 60},
         {"Invalid IP Address!", MsgIcon::Warning, Field::Data}},
        {"host: same name and address", permtype::A, nullptr, {"example.com", "pc1", "10.0.0.1", "100", 60},
         {"Record already exists!", MsgIcon::Warning, Field::Name}},
        {"host: an alias has the name", permtype::A, nullptr, {"example.com", "mail", "10.0.0.8", "100", 60},
         {"CNAME-Record already exists for this name!", MsgIcon::Warning, Field::Name}},
        {"host edited onto another's name and address", permtype::A, "example.com.|ns1|A 192.168.0.2|0|3600",
         {"example.com", "pc1", "10.0.0.1", "0", 60}, {"Record already exists!", MsgIcon::Warning, Field::Name}},
        {"name server: empty", permtype::NS, nullptr, {"example.com", "", "", "100", 60},
         {"Please enter Name Server.", MsgIcon::Information, Field::Data}},
        {"name server: there already", permtype::NS, nullptr, {"example.com", "", "ns1.example.com", "100", 60},
         {"Record already exists!", MsgIcon::Warning, Field::Data}},
        {"alias: no name", permtype::CNAME, nullptr, {"example.com", "", "pc1.example.com", "100", 60},
         {"Please enter host name!", MsgIcon::Warning, Field::Name}},
        {"alias: no target", permtype::CNAME, nullptr, {"example.com", "www", "", "100", 60},
         {"Please enter Alias for", MsgIcon::Information, Field::Data}},
        {"alias: another alias has the name", permtype::CNAME, nullptr, {"example.com", "mail", "ns1.example.com", "100", 60},
         {"Record already exist!", MsgIcon::Warning, Field::Name}},
        {"alias: a host has the name", permtype::CNAME, nullptr, {"example.com", "pc1", "ns1.example.com", "100", 60},
         {"A-Record already exists for this name!", MsgIcon::Warning, Field::Name}},
        {"mail: empty", permtype::MX, nullptr, {"example.com", "", "", "100", 60},
         {"Please enter Mail Server.", MsgIcon::Information, Field::Data}},
        {"mail: there already", permtype::MX, nullptr, {"example.com", "", "mx.example.com", "5", 60},
         {"Record already exists!", MsgIcon::Warning, Field::Data}},
    };
    for (const auto& c : cases) {
        Shown e;
        // Taken before the call, because a refusal must leave the working copy exactly as it was.
        const Lines before = Describe(e.ed.PermRecs);
        // RecordOK can rewrite the fields it is given, as the sub-domain test shows, so it gets a
        // copy of the const row.
        RecordFields f = c.f;
        auto refused = modEditor::RecordOK(e.ed, c.type, c.edit ? e.Find(c.edit) : 0, f);
        // ASSERT rather than EXPECT, because the next line reads the optional.
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(*refused, c.refusal) << c.what;
        EXPECT_EQ(Describe(e.ed.PermRecs), before) << c.what;
    }
}

TEST(RecordOK, AddsOrReplacesInPlace) {
    // The host, name-server and alias rows pass preference 100 and expect 0 in the entry, while
    // the mail rows keep what was typed. The last row changes 10 to 30 and must remain a single
    // entry.
    const struct Case {
        const char* what;
        int type;
        const char* edit;
        RecordFields f;
        std::string added;
    } cases[] = {
        {"host for the domain itself", permtype::A, nullptr, {"example.com", "", "192.168.0.1", "100", 86400},
         "example.com.||A 192.168.0.1|0|86400"},
        {"a second address for a name", permtype::A, nullptr, {"example.com", "pc1", "10.0.0.2", "100", 60},
         "example.com.|pc1|A 10.0.0.2|0|60"},
        {"loopback is an address", permtype::A, nullptr, {"example.com", "lo", "127.0.0.1", "100", 60},
         "example.com.|lo|A 127.0.0.1|0|60"},
        {"name server", permtype::NS, nullptr, {"example.com", "", "ns2.example.com", "100", 60},
         "example.com.||NS ns2.example.com.|0|60"},
        {"alias", permtype::CNAME, nullptr, {"example.com", "www", "pc1.example.com", "100", 600},
         "example.com.|www|CNAME pc1.example.com.|0|600"},
        {"mail with its preference", permtype::MX, nullptr, {"example.com", "", "mx2.example.com", "20", 60},
         "example.com.||MX 20 mx2.example.com.|20|60"},
        {"edited mail keeps its own TTL", permtype::MX, "example.com.||MX 10 mx.example.com.|10|86400",
         {"example.com", "", "mx.example.com", "30", 86400}, "example.com.||MX 30 mx.example.com.|30|86400"},
    };
    for (const auto& c : cases) {
        Shown e;
        int refreshed = 0;
        // An accepted OK must refresh the editor once, not once per step of the change.
        e.ed.Refreshed = [&] { ++refreshed; };
        Lines expected = Describe(e.ed.PermRecs);
        const int edit = c.edit ? e.Find(c.edit) : 0;
        RecordFields f = c.f;
        ASSERT_FALSE(modEditor::RecordOK(e.ed, c.type, edit, f).has_value()) << c.what;
        EXPECT_EQ(refreshed, 1) << c.what;
        EXPECT_EQ(e.Find(c.added) != 0, true) << c.what;
        if (edit) {
            EXPECT_EQ(e.Find(c.added), edit) << c.what << ": back at its place";
            // Find counts from 1, the vector from 0. With just this line changed, the comparison
            // below proves that the other entries kept their content and order.
            expected[static_cast<size_t>(edit - 1)] = c.added;
            EXPECT_EQ(Describe(e.ed.PermRecs), expected) << c.what;
        } else {
            // The place of a new entry is left open; growth by one, together with the Find above,
            // is enough.
            EXPECT_EQ(e.ed.PermRecs.size(), expected.size() + 1) << c.what;
        }
    }
}

// Opens an entry and confirms it untouched. The duplicate check has to skip the entry being
// edited, or it would be refused as a copy of itself.
TEST(RecordOK, EditedUnchangedIsAcceptedAndKeepsItsPlace) {
    for (const char* entry : {"example.com.|pc1|A 10.0.0.1|0|3600", "example.com.||NS ns1.example.com.|0|86400",
                              "example.com.|mail|CNAME pc1.example.com.|0|3600",
                              "example.com.||MX 10 mx.example.com.|10|86400"}) {
        Shown e;
        const Lines before = Describe(e.ed.PermRecs);
        const int index = e.Find(entry);
        // Index 0 would turn the edit into adding a new record.
        ASSERT_NE(index, 0) << entry;
        const int type = e.ed.At(index).RecType;
        // The fields go from OpenRecord to RecordOK as they are, so the final dots dropped on
        // opening must come back on storing.
        RecordFields f = modEditor::OpenRecord(e.ed, type, index);
        EXPECT_FALSE(modEditor::RecordOK(e.ed, type, index, f).has_value()) << entry;
        EXPECT_EQ(Describe(e.ed.PermRecs), before) << entry;
    }
}

// The name lab in example.com is also the sub-domain lab.example.com, so the host is stored there
// under an empty name and the editor moves along. Both ways in are tried: index 0 adds a host, the
// index of pc1 edits an existing one.
TEST(RecordOK, AHostNamedLikeASubDomainGoesToItsApex) {
    for (bool edited : {false, true}) {
        Shown e;
        const int index = edited ? e.Find("example.com.|pc1|A 10.0.0.1|0|3600") : 0;
        RecordFields f{"example.com", "lab", "10.0.0.9", "100", 60};
        ASSERT_FALSE(modEditor::RecordOK(e.ed, permtype::A, index, f).has_value());
        EXPECT_EQ(e.ed.CurDomain, "lab.example.com.");
        EXPECT_EQ(e.ed.Path, (Lines{"<root>", "example.com", "lab.example.com"}));
        // The caller's fields are rewritten as well, so they match the entry that was stored.
        EXPECT_EQ(f.Domain, "lab.example.com");
        EXPECT_EQ(f.Name, "");
        EXPECT_NE(e.Find("lab.example.com.||A 10.0.0.9|0|60"), 0);
        // The edited entry changes domain here, so pc1 must be gone from example.com; a plain add
        // leaves it alone.
        EXPECT_EQ(e.Find("example.com.|pc1|A 10.0.0.1|0|3600") != 0, !edited) << "an edited record is not left behind";
        EXPECT_EQ(e.Find("example.com.|lab|A 10.0.0.9|0|60"), 0);
    }
}

}  // namespace
