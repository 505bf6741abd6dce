// modIP: the three forms of an address, mask tests, and
// modMain::CleanName.
#include "base/ip.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

// Builds the four-byte data form from plain numbers. The braced list fixes the length at four, so
// a zero byte stays in the string; built from a C string, the text would end there.
std::string Bytes(int a, int b, int c, int d) {
    return {static_cast<char>(a), static_cast<char>(b), static_cast<char>(c), static_cast<char>(d)};
}

struct IPToDataCase {
    const char* text;
    int a, b, c, d;
};

TEST(IPToData, LenientTextGivesFourBytes) {
    // The rows fix the order of the steps: blanks are dropped, then leading dots, then the rest is
    // cut at the dots. A part is read from its leading digits after one optional sign, and a part
    // that is empty, has no such digits or exceeds 255 gives 0. So "1..2" gives 1, 0, 2, 0,
    // "12abc" gives 12, and "1000" gives 0. Missing parts are zeros on the right, and parts after
    // the fourth are ignored.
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
        // A wrong size ends the test here, before the rows that follow are tried.
        ASSERT_EQ(d.size(), 4u) << c.text;
        // The raw bytes are hard to read in a failure report, so the message shows them as dotted
        // text too.
        EXPECT_EQ(d, Bytes(c.a, c.b, c.c, c.d)) << "IPToData(\"" << c.text << "\") gave " << modIP::DataToIP(d);
    }
}

TEST(DataToIP, PadsAndTruncatesToFourBytes) {
    EXPECT_EQ(modIP::DataToIP(""), "0.0.0.0");
    // Short data is filled with zeros on the right, so two bytes become the first two numbers and
    // not the first and the last.
    EXPECT_EQ(modIP::DataToIP(std::string("\x0A\x01", 2)), "10.1.0.0");
    EXPECT_EQ(modIP::DataToIP(std::string("\x0A", 1)), "10.0.0.0");
    EXPECT_EQ(modIP::DataToIP(Bytes(192, 168, 0, 1)), "192.168.0.1");
    EXPECT_EQ(modIP::DataToIP(Bytes(255, 255, 255, 255)), "255.255.255.255");
    EXPECT_EQ(modIP::DataToIP(Bytes(0, 0, 0, 0)), "0.0.0.0");
    EXPECT_EQ(modIP::DataToIP(Bytes(1, 2, 3, 4) + "\x05\x06"), "1.2.3.4");
    // The length must be given: without it the literal would end at its first zero byte and the
    // string would be empty.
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
    // Byte by byte this is 11000000, 10101000, 00000001 and 00000101, each padded to eight digits
    // so that the position in the text is the position of the bit.
    EXPECT_EQ(modIP::IPToBin("192.168.1.5"), "11000000101010000000000100000101");
    EXPECT_EQ(modIP::IPToBin("128.0.0.1"), "10000000000000000000000000000001");
    EXPECT_EQ(modIP::IPToBin("255.255.255.0"), std::string(24, '1') + std::string(8, '0'));
    // Unreadable text still gives 32 digits, as it is read leniently as 0.0.0.0.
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
    // Numbers keep the order of the addresses: 0x0A0000FF is below 0x0A000100. With the bytes the
    // other way round, 255 in the last place would weigh most.
    EXPECT_LT(modIP::IPToNumber("10.0.0.255"), modIP::IPToNumber("10.0.1.0"));
}

// The lenient reading as it was first written, part by part on a copy
// without spaces: the one-pass reading must agree with it on any text.
std::string LenientModel(std::string_view ip) {
    // Blanks go before anything is cut, so a dot behind a leading blank still counts as a leading
    // dot. A tab stays and ends the number it meets.
    std::string s;
    for (char c : ip)
        if (c != ' ') s += c;
    // This view points into s, so s must not change from here on.
    std::string_view rest(s);
    while (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
    std::string out(4, '\0');
    // Always four rounds: once the text is used up, the part is empty and its byte stays 0.
    for (size_t i = 0; i < 4; ++i) {
        size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        // Without this test npos + 1 would wrap to 0, and the last part would be read again for
        // each byte left.
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
        // One sign is skipped and has no effect on the value, so "-5" reads as 5. A second sign is
        // not a digit and leaves the part at 0.
        size_t j = !part.empty() && (part[0] == '-' || part[0] == '+') ? 1 : 0;
        unsigned long v = 0;
        bool any = false;
        // The limit is tested before each digit, so v never passes 2559 and a digit string of any
        // length cannot overflow it. "1000" goes 1, 10, 100, 1000 and stops.
        for (; j < part.size() && part[j] >= '0' && part[j] <= '9' && v <= 255; ++j) {
            any = true;
            v = v * 10 + static_cast<unsigned long>(part[j] - '0');
        }
        // A number over 255 becomes 0 and is not cut to its low byte: 300 gives 0, not 44.
        out[i] = static_cast<char>(any && v <= 255 ? v : 0);
    }
    return out;
}

// Text made of the characters that matter to the readers, and a few others.
std::string RandomText(std::mt19937& random) {
    // Dots and blanks are repeated to come up more often, as a text needs several dots to get past
    // its first part.
    static constexpr char kChars[] = "0123456789.......  -+x0\t";
    // Both bounds are inclusive. The array holds 24 characters and the closing NUL, so sizeof is
    // 25 and the last usable index 23; the NUL is never picked. Length 0 gives empty texts too.
    std::uniform_int_distribution<size_t> length(0, 20), pick(0, sizeof kChars - 2);
    std::string s(length(random), ' ');
    for (char& c : s) c = kChars[pick(random)];
    return s;
}

TEST(IPToData, OnePassAgreesWithThePartByPartReading) {
    // The seed is fixed so that a failing text turns up again on the next run.
    std::mt19937 random(20261218);
    for (int i = 0; i < 200000; ++i) {
        const std::string text = RandomText(random);
        ASSERT_EQ(modIP::IPToData(text), LenientModel(text)) << '"' << text << '"';
        std::string d = LenientModel(text);
        uint32_t n = 0;
        // The cast matters where char is signed: 0xC0 would otherwise widen to 0xFFFFFFC0 and
        // overwrite the bytes already shifted up.
        for (char c : d) n = (n << 8) | static_cast<unsigned char>(c);
        ASSERT_EQ(modIP::IPToNumber(text), n) << '"' << text << '"';
    }
}

// The socket readers against the system's own: same verdict, same address.
void ExpectParsesAsInetPton(const std::string& text) {
    in_addr system{};
    // inet_pton sees the text only up to its first NUL, while ParseDottedQuad is given the whole
    // string. A text with a NUL inside thus shows whether both stop at the same place.
    const bool want = inet_pton(AF_INET, text.c_str(), &system) == 1;
    // A marker value, so that a write by a refused parse can be noticed.
    uint32_t got = 0xDEADBEEF;
    const bool ok = modIP::ParseDottedQuad(text, got);
    EXPECT_EQ(ok, want) << '"' << text << '"';
    if (ok && want) {
        // The system keeps the address in network byte order and ParseDottedQuad gives a host
        // number, so one side has to be converted.
        EXPECT_EQ(got, ntohl(system.s_addr)) << '"' << text << '"';
    } else if (!ok) {
        EXPECT_EQ(got, 0xDEADBEEFu) << "a refused text sets nothing: \"" << text << '"';
    }
}

TEST(ParseDottedQuad, AsStrictAsInetPton) {
    // No verdicts are listed, because inet_pton supplies them. Near misses make up most of the
    // list: leading zeros, too few or too many parts, blanks, signs, and numbers just over 255.
    const char* cases[] = {
        "0.0.0.0", "255.255.255.255", "1.2.3.4", "127.0.0.1", "10.0.0.10", "192.168.100.200",
        "01.2.3.4", "1.2.3.04", "0.0.0.00", "00.0.0.0", "1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.256",
        "1000.1.1.1", " 1.2.3.4", "1.2.3.4 ", "1.2. 3.4", "", ".", "...", "1.2.3.4.", ".1.2.3.4", "1..2.3",
        "1.2.3.-4", "+1.2.3.4", "a.b.c.d", "1.2.3.4x", "0x1.2.3.4", "1.2.3.4/24", "4294967295",
        "99999999999.1.1.1", "1.2.3.255", "249.250.251.252",
    };
    for (const char* c : cases) ExpectParsesAsInetPton(c);
    ExpectParsesAsInetPton(std::string("1.2.3.4\0junk", 12));  // the text ends at the NUL
    // The literal is split because "\01" would be read as one octal escape. The text starts with
    // the NUL and so counts as empty.
    ExpectParsesAsInetPton(std::string("\0" "1.2.3.4", 8));
    std::mt19937 random(4);
    for (int i = 0; i < 100000; ++i) ExpectParsesAsInetPton(RandomText(random));
    std::uniform_int_distribution<uint32_t> any;
    // Random characters seldom form a valid address, so this loop formats random numbers to test
    // the accepting side as well.
    for (int i = 0; i < 100000; ++i) {
        const uint32_t a = any(random);
        char text[INET_ADDRSTRLEN];
        in_addr in{htonl(a)};
        inet_ntop(AF_INET, &in, text, sizeof text);
        ExpectParsesAsInetPton(text);
    }
}

TEST(FormatDottedQuad, WritesWhatInetNtopWrites) {
    std::vector<uint32_t> cases = {0, 0xFFFFFFFF, 0x7F000001, 0x01020304, 0x0A000A00, 0x09636465, 0x64FFC80A};
    std::mt19937 random(7);
    std::uniform_int_distribution<uint32_t> any;
    for (int i = 0; i < 100000; ++i) cases.push_back(any(random));
    for (uint32_t a : cases) {
        char want[INET_ADDRSTRLEN];
        in_addr in{htonl(a)};
        inet_ntop(AF_INET, &in, want, sizeof want);
        // One byte more than the longest text, so that got[n] below is inside the array even for
        // 255.255.255.255.
        char got[modIP::kDottedMax + 1];
        std::memset(got, '#', sizeof got);
        const size_t n = modIP::FormatDottedQuad(a, got);
        // The string is built from the returned length, as no NUL is written to end it.
        ASSERT_EQ(std::string(got, n), want);
        ASSERT_EQ(got[n], '#') << "nothing written past the text";
    }
}

TEST(DataToIP, FormatsEveryByteValue) {
    for (int b = 0; b < 256; ++b) {
        const std::string s = std::to_string(b);
        EXPECT_EQ(modIP::DataToIP(Bytes(b, 255 - b, b, 0)), s + "." + std::to_string(255 - b) + "." + s + ".0");
    }
}

struct HostNetsCase {
    const char* what;
    std::vector<modIP::HostNet> nets;
    const char* ip;
    bool on;
};

TEST(OnHostNets, LoopbackAndTheHostsNetworks) {
    const std::vector<modIP::HostNet> two = {{"192.168.1.1", "255.255.255.0"}, {"10.0.0.1", "255.255.0.0"}};
    const HostNetsCase cases[] = {
        {"on the first net", two, "192.168.1.77", true},
        {"on the second net", two, "10.0.200.3", true},
        {"the host itself", two, "10.0.0.1", true},
        {"next to the first net", two, "192.168.2.77", false},
        {"outside the second's mask", two, "10.1.0.1", false},
        {"loopback with nets", two, "127.0.0.1", true},
        {"anywhere in 127/8", two, "127.200.1.2", true},
        {"loopback without nets", {}, "127.0.0.1", true},
        {"no nets, anything else", {}, "192.168.1.77", false},
        {"/32: the address alone", {{"172.16.5.5", "255.255.255.255"}}, "172.16.5.5", true},
        {"/32: its neighbour", {{"172.16.5.5", "255.255.255.255"}}, "172.16.5.6", false},
        {"/0: every sender", {{"172.16.5.5", "0.0.0.0"}}, "8.8.8.8", true},
        {"host bits of the net's address ignored", {{"192.168.1.200", "255.255.255.0"}}, "192.168.1.3", true},
        {"the sender read leniently", two, " 192.168.1.9 ", true},
        {"an unreadable sender is 0.0.0.0", two, "ns1.example.", false},
        {"0.0.0.0 on a /0", {{"10.0.0.1", "0.0.0.0"}}, "junk", true},
    };
    for (const auto& c : cases) EXPECT_EQ(modIP::OnHostNets(c.nets, c.ip), c.on) << c.what << ": " << c.ip;
}

// One sender after another, as queries come: the same text again under
// changed nets, texts that share a prefix, and strict and lenient texts in turn.
TEST(OnHostNets, EachCallReadsItsOwnTextAgainstTheNetsGiven) {
    const std::vector<modIP::HostNet> a = {{"192.168.1.1", "255.255.255.0"}};
    const std::vector<modIP::HostNet> b = {{"10.0.0.1", "255.0.0.0"}};
    const std::vector<modIP::HostNet> one = {{"192.168.1.5", "255.255.255.255"}};
    const std::vector<modIP::HostNet> none;
    const HostNetsCase steps[] = {
        {"first", a, "192.168.1.5", true},
        {"again", a, "192.168.1.5", true},
        {"same text, nets changed", b, "192.168.1.5", false},
        {"same text, no nets", none, "192.168.1.5", false},
        {"same text, nets back", one, "192.168.1.5", true},
        {"a longer text with its prefix", one, "192.168.1.50", false},
        {"the prefix alone", one, "192.168.1.5", true},
        {"a shorter one, read leniently", one, "192.168.1.", false},
        {"lenient, same numbers", one, " 192.168.1.5", true},
        {"strict after lenient", b, "10.1.2.3", true},
        {"loopback", none, "127.0.0.1", true},
        {"next to loopback", none, "128.0.0.1", false},
        {"unreadable", a, "ns1.example.", false},
        {"empty", b, "", false},
        {"back to the first", one, "192.168.1.5", true},
    };
    for (const auto& c : steps) EXPECT_EQ(modIP::OnHostNets(c.nets, c.ip), c.on) << c.what << ": " << c.ip;
    // The text in a buffer that is written over between calls.
    std::string text = "10.9.9.9";
    EXPECT_TRUE(modIP::OnHostNets(b, text));
    text[0] = '2';
    EXPECT_FALSE(modIP::OnHostNets(b, text));
}

TEST(OnHostNets, ANetIsReadWhenMade) {
    modIP::HostNet net("192.168.1.9", "255.255.255.0");
    EXPECT_EQ(net.IP, "192.168.1.9");
    EXPECT_EQ(net.Mask, "255.255.255.0");
    EXPECT_EQ(net.MaskBits, 0xFFFFFF00u);
    // The net's address is stored already masked: C0A80109 and FFFFFF00 give C0A80100. The text in
    // IP keeps its host byte 9.
    EXPECT_EQ(net.NetBits, 0xC0A80100u);
    std::vector<modIP::HostNet> nets = {net};
    nets = {{"10.0.0.1", "255.0.0.0"}};  // replaced whole, as the server's list is
    EXPECT_TRUE(modIP::OnHostNets(nets, "10.9.9.9"));
    EXPECT_FALSE(modIP::OnHostNets(nets, "192.168.1.9"));
}

TEST(CleanName, TheOneRuleForTypedNames) {
    // Letters are lowered and characters other than a to z, digits, hyphen and dot deleted; runs
    // of dots shrink to one, and dots at the ends go. Deleting has to come before the dots are
    // tidied: "a._.b" first becomes "a..b" and then "a.b", and "_.a" leaves a leading dot that
    // must still be removed.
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
