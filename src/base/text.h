// Small text helpers shared by the readers and writers of the data files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"

namespace text {

[[nodiscard]] std::string Trim(std::string_view s);  // blanks only, as the files use them
[[nodiscard]] std::string TrimRight(std::string_view s);
[[nodiscard]] std::string Upper(std::string_view s);  // ASCII only
[[nodiscard]] std::string Lower(std::string_view s);
void ReplaceAll(std::string& s, std::string_view from, std::string_view to);
[[nodiscard]] bool StartsWith(std::string_view s, std::string_view prefix);
[[nodiscard]] bool EndsWith(std::string_view s, std::string_view suffix);

// Reads a decimal number from the start of `s` the lenient way: blanks are
// ignored, an optional sign, fraction and exponent are taken, the first
// character that cannot continue the number ends it, and no number reads 0.
[[nodiscard]] double Val(std::string_view s);

// The first word of `s` (words are separated by blanks) and the text after
// it with leading blanks removed.
struct Split {
    std::string Word;
    std::string Rest;
};
[[nodiscard]] Split NextWord(std::string_view s);

// "yyyy-mm-dd hh:mm:ss" in local time, 24-hour clock.
[[nodiscard]] std::string FormatDateTime(Timestamp t);
// "yyyy-mm-dd" and "yyyymmdd" in local time.
[[nodiscard]] std::string FormatDate(Timestamp t);
[[nodiscard]] std::string FormatDateCompact(Timestamp t);
// Reads "yyyy-mm-dd hh:mm:ss" (or "yyyy-mm-dd hh:mm", or a date alone) as
// local time; rejects fields out of range.
[[nodiscard]] std::optional<Timestamp> ParseDateTime(std::string_view s);

// A number as the settings and support files print it: a blank in place of
// a plus sign, the digits, one trailing blank.
[[nodiscard]] std::string PrintNumber(long long n);

// A domain name as the log and the support file show it: every byte that
// cannot stand as itself in a word of a data file line (control bytes,
// blanks, bytes above 126, and ; ( ) " \) written as \DDD, its value in
// three decimal digits, so no name from outside can break or fake a line.
[[nodiscard]] std::string ShowName(std::string_view name);
void AppendShownName(std::string& out, std::string_view name);
// Control bytes (below 32, and 127) written as \DDD; with `keepTabs`, tabs
// stay. What nothing else escaped can then still not start a line.
[[nodiscard]] std::string EscapeControls(std::string_view s, bool keepTabs = false);
void AppendEscapedControls(std::string& out, std::string_view s, bool keepTabs = false);

// Splits a text file into lines at LF, dropping a CR before it.
[[nodiscard]] std::vector<std::string> Lines(std::string_view content);

}  // namespace text
