// The host, name-server, alias, mail, text and service dialogs: their fields when opened,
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

const std::string kZone =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
    "example.com. 86400 NS ns1.example.com.\r\nns1.example.com. 3600 A 192.168.0.2\r\n"
    "pc1.example.com. 3600 A 10.0.0.1\r\nmail.example.com. 3600 CNAME pc1.example.com.\r\n"
    "example.com. 86400 MX 10 mx.example.com.\r\npc.lab.example.com. 60 A 10.0.0.5\r\n"
    "pc1.example.com. 3600 AAAA 2001:db8::1\r\nexample.com. 3600 TXT \"v=spf1 -all\" \"two\"\r\n"
    "_sip._tcp.example.com. 600 SRV 10 5 5060 pc1.example.com.\r\nv6.example.com. 3600 AAAA 2001:db8::6\r\n";

// A record dialog's fields beyond the first five.
RecordFields Host6(const char* name, const char* v4, const char* v6, int32_t ttl = 60) {
    RecordFields f{"example.com", name, v4, "100", ttl};
    f.Data6 = v6;
    return f;
}
RecordFields Text(const char* name, std::string text, int32_t ttl = 60) {
    RecordFields f{"example.com", name, "", "100", ttl};
    f.Text = std::move(text);
    return f;
}
RecordFields Service(const char* service, const char* protocol, const char* priority, const char* weight,
                     const char* port, const char* target, int32_t ttl = 60) {
    RecordFields f{"example.com", "", target, "100", ttl};
    f.Service = service;
    f.Protocol = protocol;
    f.Priority = priority;
    f.Weight = weight;
    f.Port = port;
    return f;
}

// An editor on kZone showing example.com.
struct Shown : Editor {
    Shown() : Editor(kZone) { Show({"example.com"}); }
};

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
        {"IPv6 in its short form", modEditor::LeaveIPv6, " 2001:0DB8:0:0:0:0:0:1 ", "2001:db8::1"},
        {"IPv6 with an IPv4 tail", modEditor::LeaveIPv6, "::ffff:10.0.0.1", "::ffff:10.0.0.1"},
        {"no IPv6 address stays as typed", modEditor::LeaveIPv6, " 2001:db8::g ", "2001:db8::g"},
        {"text name keeps its underscore", modEditor::LeaveOwner, "_DMARC", "_dmarc"},
        {"text name of service labels", modEditor::LeaveOwner, "_sip._tcp", "_sip._tcp"},
        {"text name: service labels before a domain", modEditor::LeaveOwner, "_a._b.sales", "_a._b"},
        {"text name: a host label", modEditor::LeaveOwner, "pc1.sales", "pc1"},
        {"service gets its underscore", modEditor::LeaveServiceLabel, "SIP", "_sip"},
        {"service keeps one underscore", modEditor::LeaveServiceLabel, "__xmpp-client", "_xmpp-client"},
        {"service of one label", modEditor::LeaveServiceLabel, "_sip._tcp", "_sip"},
        {"service empty", modEditor::LeaveServiceLabel, " _ ", ""},
    };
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
    for (const auto& c : targets) EXPECT_EQ(modEditor::LeaveTarget(c.in, "example.com"), c.out) << c.in;
}

TEST(RecordOpen, NewAndExisting) {
    Shown e;
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::MX, 0), (RecordFields{"example.com", "", "", "100", 86400}));
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::A, e.Find("example.com.|pc1|A 10.0.0.1|0|3600")),
              (RecordFields{"example.com", "pc1", "10.0.0.1", "0", 3600}));
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::MX, e.Find("example.com.||MX 10 mx.example.com.|10|86400")),
              (RecordFields{"example.com", "", "mx.example.com", "10", 86400}));
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::CNAME, e.Find("example.com.|mail|CNAME pc1.example.com.|0|3600")),
              (RecordFields{"example.com", "mail", "pc1.example.com", "0", 3600}));
    RecordFields host6 = Host6("pc1", "", "2001:db8::1", 3600);
    host6.Pref = "0";
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::AAAA, e.Find("example.com.|pc1|AAAA 2001:db8::1|0|3600")), host6);
    RecordFields text = Text("", "v=spf1 -all\ntwo", 3600);
    text.Pref = "0";
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::TXT, e.Find("example.com.||TXT \"v=spf1 -all\" \"two\"|0|3600")),
              text);
    RecordFields srv = Service("_sip", "_tcp", "10", "5", "5060", "pc1.example.com", 600);
    srv.Pref = "0";
    EXPECT_EQ(modEditor::OpenRecord(e.ed, permtype::SRV,
                                    e.Find("example.com.|_sip._tcp|SRV 10 5 5060 pc1.example.com.|0|600")),
              srv);
}

TEST(RecordOK, Refusals) {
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
        {"host: both addresses", permtype::A, nullptr, Host6("pc9", "10.0.0.9", "2001:db8::9"),
         {"Please enter an IPv4 or an IPv6 address, not both.", MsgIcon::Warning, Field::Data6}},
        {"host: no IPv6 address", permtype::A, nullptr, Host6("pc9", "", "2001:db8::g"),
         {"Invalid IPv6 Address!", MsgIcon::Warning, Field::Data6}},
        {"host: the unspecified IPv6 address", permtype::A, nullptr, Host6("pc9", "", "::"),
         {"Invalid IPv6 Address!", MsgIcon::Warning, Field::Data6}},
        {"host: same name and IPv6 address", permtype::A, nullptr, Host6("pc1", "", "2001:db8::1"),
         {"Record already exists!", MsgIcon::Warning, Field::Name}},
        {"host: an alias has the name of an IPv6 host", permtype::A, nullptr, Host6("mail", "", "2001:db8::8"),
         {"CNAME-Record already exists for this name!", MsgIcon::Warning, Field::Name}},
        {"alias: an IPv6 host has the name", permtype::CNAME, nullptr, {"example.com", "v6", "ns1.example.com", "100", 60},
         {"AAAA-Record already exists for this name!", MsgIcon::Warning, Field::Name}},
        {"text: none", permtype::TXT, nullptr, Text("", " \n\n"),
         {"Please enter Text.", MsgIcon::Information, Field::Text}},
        {"text: a string too long", permtype::TXT, nullptr, Text("", "short\n" + std::string(256, 'x')),
         {"A line of text is longer than 255 characters!", MsgIcon::Warning, Field::Text}},
        {"text: an alias has the name", permtype::TXT, nullptr, Text("mail", "v=spf1 -all"),
         {"CNAME-Record already exists for this name!", MsgIcon::Warning, Field::Name}},
        {"text: the same strings", permtype::TXT, nullptr, Text("", "v=spf1 -all\r\ntwo\n"),
         {"Record already exists!", MsgIcon::Warning, Field::Name}},
        {"service: no service", permtype::SRV, nullptr, Service("", "_tcp", "0", "0", "389", "pc1"),
         {"Please enter Service.", MsgIcon::Information, Field::Service}},
        {"service: no protocol", permtype::SRV, nullptr, Service("_ldap", "", "0", "0", "389", "pc1"),
         {"Please enter Protocol.", MsgIcon::Information, Field::Protocol}},
        {"service: priority too large", permtype::SRV, nullptr, Service("_ldap", "_tcp", "65536", "0", "389", "pc1"),
         {"Invalid Priority! (0 to 65535)", MsgIcon::Warning, Field::Priority}},
        {"service: weight not a number", permtype::SRV, nullptr, Service("_ldap", "_tcp", "0", "", "389", "pc1"),
         {"Invalid Weight! (0 to 65535)", MsgIcon::Warning, Field::Weight}},
        {"service: port 0", permtype::SRV, nullptr, Service("_ldap", "_tcp", "0", "0", "0", "pc1"),
         {"Invalid Port! (1 to 65535)", MsgIcon::Warning, Field::Port}},
        {"service: port too large", permtype::SRV, nullptr, Service("_ldap", "_tcp", "0", "0", "70000", "pc1"),
         {"Invalid Port! (1 to 65535)", MsgIcon::Warning, Field::Port}},
        {"service: no target", permtype::SRV, nullptr, Service("_ldap", "_tcp", "0", "0", "389", ""),
         {"Please enter Target.", MsgIcon::Information, Field::Data}},
        {"service: the same one", permtype::SRV, nullptr,
         Service("_sip", "_tcp", "10", "5", "5060", "pc1.example.com"),
         {"Record already exists!", MsgIcon::Warning, Field::Service}},
    };
    for (const auto& c : cases) {
        Shown e;
        const Lines before = Describe(e.ed.PermRecs);
        RecordFields f = c.f;
        auto refused = modEditor::RecordOK(e.ed, c.type, c.edit ? e.Find(c.edit) : 0, f);
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(*refused, c.refusal) << c.what;
        EXPECT_EQ(Describe(e.ed.PermRecs), before) << c.what;
    }
}

TEST(RecordOK, AddsOrReplacesInPlace) {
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
        {"IPv6 host", permtype::A, nullptr, Host6("pc9", "", "2001:DB8:0::9"), "example.com.|pc9|AAAA 2001:db8::9|0|60"},
        {"an IPv6 address beside the IPv4 one", permtype::A, nullptr, Host6("pc1", "", "2001:db8::2"),
         "example.com.|pc1|AAAA 2001:db8::2|0|60"},
        {"a host edited from IPv4 to IPv6", permtype::A, "example.com.|pc1|A 10.0.0.1|0|3600",
         Host6("pc1", "", "2001:db8::3", 3600), "example.com.|pc1|AAAA 2001:db8::3|0|3600"},
        {"an IPv6 host edited to IPv4", permtype::AAAA, "example.com.|pc1|AAAA 2001:db8::1|0|3600",
         Host6("pc1", "10.0.0.3", "", 3600), "example.com.|pc1|A 10.0.0.3|0|3600"},
        {"text of several strings, quotes and a semicolon", permtype::TXT, nullptr,
         Text("_dmarc", "v=DMARC1; p=none\nsay \"hi\"\n\n"),
         "example.com.|_dmarc|TXT \"v=DMARC1\\059 p=none\" \"say \\\"hi\\\"\"|0|60"},
        {"text edited", permtype::TXT, "example.com.||TXT \"v=spf1 -all\" \"two\"|0|3600", Text("", "v=spf1 mx -all", 3600),
         "example.com.||TXT \"v=spf1 mx -all\"|0|3600"},
        {"service", permtype::SRV, nullptr, Service("_ldap", "_tcp", "0", "100", "389", "pc1.example.com", 600),
         "example.com.|_ldap._tcp|SRV 0 100 389 pc1.example.com.|0|600"},
        {"a second target of a service", permtype::SRV, nullptr,
         Service("_sip", "_tcp", "20", "0", "5060", "ns1.example.com"),
         "example.com.|_sip._tcp|SRV 20 0 5060 ns1.example.com.|0|60"},
        {"service edited", permtype::SRV, "example.com.|_sip._tcp|SRV 10 5 5060 pc1.example.com.|0|600",
         Service("_sips", "_tcp", "10", "5", "5061", "pc1.example.com", 600),
         "example.com.|_sips._tcp|SRV 10 5 5061 pc1.example.com.|0|600"},
    };
    for (const auto& c : cases) {
        Shown e;
        int refreshed = 0;
        e.ed.Refreshed = [&] { ++refreshed; };
        Lines expected = Describe(e.ed.PermRecs);
        const int edit = c.edit ? e.Find(c.edit) : 0;
        RecordFields f = c.f;
        ASSERT_FALSE(modEditor::RecordOK(e.ed, c.type, edit, f).has_value()) << c.what;
        EXPECT_EQ(refreshed, 1) << c.what;
        EXPECT_EQ(e.Find(c.added) != 0, true) << c.what;
        if (edit) {
            EXPECT_EQ(e.Find(c.added), edit) << c.what << ": back at its place";
            expected[static_cast<size_t>(edit - 1)] = c.added;
            EXPECT_EQ(Describe(e.ed.PermRecs), expected) << c.what;
        } else {
            EXPECT_EQ(e.ed.PermRecs.size(), expected.size() + 1) << c.what;
        }
    }
}

TEST(RecordOK, EditedUnchangedIsAcceptedAndKeepsItsPlace) {
    for (const char* entry : {"example.com.|pc1|A 10.0.0.1|0|3600", "example.com.||NS ns1.example.com.|0|86400",
                              "example.com.|mail|CNAME pc1.example.com.|0|3600",
                              "example.com.||MX 10 mx.example.com.|10|86400",
                              "example.com.|pc1|AAAA 2001:db8::1|0|3600",
                              "example.com.||TXT \"v=spf1 -all\" \"two\"|0|3600",
                              "example.com.|_sip._tcp|SRV 10 5 5060 pc1.example.com.|0|600"}) {
        Shown e;
        const Lines before = Describe(e.ed.PermRecs);
        const int index = e.Find(entry);
        ASSERT_NE(index, 0) << entry;
        const int type = e.ed.At(index).RecType;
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
