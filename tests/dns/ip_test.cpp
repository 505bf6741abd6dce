// modIP: the three forms of an address, mask tests, and
// modMain::CleanName.
#include "dns/ip.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The casts are needed because narrowing an int inside braces is an error. Building from a list,
// not a C string, keeps zero bytes, so the result is four bytes long even for 0.0.0.0.
std::string Bytes(int a, int b, int c, int d) {
    return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

struct IPToDataCase {
    const char* text;
    int a, b, c, d;
};

// Spaces go first, then leading dots, and the first four parts count. A part is worth its leading
// digits, so 12abc is 12 and x12 is 0, and a minus sign changes nothing. A value above 255 becomes
// 0 instead of wrapping: 300 gives 0, not 300 - 256 = 44, and a number too long for an integer
// gives 0 too. Empty parts inside the text hold their place, so 1..2 is 1.0.2.0.
TEST(IPToData, LenientTextGivesFourBytes) {
    const IPToDataCase cases[] = {
        {"192.168.0.1", 192, 168, 0, 1},
        {"10.1", 10, 1, 0, 0},
        {"10.0.0.300", 10, 0, 0, 0},
        {"10.0.0.1.7", 10, 0, 0, 1},
        {".10.0.0.1", 10, 0, 0, 1},
        {"...10.0.0.1", 10, 0, 0, 1},
        {"", 0, 0, 0, 0},
        {"a", 0, 0, 0, 0},
        {"abc.def", 0, 0, 0, 0},
        {"192 .168.0.1", 192, 168, 0, 1},
        {" 1 . 2 . 3 . 4 ", 1, 2, 3, 4},
        {". 10.0.0.1", 10, 0, 0, 1},  // the space goes first, then the leading dot
        {"1.2.3.256", 1, 2, 3, 0},
        {"-5.0.0.1", 5, 0, 0, 1},
        {"1.-2.3.-4", 1, 2, 3, 4},
        {"1..2", 1, 0, 2, 0},
        {"1.2.3.4.", 1, 2, 3, 4},
        {"12abc.3x.4.5", 12, 3, 4, 5},
        {"x12.3.4.5", 0, 3, 4, 5},
        {"255.255.255.255", 255, 255, 255, 255},
        {"010.000.000.001", 10, 0, 0, 1},
        {"0255.1.1.1", 255, 1, 1, 1},
        {"1000.1.1.1", 0, 1, 1, 1},
        {"99999999999999999999999.1.1.1", 0, 1, 1, 1},
        {"-.1.1.1", 0, 1, 1, 1},
        {"1.2.3", 1, 2, 3, 0},
        {"1.2.3.4.5.6.7", 1, 2, 3, 4},
    };
    for (const auto& c : cases) {
        std::string d = modIP::IPToData(c.text);
        // The size is asserted first, so a wrong length stops the test before the bytes are
        // compared.
        ASSERT_EQ(d.size(), 4u) << c.text;
        EXPECT_EQ(d, Bytes(c.a, c.b, c.c, c.d)) << "IPToData(\"" << c.text << "\") gave " << modIP::DataToIP(d);
    }
}

// Missing bytes are filled with zeros on the right and extra ones are ignored. The literals with
// zero bytes or fewer than four bytes are given an explicit length where a C string would end
// early.
TEST(DataToIP, PadsAndTruncatesToFourBytes) {
    EXPECT_EQ(modIP::DataToIP(""), "0.0.0.0");
    EXPECT_EQ(modIP::DataToIP(std::string("\x0A\x01", 2)), "10.1.0.0");
    EXPECT_EQ(modIP::DataToIP(std::string("\x0A", 1)), "10.0.0.0");
    EXPECT_EQ(modIP::DataToIP(Bytes(192, 168, 0, 1)), "192.168.0.1");
    EXPECT_EQ(modIP::DataToIP(Bytes(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(modIP::DataToIP(Bytes(0, 0, 0, 0)), "0.0.0.0");
    EXPECT_EQ(modIP::DataToIP(Bytes(1, 2, 3, 4) + "\x05\x06"), "1.2.3.4");
    EXPECT_EQ(modIP::DataToIP(std::string("\0\0\0\x07", 4)), "0.0.0.7");
}

TEST(CleanIP, CanonicalTextOrEmpty) {
    const std::pair<const char*, const char*> cases[] = {
        {"0.0.0.0", ""},
        {"", ""},
        {"a", ""},
        {"...", ""},
        {"0", ""},
        {"010.000.000.001", "10.0.0.1"},
        {"192.168.000.010", "192.168.0.10"},
        {" 10.0.0.1 ", "10.0.0.1"},
        {"10.1", "10.1.0.0"},
        {"0.0.0.1", "0.0.0.1"},
        {"256.256.256.256", ""},
        {"255.255.255.255", "255.255.255.255"},
        {"1.2.3.4.5", "1.2.3.4"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(modIP::CleanIP(in), out) << "CleanIP(\"" << in << "\")";
}

TEST(IPToBin, ThirtyTwoBitsMostSignificantFirst) {
    EXPECT_EQ(modIP::IPToBin("0.0.0.0"), std::string(32, '0'));
    EXPECT_EQ(modIP::IPToBin("255.255.255.255"), std::string(32, '1'));
    // By bytes: 192 is 11000000, 168 is 10101000, 1 is 00000001 and 5 is 00000101, each padded to
    // eight digits.
    EXPECT_EQ(modIP::IPToBin("192.168.1.5"), "11000000101010000000000100000101");
    EXPECT_EQ(modIP::IPToBin("128.0.0.1"), "10000000000000000000000000000001");
    EXPECT_EQ(modIP::IPToBin("255.255.255.0"), std::string(24, '1') + std::string(8, '0'));
    EXPECT_EQ(modIP::IPToBin("garbage"), std::string(32, '0'));
}

TEST(NextIP, CarriesIntoHigherBytes) {
    const std::pair<const char*, const char*> cases[] = {
        {"1.2.3.4", "1.2.3.5"},
        {"192.168.0.255", "192.168.1.0"},
        {"10.0.0.255", "10.0.1.0"},
        {"10.0.255.255", "10.1.0.0"},
        {"10.255.255.255", "11.0.0.0"},
        {"255.255.255.255", "0.0.0.0"},
        {"255.255.255.254", "255.255.255.255"},
        {"", "0.0.0.1"},
        {"10.1", "10.1.0.1"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(modIP::NextIP(in), out) << "NextIP(\"" << in << "\")";
}

struct SameNetCase {
    const char* ip1;
    const char* ip2;
    const char* mask;
    bool same;
};

TEST(SameNet, ComparesUpToTheLastMaskBit) {
    const SameNetCase cases[] = {
        {"192.168.1.5", "192.168.1.200", "255.255.255.0", true},
        {"192.168.1.5", "192.168.1.200", "255.255.255.128", false},
        {"192.168.1.5", "192.168.1.100", "255.255.255.128", true},
        {"192.168.1.5", "192.168.2.5", "255.255.255.0", false},
        {"192.168.1.5", "192.168.2.5", "255.255.0.0", true},
        {"10.0.0.1", "172.16.0.1", "0.0.0.0", true},
        {"10.0.0.1", "10.0.0.1", "255.255.255.255", true},
        {"10.0.0.1", "10.0.0.2", "255.255.255.255", false},
        // Not contiguous: every bit up to the last set one counts.
        {"10.1.2.3", "10.9.2.200", "255.0.255.0", false},
        {"10.1.2.3", "10.1.2.200", "255.0.255.0", true},
        {"10.1.2.3", "10.1.3.3", "0.0.1.0", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modIP::SameNet(c.ip1, c.ip2, c.mask), c.same) << c.ip1 << " " << c.ip2 << " " << c.mask;
}

struct ValidIPCase {
    const char* ip;
    const char* mask;
    bool valid;
};

TEST(ValidIP, UsableHostAddressesOnly) {
    const ValidIPCase cases[] = {
        {"192.168.1.0", "255.255.255.0", false},
        {"192.168.1.255", "255.255.255.0", false},
        {"192.168.1.1", "255.255.255.0", true},
        {"192.168.1.254", "255.255.255.0", true},
        {"127.0.0.2", "255.0.0.0", false},
        {"127.1.2.3", "255.255.0.0", false},
        {"128.0.0.1", "255.0.0.0", true},
        {"10.0.0.1", "255.255.255.255", false},
        {"0.0.0.0", "255.255.255.255", false},
        {"255.255.255.255", "255.255.255.255", false},
        {"10.0.0.1", "255.255.255.254", false},
        {"10.0.0.0", "255.255.255.254", false},
        {"10.0.0.1", "255.255.255.252", true},
        {"10.0.0.3", "255.255.255.252", false},
        {"", "255.255.255.0", false},
        {"1.2.3.4", "0.0.0.0", true},
        {"0.0.0.0", "0.0.0.0", false},
        {"255.255.255.255", "0.0.0.0", false},
        {"10.0.0.129", "255.255.255.128", true},
        {"10.0.0.128", "255.255.255.128", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(modIP::ValidIP(c.ip, c.mask), c.valid) << "ValidIP(\"" << c.ip << "\", " << c.mask << ")";
}

TEST(IPToNumber, BigEndianValue) {
    EXPECT_EQ(modIP::IPToNumber("0.0.0.0"), 0u);
    EXPECT_EQ(modIP::IPToNumber("1.2.3.4"), 0x01020304u);
    EXPECT_EQ(modIP::IPToNumber("255.255.255.255"), 0xFFFFFFFFu);
    EXPECT_LT(modIP::IPToNumber("10.0.0.255"), modIP::IPToNumber("10.0.1.0"));
}

// Upper case is lowered and anything but a to z, 0 to 9, '-' and '.' is deleted. Only then are
// runs of dots joined and outer dots removed. The order matters: "a._.b" first becomes "a..b" and
// then "a.b"; joining dots first would leave an empty label. Input with nothing usable gives an
// empty name, which callers have to expect.
TEST(CleanName, TheOneRuleForTypedNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"  Mail..Example.COM.  ", "mail.example.com"},
        {"my_host", "myhost"},
        {"..a..b..", "a.b"},
        {"NS1.Example.COM.", "ns1.example.com"},
        {"", ""},
        {"   ", ""},
        {".", ""},
        {"...", ""},
        {"host-1.example.com", "host-1.example.com"},
        {"a . b", "a.b"},
        {"a._.b", "a.b"},
        {"a_.._b", "a.b"},
        {"h\xC4st.com", "hst.com"},   // letters outside a to z are deleted
        {"h\xE4st.com", "hst.com"},
        {"tab\there", "tabhere"},
        {"_.a", "a"},
        {"a._", "a"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "abcdefghijklmnopqrstuvwxyz"},
        {"0123456789-", "0123456789-"},
        {"[a]@{b}!", "ab"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(modMain::CleanName(in), out) << "CleanName(\"" << in << "\")";
}

}  // namespace
