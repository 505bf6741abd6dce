// Activity log and error reports: AddLine, FlushLog, CloseLog,
// the daily files, ReportError and CurrentFailure.
#include "server/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "dns/codec.h"
#include "fakes.h"
#include "server/support.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace {

// Each test on a fresh server in a fixed time zone (UTC), so the fake
// clock's 2026-03-14 12:00:00 is also the local time.
class LogTest : public ::testing::Test {
protected:
    // Declared before t, so that the zone is set before the server is built and outlasts it:
    // members are built in order and destroyed in reverse.
    TimeZone tz{"UTC0"};
    TestServer t;

    [[nodiscard]] std::vector<std::string> Lines() const { return t.srv.Log.Lines(); }
    // The day is given without dashes, as the files are named: 20260314, while LogFileDate holds
    // 2026-03-14.
    [[nodiscard]] std::string LogFile(const std::string& day) const { return t.ReadFile("logs/" + day + ".log"); }
    [[nodiscard]] bool Exists(const std::string& name) const { return fs::exists(t.dir + "/" + name); }
    // Moves the clock to a local time of the fixed zone.
    void SetLocal(const char* when) {
        // ASSERT_TRUE leaves just this helper, not the test that called it: after a text that
        // cannot be read the clock stays as it was and the test runs on with a failure noted.
        auto at = text::ParseDateTime(when);
        ASSERT_TRUE(at) << when;
        t.clock.now = *at;
    }
};

using Texts = std::vector<std::string>;

// ------------------------------------------------------------ line format

TEST_F(LogTest, LineIsDateTimeTwoBlanksText) {
    modMain::AddLine(t.srv, "Server paused.");
    EXPECT_EQ(Lines(), (Texts{"2026-03-14 12:00:00  Server paused."}));
    // An empty text still makes a line, and blanks in a text are kept: two of its own after the
    // two of the format make four.
    modMain::AddLine(t.srv, "");
    modMain::AddLine(t.srv, "  padded text  ");
    EXPECT_EQ(Lines()[1], "2026-03-14 12:00:00  ");
    EXPECT_EQ(Lines()[2], "2026-03-14 12:00:00    padded text  ");
    EXPECT_EQ(t.LogTexts(), (Texts{"Server paused.", "", "  padded text  "}));
}

// Whatever reaches a line, control bytes never start another one: not in
// the list, not on the operator's screen, not in the daily file.
TEST_F(LogTest, ControlBytesAreEscapedEverywhere) {
    // The file is one of the three places compared, and it is written only with this option on.
    t.srv.Options.WRITELOG = true;
    // A control byte becomes a backslash and three decimal digits: CR is \013, ESC, which is 27,
    // \027 and DEL \127. Blanks, semicolons, brackets and the bytes of UTF-8 text pass unchanged
    // here; in a name a blank is escaped too.
    const struct {
        std::string text, shown;
    } cases[] = {
        {"Request for x\r\n2026-03-14 12:00:00  forged", "Request for x\\013\\0102026-03-14 12:00:00  forged"},
        {"tab\there", "tab\\009here"},
        {std::string("nul\0end", 7), "nul\\000end"},
        {"esc\x1b[2J del\x7f", "esc\\027[2J del\\127"},
        {"plain ; (text) caf\xc3\xa9", "plain ; (text) caf\xc3\xa9"},
    };
    Texts expected;
    for (const auto& c : cases) {
        modMain::AddLine(t.srv, c.text);
        expected.push_back("2026-03-14 12:00:00  " + c.shown);
    }
    modMain::FlushLog(t.srv);
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(t.op.lines, expected);
    std::string file;
    // The list and the operator get lines without an ending; the file adds CR LF to each.
    for (const auto& l : expected) file += l + "\r\n";
    EXPECT_EQ(LogFile("20260314"), file);
}

TEST_F(LogTest, TimeMovesWithTheClock) {
    modMain::AddLine(t.srv, "a");
    // Half seconds are cut off, not rounded: 12:00:00.5 still reads 12:00:00, and the next half
    // brings 12:00:01.
    t.clock.Advance(0.5);
    modMain::AddLine(t.srv, "b");
    t.clock.Advance(0.5);
    modMain::AddLine(t.srv, "c");
    // From 12:00:01 it is 11 hours, 59 minutes and 58 seconds to 23:59:59, the last second of the
    // day.
    t.clock.Advance(3600 * 11 + 59 * 60 + 58);
    modMain::AddLine(t.srv, "d");
    t.clock.Advance(1);
    modMain::AddLine(t.srv, "e");
    EXPECT_EQ(Lines(), (Texts{"2026-03-14 12:00:00  a", "2026-03-14 12:00:00  b", "2026-03-14 12:00:01  c",
                              "2026-03-14 23:59:59  d", "2026-03-15 00:00:00  e"}));
}

TEST(LogLocalTime, LinesUseTheLocalTimeZone) {
    // In a POSIX zone text the sign counts westward, so -3 means east: noon UTC reads 15:00, and
    // nine hours later the local day has changed while UTC is still on the 14th. The test stands
    // outside LogTest because that class fixes the zone to UTC.
    TimeZone tz("XYZ-3");  // three hours east of UTC
    TestServer t;
    modMain::AddLine(t.srv, "Server started.");
    t.clock.Advance(9 * 3600);
    modMain::AddLine(t.srv, "after local midnight");
    const auto& lines = t.srv.Log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-03-14 15:00:00  Server started.");
    EXPECT_EQ(lines[1], "2026-03-15 00:00:00  after local midnight");
}

// ------------------------------------------------------------- the list

TEST_F(LogTest, The301stLineDropsTheFirst) {
    // The list holds 300 lines and the oldest goes as each further one arrives, so after 1000
    // lines it starts with 1000 - 299 = 701.
    for (int i = 1; i <= 300; ++i) modMain::AddLine(t.srv, "line " + std::to_string(i));
    ASSERT_EQ(t.srv.Log.Lines().size(), 300u);
    EXPECT_EQ(t.LogTexts().front(), "line 1");
    modMain::AddLine(t.srv, "line 301");
    ASSERT_EQ(t.srv.Log.Lines().size(), 300u);
    EXPECT_EQ(t.LogTexts().front(), "line 2");
    EXPECT_EQ(t.LogTexts().back(), "line 301");
    for (int i = 302; i <= 1000; ++i) modMain::AddLine(t.srv, "line " + std::to_string(i));
    ASSERT_EQ(t.srv.Log.Lines().size(), 300u);
    EXPECT_EQ(t.LogTexts().front(), "line 701");
    EXPECT_EQ(t.LogTexts().back(), "line 1000");
}

TEST_F(LogTest, FlushLogHandsNewLinesToTheOperator) {
    modMain::AddLine(t.srv, "one");
    modMain::AddLine(t.srv, "two");
    modMain::AddLine(t.srv, "three");
    EXPECT_TRUE(t.op.lines.empty());  // handed over in batches
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines, Lines());
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines.size(), 3u);  // nothing twice
    modMain::AddLine(t.srv, "four");
    modMain::FlushLog(t.srv);
    ASSERT_EQ(t.op.lines.size(), 4u);
    EXPECT_EQ(t.op.lines.back(), "2026-03-14 12:00:00  four");
    EXPECT_TRUE(t.op.messages.empty());
}

TEST_F(LogTest, FlushLogAfterManyLinesHandsAllInOrder) {
    // 450 is more than the list holds, so the first 150 have left it before the flush; the
    // operator must get them all the same. What waits for the operator is thus not bounded by the
    // list.
    for (int i = 0; i < 450; ++i) modMain::AddLine(t.srv, std::to_string(i));
    modMain::FlushLog(t.srv);
    ASSERT_EQ(t.op.lines.size(), 450u);
    EXPECT_EQ(t.op.lines.front(), "2026-03-14 12:00:00  0");
    EXPECT_EQ(t.op.lines.back(), "2026-03-14 12:00:00  449");
}

TEST_F(LogTest, WithoutWriteLogNoFile) {
    modMain::AddLine(t.srv, "x");
    modMain::FlushLog(t.srv);
    // Without the option not even the folder is made.
    EXPECT_FALSE(Exists("logs"));
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
}

// ---------------------------------------------------------- daily files

TEST_F(LogTest, WriteLogCreatesTheFolderAndTheDayFile) {
    t.srv.Options.WRITELOG = true;
    ASSERT_FALSE(Exists("logs"));
    modMain::AddLine(t.srv, "first");
    modMain::AddLine(t.srv, "second");
    modMain::FlushLog(t.srv);
    EXPECT_TRUE(fs::is_directory(t.dir + "/logs"));
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  first\r\n2026-03-14 12:00:00  second\r\n");
    // A LogFileDate that is not empty says that the file for that day is open; CloseLog empties
    // it.
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-14");
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_TRUE(t.op.messages.empty());
    modMain::CloseLog(t.srv);
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
}

TEST_F(LogTest, ExistingDayFileIsAppendedTo) {
    fs::create_directory(t.dir + "/logs");
    // Text from an earlier run has to stay in front of the new line, so the file must be opened
    // for appending.
    t.WriteFile("logs/20260314.log", "2026-03-14 08:00:00  earlier\r\n");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "later");
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 08:00:00  earlier\r\n2026-03-14 12:00:00  later\r\n");
}

TEST_F(LogTest, CloseLogWritesOutWhatIsPending) {
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "pending");
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  pending\r\n");
    modMain::CloseLog(t.srv);  // twice is harmless
    modMain::AddLine(t.srv, "reopened");  // the next line opens the file again
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  pending\r\n2026-03-14 12:00:00  reopened\r\n");
}

TEST_F(LogTest, MidnightRollsOverToANewFile) {
    t.srv.Options.WRITELOG = true;
    SetLocal("2026-03-14 23:59:59");
    modMain::AddLine(t.srv, "late");
    t.clock.Advance(1);
    modMain::AddLine(t.srv, "early");
    // The change of file comes with the first line of the new day, before a flush; what was still
    // pending for the old day has to go to the old file first.
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-15");
    modMain::AddLine(t.srv, "more");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 23:59:59  late\r\n");
    EXPECT_EQ(LogFile("20260315"), "2026-03-15 00:00:00  early\r\n2026-03-15 00:00:00  more\r\n");
    // Days later, yet another file.
    t.clock.Advance(3 * 86400);
    // After three days without a line the next one opens the file of its own day, 15 + 3 = 18, and
    // the earlier file stays as it was.
    modMain::AddLine(t.srv, "much later");
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260318"), "2026-03-18 00:00:00  much later\r\n");
    EXPECT_EQ(LogFile("20260315"), "2026-03-15 00:00:00  early\r\n2026-03-15 00:00:00  more\r\n");
}

TEST_F(LogTest, ClearingTheWindowLeavesTheFile) {
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "one");
    modMain::AddLine(t.srv, "two");
    // Clear empties the list alone; the lines already added still go to the file.
    t.srv.Log.Clear();
    EXPECT_TRUE(t.srv.Log.Lines().empty());
    modMain::AddLine(t.srv, "three");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"),
              "2026-03-14 12:00:00  one\r\n2026-03-14 12:00:00  two\r\n2026-03-14 12:00:00  three\r\n");
    EXPECT_EQ(t.LogTexts(), (Texts{"three"}));
}

TEST_F(LogTest, WriteLogOffAndOnAgainContinuesTheSameFile) {
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "on");
    t.srv.Options.WRITELOG = false;
    // This line reaches the list but not the file, even though the file stays open: what counts is
    // the option at the time the line is added.
    modMain::AddLine(t.srv, "off");
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-14");  // left open
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "on again");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  on\r\n2026-03-14 12:00:00  on again\r\n");
}

TEST_F(LogTest, UnopenableFileSwitchesFileLoggingOffOnce) {
    // The data folder lies below a regular file: nothing can be created in
    // it, even by root.
    t.WriteFile("plain", "x");
    t.srv.Dir = t.dir + "/plain/data";
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "Server started.");
    // The line comes first and the error after it. Clearing WRITELOG is what keeps the next line,
    // and the next day's, from trying again and adding the same error each time.
    EXPECT_EQ(t.LogTexts(), (Texts{"Server started.", "Error opening log file!"}));
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
    modMain::AddLine(t.srv, "next");
    t.clock.Advance(86400);
    modMain::AddLine(t.srv, "tomorrow");
    EXPECT_EQ(t.LogTexts(), (Texts{"Server started.", "Error opening log file!", "next", "tomorrow"}));
    EXPECT_TRUE(t.op.messages.empty());  // not reported through ReportError
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines.size(), 4u);
}

TEST_F(LogTest, LogsBeingAFileIsAnOpenFailure) {
    t.WriteFile("logs", "not a folder");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "x");
    EXPECT_EQ(t.LogTexts(), (Texts{"x", "Error opening log file!"}));
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    // The file in the folder's place must be left as it was.
    EXPECT_EQ(t.ReadFile("logs"), "not a folder");
}

TEST_F(LogTest, MissingDataFolderIsOneLevelTooDeep) {
    // Only the logs folder is created, not the data folder above it.
    t.srv.Dir = t.dir + "/missing";
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "x");
    EXPECT_EQ(t.LogTexts(), (Texts{"x", "Error opening log file!"}));
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(LogTest, FailedWriteIsReported) {
    // A day file that takes nothing: /dev/full fails every write.
    fs::create_directory(t.dir + "/logs");
    fs::create_symlink("/dev/full", t.dir + "/logs/20260314.log");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, std::string(100000, 'x'));  // too long for any buffer
    EXPECT_EQ(t.LogTexts().front(), std::string(100000, 'x'));  // the line is in the list all the same
    // The line is larger than the buffer, so the write is tried and fails within AddLine, with no
    // flush needed; the report goes both to the operator and to support.txt.
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Module: modMain AddLine\n"), std::string::npos) << t.op.messages[0].text;
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    EXPECT_NE(t.ReadFile("support.txt").find("Module     : modMain AddLine\r\n"), std::string::npos);
}

TEST_F(LogTest, FailedFlushIsReported) {
    fs::create_directory(t.dir + "/logs");
    fs::create_symlink("/dev/full", t.dir + "/logs/20260314.log");
    t.srv.Options.WRITELOG = true;
    // A short line stays in the buffer, so the failure appears in FlushLog instead, yet it is
    // reported under the same AddLine label.
    modMain::AddLine(t.srv, "short");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines.size(), 1u);  // the operator still got the line
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Module: modMain AddLine\n"), std::string::npos) << t.op.messages[0].text;
    // Reported once: file logging stops, as for a file that cannot be opened.
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    modMain::AddLine(t.srv, "later");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.LogTexts().back(), "later");
}

// ------------------------------------------------------- the DNS lines

// The lines of a query and its reply are kept as values and formed when
// read; each case gives the text the line has always had.
struct DnsLine {
    const char* what;
    // A plain function pointer is enough, as the lambdas in the table capture nothing.
    void (*add)(Server&);
    std::string text;
};

// The length has to be given, since the names in SOA data end in zero bytes and a string made
// without it would stop at the first. Log lines show the first name alone, with a full stop after
// it.
const std::string kSoaData = std::string("ns1.example.com.\0hostmaster.example.com.\0", 42) + std::string(20, '\1');

const DnsLine kDnsLines[] = {
    {"request", [](Server& s) { modMain::LogRequest(s, "10.0.0.9", 1, "www.example.com."); },
     "Request from 10.0.0.9 for A-record for www.example.com."},
    {"request ANY", [](Server& s) { modMain::LogRequest(s, "192.168.1.20", 255, "example.com."); },
     "Request from 192.168.1.20 for *-record for example.com."},
    {"request of AAAA", [](Server& s) { modMain::LogRequest(s, "10.0.0.9", 28, "v6.example.com."); },
     "Request from 10.0.0.9 for AAAA-record for v6.example.com."},
    {"request of a type without a mnemonic", [](Server& s) { modMain::LogRequest(s, "10.0.0.9", 65280, "x."); },
     "Request from 10.0.0.9 for TYPE65280-record for x."},
    {"plain line", [](Server& s) { modMain::AddLine(s, "Server paused."); }, "Server paused."},
    {"reply", [](Server& s) { modMain::LogReplyTo(s, "10.0.0.9", 15, "example.com."); },
     "Sending reply to 10.0.0.9 about MX-record for example.com.:"},
    {"header 1", [](Server& s) { modMain::LogReplyHeader(s, 1); },
     "-> Header: Format Error - could not interpret the query."},
    {"header 3", [](Server& s) { modMain::LogReplyHeader(s, 3); }, "-> Header: Name does not exist!"},
    {"header 5", [](Server& s) { modMain::LogReplyHeader(s, 5); },
     "-> Header: Refused - will not answer this client or this query type."},
    {"header unknown", [](Server& s) { modMain::LogReplyHeader(s, 9); }, "-> Header: Unknown error."},
    {"header above 15", [](Server& s) { modMain::LogReplyHeader(s, 23); }, "-> Header: Unknown error."},
    {"no records", [](Server& s) { modMain::LogNoRecords(s, 12, "4.3.2.1.in-addr.arpa."); },
     "-> Answer: There are no PTR-Records for 4.3.2.1.in-addr.arpa."},
    {"pieces", [](Server& s) { modMain::AddLine(s, {"DNS Request from ", "10.0.0.9", "(", "x", ")"}); },
     "DNS Request from 10.0.0.9(x)"},
    {"A", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 1, "www.example.com.", std::string("\xc0\xa8\x01\x0a", 4)); },
     "-> Answer: A-record for www.example.com. = 192.168.1.10"},
    {"A of zero and full octets",
     [](Server& s) { modMain::LogAnswerRecord(s, Section::Additional, 1, "ns.example.com.", std::string("\x00\x09\x63\xff", 4)); },
     "-> Additional: A-record for ns.example.com. = 0.9.99.255"},
    {"A with short data", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 1, "short.", "\x0a\x01"); },
     "-> Answer: A-record for short. = 10.1.0.0"},
    {"SOA", [](Server& s) { modMain::LogAnswerRecord(s, Section::Authority, 6, "example.com.", kSoaData); },
     "-> Authority: SOA-record for example.com. = ns1.example.com.."},
    {"PTR", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 12, "10.1.168.192.in-addr.arpa.", "host.example.com."); },
     "-> Answer: PTR-record for 192.168.1.10 = host.example.com."},
    {"PTR of no arpa name", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 12, "odd.example.", "h."); },
     "-> Answer: PTR-record for 0.0.0.0 = h."},
    {"MX", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 15, "example.com.", "mail.example.com."); },
     "-> Answer: MX-record for example.com. = mail.example.com."},
    {"NS", [](Server& s) { modMain::LogAnswerRecord(s, Section::Authority, 2, "example.com.", "ns1.example.com."); },
     "-> Authority: NS-record for example.com. = ns1.example.com."},
    {"CNAME", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 5, "www.example.com.", "web.example.com."); },
     "-> Answer: CNAME-record for www.example.com. = web.example.com."},
    {"TXT", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 16, "t.example.", "\x09some text\x02;\""); },
     "-> Answer: TXT-record for t.example. = \"some text\" \"\\059\\\"\""},
    {"AAAA", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 28, "v6.example.", std::string("\x20\x01\x0d\xb8") + std::string(11, '\0') + "\x01"); },
     "-> Answer: AAAA-record for v6.example. = 2001:db8::1"},
    {"data not of its type", [](Server& s) { modMain::LogAnswerRecord(s, Section::Answer, 28, "v6.example.", "\x01\x02"); },
     "-> Answer: AAAA-record for v6.example. = \\# 2 0102"},
};

TEST_F(LogTest, DnsLinesKeepTheirTextsInOrderEverywhere) {
    t.srv.Options.WRITELOG = true;
    Texts expected;
    std::string file;
    for (const auto& c : kDnsLines) {
        // Each entry adds its line at the same fixed time, so the stamp is constant and the texts
        // alone make the difference.
        c.add(t.srv);
        expected.push_back("2026-03-14 12:00:00  " + c.text);
        file += expected.back() + "\r\n";
    }
    modMain::FlushLog(t.srv);
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(t.op.lines, expected);
    // One flush hands over one batch, whatever the mix of lines in it.
    EXPECT_EQ(t.op.batches, (std::vector<size_t>{expected.size()}));
    EXPECT_EQ(LogFile("20260314"), file);
    // Read again, the same.
    EXPECT_EQ(Lines(), expected);
}

TEST_F(LogTest, DnsLinesAreBatchedInOrderWithPlainOnes) {
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "a.example.");
    // A plain line between typed ones must keep its place: if the two kinds waited apart, the
    // order would be lost.
    modMain::AddLine(t.srv, "between");
    modMain::FlushLog(t.srv);
    modMain::LogReplyTo(t.srv, "10.0.0.9", 1, "a.example.");
    modMain::LogReplyHeader(t.srv, 3);
    modMain::FlushLog(t.srv);
    // Nothing is pending here, so this flush must add no third, empty batch.
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.batches, (std::vector<size_t>{2, 2}));
    EXPECT_EQ(t.op.lines, (Texts{"2026-03-14 12:00:00  Request from 10.0.0.9 for A-record for a.example.",
                                 "2026-03-14 12:00:00  between",
                                 "2026-03-14 12:00:00  Sending reply to 10.0.0.9 about A-record for a.example.:",
                                 "2026-03-14 12:00:00  -> Header: Name does not exist!"}));
    EXPECT_EQ(t.op.lines, Lines());
}

TEST_F(LogTest, AnOperatorThatDoesNotReadGetsNoBatches) {
    // The operator declines lines; the list and the file must not depend on that.
    t.op.wantsLines = false;
    t.srv.Options.WRITELOG = true;
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "a.example.");
    modMain::AddLine(t.srv, "plain");
    modMain::FlushLog(t.srv);
    EXPECT_TRUE(t.op.batches.empty());
    EXPECT_EQ(t.LogTexts(), (Texts{"Request from 10.0.0.9 for A-record for a.example.", "plain"}));
    EXPECT_EQ(LogFile("20260314"),
              "2026-03-14 12:00:00  Request from 10.0.0.9 for A-record for a.example.\r\n"
              "2026-03-14 12:00:00  plain\r\n");
}

// Every type and rcode reads as modDNS names it, those looked up in a table too.
TEST_F(LogTest, TypedLinesNameTypesAndRcodesAsTheCodecDoes) {
    Texts expected;
    // The types run from -1 and 0 up to 65535, so a table look-up is tried at its start and
    // outside its range.
    for (int type : {0, 1, 2, 5, 6, 12, 15, 16, 28, 99, 252, 253, 254, 255, 256, 1001, 65535, -1}) {
        modMain::LogRequest(t.srv, "10.0.0.9", type, "a.");
        expected.push_back("Request from 10.0.0.9 for " + modDNS::RTypeN(type) + "-record for a.");
        modMain::LogAnswerRecord(t.srv, Section::Additional, type, "a.", "b.");
        // The data "b." is no data of a type carried opaque: it shows in the generic form.
        const bool opaque = type == 16 || type == 28 || type == 99 || type == 256 || type == 1001 || type == 65535;
        expected.push_back(type == 1    ? "-> Additional: A-record for a. = 98.46.0.0"
                           : type == 6  ? "-> Additional: SOA-record for a. = b.."
                           : type == 12 ? "-> Additional: PTR-record for 0.0.0.0 = b."
                           : opaque     ? "-> Additional: " + modDNS::RTypeN(type) + "-record for a. = \\# 2 622e"
                                        : "-> Additional: " + modDNS::RTypeN(type) + "-record for a. = b.");
    }
    // The basic header field of a DNS reply has four bits for the rcode, 0 to 15; -1 and 16 to 20
    // lie outside and must still read as RCodeN gives them.
    for (int rcode = -1; rcode <= 20; ++rcode) {
        modMain::LogReplyHeader(t.srv, rcode);
        expected.push_back("-> Header: " + modDNS::RCodeN(rcode));
    }
    EXPECT_EQ(t.LogTexts(), expected);
}

// A line shows when it was added, however late it is read.
TEST_F(LogTest, ALineKeepsTheTimeItWasAdded) {
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "a.example.");
    // The stamp is taken when a line is added: 12:00:01.5 reads 12:00:01, an hour later it is
    // 13:00:01, and the day that passes before reading changes neither.
    t.clock.Advance(1.5);
    modMain::AddLine(t.srv, "plain");
    t.clock.Advance(3600);
    modMain::LogAnswerRecord(t.srv, Section::Answer, 1, "a.example.", std::string("\x0a\x00\x00\x01", 4));
    t.clock.Advance(86400);  // read a day later
    const Texts expected{"2026-03-14 12:00:00  Request from 10.0.0.9 for A-record for a.example.",
                         "2026-03-14 12:00:01  plain", "2026-03-14 13:00:01  -> Answer: A-record for a.example. = 10.0.0.1"};
    EXPECT_EQ(Lines(), expected);
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines, expected);
    // A new line in between leaves the older ones as they were.
    modMain::AddLine(t.srv, "now");
    // Noon plus 1.5 seconds, an hour and a day gives 13:00:01 on the 15th.
    EXPECT_EQ(Lines().back(), "2026-03-15 13:00:01  now");
    EXPECT_EQ(Lines().front(), expected.front());
}

TEST_F(LogTest, TypedLinesWrapAroundTheRing) {
    // Each query gives a request line and a plain one; 350 of them pass the end of the ring twice over.
    for (int i = 1; i <= 350; ++i) {
        modMain::LogRequest(t.srv, "10.0.0.9", 1, std::string("n").append(std::to_string(i)) + ".");
        modMain::AddLine(t.srv, std::string("after ").append(std::to_string(i)));
        // The lines kept are the last 300, two for each query from 201 to 350. A step of the clock
        // after query 200 therefore shows in the first line kept, and proves that a reused slot
        // takes a new stamp along with its new text.
        if (i == 200) t.clock.Advance(1);
    }
    const Texts texts = t.LogTexts();
    ASSERT_EQ(texts.size(), ActivityLog::MaxLines);
    EXPECT_EQ(texts.front(), "Request from 10.0.0.9 for A-record for n201.");
    EXPECT_EQ(texts[1], "after 201");
    EXPECT_EQ(texts[298], "Request from 10.0.0.9 for A-record for n350.");
    EXPECT_EQ(texts.back(), "after 350");
    EXPECT_EQ(Lines().front(), "2026-03-14 12:00:01  Request from 10.0.0.9 for A-record for n201.");
    // The operator still gets every line, in order, the dropped ones too.
    modMain::FlushLog(t.srv);
    // The operator's 700 lines are two for each of 350 queries; query 200 ends at index 399, and
    // from 400 on the later second shows.
    ASSERT_EQ(t.op.lines.size(), 700u);
    EXPECT_EQ(t.op.lines[0], "2026-03-14 12:00:00  Request from 10.0.0.9 for A-record for n1.");
    EXPECT_EQ(t.op.lines[399], "2026-03-14 12:00:00  after 200");
    EXPECT_EQ(t.op.lines[400], "2026-03-14 12:00:01  Request from 10.0.0.9 for A-record for n201.");
    EXPECT_EQ(t.op.lines[699], "2026-03-14 12:00:01  after 350");
    // The operator's last 300 lines and the list must be equal, so both give the same text for the
    // same line, even after slots were reused.
    EXPECT_EQ(std::vector<std::string>(t.op.lines.end() - 300, t.op.lines.end()), Lines());
    // A long name in a slot once held by a short one, and back.
    modMain::LogRequest(t.srv, "10.0.0.9", 1, std::string(300, 'x'));
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "y.");
    EXPECT_EQ(t.LogTexts()[298], "Request from 10.0.0.9 for A-record for " + std::string(300, 'x'));
    EXPECT_EQ(t.LogTexts()[299], "Request from 10.0.0.9 for A-record for y.");
}

// Names from outside are shown escaped, byte for byte as the lines were
// formed from text::ShowName before, whichever line holds them.
TEST_F(LogTest, CraftedNamesAreEscapedInTypedLines) {
    t.srv.Options.WRITELOG = true;
    // Line breaks that would forge a line, a zero byte (with the length 16 given, or the string
    // would end there), signs with a meaning in zone text, other control bytes, and an empty name.
    const std::string names[] = {
        "evil\r\n2026-03-14 12:00:00  forged.",
        std::string("nul\0in.the.name.", 16),
        "blank and ; ( ) \" \\ caf\xc3\xa9.",
        "tab\there\x7f\x1b[2J.",
        "",
    };
    const std::string ip = "10.0.0.9";
    Texts expected;
    for (const auto& n : names) {
        // The expected texts are built with ShowName, so the typed lines must match it; the texts
        // written out further down check ShowName itself.
        const std::string shown = text::ShowName(n);
        modMain::LogRequest(t.srv, ip, 1, n);
        expected.push_back("Request from " + ip + " for A-record for " + shown);
        modMain::LogReplyTo(t.srv, ip, 15, n);
        expected.push_back("Sending reply to " + ip + " about MX-record for " + shown + ":");
        modMain::LogNoRecords(t.srv, 15, n);
        expected.push_back("-> Answer: There are no MX-Records for " + shown);
        modMain::LogAnswerRecord(t.srv, Section::Answer, 1, n, "\x01\x02\x03\x04");
        expected.push_back("-> Answer: A-record for " + shown + " = 1.2.3.4");
        modMain::LogAnswerRecord(t.srv, Section::Answer, 5, "alias.", n);
        expected.push_back("-> Answer: CNAME-record for alias. = " + shown);
        // The first name in SOA data ends at a zero byte, so a name with a zero inside shows just
        // the part before it. Where a name has none, find gives npos and substr takes the whole
        // name.
        modMain::LogAnswerRecord(t.srv, Section::Authority, 6, n, n + std::string(1, '\0') + "rest");
        expected.push_back("-> Authority: SOA-record for " + shown + " = " +
                           text::ShowName(std::string_view(n).substr(0, n.find('\0'))) + ".");
    }
    EXPECT_EQ(t.LogTexts(), expected);
    // Spelt out once: nothing in a line can end it early.
    EXPECT_EQ(expected[0], "Request from 10.0.0.9 for A-record for evil\\013\\0102026-03-14\\03212:00:00\\032\\032forged.");
    // Six lines belong to each name, so index 6 begins the second name, and 10 and 11 are its
    // CNAME and SOA lines.
    EXPECT_EQ(expected[6], "Request from 10.0.0.9 for A-record for nul\\000in.the.name.");
    EXPECT_EQ(expected[10], "-> Answer: CNAME-record for alias. = nul\\000in.the.name.");
    EXPECT_EQ(expected[11], "-> Authority: SOA-record for nul\\000in.the.name. = nul.");
    // A client address with a control byte cannot start a line either.
    modMain::LogRequest(t.srv, "1.2.3.4\n5", 1, "a.");
    EXPECT_EQ(t.LogTexts().back(), "Request from 1.2.3.4\\0105 for A-record for a.");
    modMain::FlushLog(t.srv);
    const std::string file = LogFile("20260314");
    // One line feed for each expected line and one for the line with the odd address: a byte that
    // slipped through would raise the count.
    EXPECT_EQ(std::count(file.begin(), file.end(), '\n'), static_cast<long>(expected.size() + 1));
    // Zero bytes are written as \000, so none may be left in the file.
    EXPECT_EQ(file.find('\0'), std::string::npos);
}

TEST_F(LogTest, TypedLinesRollOverToTheDayTheyWereAddedOn) {
    t.srv.Options.WRITELOG = true;
    SetLocal("2026-03-14 23:59:59");
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "a.example.");
    modMain::AddLine(t.srv, "plain before");
    t.clock.Advance(1);
    modMain::LogReplyTo(t.srv, "10.0.0.9", 1, "a.example.");
    // A typed line, too, changes the file as it is added, before its text is read or flushed.
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-15");
    modMain::LogAnswerRecord(t.srv, Section::Answer, 1, "a.example.", std::string("\x0a\x00\x00\x01", 4));
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"),
              "2026-03-14 23:59:59  Request from 10.0.0.9 for A-record for a.example.\r\n"
              "2026-03-14 23:59:59  plain before\r\n");
    EXPECT_EQ(LogFile("20260315"),
              "2026-03-15 00:00:00  Sending reply to 10.0.0.9 about A-record for a.example.:\r\n"
              "2026-03-15 00:00:00  -> Answer: A-record for a.example. = 10.0.0.1\r\n");
    // Reading the old lines after midnight opens no file and changes none.
    EXPECT_EQ(Lines().front(), "2026-03-14 23:59:59  Request from 10.0.0.9 for A-record for a.example.");
    t.clock.Advance(2 * 86400);
    modMain::LogRequest(t.srv, "10.0.0.9", 1, "b.example.");
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260317"), "2026-03-17 00:00:00  Request from 10.0.0.9 for A-record for b.example.\r\n");
    EXPECT_EQ(LogFile("20260315"),
              "2026-03-15 00:00:00  Sending reply to 10.0.0.9 about A-record for a.example.:\r\n"
              "2026-03-15 00:00:00  -> Answer: A-record for a.example. = 10.0.0.1\r\n");
}

// Between batches the file gets lines in large pieces, each piece whole lines.
TEST_F(LogTest, ManyLinesReachTheFileWholeAndInOrder) {
    t.srv.Options.WRITELOG = true;
    std::string all;
    for (int i = 0; i < 3000; ++i) {
        const std::string name = "host" + std::to_string(i) + ".bench.example.";
        modMain::LogRequest(t.srv, "127.0.0.1", 1, name);
        modMain::AddLine(t.srv, "plain " + std::to_string(i));
        all += "2026-03-14 12:00:00  Request from 127.0.0.1 for A-record for " + name + "\r\n2026-03-14 12:00:00  plain " +
               std::to_string(i) + "\r\n";
    }
    // Read before a flush: some pieces have gone out and the rest still waits, so the file holds
    // just a beginning of the text.
    const std::string before = LogFile("20260314");
    EXPECT_GT(before.size(), 0u);  // more than one piece's worth went out already
    EXPECT_LT(before.size(), all.size());
    EXPECT_EQ(before, all.substr(0, before.size()));
    EXPECT_EQ(before.substr(before.size() - 2), "\r\n");
    // The flush writes the rest exactly once: what went out before must not come again.
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"), all);
}

TEST_F(LogTest, TypedLineThatCannotBeWrittenIsReported) {
    fs::create_directory(t.dir + "/logs");
    fs::create_symlink("/dev/full", t.dir + "/logs/20260314.log");
    t.srv.Options.WRITELOG = true;
    modMain::LogRequest(t.srv, "10.0.0.9", 1, std::string(100000, 'x'));  // too long for any buffer
    EXPECT_EQ(t.LogTexts().front(), "Request from 10.0.0.9 for A-record for " + std::string(100000, 'x'));
    ASSERT_EQ(t.op.messages.size(), 1u);
    // A typed line fails in the same way as a plain one: error 57, the label AddLine and file
    // logging switched off.
    EXPECT_NE(t.op.messages[0].text.find("Error: 57 "), std::string::npos) << t.op.messages[0].text;
    EXPECT_NE(t.op.messages[0].text.find("Module: modMain AddLine\n"), std::string::npos) << t.op.messages[0].text;
    EXPECT_FALSE(t.srv.Options.WRITELOG);
}

// ----------------------------------------------------------- ReportError

std::string FullMessage(const std::string& number, const std::string& description, const std::string& label,
                        const std::string& path) {
    // This text goes with a support file that was written: it names the path and ends in a
    // question, so the message offers Yes and No. An empty label leaves the whole Module line out.
    std::string m = "An error has occurred in Orvanel!\n\nError: " + number + " " + description + "\n";
    if (!label.empty()) m += "Module: " + label + "\n";
    m += "\nA support file containing information about your\nsystem and configuration was created as\n\n'" + path +
         "'\n\nPlease e-mail this file to " + std::string(modMain::SupportAddress) +
         " and\nstate any other information you think may be useful.\n\nReview the support file in the text editor now ?";
    return m;
}

std::string ShortMessage(const std::string& number, const std::string& description, const std::string& label) {
    // Without a support file there is no path to show and nothing to open, so the text asks no
    // question and the message has OK alone.
    std::string m = "An error has occurred in Orvanel!\n\nError: " + number + " " + description + "\n";
    if (!label.empty()) m += "Module: " + label + "\n";
    m += "\nPlease e-mail " + std::string(modMain::SupportAddress) +
         " and state\nthe above error information along with any\nother information you think may be useful.";
    return m;
}

TEST_F(LogTest, ReportErrorMessageWithModule) {
    try {
        throw OrvError(5, "Invalid procedure call or argument");
    } catch (...) {
        // Called without a Failure, ReportError takes the exception being handled, so it has to
        // run inside the catch block.
        modMain::ReportError(t.srv, "modDNS ZipName", "");
    }
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text,
              FullMessage("5", "Invalid procedure call or argument", "modDNS ZipName", t.srv.PathOf("support.txt")));
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(t.op.opened.empty());  // answered No
    std::string support = t.ReadFile("support.txt");
    EXPECT_NE(support.find("Number     : 5 \r\n"), std::string::npos);
    EXPECT_NE(support.find("Description: Invalid procedure call or argument\r\n"), std::string::npos);
    EXPECT_NE(support.find("Module     : modDNS ZipName\r\n"), std::string::npos);
    EXPECT_NE(support.find("Additional : \r\n"), std::string::npos);
}

TEST_F(LogTest, ReportErrorWithoutModuleLeavesTheLineOut) {
    // The failure is passed in, so nothing needs to be thrown.
    modMain::ReportError(t.srv, "", "", Failure{9, "Subscript out of range"});
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text, FullMessage("9", "Subscript out of range", "", t.srv.PathOf("support.txt")));
    EXPECT_EQ(t.op.messages[0].text.find("Module:"), std::string::npos);
}

TEST_F(LogTest, ReportErrorYesOpensTheEditor) {
    // Queues the answer for the one question to come; with none queued the fake answers No, as in
    // the test with a module.
    t.op.answers.push_back(MsgAnswer::Yes);
    modMain::ReportError(t.srv, "frmMain Timer", "bytesTotal 12", Failure{6, "Overflow"});
    ASSERT_EQ(t.op.opened.size(), 1u);
    EXPECT_EQ(t.op.opened[0], t.srv.PathOf("support.txt"));
    EXPECT_NE(t.ReadFile("support.txt").find("Additional : bytesTotal 12\r\n"), std::string::npos);
}

TEST_F(LogTest, ReportErrorNumberZeroWritesOnlyTheSupportFile) {
    // A Failure made without values has number 0, which stands for no error: support.txt is
    // written, without an error part, and nobody is asked.
    modMain::ReportError(t.srv, "modMain LoadOptions", "", Failure{});
    EXPECT_TRUE(t.op.messages.empty());
    EXPECT_TRUE(t.op.opened.empty());
    std::string support = t.ReadFile("support.txt");
    EXPECT_FALSE(support.empty());
    EXPECT_EQ(support.find("Error Description"), std::string::npos);
    // Outside a catch block there is no failure pending: the same.
    t.WriteFile("support.txt", "old");
    modMain::ReportError(t.srv, "x y", "");
    EXPECT_TRUE(t.op.messages.empty());
    // The changed content shows that the file was written anew.
    EXPECT_NE(t.ReadFile("support.txt"), "old");
}

TEST_F(LogTest, ReportErrorShortMessageWhenSupportFileCannotBeWritten) {
    t.WriteFile("plain", "x");
    t.srv.Dir = t.dir + "/plain";  // support.txt would go below a regular file
    modMain::ReportError(t.srv, "modDNS CacheAdd", "", Failure{7, "Out of memory"});
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text, ShortMessage("7", "Out of memory", "modDNS CacheAdd"));
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::OK);
    EXPECT_TRUE(t.op.opened.empty());
    // The same without a label: the Module line goes from the short text too.
    modMain::ReportError(t.srv, "", "", Failure{7, "Out of memory"});
    ASSERT_EQ(t.op.messages.size(), 2u);
    EXPECT_EQ(t.op.messages[1].text, ShortMessage("7", "Out of memory", ""));
    // Number 0 shows nothing even then.
    modMain::ReportError(t.srv, "", "", Failure{});
    EXPECT_EQ(t.op.messages.size(), 2u);
}

TEST_F(LogTest, ReportErrorShowsTheFailureCapturedFirst) {
    // A second failure while reporting (the support file's log lines are
    // read, nothing throws) must not change what is shown.
    try {
        throw OrvError(57, "Device I/O error");
    } catch (...) {
        modMain::ReportError(t.srv, "modMain AddLine", "");
    }
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Error: 57 Device I/O error\n"), std::string::npos);
}

// -------------------------------------------------------- CurrentFailure

template <class E>
Failure FailureOf(E e) {
    // Throws e so that CurrentFailure has an exception to read; it must be called within the
    // handler, as afterwards none is being handled.
    try {
        throw e;
    } catch (...) {
        return modMain::CurrentFailure();
    }
}

// Each kind gets a number: an OrvError keeps its own, bad_alloc gives 7 and out_of_range 9, and a
// runtime_error gives 5 with its own words in the text. A thrown value that is no exception class,
// such as 42, gives 5 too and still needs a description.
TEST(CurrentFailure, NumbersAndDescriptions) {
    Failure f = FailureOf(OrvError(57, "Device I/O error"));
    EXPECT_EQ(f.Number, 57);
    EXPECT_EQ(f.Description, "Device I/O error");
    f = FailureOf(std::bad_alloc());
    EXPECT_EQ(f.Number, 7);
    EXPECT_EQ(f.Description, "Out of memory");
    f = FailureOf(std::out_of_range("vector"));
    EXPECT_EQ(f.Number, 9);
    // Looks for the text within the description, as the exception's own words may stand beside it.
    EXPECT_NE(f.Description.find("Subscript out of range"), std::string::npos);
    f = FailureOf(std::runtime_error("boom"));
    EXPECT_EQ(f.Number, 5);
    EXPECT_NE(f.Description.find("boom"), std::string::npos);
    f = FailureOf(42);
    EXPECT_EQ(f.Number, 5);
    EXPECT_FALSE(f.Description.empty());
    f = modMain::CurrentFailure();  // nothing being handled
    EXPECT_EQ(f.Number, 0);
    EXPECT_EQ(f.Description, "");
}

}  // namespace
