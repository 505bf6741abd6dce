// Activity log and error reports: AddLine, FlushLog, CloseLog,
// the daily files, ReportError and CurrentFailure.
#include "shell/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "fakes.h"
#include "shell/support.h"
#include "shell/text.h"

namespace fs = std::filesystem;

namespace {

// Each test on a fresh server in a fixed time zone (UTC), so the fake
// clock's 2026-03-14 12:00:00 is also the local time.
class LogTest : public ::testing::Test {
protected:
    // Declared before the server, so the zone is in force while the server is built and until it
    // is gone.
    TimeZone tz{"UTC0"};
    TestServer t;

    // Returns a copy, so a result kept by a test does not change when more lines are added.
    [[nodiscard]] std::vector<std::string> Lines() const { return t.srv.Log.Lines(); }
    // The day is written without dashes, as in "20260314", while LogFileDate holds the same day as
    // "2026-03-14".
    [[nodiscard]] std::string LogFile(const std::string& day) const { return t.ReadFile("logs/" + day + ".log"); }
    [[nodiscard]] bool Exists(const std::string& name) const { return fs::exists(t.dir + "/" + name); }
    // Moves the clock to a local time of the fixed zone.
    void SetLocal(const char* when) {
        auto at = text::ParseDateTime(when);
        // A fatal assertion leaves only this helper, so after a bad time the clock stays where it
        // was and the calling test runs on, already marked as failed.
        ASSERT_TRUE(at) << when;
        t.clock.now = *at;
    }
};

using Texts = std::vector<std::string>;

// ------------------------------------------------------------ line format

TEST_F(LogTest, LineIsDateTimeTwoBlanksText) {
    modMain::AddLine(t.srv, "Server paused.");
    EXPECT_EQ(Lines(), (Texts{"2026-03-14 12:00:00  Server paused."}));
    modMain::AddLine(t.srv, "");
    modMain::AddLine(t.srv, "  padded text  ");
    // An empty text still makes a line: the 19 characters of date and time and the two blanks.
    EXPECT_EQ(Lines()[1], "2026-03-14 12:00:00  ");
    // The text's own two blanks follow the two of the format, which makes four; nothing is
    // trimmed.
    EXPECT_EQ(Lines()[2], "2026-03-14 12:00:00    padded text  ");
    EXPECT_EQ(t.LogTexts(), (Texts{"Server paused.", "", "  padded text  "}));
}

// Whatever reaches a line, control bytes never start another one: not in
// the list, not on the operator's screen, not in the daily file.
TEST_F(LogTest, ControlBytesAreEscapedEverywhere) {
    // Switched on so that the daily file is checked along with the list and the screen.
    t.srv.Options.WRITELOG = true;
    const struct {
        // Kept as std::string because one text holds a zero byte; its length of 7 is given, since
        // a plain C string would end after "nul".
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
    // Needed before the checks: new lines reach the operator only through this call, and it also
    // writes out what the file still holds back.
    modMain::FlushLog(t.srv);
    // The escaped form is a backslash and three decimal digits: tab is 9 and gives \009, escape is
    // 27 and gives \027, delete is 127 and gives \127. The two UTF-8 bytes of the accented letter
    // lie above that and stay as they are.
    EXPECT_EQ(Lines(), expected);
    EXPECT_EQ(t.op.lines, expected);
    std::string file;
    for (const auto& l : expected) file += l + "\r\n";
    EXPECT_EQ(LogFile("20260314"), file);
}

// Parts of a second are cut off, not rounded: after half a second the line still says 12:00:00,
// and only the second half makes it 12:00:01. From there 11 h 59 min 58 s lead to 23:59:59, and
// one second more changes the date.
TEST_F(LogTest, TimeMovesWithTheClock) {
    modMain::AddLine(t.srv, "a");
    t.clock.Advance(0.5);
    modMain::AddLine(t.srv, "b");
    t.clock.Advance(0.5);
    modMain::AddLine(t.srv, "c");
    t.clock.Advance(3600 * 11 + 59 * 60 + 58);
    modMain::AddLine(t.srv, "d");
    t.clock.Advance(1);
    modMain::AddLine(t.srv, "e");
    EXPECT_EQ(Lines(), (Texts{"2026-03-14 12:00:00  a", "2026-03-14 12:00:00  b", "2026-03-14 12:00:01  c",
                              "2026-03-14 23:59:59  d", "2026-03-15 00:00:00  e"}));
}

// A plain TEST, because the LogTest fixture would set UTC. The fake clock's 12:00 UTC is 15:00 in
// this zone.
TEST(LogLocalTime, LinesUseTheLocalTimeZone) {
    TimeZone tz("XYZ-3");  // three hours east of UTC
    TestServer t;
    modMain::AddLine(t.srv, "Server started.");
    // Nine hours on it is 21:00 UTC, still the same day there, but midnight in the local zone; the
    // line must carry the new local date.
    t.clock.Advance(9 * 3600);
    modMain::AddLine(t.srv, "after local midnight");
    const auto& lines = t.srv.Log.Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2026-03-14 15:00:00  Server started.");
    EXPECT_EQ(lines[1], "2026-03-15 00:00:00  after local midnight");
}

// ------------------------------------------------------------- the list

TEST_F(LogTest, The301stLineDropsTheFirst) {
    // 300 lines just fill the list, so the first one is still there.
    for (int i = 1; i <= 300; ++i) modMain::AddLine(t.srv, "line " + std::to_string(i));
    ASSERT_EQ(t.srv.Log.Lines().size(), 300u);
    EXPECT_EQ(t.LogTexts().front(), "line 1");
    modMain::AddLine(t.srv, "line 301");
    ASSERT_EQ(t.srv.Log.Lines().size(), 300u);
    EXPECT_EQ(t.LogTexts().front(), "line 2");
    EXPECT_EQ(t.LogTexts().back(), "line 301");
    // After 1000 lines the last 300 remain, which are 701 to 1000.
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
    // Hands over the lines added since the last call, in order, and forgets them, so a second call
    // in a row hands over nothing.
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
    for (int i = 0; i < 450; ++i) modMain::AddLine(t.srv, std::to_string(i));
    modMain::FlushLog(t.srv);
    ASSERT_EQ(t.op.lines.size(), 450u);
    EXPECT_EQ(t.op.lines.front(), "2026-03-14 12:00:00  0");
    EXPECT_EQ(t.op.lines.back(), "2026-03-14 12:00:00  449");
}

TEST_F(LogTest, WithoutWriteLogNoFile) {
    modMain::AddLine(t.srv, "x");
    modMain::FlushLog(t.srv);
    EXPECT_FALSE(Exists("logs"));
    // An empty LogFileDate means that no day file is open.
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
}

// ---------------------------------------------------------- daily files

TEST_F(LogTest, WriteLogCreatesTheFolderAndTheDayFile) {
    t.srv.Options.WRITELOG = true;
    ASSERT_FALSE(Exists("logs"));
    // The first line written with the option on creates the folder and opens the file; switching
    // the option on does nothing by itself.
    modMain::AddLine(t.srv, "first");
    modMain::AddLine(t.srv, "second");
    modMain::FlushLog(t.srv);
    EXPECT_TRUE(fs::is_directory(t.dir + "/logs"));
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  first\r\n2026-03-14 12:00:00  second\r\n");
    // Remembers the day of the open file; AddLine needs it to see that a new day has begun.
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-14");
    EXPECT_EQ(Lines().size(), 2u);
    EXPECT_TRUE(t.op.messages.empty());
    modMain::CloseLog(t.srv);
    // Closing empties the date again, so the next line opens a file afresh.
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
}

TEST_F(LogTest, ExistingDayFileIsAppendedTo) {
    fs::create_directory(t.dir + "/logs");
    // An earlier run of the same day left this line; opening the file must add to it and not cut
    // it.
    t.WriteFile("logs/20260314.log", "2026-03-14 08:00:00  earlier\r\n");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "later");
    // No FlushLog before this: closing alone must bring the line into the file.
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
    // Opening the file a second time on the same day must go on after the first line and not
    // replace it.
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  pending\r\n2026-03-14 12:00:00  reopened\r\n");
}

TEST_F(LogTest, MidnightRollsOverToANewFile) {
    t.srv.Options.WRITELOG = true;
    SetLocal("2026-03-14 23:59:59");
    modMain::AddLine(t.srv, "late");
    t.clock.Advance(1);
    modMain::AddLine(t.srv, "early");
    // Checked before any flush: AddLine itself changes the file, on the first line of the new day.
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-15");
    modMain::AddLine(t.srv, "more");
    modMain::FlushLog(t.srv);
    // The late line was never flushed by the test, so the change of file must write out the old
    // one before leaving it.
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 23:59:59  late\r\n");
    EXPECT_EQ(LogFile("20260315"), "2026-03-15 00:00:00  early\r\n2026-03-15 00:00:00  more\r\n");
    // Days later, yet another file.
    t.clock.Advance(3 * 86400);
    // Three days of 86400 seconds from midnight of the 15th lead to midnight of the 18th; the file
    // is named after the day of the line, not the day after the last file.
    modMain::AddLine(t.srv, "much later");
    modMain::CloseLog(t.srv);
    EXPECT_EQ(LogFile("20260318"), "2026-03-18 00:00:00  much later\r\n");
    EXPECT_EQ(LogFile("20260315"), "2026-03-15 00:00:00  early\r\n2026-03-15 00:00:00  more\r\n");
}

TEST_F(LogTest, ClearingTheWindowLeavesTheFile) {
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "one");
    modMain::AddLine(t.srv, "two");
    // Called before anything is flushed: it empties the list only, and the two lines must still
    // reach the file.
    t.srv.Log.Clear();
    EXPECT_TRUE(t.srv.Log.Lines().empty());
    modMain::AddLine(t.srv, "three");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(LogFile("20260314"),
              "2026-03-14 12:00:00  one\r\n2026-03-14 12:00:00  two\r\n2026-03-14 12:00:00  three\r\n");
    // The list holds what came after clearing, while the file has all three lines.
    EXPECT_EQ(t.LogTexts(), (Texts{"three"}));
}

TEST_F(LogTest, WriteLogOffAndOnAgainContinuesTheSameFile) {
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "on");
    t.srv.Options.WRITELOG = false;
    // This line goes to the list but not to the file, which stays open for the same day.
    modMain::AddLine(t.srv, "off");
    EXPECT_EQ(t.srv.Log.LogFileDate, "2026-03-14");  // left open
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "on again");
    modMain::FlushLog(t.srv);
    // Switching the option on again appends to the same file, and the line added in between stays
    // out of it.
    EXPECT_EQ(LogFile("20260314"), "2026-03-14 12:00:00  on\r\n2026-03-14 12:00:00  on again\r\n");
}

TEST_F(LogTest, UnopenableFileSwitchesFileLoggingOffOnce) {
    // The data folder lies below a regular file: nothing can be created in
    // it, even by root.
    t.WriteFile("plain", "x");
    t.srv.Dir = t.dir + "/plain/data";
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "Server started.");
    // The line that met the failure comes first, then the notice as a log line of its own.
    EXPECT_EQ(t.LogTexts(), (Texts{"Server started.", "Error opening log file!"}));
    // Switching the option off is what keeps the notice from coming again with every later line.
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    EXPECT_EQ(t.srv.Log.LogFileDate, "");
    modMain::AddLine(t.srv, "next");
    // A new day would normally open a new file; with the option off no further attempt is made, so
    // no second notice appears.
    t.clock.Advance(86400);
    modMain::AddLine(t.srv, "tomorrow");
    EXPECT_EQ(t.LogTexts(), (Texts{"Server started.", "Error opening log file!", "next", "tomorrow"}));
    EXPECT_TRUE(t.op.messages.empty());  // not reported through ReportError
    modMain::FlushLog(t.srv);
    // Both the notice and the three ordinary lines reach the operator, as they do without a file.
    EXPECT_EQ(t.op.lines.size(), 4u);
}

TEST_F(LogTest, LogsBeingAFileIsAnOpenFailure) {
    // A regular file already has the name of the folder, so the folder cannot be created. The file
    // must be left as it is.
    t.WriteFile("logs", "not a folder");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, "x");
    EXPECT_EQ(t.LogTexts(), (Texts{"x", "Error opening log file!"}));
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    EXPECT_EQ(t.ReadFile("logs"), "not a folder");
}

TEST_F(LogTest, MissingDataFolderIsOneLevelTooDeep) {
    // Only the logs folder is created, not the data folder above it.
    t.srv.Dir = t.dir + "/missing";
    t.srv.Options.WRITELOG = true;
    // Creating the logs folder needs the folder above it. As that one is missing too, the open
    // fails in the same way as for any other file that cannot be opened.
    modMain::AddLine(t.srv, "x");
    EXPECT_EQ(t.LogTexts(), (Texts{"x", "Error opening log file!"}));
    EXPECT_FALSE(Exists("missing"));
}

TEST_F(LogTest, FailedWriteIsReported) {
    // A day file that takes nothing: /dev/full fails every write.
    fs::create_directory(t.dir + "/logs");
    // The day file opens without trouble, because the device accepts an open and refuses only the
    // data, with the error for a full disk. This reaches the write failure, not the open failure
    // tested above.
    fs::create_symlink("/dev/full", t.dir + "/logs/20260314.log");
    t.srv.Options.WRITELOG = true;
    modMain::AddLine(t.srv, std::string(100000, 'x'));  // too long for any buffer
    // The line enters the list before it is written to the file, so a failed write does not lose
    // it.
    EXPECT_EQ(t.LogTexts().front(), std::string(100000, 'x'));  // the line is in the list all the same
    ASSERT_EQ(t.op.messages.size(), 1u);
    // Unlike a file that cannot be opened, a failed write goes through ReportError and so brings
    // up a message.
    EXPECT_NE(t.op.messages[0].text.find("Module: modMain AddLine\n"), std::string::npos) << t.op.messages[0].text;
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    // The data folder itself can be written, so the support file is made and names the same
    // module.
    EXPECT_NE(t.ReadFile("support.txt").find("Module     : modMain AddLine\r\n"), std::string::npos);
}

TEST_F(LogTest, FailedFlushIsReported) {
    fs::create_directory(t.dir + "/logs");
    fs::create_symlink("/dev/full", t.dir + "/logs/20260314.log");
    t.srv.Options.WRITELOG = true;
    // Short enough to stay in the stream's buffer, so AddLine sees no error and the failure comes
    // out in FlushLog.
    modMain::AddLine(t.srv, "short");
    modMain::FlushLog(t.srv);
    EXPECT_EQ(t.op.lines.size(), 1u);  // the operator still got the line
    ASSERT_EQ(t.op.messages.size(), 1u);
    // The module named is still AddLine, although the failure came up while flushing.
    EXPECT_NE(t.op.messages[0].text.find("Module: modMain AddLine\n"), std::string::npos) << t.op.messages[0].text;
    // Reported once: file logging stops, as for a file that cannot be opened.
    EXPECT_FALSE(t.srv.Options.WRITELOG);
    modMain::AddLine(t.srv, "later");
    modMain::FlushLog(t.srv);
    // Without switching the option off, the second flush would have asked the operator again.
    EXPECT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.LogTexts().back(), "later");
}

// ----------------------------------------------------------- ReportError

std::string FullMessage(const std::string& number, const std::string& description, const std::string& label,
                        const std::string& path) {
    // Written out here apart from the tested code, so a change of wording must be made in both
    // places. This is the long form, used when the support file could be written.
    std::string m = "An error has occured in Orvanel!\n\nError: " + number + " " + description + "\n";
    // Without a label the whole line goes, not just the name behind it.
    if (!label.empty()) m += "Module: " + label + "\n";
    m += "\nA support file containing information about your\nsystem and configuration was created as\n\n'" + path +
         "'\n\nPlease e-mail this file to " + std::string(modMain::SupportAddress) +
         " and\nstate any other information you think may be useful.\n\nReview the support file with notepad now ?";
    return m;
}

// The short form, used when no support file could be written: it names no path and asks no
// question.
std::string ShortMessage(const std::string& number, const std::string& description, const std::string& label) {
    std::string m = "An error has occured in Orvanel!\n\nError: " + number + " " + description + "\n";
    if (!label.empty()) m += "Module: " + label + "\n";
    m += "\nPlease e-mail " + std::string(modMain::SupportAddress) +
         " and state\nthe above error information along with any\nother information you think may be useful.";
    return m;
}

TEST_F(LogTest, ReportErrorMessageWithModule) {
    try {
        throw OrvError(5, "Invalid procedure call or argument");
    } catch (...) {
        // No failure is passed, so ReportError takes it from the exception being handled; it must
        // therefore be called inside the catch block.
        modMain::ReportError(t.srv, "modDNS ZipName", "");
    }
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text,
              FullMessage("5", "Invalid procedure call or argument", "modDNS ZipName", t.srv.PathOf("support.txt")));
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    // The long form ends in a question, so it has Yes and No buttons.
    EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_TRUE(t.op.opened.empty());  // answered No
    std::string support = t.ReadFile("support.txt");
    // In the support file a blank follows the number, which the message does not show.
    EXPECT_NE(support.find("Number     : 5 \r\n"), std::string::npos);
    EXPECT_NE(support.find("Description: Invalid procedure call or argument\r\n"), std::string::npos);
    EXPECT_NE(support.find("Module     : modDNS ZipName\r\n"), std::string::npos);
    EXPECT_NE(support.find("Additional : \r\n"), std::string::npos);
}

TEST_F(LogTest, ReportErrorWithoutModuleLeavesTheLineOut) {
    // Passing the failure makes the report work outside a catch block as well.
    modMain::ReportError(t.srv, "", "", Failure{9, "Subscript out of range"});
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text, FullMessage("9", "Subscript out of range", "", t.srv.PathOf("support.txt")));
    EXPECT_EQ(t.op.messages[0].text.find("Module:"), std::string::npos);
}

TEST_F(LogTest, ReportErrorYesOpensTheEditor) {
    // Queued beforehand, because the message is shown and answered within the call below.
    t.op.answers.push_back(MsgAnswer::Yes);
    modMain::ReportError(t.srv, "frmMain Timer", "bytesTotal 12", Failure{6, "Overflow"});
    ASSERT_EQ(t.op.opened.size(), 1u);
    EXPECT_EQ(t.op.opened[0], t.srv.PathOf("support.txt"));
    // The third argument, details from the place of the failure, goes to the Additional line of
    // the support file.
    EXPECT_NE(t.ReadFile("support.txt").find("Additional : bytesTotal 12\r\n"), std::string::npos);
}

TEST_F(LogTest, ReportErrorNumberZeroWritesOnlyTheSupportFile) {
    // Number 0 means no failure: nothing is shown, but the support file is written, without its
    // error section.
    modMain::ReportError(t.srv, "modMain LoadOptions", "", Failure{});
    EXPECT_TRUE(t.op.messages.empty());
    EXPECT_TRUE(t.op.opened.empty());
    std::string support = t.ReadFile("support.txt");
    EXPECT_FALSE(support.empty());
    EXPECT_EQ(support.find("Error Description"), std::string::npos);
    // Outside a catch block there is no failure pending: the same.
    t.WriteFile("support.txt", "old");
    // The failure is looked up here and found to be number 0. The replaced content "old" shows
    // that the file was really written anew.
    modMain::ReportError(t.srv, "x y", "");
    EXPECT_TRUE(t.op.messages.empty());
    EXPECT_NE(t.ReadFile("support.txt"), "old");
}

TEST_F(LogTest, ReportErrorShortMessageWhenSupportFileCannotBeWritten) {
    t.WriteFile("plain", "x");
    t.srv.Dir = t.dir + "/plain";  // support.txt would go below a regular file
    modMain::ReportError(t.srv, "modDNS CacheAdd", "", Failure{7, "Out of memory"});
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_EQ(t.op.messages[0].text, ShortMessage("7", "Out of memory", "modDNS CacheAdd"));
    EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Error);
    // With no file to review there is nothing to ask, so there is just an OK button and the editor
    // stays closed.
    EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::OK);
    EXPECT_TRUE(t.op.opened.empty());
    modMain::ReportError(t.srv, "", "", Failure{7, "Out of memory"});
    ASSERT_EQ(t.op.messages.size(), 2u);
    EXPECT_EQ(t.op.messages[1].text, ShortMessage("7", "Out of memory", ""));
    // Number 0 shows nothing even then.
    modMain::ReportError(t.srv, "", "", Failure{});
    // The count stays at the two messages from before, so number 0 keeps silent even when the
    // support file fails.
    EXPECT_EQ(t.op.messages.size(), 2u);
}

TEST_F(LogTest, ReportErrorShowsTheFailureCapturedFirst) {
    // A second failure while reporting (the support file's log lines are
    // read, nothing throws) must not change what is shown.
    try {
        throw OrvError(57, "Device I/O error");
    } catch (...) {
        // The number and description must be taken from the exception before the support file is
        // written, as that work could meet a failure of its own.
        modMain::ReportError(t.srv, "modMain AddLine", "");
    }
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Error: 57 Device I/O error\n"), std::string::npos);
}

// -------------------------------------------------------- CurrentFailure

template <class E>
Failure FailureOf(E e) {
    // CurrentFailure sees an exception only while one is being handled, hence the throw and the
    // call inside the handler. The type is deduced from the argument, so the exception thrown is
    // exactly the one passed, not a base class of it.
    try {
        throw e;
    } catch (...) {
        return modMain::CurrentFailure();
    }
}

// OrvError keeps its own number and text, and some standard exceptions get fixed numbers: 7 for
// bad_alloc, 9 for out_of_range. Other exceptions get 5, with their own text if they have one.
TEST(CurrentFailure, NumbersAndDescriptions) {
    Failure f = FailureOf(OrvError(57, "Device I/O error"));
    EXPECT_EQ(f.Number, 57);
    EXPECT_EQ(f.Description, "Device I/O error");
    f = FailureOf(std::bad_alloc());
    EXPECT_EQ(f.Number, 7);
    EXPECT_EQ(f.Description, "Out of memory");
    // out_of_range is a std::exception too, so it has to be recognised before the general case, or
    // it would come out as 5.
    f = FailureOf(std::out_of_range("vector"));
    EXPECT_EQ(f.Number, 9);
    EXPECT_NE(f.Description.find("Subscript out of range"), std::string::npos);
    f = FailureOf(std::runtime_error("boom"));
    EXPECT_EQ(f.Number, 5);
    EXPECT_NE(f.Description.find("boom"), std::string::npos);
    // An int has no text of its own, so it must still get some description, whatever the wording.
    f = FailureOf(42);
    EXPECT_EQ(f.Number, 5);
    EXPECT_FALSE(f.Description.empty());
    // The handlers above have all ended, so no exception is left, and the result equals an empty
    // Failure.
    f = modMain::CurrentFailure();  // nothing being handled
    EXPECT_EQ(f.Number, 0);
    EXPECT_EQ(f.Description, "");
}

}  // namespace
