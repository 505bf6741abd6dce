// Master files: the reader's grammar, file age and expired cache lines,
// generated PTR records, DHCP scope lines, LoadPerm's order and fallback,
// and the cache and permanent record writers.
#include "dns/master_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns_text.h"
#include "server/record_files.h"
#include "fakes.h"
#include "base/text.h"

namespace {

using Lines = std::vector<std::string>;

using dnstext::Dump;

// Writes `name` with a last-modified time `age` seconds before the fake now.
std::string WriteAged(TestServer& t, const std::string& name, const std::string& text, int age = 0) {
    // The file is written before its time is set, because a write stamps the real current time and
    // would wipe out an age given earlier.
    t.WriteFile(name, text);
    const std::string path = t.dir + "/" + name;
    // The age counts back from the fake clock, not from the system's. With age 100 the file's time
    // is the fake now minus 100 seconds, so the TTL arithmetic comes out the same on each run.
    const std::time_t when = std::chrono::system_clock::to_time_t(t.clock.now) - age;
    utimbuf times{when, when};
    utime(path.c_str(), &times);
    return path;
}

// Reads the text as a cache file: neither permanent nor root. LoadFile has to return true even for
// text that stores no record, as the Grammar cases with an empty list show; a rejected line is not
// a failed load.
Lines LoadCache(TestServer& t, const std::string& text, int age = 0) {
    EXPECT_TRUE(modDNS::LoadFile(t.srv, WriteAged(t, "named.cache", text, age), false, false));
    return Dump(t);
}

// Each case is loaded at age 0, so a TTL comes out exactly as written. A line that starts with a
// blank takes over the owner and the last TTL seen: after "host 600", the line " IN A" gets 600, "
// 300 A" gets 300, and the bare " A" after that gets 300 as well. A new owner line goes back to
// the default of 86400. Cases with an empty list are lines the reader passes over.
TEST(LoadFile, Grammar) {
    // The text is a std::string and not a plain pointer because the length cases at the end build
    // their owners and targets at run time.
    const struct Case {
        const char* what;
        std::string text;
        Lines records;
    } cases[] = {
        {"TTL then class", "host 3600 IN A 10.0.0.1\r\n", {"host. 3600 A 10.0.0.1 pref=0"}},
        {"class then TTL", "host IN 3600 A 10.0.0.1\r\n", {"host. 3600 A 10.0.0.1 pref=0"}},
        {"no TTL: the default day", "host A 10.0.0.1\r\n", {"host. 86400 A 10.0.0.1 pref=0"}},
        {"tabs, comments and LF endings", "Host\t60\tA\t10.0.0.1   ; a comment\n", {"host. 60 A 10.0.0.1 pref=0"}},
        {"a line with a blank belongs to the owner before it",
         "host 600 A 10.0.0.1\r\n IN A 10.0.0.2\r\n 300 A 10.0.0.3\r\n A 10.0.0.4\r\n",
         {"host. 600 A 10.0.0.1 pref=0", "host. 600 A 10.0.0.2 pref=0", "host. 300 A 10.0.0.3 pref=0",
          "host. 300 A 10.0.0.4 pref=0"}},
        {"an owner line resets the TTL", "a 600 A 10.0.0.1\r\nb A 10.0.0.2\r\n",
         {"a. 600 A 10.0.0.1 pref=0", "b. 86400 A 10.0.0.2 pref=0"}},
        {"continuation before any owner", " 60 A 10.0.0.1\r\n", {}},
        {"parentheses join lines",
         "example.com. 3600 SOA ns1.example.com. admin.example.com. (\r\n  2024 ; serial\r\n\t3600\r\n 600\r\n 86400\r\n "
         "300 )\r\n",
         {"example.com. 3600 SOA ns1.example.com. admin.example.com. 2024 3600 600 86400 300 pref=0"}},
        {"a file ending inside parentheses drops the record",
         "example.com. 3600 SOA ns1.example.com. admin.example.com. (\r\n 1\r\n 2\r\n", {}},
        {"SOA with four numbers", "example.com. 3600 SOA ns1.example.com. admin.example.com. 1 2 3 4\r\n", {}},
        {"@ lines", "@ 3600 A 10.0.0.1\r\n", {}},
        {"CH before and after the TTL", "host CH A 10.0.0.1\r\nhost 60 ch A 10.0.0.1\r\n", {}},
        {"nothing after the type", "host 60 A\r\n", {}},
        {"a TTL with a leading zero is no TTL", "host 03600 A 10.0.0.1\r\n", {}},
        {"a bad address skips its line only", "host 60 A nonsense\r\nhost 60 A 10.0.0.1\r\n",
         {"host. 60 A 10.0.0.1 pref=0"}},
        {"names are cleaned: the asterisk goes", "*.Example.COM. 60 A 10.0.0.1\r\n", {"example.com. 60 A 10.0.0.1 pref=0"}},
        {"MX", "example.com. 60 MX 10 Mail.Example.COM\r\n", {"example.com. 60 MX 10 mail.example.com. pref=10"}},
        {"name data", "example.com. 60 NS ns1.example.com.\r\nwww 60 CNAME web\r\n",
         {"example.com. 60 NS ns1.example.com. pref=0", "www. 60 CNAME web. pref=0"}},
        {"markers", "gone.example.com. 60 NE example.com.\r\nx.example.com. 60 REA example.com.\r\nx 60 RE* example.com.\r\n",
         {"gone.example.com. 60 NE example.com. pref=0", "x.example.com. 60 REA example.com. pref=0"}},
        {"unknown type words store nothing", "host 60 TXTS hello\r\nhost 60 AXFR x\r\n", {}},
        // 254 characters with the dot is the longest name a wire name holds.
        {"the longest owner that fits", std::string(253, 'a') + " 60 A 10.0.0.1\r\n",
         {std::string(253, 'a') + ". 60 A 10.0.0.1 pref=0"}},
        {"an owner too long for the wire", std::string(254, 'a') + " 60 A 10.0.0.1\r\n", {}},
        {"name data too long for the wire", "big.test. 60 MX 10 " + std::string(254, 'z') + "\r\nbig.test. 60 CNAME " +
                                               std::string(300, 'z') + "\r\n", {}},
        {"SOA names too long for the wire", "big.test. 60 SOA " + std::string(260, 'n') + " a.test. 1 2 3 4 5\r\n", {}},
    };
    // Each case gets its own server, since records left by one case would show up in the next
    // case's Dump.
    for (const auto& c : cases) {
        TestServer t;
        EXPECT_EQ(LoadCache(t, c.text), c.records) << c.what << "\n" << c.text;
    }
}

// With a file age of 100, "short" is left with 60 - 100 = -40 seconds and is dropped, while "long"
// keeps 300 - 100 = 200. The third line inherits the 300 as written, not the reduced 200, so the
// age is taken off once and it also ends at 200.
TEST(LoadFile, CacheLinesLoseTheFileAge) {
    const std::string text = "short 60 A 10.0.0.1\r\nlong 300 A 10.0.0.2\r\n IN A 10.0.0.3\r\n";
    TestServer t;
    EXPECT_EQ(LoadCache(t, text, 100), (Lines{"long. 200 A 10.0.0.2 pref=0", "long. 200 A 10.0.0.3 pref=0"}));
    // Here "long" would be left with 200 and is raised to 250. The floor does not bring back
    // "short": a line that has already run out is dropped, not lifted to the minimum.
    TestServer floor;
    floor.srv.Options.CACHETTL = 250;  // the minimum cache time wins when larger
    EXPECT_EQ(LoadCache(floor, text, 100), (Lines{"long. 250 A 10.0.0.2 pref=0", "long. 250 A 10.0.0.3 pref=0"}));
}

// An address in a permanent file brings a PTR of its own with the same TTL and pref=-1, while the
// line itself keeps pref=0. In the root file no PTR is made, and the lines themselves carry
// pref=-1.
TEST(LoadFile, PermanentAddressesGetReverseRecordsExceptInTheRootFile) {
    const std::string line = "pc1.example.com. 3600 A 192.168.0.7\r\n";
    TestServer perm;
    // The file is 1000 seconds old, yet the records keep 3600 and not 2600: ageing applies to
    // cache lines and not to permanent ones.
    ASSERT_TRUE(modDNS::LoadFile(perm.srv, WriteAged(perm, "named.perm", line, 1000), true, false));
    EXPECT_EQ(Dump(perm), (Lines{"7.0.168.192.in-addr.arpa. 3600 PTR pc1.example.com. pref=-1 perm",
                                 "pc1.example.com. 3600 A 192.168.0.7 pref=0 perm"}));
    TestServer root;
    // The last argument marks the root file. The extra NS line for "." shows that name servers get
    // pref=-1 there too, not just addresses.
    ASSERT_TRUE(modDNS::LoadFile(root.srv, WriteAged(root, "named.root", line + ". 3600 NS pc1.example.com.\r\n"), true,
                                 true));
    EXPECT_EQ(Dump(root), (Lines{"pc1.example.com. 3600 A 192.168.0.7 pref=-1 perm", ". 3600 NS pc1.example.com. pref=-1 perm"}));
}

// Failure is told by the return value alone: no record is stored and nothing is logged, so a
// caller that wants a message has to write it itself.
TEST(LoadFile, MissingFileChangesNothing) {
    TestServer t;
    EXPECT_FALSE(modDNS::LoadFile(t.srv, t.dir + "/absent", true, false));
    // A directory exists under the given name but cannot be read as a file, so checking for
    // existence alone would not be enough.
    std::filesystem::create_directory(t.dir + "/adir");
    EXPECT_FALSE(modDNS::LoadFile(t.srv, t.dir + "/adir", false, false));
    EXPECT_TRUE(t.srv.DNSRecords.empty());
    EXPECT_TRUE(t.LogTexts().empty());
}

TEST(LoadFile, DHCPLinesMakeScopesOnlyOnTheHostsNetworks) {
    const std::string text =
        "lan.example.com. 7200 DHCP 192.168.0.100 192.168.0.199 255.255.255.0 192.168.0.1\r\n"
        "far.example.com. DHCP 172.16.0.100 172.16.0.199 255.255.255.0 0.0.0.0\r\n";
    TestServer t;
    t.srv.LocalIPs = {"10.0.0.5", "192.168.0.2", "192.168.0.3"};
    ASSERT_TRUE(modDNS::LoadFile(t.srv, WriteAged(t, "named.perm", text), true, false));
    // Two host addresses match the first line, yet it gives one scope and not two. The second line
    // gives none, as no host address is in 172.16.0.
    ASSERT_EQ(t.srv.DHCPIfs.size(), 1u);
    const clDHCPif& s = t.srv.DHCPIfs[0];
    EXPECT_EQ(s.IPaddr, "192.168.0.3");  // the last matching host address
    EXPECT_EQ(s.ScopeFrom, "192.168.0.100");
    EXPECT_EQ(s.ScopeTo, "192.168.0.199");
    EXPECT_EQ(s.Subnet, "255.255.255.0");
    EXPECT_EQ(s.Gateway, "192.168.0.1");
    EXPECT_EQ(s.TTL, 7200);
    EXPECT_EQ(s.Domain, "lan.example.com.");
    // The domain of a DHCP line goes into the scope only; no DNS record is stored for
    // lan.example.com.
    EXPECT_TRUE(t.srv.DNSRecords.empty());

    // The same file without the host addresses set above: the load still returns true, and both
    // lines are passed over without a scope.
    TestServer none;
    ASSERT_TRUE(modDNS::LoadFile(none.srv, WriteAged(none, "named.perm", text), true, false));
    EXPECT_TRUE(none.srv.DHCPIfs.empty());
}

// ---------------------------------------------------------------- LoadPerm

TEST(LoadPerm, RootThenPermOrLegacyThenHosts) {
    // LoadPerm rebuilds the permanent side of the server from its files and leaves cached records
    // alone. The server starts with one cached record, one permanent record and one scope, so that
    // what survives and what is cleared can be told apart.
    TestServer t;
    t.WriteFile("named.root", ". 3600000 NS a.root-servers.net.\r\n");
    t.WriteFile("named.perm", "www.example.com. 60 CNAME web.example.com.\r\n");
    t.WriteFile("perm.dat", "CNAME: legacy.example.com=web.example.com\r\n");
    t.WriteFile("hosts", "10.0.0.9 pc9\n");
    // HOSTS holds a full path, and the log line quotes it in full; the other files are found by
    // name in the server's directory.
    t.srv.Options.HOSTS = t.dir + "/hosts";
    t.srv.LocalIPs = {"192.168.0.2"};
    // The host owns this scope's address, but no file read here has a DHCP line. The scope must
    // therefore be gone after the load, or scopes removed from the file would live on.
    t.srv.DHCPIfs.push_back({"192.168.0.2", "", "", "", "", 0, "old."});
    t.srv.DNSRecords.CacheAdd("cached.other.org.", rtype::A, 600, modIP::IPToData("10.1.1.1"), 0, false);
    // The last argument makes this record permanent. It is in none of the files and must vanish,
    // whereas the cached record above it stays.
    t.srv.DNSRecords.CacheAdd("stale.example.com.", rtype::A, 600, modIP::IPToData("10.1.1.2"), 0, true);

    modDNS::LoadPerm(t.srv);
    // The log gives the order of the files. There is no line for perm.dat, because it is not read
    // while named.perm exists.
    EXPECT_EQ(t.LogTexts(), (Lines{"Loading root DNS server records...", "Loading permanent records...",
                                   "Loading hosts file '" + t.dir + "/hosts'..."}));
    // The surviving cached record comes first, then the files' records in load order. Records from
    // named.perm carry pref=0; those from the root and hosts files, with the generated PTR, carry
    // pref=-1.
    EXPECT_EQ(Dump(t), (Lines{"cached.other.org. 600 A 10.1.1.1 pref=0", ". 3600000 NS a.root-servers.net. pref=-1 perm",
                              "www.example.com. 60 CNAME web.example.com. pref=0 perm",
                              "pc9. 3600 A 10.0.0.9 pref=-1 perm", "9.0.0.10.in-addr.arpa. 3600 PTR pc9. pref=-1 perm"}));
    EXPECT_TRUE(t.srv.DHCPIfs.empty());

    // Without named.perm the legacy file stands in.
    std::filesystem::remove(t.dir + "/named.perm");
    // A second load on the same server must replace the permanent records, not add to them: the
    // root and hosts records still appear once each.
    modDNS::LoadPerm(t.srv);
    // The legacy line has no TTL and no closing dots. It comes out with the default 86400 and with
    // both names completed.
    EXPECT_EQ(Dump(t), (Lines{"cached.other.org. 600 A 10.1.1.1 pref=0", ". 3600000 NS a.root-servers.net. pref=-1 perm",
                              "legacy.example.com. 86400 CNAME web.example.com. pref=0 perm",
                              "pc9. 3600 A 10.0.0.9 pref=-1 perm", "9.0.0.10.in-addr.arpa. 3600 PTR pc9. pref=-1 perm"}));

    // Neither: only root, hosts and cached records remain.
    std::filesystem::remove(t.dir + "/perm.dat");
    modDNS::LoadPerm(t.srv);
    // The four are the cached address, the root NS, and the A and PTR records made from the one
    // hosts line.
    EXPECT_EQ(Dump(t).size(), 4u);
}

// ---------------------------------------------------------------- writers

const std::string kSOAData = std::string("ns1.example.com.") + '\0' + "admin.example.com." + '\0' +
                             modDNS::MakeLong(1) + modDNS::MakeLong(0) + modDNS::MakeLong(0) + modDNS::MakeLong(0) +
                             modDNS::MakeLong(86400);

// Fills the cache with one record for each form the writer has to handle, including the markers
// NoName and NoData plus a type. The order matters, as CacheText writes records in the order they
// were added. Two entries are there to be left out: a permanent one, and one with a TTL of 5 that
// runs out once the clock moves 10 seconds.
void FillCache(TestServer& t) {
    auto& s = t.srv;
    s.DNSRecords.CacheAdd("www.other.org.", rtype::A, 300, modIP::IPToData("10.1.2.3"), 0, false);
    s.DNSRecords.CacheAdd("other.org.", rtype::NS, 600, "ns.other.org.", 0, false);
    s.DNSRecords.CacheAdd("web.other.org.", rtype::CNAME, 600, "www.other.org.", 0, false);
    s.DNSRecords.CacheAdd("3.2.1.10.in-addr.arpa.", rtype::PTR, 600, "www.other.org.", 0, false);
    s.DNSRecords.CacheAdd("example.com.", rtype::SOA, 900, kSOAData, 0, false);
    s.DNSRecords.CacheAdd("other.org.", rtype::MX, 600, "mail.other.org.", 5, false);
    s.DNSRecords.CacheAdd("gone.other.org.", rtype::NoName, 60, "other.org.", 0, false);
    s.DNSRecords.CacheAdd("www.other.org.", rtype::NoData + rtype::MX, 60, "other.org.", 0, false);
    s.DNSRecords.CacheAdd("www.other.org.", rtype::NoData + rtype::CNAME, 60, "other.org.", 0, false);
    s.DNSRecords.CacheAdd("perm.example.com.", rtype::A, 60, modIP::IPToData("10.9.9.9"), 0, true);
    s.DNSRecords.CacheAdd("expired.other.org.", rtype::A, 5, modIP::IPToData("10.8.8.8"), 0, false);
}

TEST(CacheText, OneLinePerLiveCachedRecord) {
    TestServer t;
    FillCache(t);
    // Ten seconds turn 300 into 290 and 60 into 50. The record with 5 seconds has run out and gets
    // no line.
    t.clock.Advance(10);
    EXPECT_EQ(modDNS::CacheText(t.srv),
              "; Orvanel - Cache\r\n"
              "; CACHE-TIME " + text::FormatDateTime(t.clock.now) + "\r\n"
              ";\r\n"
              "www.other.org. 290 A 10.1.2.3\r\n"
              "other.org. 590 NS ns.other.org.\r\n"
              "web.other.org. 590 CNAME www.other.org.\r\n"
              "3.2.1.10.in-addr.arpa. 590 PTR www.other.org.\r\n"
              "example.com. 890 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400\r\n"
              "other.org. 590 MX 5 mail.other.org.\r\n"
              "gone.other.org. 50 NE other.org.\r\n"
              "www.other.org. 50 REMX other.org.\r\n"
              "www.other.org. 50 RECNAME other.org.\r\n");
}

// The clock is not moved here, so the record with a TTL of 5 is still live and takes part in the
// round trip.
TEST(SaveCache, RoundTripsThroughTheReader) {
    TestServer t;
    FillCache(t);
    // The old file is longer than the new text, so writing over it without cutting it short would
    // leave a tail of x behind and fail the comparison below.
    t.WriteFile("named.cache", std::string(20000, 'x'));  // replaced whole
    modDNS::saveCache(t.srv);
    const std::string written = t.ReadFile("named.cache");
    EXPECT_EQ(written, modDNS::CacheText(t.srv));

    TestServer back;
    // Both clocks must agree: the text contains the time of writing, and a difference would also
    // count as file age and shorten the TTLs.
    back.clock.now = t.clock.now;
    WriteAged(back, "named.cache", written);
    ASSERT_TRUE(modDNS::LoadFile(back.srv, back.dir + "/named.cache", false, false));
    // Comparing the text written from the loaded records covers names, types, data, TTLs and order
    // in one step.
    EXPECT_EQ(modDNS::CacheText(back.srv), written);
    EXPECT_TRUE(t.op.messages.empty());
}

// Every type survives the cache file: opaque data in its presentation or
// the generic form, markers of any type by name.
TEST(SaveCache, EveryTypeRoundTripsThroughTheReader) {
    using namespace std::string_literals;
    TestServer t;
    auto& s = t.srv;
    // Four leading bytes, eleven zeros and a final 1 make the 16 bytes of 2001:db8::1. Literals
    // with a zero byte inside need the s suffix, as a plain literal would end at the first zero.
    const std::string v6 = "\x20\x01\x0d\xb8"s + std::string(11, '\0') + "\x01";
    s.DNSRecords.CacheAdd("v6.test.", rtype::AAAA, 300, v6, 0, false);
    // TXT data is a row of strings, each after its length byte: 0x0b for the 11 characters of
    // "v=spf1 -all", 5 for the special characters, and 0 for an empty string. In the file, ;
    // becomes \059 and the tab \009, in decimal.
    s.DNSRecords.CacheAdd("txt.test.", rtype::TXT, 300, "\x0bv=spf1 -all\x05;\"\\\x01\t"s + "\x00"s, 0, false);
    // The data is priority 0, weight 5, port 0x13c4 = 5060 and then the target as wire labels.
    s.DNSRecords.CacheAdd("_sip._tcp.test.", rtype::SRV, 300, "\0\0\0\x05\x13\xc4\3sip\4test\0"s, 0, false);
    s.DNSRecords.CacheAdd("test.", 257, 300, "\0\x05issueca.example.net"s, 0, false);
    s.DNSRecords.CacheAdd("ssh.test.", 44, 300, "\1\2\xab\xcd"s, 0, false);
    s.DNSRecords.CacheAdd("https.test.", 65, 300, "\0\1\0"s, 0, false);
    s.DNSRecords.CacheAdd("priv.test.", 65280, 300, "\xde\xad\xbe\xef", 0, false);
    // The target is a compression pointer, which means nothing outside its message. The record
    // cannot be shown as an ordinary SRV line, so the writer falls back to the generic form with a
    // byte count and hex.
    s.DNSRecords.CacheAdd("odd.test.", rtype::SRV, 300, "\0\0\0\0\0\0\xc0\x0c"s, 0, false);
    s.DNSRecords.CacheAdd("none.test.", rtype::NoData + rtype::AAAA, 300, "test.", 0, false);
    s.DNSRecords.CacheAdd("none.test.", rtype::NoData + 65280, 300, "test.", 0, false);
    const std::string text = modDNS::CacheText(s);
    // The first ";" directly followed by a line end is the last header line. Cutting after it
    // drops the header with its changing time.
    EXPECT_EQ(text.substr(text.find(";\r\n") + 3),
              "v6.test. 300 AAAA 2001:db8::1\r\n"
              "txt.test. 300 TXT \"v=spf1 -all\" \"\\059\\\"\\\\\\001\\009\" \"\"\r\n"
              "_sip._tcp.test. 300 SRV 0 5 5060 sip.test.\r\n"
              "test. 300 CAA 0 issue \"ca.example.net\"\r\n"
              "ssh.test. 300 SSHFP 1 2 ABCD\r\n"
              "https.test. 300 HTTPS \\# 3 000100\r\n"
              "priv.test. 300 TYPE65280 \\# 4 deadbeef\r\n"
              "odd.test. 300 SRV \\# 8 000000000000c00c\r\n"
              "none.test. 300 REAAAA test.\r\n"
              "none.test. 300 RETYPE65280 test.\r\n");
    TestServer back;
    back.clock.now = t.clock.now;
    WriteAged(back, "named.cache", text);
    ASSERT_TRUE(modDNS::LoadFile(back.srv, back.dir + "/named.cache", false, false));
    EXPECT_EQ(modDNS::CacheText(back.srv), text);
    // An empty log means that the reader skipped none of these lines as malformed.
    EXPECT_TRUE(back.LogTexts().empty());
}

// A line of a type read strictly that does not hold its data is skipped
// with the file and line named; the rest loads.
TEST(LoadFile, MalformedLinesOfNewTypesAreNamed) {
    // The three bad lines fail in different ways: an IPv4 address where IPv6 is needed, a quote
    // that is never closed, and a count of 5 followed by a single byte.
    TestServer t;
    const std::string path = WriteAged(t, "named.cache",
                                       "ok.test. 60 AAAA ::1\r\n"
                                       "bad.test. 60 AAAA 1.2.3.4\r\n"
                                       "bad.test. 60 TXT \"open\r\n"
                                       "bad.test. 60 TYPE65280 \\# 5 00\r\n"
                                       "ok.test. 60 TXT \"a ; b\" ; a comment\r\n");
    ASSERT_TRUE(modDNS::LoadFile(t.srv, path, false, false));
    // Inside quotes the ; is data and is written back as \059; the one after the closing quote
    // starts a comment.
    EXPECT_EQ(Dump(t), (Lines{"ok.test. 60 AAAA ::1 pref=0", "ok.test. 60 TXT \"a \\059 b\" pref=0"}));
    EXPECT_EQ(t.LogTexts(), (Lines{"-> Line 2 of '" + path + "' skipped: no AAAA data",
                                   "-> Line 3 of '" + path + "' skipped: no TXT data",
                                   "-> Line 4 of '" + path + "' skipped: no TYPE65280 data"}));
}

// Names learned from the network keep their raw bytes; only those the
// reader gives back as themselves are written. The rest stay in memory.
TEST(CacheText, NamesTheFileCannotCarryAreNotWritten) {
    // Written raw, this owner would split into two lines, and the second would read as an address
    // record for victim.test. Its ; would turn the remains of the real line into a comment.
    const std::string crafted("x\r\nvictim.test 86400 a 6.6.6.6 ;.test.");
    // Completes SOA data after the primary name: the zero byte that ends it, the mailbox with its
    // own zero byte, and 20 zero bytes for the five numbers.
    const std::string soaTail = std::string(1, '\0') + "admin.test." + '\0' + std::string(20, '\0');
    struct Case {
        const char* what;
        std::string name;
        int type;
        std::string data;
        int pref;
    };
    // The names sit in the owner or in the data, so the writer has to check both: a clean owner
    // with a broken target must be held back as well.
    const Case unwritable[] = {
        {"CR LF, blanks and ; in the owner", crafted, rtype::NoName, "", 0},
        {"the same as an A owner", crafted, rtype::A, modIP::IPToData("6.6.6.6"), 0},
        {"blank in the owner", "a b.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"tab in the owner", "a\tb.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"zero byte in the owner", std::string("a\0b.test.", 9), rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"byte above 126", "caf\xc3\xa9.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"DEL", "a\x7f.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"parenthesis", "a(.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"doubled dot", "a..test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
        {"NS target with a line break", "ok.test.", rtype::NS, "ns.test.\nevil.test. 1 A 6.6.6.6", 0},
        {"CNAME target with a blank", "ok.test.", rtype::CNAME, "a b.test.", 0},
        {"PTR target with ;", "4.3.2.1.in-addr.arpa.", rtype::PTR, "host;.test.", 0},
        {"MX exchanger with CR", "ok.test.", rtype::MX, "mx\r.test.", 10},
        {"SOA primary with a blank", "ok.test.", rtype::SOA, "ns 1.test." + soaTail, 0},
        {"SOA mailbox with LF", "ok.test.", rtype::SOA, "ns.test." + std::string(1, '\0') + "ad\nmin.test." +
                                                          std::string(1, '\0') + std::string(20, '\0'), 0},
        {"marker zone with a blank", "ok.test.", rtype::NoData + rtype::A, "te st.", 0},
    };
    for (const auto& c : unwritable) {
        SCOPED_TRACE(c.what);
        TestServer t;
        t.srv.DNSRecords.CacheAdd(c.name, c.type, 600, c.data, c.pref, false);
        t.srv.DNSRecords.CacheAdd("fine.test.", rtype::A, 600, modIP::IPToData("10.0.0.1"), 0, false);
        // Both records must be in memory first; otherwise a missing line could come from CacheAdd
        // refusing the record and not from the writer leaving it out.
        ASSERT_EQ(t.srv.DNSRecords.size(), 2u);
        const std::string text = modDNS::CacheText(t.srv);
        EXPECT_EQ(text.substr(text.find(";\r\n") + 3), "fine.test. 600 A 10.0.0.1\r\n");
        EXPECT_EQ(t.srv.DNSRecords.size(), 2u) << "the record left memory";
    }
    // What the reader gives back as itself is written as before.
    const Case writable[] = {
        {"root", ".", rtype::NS, "a.root-servers.net.", 0},
        {"digits and hyphens", "1-2.x-y.test.", rtype::CNAME, "a-1.test.", 0},
        {"marker without zone", "gone.test.", rtype::NoName, "", 0},
        {"marker of the root zone", "gone.test.", rtype::NoData + rtype::MX, ".", 0},
        {"service labels keep their underscores", "_sip._udp.test.", rtype::A, modIP::IPToData("1.1.1.1"), 0},
    };
    for (const auto& c : writable) {
        SCOPED_TRACE(c.what);
        TestServer t;
        t.srv.DNSRecords.CacheAdd(c.name, c.type, 600, c.data, c.pref, false);
        const std::string text = modDNS::CacheText(t.srv);
        // The data part is built with RecordDataText, so this compares the owner, the TTL and the
        // presence of the line; the tests above spell out the data text.
        EXPECT_EQ(text.substr(text.find(";\r\n") + 3),
                  c.name + " 600 " + modDNS::RecordDataText(c.type, c.data, c.pref) + "\r\n");
    }
}

TEST(SaveCache, AFailureIsReportedAndLeavesNoTemporaryFile) {
    TestServer t;
    FillCache(t);
    std::filesystem::create_directory(t.dir + "/named.cache");  // nothing can be renamed over it
    modDNS::saveCache(t.srv);
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Module: modDNS saveCache"), std::string::npos) << t.op.messages[0].text;
    EXPECT_TRUE(std::filesystem::is_directory(t.dir + "/named.cache"));
    // The pattern ends in a dot, so it matches a leftover such as "named.cache." plus a suffix but
    // not the directory "named.cache" itself.
    for (const auto& e : std::filesystem::directory_iterator(t.dir))
        EXPECT_EQ(e.path().filename().string().find("named.cache."), std::string::npos) << e.path();
}

TEST(PermText, LinesAsTheEditorWritesThem) {
    // A scope's data is four packed addresses in the order of the DHCP line: from, to, mask,
    // gateway.
    const std::string scope = modIP::IPToData("192.168.0.100") + modIP::IPToData("192.168.0.199") +
                              modIP::IPToData("255.255.255.0") + modIP::IPToData("192.168.0.1");
    // Each record gives zone, name, type, data, preference and TTL. The owner is the name put
    // before the zone, so "mail" becomes mail.example.com. and an empty name means the zone
    // itself. An SOA record has its zone in the name field, and its preference says whether the
    // zone is authoritative.
    const std::vector<clPermRec> recs = {
        {"", "example.com", rtype::SOA, kSOAData, 1, 86400},
        {"", "notheld.com", rtype::SOA, kSOAData, 0, 86400},  // not authoritative: not written
        {"example.com.", "", rtype::NS, "ns1.example.com", 0, 86400},
        {"example.com.", "mail", rtype::A, modIP::IPToData("192.168.0.5"), 0, 86400},
        {"example.com.", "", rtype::MX, "mail.example.com", 10, 86400},
        {"example.com.", "www", rtype::CNAME, "mail.example.com.", 0, 3600},
        {"example.com.", "lan", kPermScope, scope, 0, 86400},
    };
    // A dot is added to the CNAME target even if it has one, which gives the doubled dot, and the
    // DHCP line ends in a blank. Both belong to the expected text and must be kept byte for byte.
    EXPECT_EQ(modDNS::PermText(recs),
              "; Orvanel Permanent Records\r\n"
              "example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400\r\n"
              "example.com. 86400 NS ns1.example.com.\r\n"
              "mail.example.com. 86400 A 192.168.0.5\r\n"
              "example.com. 86400 MX 10 mail.example.com.\r\n"
              "www.example.com. 3600 CNAME mail.example.com..\r\n"
              "lan.example.com. 86400 DHCP 192.168.0.100 192.168.0.199 255.255.255.0 192.168.0.1 \r\n");

    // The reader takes the doubled dot and the DHCP line back.
    TestServer t;
    // Without a host address in 192.168.0 the DHCP line would be read but would give no scope.
    t.srv.LocalIPs = {"192.168.0.2"};
    // SavePerm returns a value only when it fails, so an empty result means the file was written.
    ASSERT_FALSE(modDNS::SavePerm(t.srv, recs).has_value());
    ASSERT_TRUE(modDNS::LoadFile(t.srv, t.dir + "/named.perm", true, false));
    EXPECT_EQ(Dump(t), (Lines{"example.com. 86400 SOA ns1.example.com. admin.example.com. 1 0 0 0 86400 pref=0 perm",
                              "example.com. 86400 NS ns1.example.com. pref=0 perm",
                              "5.0.168.192.in-addr.arpa. 86400 PTR mail.example.com. pref=-1 perm",
                              "mail.example.com. 86400 A 192.168.0.5 pref=0 perm",
                              "example.com. 86400 MX 10 mail.example.com. pref=10 perm",
                              "www.example.com. 3600 CNAME mail.example.com. pref=0 perm"}));
    ASSERT_EQ(t.srv.DHCPIfs.size(), 1u);
    EXPECT_EQ(t.srv.DHCPIfs[0].IPaddr, "192.168.0.2");
}

}  // namespace
