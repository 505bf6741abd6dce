// Settings file: ParseOptions and OptionsText.
#include "server/settings.h"

#include <gtest/gtest.h>

#include "fakes.h"

#include <clocale>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Feeds a literal through the same stream interface that a real file uses, so line ends have to be
// spelled out in the text.
modMain::OptionsRead Parse(const std::string& text) {
    std::istringstream in(text);
    return modMain::ParseOptions(in);
}

// Binary mode keeps CR LF as it stands in the file. The check is an EXPECT because gtest's ASSERT
// macros return without a value and so cannot be used in a function that returns one.
modMain::OptionsRead ParseFile(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    return modMain::ParseOptions(in);
}

using Servers = std::vector<std::string>;

TEST(ParseOptions, NothingToReadGivesTheDefaults) {
    auto r = Parse("");
    EXPECT_FALSE(r.Failure);
    const Settings& s = r.Values;
    EXPECT_EQ(s.NAME, "");
    EXPECT_EQ(s.HOSTS, "");
    EXPECT_EQ(s.HOSTSTTL, 3600);
    EXPECT_EQ(s.DNSBIND, "");
    EXPECT_FALSE(s.AUTOCNAME);
    EXPECT_FALSE(s.WRITELOG);
    EXPECT_FALSE(s.RECURSIONOUT);
    EXPECT_EQ(s.CACHETTL, 0);
    EXPECT_TRUE(s.ExtServers.empty());
    // Comparing with a default Settings also covers the fields not listed above, such as
    // SERVESTALE.
    EXPECT_EQ(s, Settings{});
}

// A stream that could not be opened gives no lines, which reads like an empty file. A missing
// settings file is therefore no failure.
TEST(ParseOptions, MissingFileReadsAsDefaults) {
    std::ifstream in("/nonexistent/orvanel.ini");
    auto r = modMain::ParseOptions(in);
    EXPECT_FALSE(r.Failure);
    EXPECT_EQ(r.Values, Settings{});
}

// EveryLineInOrder below compares the writer's output with this same file, so reader and writer
// are held to one text.
TEST(ParseOptions, WriterOutputFile) {
    auto r = ParseFile("settings_full.ini");
    ASSERT_FALSE(r.Failure);
    const Settings& s = r.Values;
    EXPECT_EQ(s.NAME, "ns1.example.com");
    EXPECT_EQ(s.HOSTS, "/etc/Hosts.Local");
    EXPECT_EQ(s.HOSTSTTL, 7200);
    EXPECT_EQ(s.DNSBIND, "192.168.0.10");
    EXPECT_TRUE(s.AUTOCNAME);
    EXPECT_TRUE(s.WRITELOG);
    EXPECT_TRUE(s.RECURSIONOUT);
    EXPECT_EQ(s.CACHETTL, 600);
    EXPECT_EQ(s.ExtServers, (Servers{"10.0.0.1", "10.0.0.2"}));
}

// What a person may type: odd blanks, mixed case, padded addresses, junk. None of it is a failure;
// values that cannot be used are skipped or read as off.
TEST(ParseOptions, HandEditedFile) {
    auto r = ParseFile("settings_hand.ini");
    ASSERT_FALSE(r.Failure);
    const Settings& s = r.Values;
    EXPECT_EQ(s.DNSBIND, "192.168.0.10");           // "  dnsbind : 192.168.000.010  "
    EXPECT_EQ(s.NAME, "ns1.example.com");           // NS1.Example.COM.
    EXPECT_EQ(s.ExtServers, (Servers{"10.0.0.1", "10.0.0.1"}));  // 0.0.0.0 and junk skipped, duplicates kept
    EXPECT_TRUE(s.WRITELOG);                        // yes in lower case
    EXPECT_FALSE(s.AUTOCNAME);                      // the key alone
    EXPECT_FALSE(s.RECURSIONOUT);
    EXPECT_EQ(s.HOSTSTTL, 90);                      // 90.5 to the even neighbour
    EXPECT_EQ(s.HOSTS, "/srv/dns/Hosts");           // trimmed, case as typed
    EXPECT_EQ(s.CACHETTL, 0);
}

TEST(ParseOptions, LineFeedOnlyAndNoFinalNewline) {
    auto r = ParseFile("settings_lf.ini");
    ASSERT_FALSE(r.Failure);
    EXPECT_EQ(r.Values.NAME, "lf.example.com");
    EXPECT_EQ(r.Values.HOSTSTTL, 1000);
    EXPECT_EQ(r.Values.ExtServers, (Servers{"10.0.0.9"}));
}

struct NumberCase {
    const char* value;
    int32_t result;
};

// As much of the value as makes a number is read, and blanks inside it are passed over: 12abc
// gives 12, 1 2 3 gives 123, 1 e 3 gives 1000, and an exponent without digits is ignored. Halves
// go to the even neighbour, so 2.5 becomes 2, 91.5 becomes 92 and -3.5 becomes -4. A value with no
// number at all is 0, not the default.
TEST(ParseOptions, LenientNumbersRoundedHalfToEven) {
    const NumberCase cases[] = {
        {"1e3", 1000},    {"1E3", 1000},      {"90.5", 90},      {"91.5", 92},     {"2 days", 2},
        {"abc", 0},       {"", 0},            {"3600", 3600},    {" 3600 ", 3600}, {"-5", -5},
        {"+7", 7},        {"1 2 3", 123},     {"0.5", 0},        {"1.5", 2},       {"2.5", 2},
        {"-2.5", -2},     {"-3.5", -4},       {"3600.4", 3600},  {"3600.6", 3601}, {"1e+2", 100},
        {"1e-1", 0},      {".5e1", 5},        {"12abc", 12},     {"1,5", 1},       {"1e", 1},
        {"-", 0},         {".", 0},           {"2147483647", 2147483647},          {"-2147483648", -2147483648},
        {"2147483647.4", 2147483647},          {"0x10", 0},       {"1.2.3", 1},     {"1 e 3", 1000},
    };
    for (const auto& c : cases) {
        auto h = Parse(std::string("HostsTTL: ") + c.value + "\r\n");
        EXPECT_FALSE(h.Failure) << c.value;
        EXPECT_EQ(h.Values.HOSTSTTL, c.result) << "HostsTTL: " << c.value;
        // No blank after the colon here, unlike the line above, so both spellings are tried with
        // every value.
        auto k = Parse(std::string("CacheTTL:") + c.value + "\r\n");
        EXPECT_FALSE(k.Failure) << c.value;
        EXPECT_EQ(k.Values.CACHETTL, c.result) << "CacheTTL: " << c.value;
    }
}

TEST(ParseOptions, NumbersIndependentOfTheLocale) {
    DecimalCommaLocale comma;
    if (!comma.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // A reader that followed the locale would stop at the dot and give 91 and 90. The 92 shows
    // that the fraction was seen; 90.5 rounds to 90 and could not show it alone.
    auto r = Parse("HostsTTL: 91.5\r\nCacheTTL: 90.5\r\n");
    // Only the parse runs under the foreign locale; the original is back before the checks.
    comma.Restore();
    EXPECT_EQ(r.Values.HOSTSTTL, 92);
    EXPECT_EQ(r.Values.CACHETTL, 90);
}

// A number out of range is the one kind of value these tests show as a failure. Reading stops
// there, and Values keeps what was read up to that line, with defaults for the rest.
TEST(ParseOptions, NumberTooLargeStopsReading) {
    auto r = ParseFile("settings_overflow.ini");
    ASSERT_TRUE(r.Failure);
    EXPECT_FALSE(r.Failure->empty());
    const Settings& s = r.Values;
    EXPECT_EQ(s.NAME, "before.example.com");  // read before the failing line
    EXPECT_TRUE(s.WRITELOG);
    EXPECT_EQ(s.HOSTSTTL, 3600);              // the failing line changed nothing
    EXPECT_TRUE(s.ExtServers.empty());        // later lines were not read
    EXPECT_EQ(s.CACHETTL, 0);
}

// The limits are those of a 32-bit signed integer and apply after rounding: 2147483647.4 still
// fits, while 2147483647.5 rounds up to 2147483648 and fails. 1e999 and the 400 nines are too
// large even for a double, and must end as the same failure.
TEST(ParseOptions, OutOfRangeValues) {
    const std::string longDigits(400, '9');
    for (const char* v : {"99999999999", "2147483648", "-2147483649", "2147483647.5", "1e10", "1e999", "-1e999",
                          longDigits.c_str()}) {
        // The bad line comes first here, so the name after it must not be read. In the second text
        // a name stands before it and has to survive.
        auto h = Parse(std::string("HostsTTL: ") + v + "\r\nName: later\r\n");
        EXPECT_TRUE(h.Failure) << v;
        EXPECT_EQ(h.Values.HOSTSTTL, 3600) << v;
        EXPECT_EQ(h.Values.NAME, "") << v;
        auto k = Parse(std::string("Name: first\r\nCACHETTL: ") + v + "\r\nNS: 1.2.3.4\r\n");
        EXPECT_TRUE(k.Failure) << v;
        EXPECT_EQ(k.Values.NAME, "first") << v;
        EXPECT_EQ(k.Values.CACHETTL, 0) << v;
        EXPECT_TRUE(k.Values.ExtServers.empty()) << v;
    }
}

struct FlagCase {
    const char* line;
    bool on;
};

// The first character after trimming decides, in either case. So yeah is on, while true, on and 1
// are off, and the y in n y comes too late to count.
TEST(ParseOptions, FlagsAreOnForAValueStartingWithY) {
    const FlagCase cases[] = {
        {"YES", true},  {"yes", true},  {"Yes", true}, {"Y", true},      {"y", true},     {"  yes  ", true},
        {"yeah", true}, {"NO", false},  {"no", false}, {"N", false},     {"", false},     {"1", false},
        {"true", false}, {"on", false}, {" n y", false},
    };
    for (const auto& c : cases) {
        for (const char* key : {"AutoCNAME", "WriteLog", "RecursionOut"}) {
            auto r = Parse(std::string(key) + ": " + c.line + "\r\n");
            bool got = std::string(key) == "AutoCNAME"  ? r.Values.AUTOCNAME
                       : std::string(key) == "WriteLog" ? r.Values.WRITELOG
                                                        : r.Values.RECURSIONOUT;
            EXPECT_EQ(got, c.on) << key << ": " << c.line;
        }
    }
}

// A key without a colon counts as a key with an empty value. It does not restore the default: the
// flag goes off even after an earlier YES, and HostsTTL drops to 0 instead of 3600.
TEST(ParseOptions, KeyAloneSwitchesOff) {
    auto r = Parse("WriteLog: YES\r\nWriteLog\r\n");
    EXPECT_FALSE(r.Values.WRITELOG);
    r = Parse("WriteLog: YES\r\nWriteLog:\r\n");
    EXPECT_FALSE(r.Values.WRITELOG);
    r = Parse("HostsTTL\r\n");  // an empty number reads 0
    EXPECT_EQ(r.Values.HOSTSTTL, 0);
}

TEST(ParseOptions, KeysIgnoreCaseAndBlanks) {
    auto r = Parse("  dnsbind : 192.168.000.010\r\n   NaMe   :   Host.Example.Org  \r\nnS:10.0.0.3\r\n");
    EXPECT_EQ(r.Values.DNSBIND, "192.168.0.10");
    EXPECT_EQ(r.Values.NAME, "host.example.org");
    EXPECT_EQ(r.Values.ExtServers, (Servers{"10.0.0.3"}));
}

TEST(ParseOptions, AddressRules) {
    EXPECT_EQ(Parse("DNSBind: 0.0.0.0\r\n").Values.DNSBIND, "");
    EXPECT_EQ(Parse("DNSBind: all\r\n").Values.DNSBIND, "");
    EXPECT_EQ(Parse("DNSBind:\r\n").Values.DNSBIND, "");
    EXPECT_EQ(Parse("DNSBind: 10.1\r\n").Values.DNSBIND, "10.1.0.0");
    EXPECT_EQ(Parse("DNSBind: 10.0.0.1\r\nDNSBind: 0.0.0.0\r\n").Values.DNSBIND, "");
    EXPECT_TRUE(Parse("NS: 0.0.0.0\r\n").Values.ExtServers.empty());
    EXPECT_TRUE(Parse("NS:\r\nNS\r\n").Values.ExtServers.empty());
    EXPECT_EQ(Parse("NS: 10.0.0.1\r\nNS: 10.0.0.1\r\n").Values.ExtServers, (Servers{"10.0.0.1", "10.0.0.1"}));
    EXPECT_EQ(Parse("NS: 010.000.000.001\r\nNS: 192.168.1.1\r\nNS: 10.0.0.2\r\n").Values.ExtServers,
              (Servers{"10.0.0.1", "192.168.1.1", "10.0.0.2"}));
}

// NS is the one key that collects its values, in file order; the others overwrite.
TEST(ParseOptions, LaterValueWinsExceptNS) {
    auto r = Parse("Name: a.example\r\nName: b.example\r\nHostsTTL: 10\r\nHostsTTL: 20\r\nNS: 1.1.1.1\r\nNS: 2.2.2.2\r\n");
    EXPECT_EQ(r.Values.NAME, "b.example");
    EXPECT_EQ(r.Values.HOSTSTTL, 20);
    EXPECT_EQ(r.Values.ExtServers, (Servers{"1.1.1.1", "2.2.2.2"}));
}

// A comment needs no special handling to be harmless: its key, such as # Name, matches none of the
// known ones. Keys are compared whole, so Name2 is not taken for Name.
TEST(ParseOptions, UnknownKeysCommentsAndBlankLinesDoNoHarm) {
    auto r = Parse("; comment: with a colon\r\n\r\n# Name: commented.out\r\nFoo: bar\r\n:\r\n: value\r\nName2: x\r\n");
    EXPECT_FALSE(r.Failure);
    EXPECT_EQ(r.Values, Settings{});
}

// Only the first colon separates key and value, so the one after the drive letter stays in the
// path. The second colon in the Name line reaches the value too, but is then dropped by the
// cleaning of names: a:b.example becomes ab.example.
TEST(ParseOptions, ValueSplitAtTheFirstColon) {
    auto r = Parse("Hosts: C:\\Windows\\System32\\drivers\\etc\\HOSTS\r\nName: a:b.example\r\n");
    EXPECT_EQ(r.Values.HOSTS, "C:\\Windows\\System32\\drivers\\etc\\HOSTS");
    EXPECT_EQ(r.Values.NAME, "ab.example");
}

TEST(ParseOptions, HostsKeepsTheCaseAsTyped) {
    // A deliberate change for Linux's case-sensitive file names: the value is
    // trimmed, never upper-cased.
    EXPECT_EQ(Parse("Hosts: /etc/hosts\r\n").Values.HOSTS, "/etc/hosts");
    EXPECT_EQ(Parse("HOSTS:   /Data/My Hosts.txt   \r\n").Values.HOSTS, "/Data/My Hosts.txt");
    EXPECT_EQ(Parse("hosts:\r\n").Values.HOSTS, "");
}

TEST(ParseOptions, NameIsCleaned) {
    EXPECT_EQ(Parse("Name: NS1.Example.COM.\r\n").Values.NAME, "ns1.example.com");
    // Underscores are removed, runs of dots shrink to one, and dots at both ends go, which leaves
    // myserver.lan.
    EXPECT_EQ(Parse("Name: ..my_server..lan..\r\n").Values.NAME, "myserver.lan");
    EXPECT_EQ(Parse("Name:\r\n").Values.NAME, "");
}

// ---------------------------------------------------------------- writer

TEST(OptionsText, DefaultsGiveOneLine) { EXPECT_EQ(modMain::OptionsText(Settings{}), "HostsTTL: 3600 \r\n"); }

// HostsTTL is written even at its default, while the other settings appear only when they differ
// from it, so a name adds just one line.
TEST(OptionsText, OnlyANameGivesTwoLinesAndReadsBack) {
    Settings s;
    s.NAME = "ns1.example.com";
    std::string text = modMain::OptionsText(s);
    EXPECT_EQ(text, "Name: ns1.example.com\r\nHostsTTL: 3600 \r\n");
    auto r = Parse(text);
    EXPECT_FALSE(r.Failure);
    EXPECT_EQ(r.Values, s);
}

TEST(OptionsText, EveryLineInOrder) {
    Settings s;
    s.NAME = "ns1.example.com";
    s.HOSTS = "/etc/Hosts.Local";
    s.HOSTSTTL = 7200;
    s.DNSBIND = "192.168.0.10";
    s.AUTOCNAME = true;
    s.WRITELOG = true;
    s.RECURSIONOUT = true;
    s.CACHETTL = 600;
    s.ExtServers = {"10.0.0.1", "10.0.0.2"};
    std::string text = modMain::OptionsText(s);
    // Read in binary so that the comparison covers the CR LF line ends as well.
    std::ifstream in(std::string(TEST_DATA_DIR) + "/settings_full.ini", std::ios::binary);
    std::stringstream file;
    file << in.rdbuf();
    EXPECT_EQ(text, file.str());
    EXPECT_EQ(text,
              "Name: ns1.example.com\r\nHosts: /etc/Hosts.Local\r\nHostsTTL: 7200 \r\nDNSBind: 192.168.0.10\r\n"
              "AutoCNAME: YES\r\nWriteLog: YES\r\nCacheTTL: 600 \r\nRecursionOut: YES\r\nNS: 10.0.0.1\r\n"
              "NS: 10.0.0.2\r\n");
    EXPECT_EQ(Parse(text).Values, s);
}

// A number is written with a place for its sign in front and a blank behind: 0 gives a blank, the
// digit and a blank, while -5 puts the minus in the place of the first blank. Zero is a real
// HostsTTL and is written, but a CacheTTL has to be above 0.
TEST(OptionsText, NumbersAndConditions) {
    Settings s;
    s.HOSTSTTL = -5;
    s.CACHETTL = -1;  // not greater than 0: not written
    EXPECT_EQ(modMain::OptionsText(s), "HostsTTL:-5 \r\n");
    s.HOSTSTTL = 0;
    s.CACHETTL = 1;
    EXPECT_EQ(modMain::OptionsText(s), "HostsTTL: 0 \r\nCacheTTL: 1 \r\n");
    s.HOSTSTTL = 2147483647;
    s.CACHETTL = 0;
    EXPECT_EQ(modMain::OptionsText(s), "HostsTTL: 2147483647 \r\n");
}

TEST(OptionsText, RoundTrips) {
    // The first entry is left at the defaults on purpose, so the plainest file makes the round
    // trip too.
    std::vector<Settings> all(5);
    all[1].HOSTSTTL = 0;
    all[1].ExtServers = {"10.0.0.1", "10.0.0.1", "192.168.7.7"};
    all[2].NAME = "a-b.c";
    all[2].HOSTS = "/Mixed/Case Path/hosts";
    all[2].DNSBIND = "127.0.0.1";
    all[2].WRITELOG = true;
    all[2].CACHETTL = 2147483647;
    all[3].AUTOCNAME = true;
    all[3].RECURSIONOUT = true;
    // Written as a subtraction because 2147483648 does not fit an int, so the lowest value has no
    // direct int literal.
    all[3].HOSTSTTL = -2147483647 - 1;
    all[4].SERVESTALE = false;
    all[4].RECURSIONOUT = true;
    all[4].ExtServers = {"10.0.0.1"};
    for (const auto& s : all) {
        auto r = Parse(modMain::OptionsText(s));
        EXPECT_FALSE(r.Failure);
        EXPECT_EQ(r.Values, s) << modMain::OptionsText(s);
        // Text made from the values read back must match the first text, so saving again without a
        // change leaves the file as it was.
        EXPECT_EQ(modMain::OptionsText(r.Values), modMain::OptionsText(s));
    }
}

// Answering from expired records is on unless a line turns it off: the
// files written before it existed read as on and are written again byte
// for byte; off adds its one line after RecursionOut.
TEST(OptionsText, ServeStaleOnWritesNoLineOffWritesOne) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/settings_full.ini", std::ios::binary);
    ASSERT_TRUE(in.good());
    std::stringstream bytes;
    bytes << in.rdbuf();
    auto full = Parse(bytes.str());
    // The file has no ServeStale line, so the true comes from the default, and writing the values
    // again must not add one.
    EXPECT_TRUE(full.Values.SERVESTALE);
    EXPECT_EQ(modMain::OptionsText(full.Values), bytes.str());
    EXPECT_TRUE(Parse("").Values.SERVESTALE);
    Settings s;
    s.RECURSIONOUT = true;
    s.ExtServers = {"10.0.0.1"};
    s.SERVESTALE = false;
    // The new line goes between RecursionOut and the first NS line.
    EXPECT_EQ(modMain::OptionsText(s), "HostsTTL: 3600 \r\nRecursionOut: YES\r\nServeStale: NO\r\nNS: 10.0.0.1\r\n");
    // The key follows the rules of the other flags, so standing alone it reads as off even though
    // the default is on. The commented line matches no key and leaves the default in place.
    const struct {
        const char* line;
        bool on;
    } reads[] = {
        {"ServeStale: NO", false}, {"servestale : no", false}, {"ServeStale", false},
        {"ServeStale: yes", true}, {"ServeStale: Y", true},    {"# ServeStale: NO", true},
    };
    for (const auto& c : reads) EXPECT_EQ(Parse(std::string(c.line) + "\r\n").Values.SERVESTALE, c.on) << c.line;
}

}  // namespace
