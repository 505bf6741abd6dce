// Support file: its sections and their exact lines, writing it,
// and the Support command.
#include "server/support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/ip.h"
#include "fakes.h"
#include "server/metrics.h"
#include "server/server.h"
#include "base/text.h"

#include <sys/utsname.h>

namespace fs = std::filesystem;

namespace {

using Texts = std::vector<std::string>;

// The file's lines, split at CR LF; every line must end so.
Texts SplitCRLF(const std::string& text) {
    // Only the pair CR LF ends a line here; a lone CR or LF stays inside its line. Empty text
    // gives no lines, and "a\r\n\r\n" gives "a" and "".
    Texts out;
    size_t start = 0;
    while (start < text.size()) {
        size_t e = text.find("\r\n", start);
        if (e == std::string::npos) {
            // Marks the test failed but goes on, so the unfinished rest is still returned and
            // shows up in the comparison that follows.
            ADD_FAILURE() << "text does not end in CR LF";
            out.push_back(text.substr(start));
            break;
        }
        out.push_back(text.substr(start, e - start));
        start = e + 2;
    }
    return out;
}

// The lines from the one equal to `head` up to the next empty line, inclusive.
Texts Section(const Texts& lines, const std::string& head) {
    // The whole line must equal `head`, and the first match wins. The section stops at its first
    // empty line, so a file section whose body holds an empty line comes back cut short there.
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != head) continue;
        Texts out;
        for (size_t j = i; j < lines.size(); ++j) {
            out.push_back(lines[j]);
            if (lines[j].empty()) break;
        }
        return out;
    }
    // No such heading gives an empty result, which the tests use to show that a section is absent.
    return {};
}

class SupportTest : public ::testing::Test {
protected:
    // Declared before the server, so the zone is set before the server is built and stays until
    // after it is gone.
    TimeZone tz{"UTC0"};
    TestServer t;

    // Fixed values, so that the application section can be compared word for word; single tests
    // change them afterwards.
    SupportTest() {
        t.srv.ProgramPath = "/opt/orvanel/orvanel";
        t.srv.Version = "1.0.0";
    }
    // Builds the text afresh from the server's present state at each call, so a test can change a
    // setting and call again. The default failure has number 0 and brings no error section.
    Texts Text(const Failure& f = {}, std::string_view label = "", std::string_view additional = "") {
        return SplitCRLF(modMain::SupportText(t.srv, f, label, additional));
    }
    [[nodiscard]] std::string Path(const std::string& name) const { return t.srv.PathOf(name); }
    // Builds what a file's section must look like: title, a rule as long as the title, the body
    // and one empty line. The 6 is the length of "File: ", so a path of 10 characters gets 16
    // dashes.
    static Texts FileSection(const std::string& path, const Texts& body) {
        Texts out{"File: " + path, std::string(path.size() + 6, '-')};
        out.insert(out.end(), body.begin(), body.end());
        out.push_back("");
        return out;
    }
    // A file that cannot be read keeps its title and rule, with this marker in place of the body.
    static Texts Missing(const std::string& path) { return FileSection(path, {"** Error opening file!"}); }
};

TEST_F(SupportTest, HeaderAndNoErrorSectionWithoutAFailure) {
    Texts l = Text();
    // Stops the test here if the text is too short; the indexing below would otherwise read past
    // the end.
    ASSERT_GE(l.size(), 4u);
    EXPECT_EQ(l[0], "Orvanel - Support Info");
    // The rule under the title is 30 dashes although the title has 22 characters, unlike the
    // section rules, which match their headings.
    EXPECT_EQ(l[1], std::string(30, '-'));
    EXPECT_EQ(l[2], "");
    EXPECT_EQ(l[3], "Application Information");
    EXPECT_TRUE(Section(l, "Error Description").empty());
}

TEST_F(SupportTest, ErrorSectionForANumberAboveZero) {
    Texts l = Text(Failure{5, "Invalid procedure call or argument"}, "modDNS ZipName", "name x");
    ASSERT_GE(l.size(), 11u);
    EXPECT_EQ(Texts(l.begin() + 3, l.begin() + 11),
              (Texts{"Error Description", std::string(17, '-'), "Number     : 5 ",
                     "Description: Invalid procedure call or argument", "Module     : modDNS ZipName",
                     "Additional : name x", "", "Application Information"}));
}

TEST_F(SupportTest, ErrorSectionWithEmptyTexts) {
    Texts l = Text(Failure{57, ""});
    // Empty texts keep their labels with nothing behind them, so the section has the same seven
    // lines whatever is known about the failure.
    EXPECT_EQ(Section(l, "Error Description"),
              (Texts{"Error Description", std::string(17, '-'), "Number     : 57 ", "Description: ", "Module     : ",
                     "Additional : ", ""}));
}

TEST_F(SupportTest, NegativeNumberIsNoFailure) {
    // Only a number above zero counts as a failure; the description "x" alone does not bring the
    // section back.
    EXPECT_TRUE(Section(Text(Failure{-1, "x"}), "Error Description").empty());
    EXPECT_TRUE(Section(Text(Failure{0, "x"}), "Error Description").empty());
}

TEST_F(SupportTest, ApplicationSection) {
    // The first part of the version is shown as it is, the other two are padded to two digits:
    // 1.0.0 becomes 1.00.00, and 2.3.14 becomes 2.03.14.
    EXPECT_EQ(Section(Text(), "Application Information"),
              (Texts{"Application Information", std::string(23, '-'), "Path      : /opt/orvanel/orvanel",
                     "Version   : 1.00.00", ""}));
    t.srv.Version = "2.3.14";
    EXPECT_EQ(Section(Text(), "Application Information")[3], "Version   : 2.03.14");
    t.srv.Version = "12.0.7";
    EXPECT_EQ(Section(Text(), "Application Information")[3], "Version   : 12.00.07");
    // Without a program path the error line stands at index 2, where the path line was.
    t.srv.ProgramPath = "";
    EXPECT_EQ(Section(Text(), "Application Information")[2], "** Error getting Application info!");
}

TEST_F(SupportTest, SystemSection) {
    Texts s = Section(Text(), "System Information");
    // Eight lines: heading, rule, four about the kernel and distribution, the date and time, and
    // the closing empty line.
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[1], std::string(18, '-'));
    // The kernel, as uname(2) names it, then the distribution.
    struct utsname u {};
    // These values differ from machine to machine, so the test asks the kernel itself instead of
    // holding fixed texts.
    ASSERT_EQ(uname(&u), 0);
    EXPECT_EQ(s[2], std::string("OS Platform: ") + u.sysname);
    EXPECT_EQ(s[3], std::string("OS Version : ") + u.release);
    // rfind with position 0 can match only at the start, so this tests the prefix alone and leaves
    // the build text open.
    EXPECT_TRUE(s[4].rfind("OS Build   :", 0) == 0) << s[4];
    std::ifstream f("/etc/os-release");
    // If the file is missing, the stream yields an empty string and DistributionName gives an
    // empty name. The exact comparison is then skipped, and only the prefix check below remains.
    const std::string release((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!modMain::DistributionName(release).empty()) {
        EXPECT_EQ(s[5], "OS Name    : " + modMain::DistributionName(release));
    }
    EXPECT_TRUE(s[5].rfind("OS Name    : ", 0) == 0) << s[5];
    EXPECT_EQ(s[6], "Date/Time  : 2026-03-14 12:00:00");
    EXPECT_EQ(s[7], "");
    for (const auto& l : s) EXPECT_EQ(l.find("Windows"), std::string::npos) << l;
}

// PRETTY_NAME wins over NAME and VERSION wherever it stands; without it NAME is joined with
// VERSION if there is one. Double and single quotes are taken off, escaped quotes restored and CR
// LF line ends accepted. A control byte comes out as a backslash and three decimal digits, so byte
// 7 becomes \007.
TEST(SupportDistribution, NameFromOsRelease) {
    const struct {
        const char* text;
        const char* name;
    } cases[] = {
        {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION=\"40 (Workstation Edition)\"\n", "Fedora 40 (Workstation Edition)"},
        {"NAME='Arch Linux'\n", "Arch Linux"},
        {"ID=alpine\r\nPRETTY_NAME=\"Alpine Linux v3.20\"\r\n", "Alpine Linux v3.20"},
        {"PRETTY_NAME=\"Say \\\"hi\\\"\"\n", "Say \"hi\""},
        {"# a comment\nID=nothing\n", ""},
        {"", ""},
        {"PRETTY_NAME=\"bell\x07\"\n", "bell\\007"},
    };
    for (const auto& c : cases) EXPECT_EQ(modMain::DistributionName(c.text), c.name) << c.text;
}

TEST_F(SupportTest, DateTimeIsLocal) {
    // In this POSIX notation the sign counts westwards, so XYZ-3 lies three hours east of UTC and
    // the fake clock's 12:00 UTC reads 15:00.
    TimeZone east("XYZ-3");
    Texts s = Section(Text(), "System Information");
    ASSERT_EQ(s.size(), 8u);
    EXPECT_EQ(s[6], "Date/Time  : 2026-03-14 15:00:00");
}

TEST_F(SupportTest, EmptyLogGivesNoLogEntries) {
    // An empty log still gets its section with a marker line, so a reader can tell an empty log
    // from a section left out.
    EXPECT_EQ(Section(Text(), "Recent Log Entries"),
              (Texts{"Recent Log Entries", std::string(18, '-'), "** No log entries!", ""}));
}

TEST_F(SupportTest, StatisticsSectionHasTheTotals) {
    auto& c = t.srv.Stats;
    // Three UDP replies from the cache and one TCP reply from upstream below make the 4 answered
    // questions, the 3 hits and the 1 miss.
    for (int i = 0; i < 3; ++i) c.Replied(1, 0, stats::Via::UDP, stats::Source::Cache, t.clock.now);
    c.Replied(28, 3, stats::Via::TCP, stats::Source::Upstream, t.clock.now);
    c.UpstreamQuery(modIP::IPToNumber("10.0.0.1"));
    // In DHCP, message type 1 is DISCOVER and type 2 is OFFER; the section shows the names instead
    // of the numbers.
    c.DhcpReceived(1);
    c.DhcpSent(2);
    // Both ends belong to the range, so .10 to .19 makes the 10 addresses of the Scope line.
    t.srv.DHCPIfs.push_back({"192.168.1.10", "192.168.1.10", "192.168.1.19", "255.255.255.0", "0.0.0.0", 3600, "lan."});
    t.srv.DHCPLeases.push_back({"192.168.1.12", "id", "pc.lan.", t.clock.now + std::chrono::hours(1)});
    // This lease ran out an hour ago and must not count, so the scope shows 1 of 10 and not 2 of
    // 10.
    t.srv.DHCPLeases.push_back({"192.168.1.13", "old", "gone.lan.", t.clock.now - std::chrono::hours(1)});
    EXPECT_EQ(Section(Text(), "Statistics"),
              (Texts{"Statistics", std::string(10, '-'), "Questions  : 4 answered (UDP 3, TCP 1)",
                     "Answers    : zone 0, hosts 0, lease 0, cache 3, upstream 1, stale 0, refused 0, notimp 0, "
                     "servfail 0, error 0, other 0",
                     "Cache      : 0 records, 3 hits, 1 misses", "Upstream   : 10.0.0.1 1 queries, 0 answers, 0 time-outs",
                     "DHCP       : DISCOVER in 1, OFFER out 1", "Scope      : 192.168.1.10 1 of 10 addresses leased", ""}));
}

TEST_F(SupportTest, UpstreamServersSectionListsTheServerTable) {
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    auto& table = t.srv.Servers;
    // Answered twice: the round trip smoothed, 20 ms then 28 ms.
    table.Sent("10.0.0.1", t.clock.now);
    // The first answer sets the round trip as it is. The second moves it by an eighth of the
    // difference: 20 + (28 - 20) / 8 = 21.0 ms.
    table.Answered("10.0.0.1", milliseconds(20));
    table.Sent("10.0.0.1", t.clock.now);
    table.Answered("10.0.0.1", milliseconds(28));
    // Never answered, two time-outs in a row: backed off for 5 s, 2 s of it gone.
    table.Sent("10.0.0.2", t.clock.now);
    table.Failed("10.0.0.2", t.clock.now);
    table.Sent("10.0.0.2", t.clock.now);
    table.Failed("10.0.0.2", t.clock.now);
    // Answered slowly once, then one time-out: not backed off yet.
    table.Sent("10.0.0.3", t.clock.now);
    // Round trips of a second or more are shown in seconds, so 1500 ms reads 1.50 s while the
    // first server's 21 stays in milliseconds.
    table.Answered("10.0.0.3", milliseconds(1500));
    table.Failed("10.0.0.3", t.clock.now);
    // Moved only after the time-outs, so 5 s of back-off less these 2 s leaves the 3 s in the
    // section.
    t.clock.now += seconds(2);
    // The Sent calls above all carry the same clock time, so the times alone cannot order the
    // servers; the one used last comes first. A server without an answer has no round trip and
    // shows a dash.
    EXPECT_EQ(Section(Text(), "Upstream Servers"),
              (Texts{"Upstream Servers", std::string(16, '-'),
                     "Server     : 10.0.0.3 RTT 1.50 s, 1 time-outs (1 in a row), back-off none",
                     "Server     : 10.0.0.2 RTT -, 2 time-outs (2 in a row), back-off 3 s left",
                     "Server     : 10.0.0.1 RTT 21.0 ms, 0 time-outs (0 in a row), back-off none", ""}));

    // Bounded: the most recently used first, then how many more there are.
    const auto lines = modStats::ServerTableLines(t.srv, 2);
    // The limit counts servers, not lines: with three known and a limit of 2, the remark about the
    // 1 left over comes as a third line. The heading and the closing empty line are not part of
    // this result.
    EXPECT_EQ(lines, (Texts{"Server     : 10.0.0.3 RTT 1.50 s, 1 time-outs (1 in a row), back-off none",
                            "Server     : 10.0.0.2 RTT -, 2 time-outs (2 in a row), back-off 3 s left",
                            "Server     : 1 more not listed"}));
}

TEST_F(SupportTest, FewLogLinesAllOfThem) {
    for (int i = 1; i <= 3; ++i) modMain::AddLine(t.srv, "line " + std::to_string(i));
    EXPECT_EQ(Section(Text(), "Recent Log Entries"),
              (Texts{"Recent Log Entries", std::string(18, '-'), "2026-03-14 12:00:00  line 1",
                     "2026-03-14 12:00:00  line 2", "2026-03-14 12:00:00  line 3", ""}));
}

TEST_F(SupportTest, OnlyTheLatestFiftyLogLinesOldestFirst) {
    for (int i = 1; i <= 300; ++i) modMain::AddLine(t.srv, "line " + std::to_string(i));
    Texts s = Section(Text(), "Recent Log Entries");
    // Heading, rule, fifty log lines and the closing empty line make 53.
    ASSERT_EQ(s.size(), 53u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(s[2 + i], "2026-03-14 12:00:00  line " + std::to_string(251 + i));
    EXPECT_EQ(s[52], "");
    // Exactly fifty: all of them.
    t.srv.Log.Clear();
    for (int i = 1; i <= 50; ++i) modMain::AddLine(t.srv, std::string("n").append(std::to_string(i)));
    s = Section(Text(), "Recent Log Entries");
    ASSERT_EQ(s.size(), 53u);
    // With exactly fifty lines the first one must still be there; a limit off by one would start
    // at n2.
    EXPECT_EQ(s[2], "2026-03-14 12:00:00  n1");
}

TEST_F(SupportTest, FileSectionsInOrder) {
    // The blank at the end of the second line must survive, since settings are shown exactly as
    // they stand in the file.
    t.WriteFile("orvanel.ini", "Name: ns1.example.com\r\nHostsTTL: 3600 \r\n");
    // Lines ending in a bare LF come out with CR LF like all others, and empty lines and indents
    // within the file are kept.
    t.WriteFile("named.perm", "example.com. 86400 SOA ns1 admin 1 2 3 4 5\n\n  indented line\n");
    // The last line has no line end and must still appear as a full line; the tab stays a tab.
    t.WriteFile("hosts", "127.0.0.1 localhost\r\n10.0.0.1\tpc1");
    t.srv.Options.HOSTS = t.dir + "/hosts";
    Texts l = Text();
    // This first entry only shifts the counts by one: size() - 1 lines back from the end the file
    // sections begin, and size() lines back stands the line before them.
    Texts expect{"Orvanel - Support Info"};
    auto add = [&](const Texts& s) { expect.insert(expect.end(), s.begin(), s.end()); };
    add(FileSection(Path("orvanel.ini"), {"Name: ns1.example.com", "HostsTTL: 3600 "}));
    add(FileSection(Path("named.perm"), {"example.com. 86400 SOA ns1 admin 1 2 3 4 5", "", "  indented line"}));
    add(Missing(Path("named.root")));  // missing: marked, and the next section still follows
    add(FileSection(t.dir + "/hosts", {"127.0.0.1 localhost", "10.0.0.1\tpc1"}));
    // The file sections come last, after the log section.
    Texts fromFiles(l.end() - static_cast<long>(expect.size() - 1), l.end());
    // The first entry is left out on this side too, so both sides hold just the four file
    // sections.
    EXPECT_EQ(fromFiles, Texts(expect.begin() + 1, expect.end()));
    EXPECT_EQ(*(l.end() - static_cast<long>(expect.size())), "");  // the log section's empty line
}

// Log lines, failure texts and file lines may hold bytes from outside
// (names from the network, a hosts file with a stray CR): none of them may
// start a line of the support file.
TEST_F(SupportTest, NoOutsideTextStartsALine) {
    // The text tries to place a DNS record on a line of its own; the CR and LF must come out as
    // \013 and \010 within the one log line.
    modMain::AddLine(t.srv, "Request from 10.0.0.9 for A-record for x\r\nvictim.test 86400 A 6.6.6.6");
    // The first line has a lone CR in its middle and a proper CR LF at its end; the second carries
    // an escape sequence for a terminal.
    t.WriteFile("hosts", "10.0.0.1\tpc1\rforged line\r\n10.0.0.2\x1b[2Jpc2\n");
    t.srv.Options.HOSTS = t.dir + "/hosts";
    // Each of the three texts of the error section carries a line break, because each is written
    // by its own label.
    Texts l = Text(Failure{5, "bad\r\nDescription: forged"}, "modDNS\nProcAns", "x\r\ny");
    EXPECT_EQ(Section(l, "Recent Log Entries"),
              (Texts{"Recent Log Entries", std::string(18, '-'),
                     "2026-03-14 12:00:00  Request from 10.0.0.9 for A-record for x\\013\\010victim.test 86400 A 6.6.6.6",
                     ""}));
    EXPECT_EQ(Section(l, "Error Description"),
              (Texts{"Error Description", std::string(17, '-'), "Number     : 5 ",
                     "Description: bad\\013\\010Description: forged", "Module     : modDNS\\010ProcAns",
                     "Additional : x\\013\\010y", ""}));
    // The CR before the LF belongs to the line end and goes away, while the lone CR becomes \013
    // and the escape byte, 27, becomes \027. The tab is kept, as hosts files use it between
    // address and name.
    const Texts hosts = FileSection(Path("hosts"), {"10.0.0.1\tpc1\\013forged line", "10.0.0.2\\027[2Jpc2"});
    EXPECT_EQ(Texts(l.end() - static_cast<long>(hosts.size()), l.end()), hosts);
}

TEST_F(SupportTest, EmptyHostsSettingGivesSixDashes) {
    Texts l = Text();
    ASSERT_GE(l.size(), 4u);
    // The hosts section comes last, so its four lines are the last four. With an empty path the
    // title is just "File: ", and its rule is the six dashes.
    EXPECT_EQ(Texts(l.end() - 4, l.end()), (Texts{"File: ", "------", "** Error opening file!", ""}));
    EXPECT_EQ(Section(l, "File: " + Path("orvanel.ini")), Missing(Path("orvanel.ini")));
    EXPECT_EQ(Section(l, "File: " + Path("named.perm")), Missing(Path("named.perm")));
    EXPECT_EQ(Section(l, "File: " + Path("named.root")), Missing(Path("named.root")));
}

TEST_F(SupportTest, AFolderIsNoFile) {
    // Linux lets a folder be opened for reading and fails only at the read, so a check of the open
    // alone would show it as an empty file.
    fs::create_directory(t.dir + "/hostsdir");
    t.srv.Options.HOSTS = t.dir + "/hostsdir";
    Texts l = Text();
    EXPECT_EQ(Texts(l.end() - 4, l.end()), Missing(t.dir + "/hostsdir"));
}

TEST_F(SupportTest, EmptyFileHasNoLines) {
    t.WriteFile("named.root", "");
    // An empty file differs from a missing one: title, rule and empty line, but no error marker.
    EXPECT_EQ(Section(Text(), "File: " + Path("named.root")), FileSection(Path("named.root"), {}));
}

TEST_F(SupportTest, WholeFileForTheSupportCommandWithEmptyLog) {
    t.WriteFile("orvanel.ini", "HostsTTL: 3600 \r\n");
    t.srv.ProgramPath = "/opt/orvanel/orvanel";
    Texts l = Text();
    Texts start{"Orvanel - Support Info",
                std::string(30, '-'),
                "",
                "Application Information",
                std::string(23, '-'),
                "Path      : /opt/orvanel/orvanel",
                "Version   : 1.00.00",
                "",
                "System Information",
                std::string(18, '-')};
    ASSERT_GE(l.size(), start.size());
    EXPECT_EQ(Texts(l.begin(), l.begin() + static_cast<long>(start.size())), start);
    // The four lines skipped are platform, version, build and name, which depend on the machine;
    // the comparison starts again at the date.
    Texts rest(l.begin() + static_cast<long>(start.size()) + 4, l.end());  // after the kernel's and distribution's lines
    // A server that has done nothing shows zero counts. There is no Upstream line among the
    // statistics, and DHCP and the server table each say that there is nothing.
    Texts expect{"Date/Time  : 2026-03-14 12:00:00",
                 "",
                 "Statistics",
                 std::string(10, '-'),
                 "Questions  : 0 answered (UDP 0, TCP 0)",
                 "Answers    : zone 0, hosts 0, lease 0, cache 0, upstream 0, stale 0, refused 0, notimp 0, "
                 "servfail 0, error 0, other 0",
                 "Cache      : 0 records, 0 hits, 0 misses",
                 "DHCP       : none",
                 "",
                 "Upstream Servers",
                 std::string(16, '-'),
                 "Server     : none known",
                 "",
                 "Recent Log Entries",
                 std::string(18, '-'),
                 "** No log entries!",
                 ""};
    // The settings file, the two zone files and the hosts file, in this order; the last has an
    // empty path because no hosts file is set.
    for (const auto& s : {FileSection(Path("orvanel.ini"), {"HostsTTL: 3600 "}), Missing(Path("named.perm")),
                          Missing(Path("named.root")), Missing("")})
        expect.insert(expect.end(), s.begin(), s.end());
    // Compares all the rest at once, so a section added, dropped or moved makes this test fail.
    EXPECT_EQ(rest, expect);
}

// -------------------------------------------------------------- writing

TEST_F(SupportTest, WriteSupportFileReplacesTheFile) {
    // Far longer than the new text, so a write that did not cut the old file would leave a tail of
    // this letter behind.
    t.WriteFile("support.txt", std::string(100000, 'o'));
    auto path = modMain::WriteSupportFile(t.srv, Failure{5, "x"}, "m p", "");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, Path("support.txt"));
    std::string content = t.ReadFile("support.txt");
    // The fake clock stands still, so building the text a second time gives the very same bytes,
    // date line included.
    EXPECT_EQ(content, modMain::SupportText(t.srv, Failure{5, "x"}, "m p", ""));
    // A run of eleven such letters can come only from the old content.
    EXPECT_EQ(content.find('o' + std::string(10, 'o')), std::string::npos);
    // Only the file itself in the folder: no temporary file left.
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(t.dir)) {
        (void)e;
        ++n;
    }
    EXPECT_EQ(n, 1u);
}

TEST_F(SupportTest, WriteSupportFileFailsWithoutAFolder) {
    t.srv.Dir = t.dir + "/missing";
    EXPECT_FALSE(modMain::WriteSupportFile(t.srv, Failure{}, "", ""));
    // The failed write must not create the missing folder either.
    EXPECT_FALSE(fs::exists(t.dir + "/missing"));
}

TEST_F(SupportTest, SupportCommandWritesAndOffersTheFile) {
    modMain::SupportCommand(t.srv);
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text,
              "A support file containing information about your\nsystem and configuration was created as\n\n'" +
                  Path("support.txt") + "'\n\nE-Mail this file to " + std::string(modMain::SupportAddress) +
                  " and\nstate your question, suggestion or problem.\n\nReview the support file in the text editor now ?");
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Question);
    EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::YesNo);
    // No answer is queued for this question, and without a Yes the editor stays closed.
    EXPECT_TRUE(t.op.opened.empty());
    Texts l = SplitCRLF(t.ReadFile("support.txt"));
    EXPECT_TRUE(Section(l, "Error Description").empty());
    EXPECT_EQ(Section(l, "Recent Log Entries")[2], "** No log entries!");

    t.op.answers.push_back(MsgAnswer::Yes);
    modMain::SupportCommand(t.srv);
    ASSERT_EQ(t.op.opened.size(), 1u);
    // The list of opened files holds one entry after two commands, so only the second, answered
    // with Yes, opened the file.
    EXPECT_EQ(t.op.opened[0], Path("support.txt"));
}

TEST_F(SupportTest, SupportCommandClearsAPendingFailure) {
    try {
        throw OrvError(5, "pending");
    } catch (...) {
        // Called while an exception is being handled, which is when CurrentFailure would find one.
        // The command must not take it for its own failure and write it into the file.
        modMain::SupportCommand(t.srv);
    }
    ASSERT_EQ(t.op.messages.size(), 1u);  // only the question, no error message
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Question);
    EXPECT_TRUE(Section(SplitCRLF(t.ReadFile("support.txt")), "Error Description").empty());
}

}  // namespace
