#include "base/text.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <locale.h>
#include <stdlib.h>

namespace text {

namespace {
bool IsBlank(char c) { return c == ' '; }

// Byte classes, looked up in a loop over raw bytes: names and lines can be
// megabytes long, and most hold nothing to escape.
enum : unsigned char { kPlain = 0, kControl = 1, kTab = 2, kNameOnly = 4 };

struct ByteClasses {
    unsigned char of[256];
    constexpr ByteClasses() : of{} {
        for (int c = 0; c < 256; ++c) {
            unsigned char k = kPlain;
            if (c < 32 || c == 127) k = c == '\t' ? kTab : kControl;
            else if (c == ' ' || c > 126 || c == ';' || c == '(' || c == ')' || c == '"' || c == '\\') k = kNameOnly;
            of[c] = k;
        }
    }
};
constexpr ByteClasses kClasses;

void AppendDDD(std::string& out, unsigned char c) {
    const char ddd[4] = {'\\', static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                         static_cast<char>('0' + c % 10)};
    out.append(ddd, 4);
}

// Word-at-a-time tests: whether any of 8 bytes may need escaping. A word
// that passes is copied without looking at its bytes one by one. Written
// out without helper calls: unoptimised builds would call each of them.
constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;

bool MayHoldControl(uint64_t x) {
    uint64_t del = x ^ (kOnes * 127);
    return (((x - kOnes * 32) & ~x) | ((del - kOnes) & ~del)) & kHigh;
}

bool MayHoldNameEscape(uint64_t x) {
    uint64_t found = ((x - kOnes * 33) & ~x) | x;  // below 33, or above 127
    uint64_t y = x ^ (kOnes * 127);
    found |= (y - kOnes) & ~y;
    y = x ^ (kOnes * ';');
    found |= (y - kOnes) & ~y;
    y = x ^ (kOnes * '(');
    found |= (y - kOnes) & ~y;
    y = x ^ (kOnes * ')');
    found |= (y - kOnes) & ~y;
    y = x ^ (kOnes * '"');
    found |= (y - kOnes) & ~y;
    y = x ^ (kOnes * '\\');
    found |= (y - kOnes) & ~y;
    return (found & kHigh) != 0;
}

// Appends `s` with every byte whose class is in `escaped` as \DDD.
void AppendEscaped(std::string& out, std::string_view s, unsigned char escaped) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    const auto* from = p;
    const bool names = (escaped & kNameOnly) != 0;
    while (p != end) {
        if (end - p >= 8) {
            uint64_t x;
            __builtin_memcpy(&x, p, 8);
            if (!(names ? MayHoldNameEscape(x) : MayHoldControl(x))) {
                p += 8;
                continue;
            }
        }
        const auto* stop = end - p >= 8 ? p + 8 : end;
        for (; p != stop; ++p) {
            if ((kClasses.of[*p] & escaped) == 0) continue;
            out.append(reinterpret_cast<const char*>(from), static_cast<size_t>(p - from));
            AppendDDD(out, *p);
            from = p + 1;
        }
    }
    out.append(reinterpret_cast<const char*>(from), static_cast<size_t>(end - from));
}
}  // namespace

std::string ShowName(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    AppendEscaped(out, name, kControl | kTab | kNameOnly);
    return out;
}

void AppendShownName(std::string& out, std::string_view name) { AppendEscaped(out, name, kControl | kTab | kNameOnly); }

void AppendEscapedControls(std::string& out, std::string_view s, bool keepTabs) {
    AppendEscaped(out, s, keepTabs ? kControl : (kControl | kTab));
}

std::string EscapeControls(std::string_view s, bool keepTabs) {
    std::string out;
    out.reserve(s.size());
    AppendEscapedControls(out, s, keepTabs);
    return out;
}

std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
    size_t e = s.size();
    while (e > 0 && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(0, e));
}

std::string Upper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return r;
}

std::string Lower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    size_t pos = 0;
    while ((pos = s.find(from, pos)) != std::string::npos) {
        s.replace(pos, from.size(), to);
        pos += to.size();
    }
}

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool EndsWith(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

double Val(std::string_view s) {
    std::string compact;
    for (char c : s)
        if (c != ' ' && c != '\t') compact += c;
    // Take the longest prefix that forms a number: sign, digits, fraction, exponent.
    size_t i = 0;
    const size_t n = compact.size();
    std::string num;
    if (i < n && (compact[i] == '+' || compact[i] == '-')) num += compact[i++];
    bool digits = false;
    while (i < n && std::isdigit(static_cast<unsigned char>(compact[i]))) num += compact[i++], digits = true;
    if (i < n && compact[i] == '.') {
        num += compact[i++];
        while (i < n && std::isdigit(static_cast<unsigned char>(compact[i]))) num += compact[i++], digits = true;
    }
    if (!digits) return 0;
    if (i < n && (compact[i] == 'e' || compact[i] == 'E')) {
        size_t j = i + 1;
        std::string ex = "e";
        if (j < n && (compact[j] == '+' || compact[j] == '-')) ex += compact[j++];
        bool exDigits = false;
        while (j < n && std::isdigit(static_cast<unsigned char>(compact[j]))) ex += compact[j++], exDigits = true;
        if (exDigits) num += ex;
    }
    // Read in the C locale, not the one the program runs under: a decimal
    // comma there would cut 90.5 to 90. Too large reads as infinity, which
    // the callers' range checks reject; too small as 0.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c ? strtod_l(num.c_str(), nullptr, c) : std::strtod(num.c_str(), nullptr);
}

Split NextWord(std::string_view s) {
    size_t b = 0;
    while (b < s.size() && s[b] == ' ') ++b;
    size_t e = b;
    while (e < s.size() && s[e] != ' ') ++e;
    size_t r = e;
    while (r < s.size() && s[r] == ' ') ++r;
    return {std::string(s.substr(b, e - b)), std::string(s.substr(r))};
}

namespace {
std::tm Local(Timestamp t) {
    std::time_t tt = std::chrono::system_clock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return tm;
}
}  // namespace

std::string FormatDateTime(Timestamp t) {
    // The lease file writes one per lease: without printf. A clock's time
    // points all have four-digit years, and the other fields two digits.
    const std::tm tm = Local(t);
    const int parts[] = {tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
    std::string out = "0000-00-00 00:00:00";
    for (int i = 3, y = tm.tm_year + 1900; i >= 0; --i, y /= 10)
        out[static_cast<size_t>(i)] = static_cast<char>('0' + y % 10);
    for (size_t i = 0; i < 5; ++i) {
        out[5 + 3 * i] = static_cast<char>('0' + parts[i] / 10);
        out[6 + 3 * i] = static_cast<char>('0' + parts[i] % 10);
    }
    return out;
}

std::string FormatDate(Timestamp t) {
    std::tm tm = Local(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::string FormatDateCompact(Timestamp t) {
    std::tm tm = Local(t);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
    return buf;
}

std::optional<Timestamp> ParseDateTime(std::string_view s) {
    std::string str = Trim(s);
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0, used = 0;
    int got = std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &se, &used);
    if (got == 6 && static_cast<size_t>(used) != str.size()) return std::nullopt;
    if (got != 6) {
        se = 0;
        used = 0;
        got = std::sscanf(str.c_str(), "%4d-%2d-%2d %2d:%2d%n", &y, &mo, &d, &h, &mi, &used);
        if (got == 5 && static_cast<size_t>(used) != str.size()) return std::nullopt;
        if (got != 5) {
            h = mi = 0;
            used = 0;
            got = std::sscanf(str.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &used);
            if (got != 3 || static_cast<size_t>(used) != str.size()) return std::nullopt;
        }
    }
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1900 || mo < 1 || mo > 12 || d < 1 || d > days[mo - 1] || h < 0 || h > 23 || mi < 0 || mi > 59 ||
        se < 0 || se > 59)
        return std::nullopt;
    bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (mo == 2 && d == 29 && !leap) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = se;
    tm.tm_isdst = -1;
    std::time_t tt = std::mktime(&tm);
    if (tt == static_cast<std::time_t>(-1)) return std::nullopt;
    // The clock's 64-bit nanoseconds end in 2262; a later year would wrap
    // round to an earlier time, so it reads as the latest whole second.
    const std::time_t latest = std::chrono::system_clock::to_time_t(Timestamp::max());
    return std::chrono::system_clock::from_time_t(std::min(tt, latest));
}

std::string PrintNumber(long long n) {
    std::string r = n < 0 ? "" : " ";
    r += std::to_string(n);
    r += ' ';
    return r;
}

std::vector<std::string> Lines(std::string_view content) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < content.size()) {
        size_t nl = content.find('\n', start);
        size_t end = nl == std::string_view::npos ? content.size() : nl;
        size_t e = end;
        if (e > start && content[e - 1] == '\r') --e;
        out.emplace_back(content.substr(start, e - start));
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    return out;
}

}  // namespace text
