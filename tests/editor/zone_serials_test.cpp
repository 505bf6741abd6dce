// Serials on save: each primary zone whose records changed goes up by one
// (with the wrap of serial arithmetic), nothing else does; a serial the
// operator changed is kept; and the comparison of serials itself.
#include "editor/zone_serials.h"

#include <gtest/gtest.h>

#include <functional>

#include "dns/serial.h"
#include "editor/domain_checks.h"
#include "editor_fixture.h"

namespace {

using editortest::Editor;
using editortest::Lines;

// The four zones are set apart by what the tests expect of them. example.com, at serial 5, has
// sub.example.com, at 9, below it as a zone of its own, so a raise in one must not reach the
// other. The SOA of sec.org names a primary server that has no record in this data, and its 3 is
// expected to stay. wrap.net starts at 4294967295, the largest 32-bit value.
const std::string kZones =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 5 3600 600 1209600 86400\r\n"
    "example.com. 86400 NS ns.example.com.\r\nns.example.com. 3600 A 192.168.0.2\r\n"
    "pc1.example.com. 3600 A 10.0.0.1\r\n"
    "sub.example.com. 600 SOA ns.example.com. hostmaster.example.com. 9 3600 600 1209600 600\r\n"
    "pc.sub.example.com. 600 A 10.0.1.1\r\n"
    "sec.org. 7200 SOA ns.elsewhere.net. admin.sec.org. 3 10 20 30 40\r\n"
    "wrap.net. 60 SOA ns.example.com. hostmaster.wrap.net. 4294967295 3600 600 1209600 60\r\n";

// The serial of each zone, in named.perm after the save.
std::map<std::string, uint32_t> Serials(const PermEditor& ed) {
    std::map<std::string, uint32_t> out;
    // A Domain record with empty Data has no SOA to read a serial from, so it is left out of the
    // map. The keys are full names without the closing dot, such as "sub.example.com".
    for (const clPermRec& e : ed.PermRecs)
        if (e.RecType == permtype::Domain && !e.Data.empty()) out[PermEditor::FullName(e)] = modDNS::SOASerial(e.Data);
    return out;
}

TEST(ZoneSerials, ASaveRaisesTheZonesThatChanged) {
    // The returned closure runs long after this call, so it captures by value: domain and name
    // refer to temporary strings that are gone by then.
    auto add = [](const std::string& domain, const std::string& name) {
        return [=](Editor& e) { e.ed.AddRec({domain, name, permtype::A, modIP::IPToData("10.0.0.9"), 0, 60}); };
    };
    // Changes the TTL along with the serial, so the zone differs from the saved one in more than
    // its serial. The save must still leave 41 as it is, not make it 42.
    auto setSerial = [](const std::string& zone, uint32_t serial) {
        return [=](Editor& e) {
            clPermRec& d = e.ed.At(e.ed.FindDomain(zone));
            d.Data = modEditor::WithSerial(d.Data, serial);
            d.TTL = 1;
        };
    };
    // The four numbers are the serials expected after the save, in the order example.com,
    // sub.example.com, sec.org, wrap.net. Each row gives all four, so a raise in the wrong zone
    // fails as well.
    const struct Case {
        const char* what;
        std::function<void(Editor&)> change;
        uint32_t example, sub, sec, wrap;
    } cases[] = {
        {"nothing changed", [](Editor&) {}, 5, 9, 3, 4294967295u},
        {"a host in the zone", add("example.com.", "pc2"), 6, 9, 3, 4294967295u},
        {"a host in the sub-zone, not its parent", add("sub.example.com.", "pc2"), 5, 10, 3, 4294967295u},
        {"a delegation's NS is the parent's",
         [](Editor& e) {
             // The new domain gets no SOA data, so it has no serial of its own and is missing from
             // the expected map. Its NS record counts as a change of example.com, which goes from
             // 5 to 6.
             e.ed.AddDomain("lab.example.com.", "", 0);
             e.ed.AddRec({"lab.example.com.", "", permtype::NS, "ns.lab.example.com.", 0, 60});
         },
         6, 9, 3, 4294967295u},
        {"a record removed",
         [](Editor& e) {
             // Takes the record straight out of the list without an editor call, so the save has
             // to notice that something is gone.
             std::erase_if(e.ed.PermRecs, [](const clPermRec& r) { return PermEditor::FullName(r) == "pc1.example.com"; });
         },
         6, 9, 3, 4294967295u},
        {"the wrap after the largest serial", add("wrap.net.", "x"), 5, 9, 3, 0},
        {"a secondary zone is the primary's to raise", add("sec.org.", "x"), 5, 9, 3, 4294967295u},
        {"a serial the operator set stays", setSerial("example.com", 41), 41, 9, 3, 4294967295u},
        {"the dialog changing the SOA",
         [](Editor& e) {
             const int at = e.ed.FindDomain("example.com");
             modEditor::DomainFields f = modEditor::OpenDomain(e.ed, at);
             f.TTL = 300;
             // A fatal assertion in a lambda leaves just the lambda, so after a failure here the
             // loop below still saves and compares.
             ASSERT_FALSE(modEditor::DomainOK(e.ed, at, f, "ns.example.com").has_value());
         },
         6, 9, 3, 4294967295u},
    };
    for (const auto& c : cases) {
        // A new editor for every row keeps one row's change from adding to the next row's serials.
        Editor e(kZones);
        c.change(e);
        ASSERT_TRUE(e.ed.Save(e.t.srv)) << c.what;
        const std::map<std::string, uint32_t> want{
            {"example.com", c.example}, {"sub.example.com", c.sub}, {"sec.org", c.sec}, {"wrap.net", c.wrap}};
        EXPECT_EQ(Serials(e.ed), want) << c.what;
        // What was saved is what the server serves after the reload.
        Editor reread(e.t.ReadFile("named.perm"));
        EXPECT_EQ(Serials(reread.ed), want) << c.what;
    }
}

// Each save becomes the base the next one is compared with. example.com goes from 5 to 6 with pc2,
// stays at 6 on the second save, and reaches 7 with pc3.
TEST(ZoneSerials, EachSaveRaisesOnceAndANewDomainStartsAtOne) {
    Editor e(kZones);
    e.ed.AddRec({"example.com.", "pc2", permtype::A, modIP::IPToData("10.0.0.2"), 0, 60});
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    ASSERT_TRUE(e.ed.Save(e.t.srv));  // nothing new since the last save
    EXPECT_EQ(Serials(e.ed).at("example.com"), 6u);
    e.ed.AddRec({"example.com.", "pc3", permtype::A, modIP::IPToData("10.0.0.3"), 0, 60});
    modEditor::DomainFields f{"new.org", false, 1, "", "hostmaster@new.org"};
    // Index 0 adds a new domain here, while the dialog case above passes the index of an existing
    // one.
    ASSERT_FALSE(modEditor::DomainOK(e.ed, 0, f, "ns.example.com").has_value());
    e.ed.AddRec({"new.org.", "", permtype::A, modIP::IPToData("10.0.0.4"), 0, 60});
    ASSERT_TRUE(e.ed.Save(e.t.srv));
    EXPECT_EQ(Serials(e.ed).at("example.com"), 7u);
    // The A record added to new.org before its first save does not count as a change: the serial
    // is 1, not 2.
    EXPECT_EQ(Serials(e.ed).at("new.org"), 1u);
    // The server name handed to DomainOK becomes the SOA's primary, and the @ of the mail address
    // is written as a dot.
    EXPECT_NE(e.t.ReadFile("named.perm").find("new.org. 86400 SOA ns.example.com. hostmaster.new.org. 1 3600 600 1209600 86400"),
              std::string::npos);
}

// a is newer than b when a - b, taken modulo 2^32, lies from 1 to 0x7FFFFFFF. So 0 is newer than
// 4294967295, the difference being 1. At exactly half the circle, 0x80000000, neither counts as
// newer, which is why that pair is tested both ways round.
TEST(SerialArithmetic, NewerWithinHalfTheCircle) {
    const struct Case {
        uint32_t a, b;
        bool newer;
    } cases[] = {
        {2, 1, true},          {1, 2, false},          {1, 1, false},         {0, 4294967295u, true},
        {4294967295u, 0, false}, {0x7FFFFFFFu, 0, true}, {0x80000000u, 0, false}, {0, 0x80000000u, false},
    };
    for (const auto& c : cases) EXPECT_EQ(modDNS::SerialNewer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
    EXPECT_EQ(modDNS::SerialNext(4294967295u), 0u);
}

}  // namespace
