// The DHCP scope dialog: its fields when opened, the proposed mask, the
// mask rule, each OK check with its message and focus, and the record OK
// builds.
#include "editor/scope_checks.h"

#include <gtest/gtest.h>

#include "../editor/editor_fixture.h"

namespace {

using editortest::Describe;
using editortest::Editor;
using editortest::Lines;
using modDHCP::ScopeFields;

const std::string kZone =
    "example.com. 86400 SOA ns.example.com. hostmaster.example.com. 1 0 0 0 86400\r\n"
    "lan.example.com. 7200 DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1\r\n";
const std::vector<std::string> kLocal{"10.0.0.2", "192.168.1.2", "172.16.0.2"};
const std::string kLanScope = "lan.example.com.||DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1 192.168.1.2|0|7200";

TEST(ScopeMask, ProposedByTheFirstAddress) {
    const struct Case {
        const char* first;
        const char* mask;
    } cases[] = {
        {"192.168.1.100", "255.255.255.0"}, {"10.0.0.5", "255.0.0.0"},   {"172.16.0.5", "255.255.0.0"},
        {"125.1.1.1", "255.0.0.0"},         {"126.1.1.1", "255.255.0.0"}, {"191.1.1.1", "255.255.0.0"},
        {"223.1.1.1", "255.255.255.0"},     {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(modDHCP::ProposeMask(c.first), c.mask) << c.first;
}

TEST(ScopeMask, OnesThenZerosWithTwoToThirty) {
    const struct Case {
        const char* mask;
        bool valid;
    } cases[] = {
        {"255.255.255.252", true}, {"192.0.0.0", true},         {"255.255.255.0", true},
        {"255.255.255.254", false}, {"255.255.255.255", false}, {"128.0.0.0", false},
        {"255.0.255.0", false},     {"0.0.0.0", false},         {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(modDHCP::ValidMask(c.mask), c.valid) << c.mask;
}

TEST(ScopeOpen, NewAndExisting) {
    Editor e(kZone, kLocal);
    e.Show({"example.com", "lan.example.com"});
    EXPECT_EQ(modDHCP::OpenScope(e.ed, 0), (ScopeFields{"lan.example.com", {"", "", "", ""}, 259200}));
    EXPECT_EQ(modDHCP::OpenScope(e.ed, e.Find(kLanScope)),
              (ScopeFields{"lan.example.com", {"192.168.1.100", "192.168.1.199", "255.255.255.0", "192.168.1.1"}, 7200}));
    // A scope without gateway shows the gateway empty.
    const int lan = e.Find(kLanScope);
    e.ed.At(lan).Data.replace(12, 4, std::string(4, '\0'));
    EXPECT_EQ(modDHCP::OpenScope(e.ed, lan).IP[3], "");
}

TEST(ScopeOK, Refusals) {
    const struct Case {
        const char* what;
        bool editLan;
        std::array<std::string, 4> ip;
        int32_t ttl;
        Refusal refusal;
    } cases[] = {
        {"no first address", false, {"", "10.0.0.20", "", ""}, 60, {"Please enter IP-Addresses!", MsgIcon::Warning, Field::IPFrom}},
        {"no last address", false, {"10.0.0.10", "", "", ""}, 60, {"Please enter IP-Addresses!", MsgIcon::Warning, Field::IPFrom}},
        {"mask with a hole", false, {"10.0.0.10", "10.0.0.20", "255.0.255.0", ""}, 60, {"Invalid subnet mask!", MsgIcon::Warning, Field::Mask}},
        {"mask of one bit", false, {"10.0.0.10", "10.0.0.20", "128.0.0.0", ""}, 60, {"Invalid subnet mask!", MsgIcon::Warning, Field::Mask}},
        {"mask of 31 bits", false, {"10.0.0.10", "10.0.0.11", "255.255.255.254", ""}, 60, {"Invalid subnet mask!", MsgIcon::Warning, Field::Mask}},
        {"range over two subnets", false, {"10.0.0.10", "10.0.1.20", "255.255.255.0", ""}, 60,
         {"IP-Addresses must be on the same subnet!", MsgIcon::Warning, Field::IPFrom}},
        {"first is the network", false, {"10.0.0.0", "10.0.0.20", "255.255.255.0", ""}, 60,
         {"Invalid from IP-Address!", MsgIcon::Warning, Field::IPFrom}},
        {"last is the broadcast", false, {"10.0.0.10", "10.0.0.255", "255.255.255.0", ""}, 60,
         {"Invalid to IP-Address!", MsgIcon::Warning, Field::IPTo}},
        {"no interface there", false, {"192.168.5.10", "192.168.5.20", "255.255.255.0", ""}, 60,
         {"This computer has no interface on that subnet!", MsgIcon::Warning, Field::IPFrom}},
        {"a second scope for an interface", false, {"192.168.1.10", "192.168.1.20", "255.255.255.0", ""}, 60,
         {"DHCP-Record for this interface already exists!", MsgIcon::Warning, Field::IPFrom}},
        {"gateway elsewhere", false, {"10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.1.1"}, 60,
         {"Default gateway must be on the same subnet!", MsgIcon::Warning, Field::Gateway}},
        {"gateway the broadcast", false, {"10.0.0.10", "10.0.0.20", "255.255.255.0", "10.0.0.255"}, 60,
         {"Invalid default gateway IP-Address!", MsgIcon::Warning, Field::Gateway}},
        {"no lease period", false, {"10.0.0.10", "10.0.0.20", "255.255.255.0", ""}, 0,
         {"The TTL for DHCP-Records cannot be zero!", MsgIcon::Warning, Field::TTL}},
        {"an edited scope is checked too", true, {"192.168.1.0", "192.168.1.20", "255.255.255.0", ""}, 60,
         {"Invalid from IP-Address!", MsgIcon::Warning, Field::IPFrom}},
    };
    for (const auto& c : cases) {
        Editor e(kZone, kLocal);
        e.Show({"example.com"});
        const Lines before = Describe(e.ed.PermRecs);
        ScopeFields f{"example.com", c.ip, c.ttl};
        auto refused = modDHCP::ScopeOK(e.ed, c.editLan ? e.Find(kLanScope) : 0, f, kLocal);
        ASSERT_TRUE(refused.has_value()) << c.what;
        EXPECT_EQ(*refused, c.refusal) << c.what;
        EXPECT_EQ(Describe(e.ed.PermRecs), before) << c.what;
    }
}

TEST(ScopeOK, BuildsTheScope) {
    const struct Case {
        const char* what;
        bool editLan;
        std::array<std::string, 4> ip;
        std::array<std::string, 4> shownAfter;
        std::string entry;
    } cases[] = {
        {"mask proposed, no gateway", false, {"10.0.0.10", "10.0.0.20", "", ""},
         {"10.0.0.10", "10.0.0.20", "255.0.0.0", ""}, "example.com.||DHCP 10.0.0.10 10.0.0.20 255.0.0.0 0.0.0.0 10.0.0.2|0|3600"},
        {"a reversed range is put right", false, {"172.16.0.200", "172.16.0.100", "255.255.255.0", "172.16.0.1"},
         {"172.16.0.100", "172.16.0.200", "255.255.255.0", "172.16.0.1"},
         "example.com.||DHCP 172.16.0.100 172.16.0.200 255.255.255.0 172.16.0.1 172.16.0.2|0|3600"},
        {"the smallest mask", false, {"10.0.0.1", "10.0.0.2", "255.255.255.252", ""},
         {"10.0.0.1", "10.0.0.2", "255.255.255.252", ""}, "example.com.||DHCP 10.0.0.1 10.0.0.2 255.255.255.252 0.0.0.0 10.0.0.2|0|3600"},
        {"the existing scope confirmed unchanged", true, {"192.168.1.100", "192.168.1.199", "255.255.255.0", "192.168.1.1"},
         {"192.168.1.100", "192.168.1.199", "255.255.255.0", "192.168.1.1"},
         "lan.example.com.||DHCP 192.168.1.100 192.168.1.199 255.255.255.0 192.168.1.1 192.168.1.2|0|3600"},
    };
    for (const auto& c : cases) {
        Editor e(kZone, kLocal);
        if (c.editLan) {
            e.Show({"example.com", "lan.example.com"});
        } else {
            e.Show({"example.com"});
        }
        const int edit = c.editLan ? e.Find(kLanScope) : 0;
        ScopeFields f{"", c.ip, 3600};
        ASSERT_FALSE(modDHCP::ScopeOK(e.ed, edit, f, kLocal).has_value()) << c.what;
        EXPECT_EQ(f.IP, c.shownAfter) << c.what;
        const int at = e.Find(c.entry);
        EXPECT_NE(at, 0) << c.what << "\n" << ::testing::PrintToString(Describe(e.ed.PermRecs));
        if (edit) {
            EXPECT_EQ(at, edit) << c.what << ": back at its place";
            EXPECT_EQ(e.ed.PermRecs.size(), 3U) << c.what;
        }
    }
}

}  // namespace
