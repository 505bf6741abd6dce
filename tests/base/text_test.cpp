// Text helpers (src/shell/text.h): Val, NextWord, dates, numbers, lines.
#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "fakes.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Whole seconds since the epoch, with no zone involved, so the expected times do not depend on the
// code under test.
Timestamp AtUTC(std::time_t seconds) { return std::chrono::system_clock::from_time_t(seconds); }

// 2026-03-14 12:00:00 UTC, as the fake clock starts.
constexpr std::time_t kNoonUTC = 1773489600;

TEST(Val, LenientDecimalNumbers) {
    // Spaces are dropped even inside a number, so "4 2" is 42 and "1 e 3" is 1000. Reading stops
    // at the first character that cannot go on: "0x1F" ends at the x and gives 0. An exponent
    // without digits is left out, so "1e+" is 1. A second sign leaves no number at all.
    const std::pair<const char*, double> cases[] = {
        {"", 0},          {"abc", 0},       {"1e3", 1000},     {"1E3", 1000},   {"90.5", 90.5},
        {"2 days", 2},    {"  42  ", 42},   {"4 2", 42},       {"-5", -5},      {"+7", 7},
        {"- 5", -5},      {".5", 0.5},      {"5.", 5},         {".", 0},        {"-", 0},
        {"+", 0},         {"1e", 1},        {"1e+", 1},        {"1e-2", 0.01},  {"1e+2", 100},
        {"12abc", 12},    {"1,5", 1},       {"1.2.3", 1.2},    {"--5", 0},      {"+-5", 0},
        {"0x1F", 0},      {"\t7", 7},       {"1 e 3", 1000},   {"3.25e1x", 32.5}, {"e5", 0},
        {"99999999999", 99999999999.0},
    };
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(text::Val(in), out) << "Val(\"" << in << "\")";
}

TEST(Val, TooLargeAndTooSmall) {
    // Too large a number becomes infinity with its sign, and too small a one becomes 0; neither is
    // treated as unreadable.
    EXPECT_TRUE(std::isinf(text::Val("1e999")));
    EXPECT_GT(text::Val("1e999"), 0);
    EXPECT_LT(text::Val("-1e999"), 0);
    // 400 nines lie beyond the largest double, about 1.8e308. The check accepts either that limit
    // or infinity.
    EXPECT_GT(text::Val(std::string(400, '9')), 1e300);
    EXPECT_DOUBLE_EQ(text::Val("1e-999"), 0);
    EXPECT_DOUBLE_EQ(text::Val("0." + std::string(400, '0') + "1"), 0);
}

// The program runs under the user's locale (Qt sets it from the
// environment); a decimal comma there must not change how files read.
TEST(Val, IndependentOfTheLocale) {
    DecimalCommaLocale locale;
    // Without such a locale the test would pass and prove nothing, so it is reported as skipped.
    if (!locale.Active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    // All values are read before the locale is restored, and compared only afterwards. "2,5" must
    // stop at the comma and give 2 even where the comma is the decimal sign.
    double half = text::Val("90.5"), odd = text::Val("91.5"), exp = text::Val("1.5e3"), comma = text::Val("2,5");
    locale.Restore();
    EXPECT_DOUBLE_EQ(half, 90.5);
    EXPECT_DOUBLE_EQ(odd, 91.5);
    EXPECT_DOUBLE_EQ(exp, 1500);
    EXPECT_DOUBLE_EQ(comma, 2);
}

TEST(NextWord, FirstWordAndTheRest) {
    struct Case {
        const char* in;
        const char* word;
        const char* rest;
    };
    // Blanks before the word and between it and the rest are dropped, but the rest keeps its own:
    // "def  ghi " still has its double and its final blank.
    const Case cases[] = {
        {"abc def ghi", "abc", "def ghi"},
        {"   abc   def  ghi ", "abc", "def  ghi "},
        {"abc", "abc", ""},
        {"abc   ", "abc", ""},
        {"", "", ""},
        {"    ", "", ""},
        {"host IN A 1.2.3.4", "host", "IN A 1.2.3.4"},
    };
    for (const auto& c : cases) {
        text::Split s = text::NextWord(c.in);
        EXPECT_EQ(s.Word, c.word) << "\"" << c.in << "\"";
        EXPECT_EQ(s.Rest, c.rest) << "\"" << c.in << "\"";
    }
}

TEST(SmallHelpers, TrimCaseReplaceAffixes) {
    EXPECT_EQ(text::Trim("  a b  "), "a b");
    EXPECT_EQ(text::Trim("\ta\t"), "\ta\t");  // blanks only
    EXPECT_EQ(text::Trim("   "), "");
    EXPECT_EQ(text::TrimRight("  a  "), "  a");
    // Only the letters a to z change. The byte E4 stays, since its meaning depends on the
    // encoding.
    EXPECT_EQ(text::Upper("abc-XYZ.09\xe4"), "ABC-XYZ.09\xe4");
    EXPECT_EQ(text::Lower("ABC-xyz.09\xc4"), "abc-xyz.09\xc4");
    std::string s = "a..b...c";
    text::ReplaceAll(s, "..", ".");
    // The three dots give one for the first two, and the third is left, so two remain.
    EXPECT_EQ(s, "a.b..c");  // one pass, as the replacement is not rescanned
    s = "aaa";
    // An empty search text matches everywhere, so it has to leave the string alone.
    text::ReplaceAll(s, "", "x");
    EXPECT_EQ(s, "aaa");
    s = "abab";
    // The replacement contains the search text, so rescanning it would never come to an end.
    text::ReplaceAll(s, "ab", "abab");
    EXPECT_EQ(s, "abababab");
    EXPECT_TRUE(text::StartsWith("example", "ex"));
    EXPECT_TRUE(text::StartsWith("ex", ""));
    EXPECT_FALSE(text::StartsWith("e", "ex"));
    EXPECT_TRUE(text::EndsWith("1.in-addr.arpa.", ".in-addr.arpa."));
    // The ending is longer than the text, which must give false and not a read before its start.
    EXPECT_FALSE(text::EndsWith("arpa.", ".in-addr.arpa."));
    EXPECT_TRUE(text::EndsWith("", ""));
}

TEST(FormatDateTime, LocalTimeTwentyFourHours) {
    {
        // Each block has a zone of its own, so the expected texts do not depend on the machine's
        // setting.
        TimeZone tz("UTC0");
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC)), "2026-03-14 12:00:00");
        EXPECT_EQ(text::FormatDate(AtUTC(kNoonUTC)), "2026-03-14");
        EXPECT_EQ(text::FormatDateCompact(AtUTC(kNoonUTC)), "20260314");
        // 11:59:59 after noon is the last second of the day; the next line is one second later and
        // must change the date.
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC + 11 * 3600 + 59 * 60 + 59)), "2026-03-14 23:59:59");
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC + 12 * 3600)), "2026-03-15 00:00:00");
        // Fractions of a second are cut off and not rounded up.
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC) + std::chrono::milliseconds(999)), "2026-03-14 12:00:00");
        EXPECT_EQ(text::FormatDateTime(AtUTC(981173106)), "2001-02-03 04:05:06");
    }
    {
        TimeZone tz("XYZ-3");  // three hours east of UTC
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC)), "2026-03-14 15:00:00");
        // Noon UTC and nine hours is 21:00 UTC, which is midnight three hours further east.
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC + 9 * 3600)), "2026-03-15 00:00:00");
        EXPECT_EQ(text::FormatDateCompact(AtUTC(kNoonUTC + 9 * 3600)), "20260315");
    }
    {
        // In this notation a plus sign means west of UTC, so noon is 23:00 on the day before.
        TimeZone tz("XYZ+13");
        EXPECT_EQ(text::FormatDateTime(AtUTC(kNoonUTC)), "2026-03-13 23:00:00");
        EXPECT_EQ(text::FormatDate(AtUTC(kNoonUTC)), "2026-03-13");
    }
}

TEST(ParseDateTime, ReadsLocalTime) {
    TimeZone tz("XYZ-3");
    auto t = text::ParseDateTime("2026-03-14 15:00:00");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, AtUTC(kNoonUTC));
    auto m = text::ParseDateTime("2026-03-14 15:00");
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, AtUTC(kNoonUTC));
    auto d = text::ParseDateTime("2026-03-14");
    ASSERT_TRUE(d);
    // Without a time the date means local midnight. Fifteen hours before noon UTC is 21:00 UTC on
    // the 13th, which is 00:00 on the 14th in this zone.
    EXPECT_EQ(*d, AtUTC(kNoonUTC - 15 * 3600));
}

TEST(ParseDateTime, RoundTripsWithFormatDateTime) {
    // No zone is set here, as both directions use the machine's own. The dates include a leap day,
    // the end of a year, and a time just past the 32-bit second count when read as UTC.
    for (const char* s : {"2000-01-01 00:00:00", "2000-02-29 12:34:56", "1999-12-31 23:59:59", "2026-03-14 12:00:00",
                          "2038-01-19 03:14:08", "2100-02-28 01:02:03"}) {
        auto t = text::ParseDateTime(s);
        ASSERT_TRUE(t) << s;
        EXPECT_EQ(text::FormatDateTime(*t), s);
    }
}

TEST(ParseDateTime, RejectsWhatIsNoDate) {
    // A field out of range is refused and not carried over, as mktime would do by turning 30
    // February into 1 March. Hour 24 and second 60 are refused too. A time needs at least hours
    // and minutes, and nothing may follow it.
    for (const char* s : {"2000-13-45 99:00:00", "2000-13-01 00:00:00", "2000-00-10 00:00:00", "2000-01-32 00:00:00",
                          "2000-01-00 00:00:00", "2000-04-31 00:00:00", "2001-02-29 00:00:00", "1900-02-29",
                          "2000-02-30", "2000-01-01 24:00:00", "2000-01-01 23:60:00", "2000-01-01 23:59:60",
                          "2000-01-01 -1:00:00", "garbage", "", "   ", "2000-01", "2000-01-01 12:00:00x",
                          "2000-01-01 12:00:00 extra", "2000-01-01 12", "2000-01-01 12:", "2000-01-01 12:00:",
                          "01/02/2000", "-2000-01-01"}) {
        EXPECT_FALSE(text::ParseDateTime(s)) << "\"" << s << "\"";
    }
}

TEST(ParseDateTime, AcceptsSurroundingBlanks) {
    TimeZone tz("UTC0");
    auto t = text::ParseDateTime("  2026-03-14 12:00:00  ");
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, AtUTC(kNoonUTC));
}

TEST(ParseDateTime, LeapYears) {
    EXPECT_TRUE(text::ParseDateTime("2000-02-29"));
    EXPECT_TRUE(text::ParseDateTime("2024-02-29 10:00"));
    // 2100 can be divided by 100 but not by 400, so it has no leap day, while 2000 has one.
    EXPECT_FALSE(text::ParseDateTime("2100-02-29"));
    EXPECT_FALSE(text::ParseDateTime("2023-02-29"));
}

TEST(PrintNumber, BlankForThePlusSignAndOneAfter) {
    EXPECT_EQ(text::PrintNumber(3600), " 3600 ");
    EXPECT_EQ(text::PrintNumber(0), " 0 ");
    EXPECT_EQ(text::PrintNumber(5), " 5 ");
    EXPECT_EQ(text::PrintNumber(-5), "-5 ");
    EXPECT_EQ(text::PrintNumber(2147483647), " 2147483647 ");
    // The smallest 64-bit number is written as a difference because its digits alone do not fit a
    // signed literal. It has no positive counterpart, so printing must not simply negate it.
    EXPECT_EQ(text::PrintNumber(-9223372036854775807LL - 1), "-9223372036854775808 ");
}

TEST(ShowName, BytesThatCannotStandInAWordAreEscaped) {
    // Each escape is a backslash and three decimal digits: a carriage return is \013 and a blank
    // \032. The row with the line break shows why: unescaped, the name would end its line and the
    // rest would read as a record of its own. The pairs hold strings and not pointers, so that a
    // zero byte can be part of a name.
    const std::pair<std::string, std::string> cases[] = {
        {"www.example.com.", "www.example.com."},
        {".", "."},
        {"", ""},
        {"_sip._udp.a-b.test.", "_sip._udp.a-b.test."},
        {"x\r\nvictim.test 86400 a 6.6.6.6 ;.test.", "x\\013\\010victim.test\\03286400\\032a\\0326.6.6.6\\032\\059.test."},
        {std::string("a\0b.", 4), "a\\000b."},
        {"\t\x7f\x80\xff.", "\\009\\127\\128\\255."},
        {"a(b)c\"d\\e.", "a\\040b\\041c\\034d\\092e."},
        {"caf\xc3\xa9.", "caf\\195\\169."},
    };
    for (const auto& [name, shown] : cases) EXPECT_EQ(text::ShowName(name), shown) << name;
}

// Long texts are looked at eight bytes at a time: every byte value, at
// every position of a word and in the tail, must be found as one at a time.
TEST(ShowName, EveryByteAtEveryPositionOfALongName) {
    // The plain rule, one byte at a time. With name set it also escapes blanks, quotes, brackets,
    // semicolons, backslashes and bytes above 126; without it only control bytes, where keepTabs
    // lets the tab through.
    auto reference = [](const std::string& in, bool name, bool keepTabs) {
        std::string out;
        // Taken as unsigned, since a byte such as C3 would be negative where char is signed and
        // pass for a control byte.
        for (unsigned char c : in) {
            const bool control = (c < 32 && !(keepTabs && c == '\t')) || c == 127;
            const bool other = c == ' ' || c > 126 || c == ';' || c == '(' || c == ')' || c == '"' || c == '\\' ||
                               (c == '\t' && keepTabs);
            if (control || (name && other)) {
                // A backslash, three digits and the NUL; no byte needs more than three digits.
                char ddd[5];
                std::snprintf(ddd, sizeof ddd, "\\%03u", c);
                out += ddd;
            } else {
                out += static_cast<char>(c);
            }
        }
        return out;
    };
    // The lengths lie below, at and just above one eight-byte word; 23 is two words and a tail of
    // seven.
    for (size_t length : {1u, 7u, 8u, 9u, 23u}) {
        for (size_t at = 0; at < length; ++at) {
            for (int c = 0; c < 256; ++c) {
                // The letter a is never escaped, so only the byte placed at this position can
                // change the result.
                std::string in(length, 'a');
                in[at] = static_cast<char>(c);
                ASSERT_EQ(text::ShowName(in), reference(in, true, false)) << length << " " << at << " " << c;
                ASSERT_EQ(text::EscapeControls(in), reference(in, false, false)) << length << " " << at << " " << c;
                ASSERT_EQ(text::EscapeControls(in, true), reference(in, false, true)) << length << " " << at << " " << c;
            }
        }
    }
}

TEST(EscapeControls, OnlyControlBytesAndTabsWhenAsked) {
    // Blanks, brackets, semicolons, backslashes and UTF-8 bytes stay as they are, unlike in
    // ShowName. A kept tab does not spare the carriage return beside it.
    const struct {
        std::string in;
        bool keepTabs;
        std::string out;
    } cases[] = {
        {"Server paused.", false, "Server paused."},
        {"a\r\nb", false, "a\\013\\010b"},
        {"a\tb", false, "a\\009b"},
        {"a\tb\rc", true, "a\tb\\013c"},
        {std::string("\0\x1f\x7f", 3), false, "\\000\\031\\127"},
        {"caf\xc3\xa9 ;()\\", false, "caf\xc3\xa9 ;()\\"},
        {"", false, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(text::EscapeControls(c.in, c.keepTabs), c.out) << c.in;
}

TEST(Lines, SplitAtLineFeedDroppingCarriageReturn) {
    using V = std::vector<std::string>;
    // A line feed ends a line and does not begin another, so "a\n" is one line and "\n" one empty
    // line. Just one carriage return before the line feed is dropped: "a\r\r\n" keeps the other,
    // and one in the middle of a line stays.
    const std::pair<const char*, V> cases[] = {
        {"", V{}},
        {"a", V{"a"}},
        {"a\n", V{"a"}},
        {"a\r\n", V{"a"}},
        {"a\r\nb\r\n", V{"a", "b"}},
        {"a\nb", V{"a", "b"}},
        {"\n", V{""}},
        {"\r\n\r\n", V{"", ""}},
        {"a\n\nb\n", V{"a", "", "b"}},
        {"a\rb\n", V{"a\rb"}},
        {"a\r\r\n", V{"a\r"}},
        {"  x  \r\n", V{"  x  "}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::Lines(in), out) << "\"" << in << "\"";
}

}  // namespace
