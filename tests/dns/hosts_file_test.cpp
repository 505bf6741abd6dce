// The hosts file and the legacy record file perm.dat.
#include "dns/hosts_file.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <vector>

#include "server/record_files.h"
#include "dns_text.h"
#include "fakes.h"

namespace {

using Lines = std::vector<std::string>;

using dnstext::Dump;

// For each line the CNAME records of the aliases come first, then the address record of the first
// name, then the reverse record. The expected lists depend on that order as well as on the
// content.
TEST(LoadHosts, LinesGiveAliasesAddressAndReverseName) {
    const struct Case {
        // Names go through the usual cleaning, so My_PC becomes mypc, and '#' starts a comment
        // wherever it stands. A line left with an address but no name gives nothing. An overlong
        // host name drops its aliases too, because they would point at a name that is not there;
        // an overlong alias drops only itself.
        std::string text;
        // Records add up without merging or replacing: in the last case b is first an alias of a
        // and later also gets its own address. The lenient address reader turns 10.0.0.0001 into
        // 10.0.0.1.
        Lines records;
    } cases[] = {
        {"192.168.0.5 pc1 pc1-alias\n",
         {"pc1-alias. 1800 CNAME pc1. pref=-1 perm", "pc1. 1800 A 192.168.0.5 pref=-1 perm",
          "5.0.168.192.in-addr.arpa. 1800 PTR pc1. pref=-1 perm"}},
        {"10.0.0.1\tMy_PC\t# the desk\r\n", {"mypc. 1800 A 10.0.0.1 pref=-1 perm", "1.0.0.10.in-addr.arpa. 1800 PTR mypc. pref=-1 perm"}},
        {"10.0.0.1\n\n# comment only\n   \n10.0.0.2 # name in a comment\n", {}},
        // Names longer than a wire name holds are left out, whole lines for a host.
        {"10.0.0.3 " + std::string(254, 'h') + " alias\n", {}},
        {"10.0.0.4 pc4 " + std::string(300, 'a') + "\n",
         {"pc4. 1800 A 10.0.0.4 pref=-1 perm", "4.0.0.10.in-addr.arpa. 1800 PTR pc4. pref=-1 perm"}},
        // Lines of every kind in a row, the last without its line end: each
        // line's records follow the last line's, whatever came between.
        {"10.0.0.1 a b\n10.0.0.0001 c\nnoaddress\n10.0.0.2 b\n10.0.0.3 " + std::string(300, 'h') + "\n10.0.0.4 a",
         {"b. 1800 CNAME a. pref=-1 perm", "a. 1800 A 10.0.0.1 pref=-1 perm",
          "1.0.0.10.in-addr.arpa. 1800 PTR a. pref=-1 perm", "c. 1800 A 10.0.0.1 pref=-1 perm",
          "1.0.0.10.in-addr.arpa. 1800 PTR c. pref=-1 perm", "b. 1800 A 10.0.0.2 pref=-1 perm",
          "2.0.0.10.in-addr.arpa. 1800 PTR b. pref=-1 perm", "a. 1800 A 10.0.0.4 pref=-1 perm",
          "4.0.0.10.in-addr.arpa. 1800 PTR a. pref=-1 perm"}},
    };
    // A new server for each case keeps records and log lines from leaking into the next one.
    for (const auto& c : cases) {
        TestServer t;
        t.srv.Options.HOSTS = t.dir + "/hosts";
        // The TTL in the expected records comes from this setting, since the file format has no
        // place for one.
        t.srv.Options.HOSTSTTL = 1800;
        t.WriteFile("hosts", c.text);
        modDNS::LoadHosts(t.srv);
        EXPECT_EQ(Dump(t), c.records) << c.text;
        // The log holds this one line even for cases with skipped lines: text without a colon that
        // is no address, such as "noaddress", is passed over silently.
        EXPECT_EQ(t.LogTexts(), Lines{"Loading hosts file '" + t.dir + "/hosts'..."});
    }
}

// Debian's own lines: IPv6 addresses give AAAA records and ip6.arpa names,
// never an address 0.0.0.0; text with a colon that is no address is skipped.
TEST(LoadHosts, IPv6LinesGiveAAAARecordsAndIp6ArpaNames) {
    TestServer t;
    t.srv.Options.HOSTS = t.dir + "/hosts";
    t.srv.Options.HOSTSTTL = 1800;
    // localhost stands on two lines and gets both an A and an AAAA record. The fourth address is
    // written in upper case but comes out in lower case, and the fifth has "::" twice, which no
    // IPv6 address may.
    t.WriteFile("hosts",
                "127.0.0.1\tlocalhost\n"
                "::1     localhost ip6-localhost ip6-loopback\n"
                "ff02::1 ip6-allnodes\n"
                "2001:DB8::a:1 v6host # upper case\n"
                "fe80::1::2 broken\n");
    modDNS::LoadHosts(t.srv);
    // The reverse name has 32 hex digits, one per label, lowest first. For ::1 that is a 1
    // followed by 31 zeros.
    const std::string loop6 = "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.ip6.arpa.";
    EXPECT_EQ(Dump(t), (Lines{
                           "localhost. 1800 A 127.0.0.1 pref=-1 perm",
                           "1.0.0.127.in-addr.arpa. 1800 PTR localhost. pref=-1 perm",
                           "ip6-localhost. 1800 CNAME localhost. pref=-1 perm",
                           "ip6-loopback. 1800 CNAME localhost. pref=-1 perm",
                           "localhost. 1800 AAAA ::1 pref=-1 perm",
                           loop6 + " 1800 PTR localhost. pref=-1 perm",
                           "ip6-allnodes. 1800 AAAA ff02::1 pref=-1 perm",
                           "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.2.0.f.f.ip6.arpa. 1800 PTR ip6-allnodes. pref=-1 perm",
                           "v6host. 1800 AAAA 2001:db8::a:1 pref=-1 perm",
                           "1.0.0.0.a.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa. 1800 PTR v6host. pref=-1 perm",
                       }));
    // Skipped text with a colon is reported, with lines counted from 1. The good lines before it
    // keep their records.
    EXPECT_EQ(t.LogTexts(), (Lines{"Loading hosts file '" + t.dir + "/hosts'...",
                                   "-> Line 5 of '" + t.dir + "/hosts' skipped: no IPv4 or IPv6 address"}));
    for (const std::string& line : Dump(t)) EXPECT_EQ(line.find(" A 0.0.0.0"), std::string::npos) << line;
}

TEST(LoadHosts, MissingFileFolderAndNoSetting) {
    for (const char* name : {"absent", "folder"}) {
        TestServer t;
        // The folder is made in both rounds, but only the second one names it. On some systems a
        // folder can be opened like a file and fails only on reading, so it needs its own case; it
        // must be reported just like an absent file.
        ASSERT_EQ(::mkdir((t.dir + "/folder").c_str(), 0755), 0);
        t.srv.Options.HOSTS = t.dir + "/" + name;
        modDNS::LoadHosts(t.srv);
        EXPECT_EQ(t.LogTexts(), (Lines{"Loading hosts file '" + t.srv.Options.HOSTS + "'...", "-> File not found!"}))
            << name;
        EXPECT_TRUE(t.srv.DNSRecords.empty()) << name;
    }
    // HOSTS is not set here, and then not even the loading line is logged.
    TestServer none;
    modDNS::LoadHosts(none.srv);
    EXPECT_TRUE(none.LogTexts().empty());
    EXPECT_TRUE(none.srv.DNSRecords.empty());
}

// Type words match in either case, and a line without TTL= gets 86400. An A line also makes a
// reverse record and a log line; the other types make neither. The Pref= number of an MX line goes
// both into its data and into the record's pref, with 0 when absent. Lines lacking a colon, a name
// or a usable address, and those of type TXT, are skipped without a word.
TEST(LoadPermOld, LegacyLines) {
    const struct Case {
        // The length limit is 253 characters without the final dot: the name of 255 is dropped,
        // the one of 253 is kept with its reverse record, and only the kept one is logged.
        std::string text;
        Lines records;
        Lines log;
    } cases[] = {
        {"A: host.example.com=192.168.0.5 TTL=3600\r\n",
         {"host.example.com. 3600 A 192.168.0.5 pref=0 perm",
          "5.0.168.192.in-addr.arpa. 3600 PTR host.example.com. pref=-1 perm"},
         {"-> Cached A-record: host.example.com. = 192.168.0.5"}},
        {"MX: example.com=mail.example.com Pref=10 TTL=300\r\n", {"example.com. 300 MX 10 mail.example.com. pref=10 perm"}, {}},
        // "TTL=" cuts everything after it, so a later "Pref=" is lost.
        {"MX: example.com=mail.example.com TTL=300 Pref=10\r\n", {"example.com. 300 MX 0 mail.example.com. pref=0 perm"}, {}},
        {"MX: example.com=mail.example.com Pref=10\r\n", {"example.com. 86400 MX 10 mail.example.com. pref=10 perm"}, {}},
        {"SOA: example.com\r\n", {"example.com. 86400 SOA ns.example.com mailbox.ns.example.com 0 0 0 0 3600 pref=0 perm"}, {}},
        {"ns: Example.com=NS1.example.com\tTTL=60\r\ncname: www.example.com=web.example.com # old\r\n",
         {"example.com. 60 NS ns1.example.com. pref=0 perm", "www.example.com. 86400 CNAME web.example.com. pref=0 perm"}, {}},
        {"no colon here\r\nA: =10.0.0.1\r\nA: x.example.com=bad\r\nTXT: x.example.com=hi\r\n# A: y=10.0.0.1\r\nA:\r\n", {}, {}},
        // A name no wire name could carry is not kept (the hosts file's rule too).
        {"A: " + std::string(255, 'n') + "=10.0.0.1\r\nA: " + std::string(253, 'n') + "=10.0.0.2\r\n",
         {std::string(253, 'n') + ". 86400 A 10.0.0.2 pref=0 perm",
          "2.0.0.10.in-addr.arpa. 86400 PTR " + std::string(253, 'n') + ". pref=-1 perm"},
         {"-> Cached A-record: " + std::string(253, 'n') + ". = 10.0.0.2"}},
    };
    for (const auto& c : cases) {
        TestServer t;
        // The SOA line gives only the zone, so the primary server and the mailbox name in the
        // expected record are built from this setting.
        t.srv.Options.NAME = "ns.example.com";
        t.WriteFile("perm.dat", c.text);
        modDNS::LoadPermOld(t.srv);
        EXPECT_EQ(Dump(t), c.records) << c.text;
        EXPECT_EQ(t.LogTexts(), c.log) << c.text;
    }
}

// Unlike a missing hosts file, a missing perm.dat is normal: nothing goes to the log or to the
// operator.
TEST(LoadPermOld, MissingFileIsSilent) {
    TestServer t;
    modDNS::LoadPermOld(t.srv);
    EXPECT_TRUE(t.LogTexts().empty());
    EXPECT_TRUE(t.op.messages.empty());
    EXPECT_TRUE(t.srv.DNSRecords.empty());
}

}  // namespace
