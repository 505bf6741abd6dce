/*
 * Turns the text of the settings file into a Settings value and back. ParseOptions starts from the
 * defaults and applies the lines in order, so a repeated key takes its last value, except NS,
 * which adds to a list. Apart from HostsTTL, OptionsText writes no line for a value that equals
 * its default, because reading supplies it again. SaveOptions puts that text on disk.
 */
#include "server/settings.h"

#include <cmath>

#include "base/ip.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace modMain {

namespace {

// Rounds half to even, as the reader of the settings file always has.
std::optional<int32_t> ToInt32(double v) {
    double r = std::nearbyint(v);  // default rounding mode: to nearest, ties to even
    // The range test is negated so that NaN, which fails both comparisons, is refused too. 2.5
    // gives 2 and 3.5 gives 4, while 2147483647.5 rounds up to 2147483648 and is refused.
    if (!(r >= -2147483648.0 && r <= 2147483647.0)) return std::nullopt;
    return static_cast<int32_t>(r);
}

// ParseOptions passes upper-cased text, so y, Yes and YES turn a flag on; other text, even none,
// turns it off.
bool Flag(const std::string& value) { return !value.empty() && value[0] == 'Y'; }

}  // namespace

OptionsRead ParseOptions(std::istream& in) {
    OptionsRead out;
    Settings& s = out.Values;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t colon = line.find(':');
        // Without a colon the whole line becomes the key and its value is empty. Only the first
        // colon splits, so a value may hold more of them.
        std::string key = text::Upper(text::Trim(line.substr(0, colon)));
        std::string raw = colon == std::string::npos ? std::string() : text::Trim(line.substr(colon + 1));
        std::string value = text::Upper(raw);
        if (key == "NAME") {
            s.NAME = CleanName(value);
        } else if (key == "HOSTS") {
            // Linux file names are case-sensitive: keep the path as typed.
            s.HOSTS = raw;
        } else if (key == "HOSTSTTL" || key == "CACHETTL") {
            auto n = ToInt32(text::Val(value));
            if (!n) {
                out.Failure = "Overflow";
                return out;
            }
            (key == "HOSTSTTL" ? s.HOSTSTTL : s.CACHETTL) = *n;
        } else if (key == "DNSBIND") {
            s.DNSBIND = modIP::CleanIP(value);
        } else if (key == "AUTOCNAME") {
            s.AUTOCNAME = Flag(value);
        } else if (key == "WRITELOG") {
            s.WRITELOG = Flag(value);
        } else if (key == "RECURSIONOUT") {
            s.RECURSIONOUT = Flag(value);
        } else if (key == "SERVESTALE") {
            s.SERVESTALE = Flag(value);
        } else if (key == "NS") {
            std::string ip = modIP::CleanIP(value);
            if (!ip.empty()) s.ExtServers.push_back(ip);
        }
    }
    return out;
}

std::string OptionsText(const Settings& s) {
    std::string t;
    auto line = [&t](const std::string& l) { t += l + "\r\n"; };
    if (!s.NAME.empty()) line("Name: " + s.NAME);
    if (!s.HOSTS.empty()) line("Hosts: " + s.HOSTS);
    line("HostsTTL:" + text::PrintNumber(s.HOSTSTTL));
    if (!s.DNSBIND.empty()) line("DNSBind: " + s.DNSBIND);
    if (s.AUTOCNAME) line("AutoCNAME: YES");
    if (s.WRITELOG) line("WriteLog: YES");
    if (s.CACHETTL > 0) line("CacheTTL:" + text::PrintNumber(s.CACHETTL));
    if (s.RECURSIONOUT) line("RecursionOut: YES");
    // On by default: only turning it off needs a line, so older files
    // read and write as they did.
    if (!s.SERVESTALE) line("ServeStale: NO");
    for (const auto& ns : s.ExtServers) line("NS: " + ns);
    return t;
}

std::optional<Failure> SaveOptions(const std::string& path, const Settings& s) {
    return WriteFileAtomic(path, OptionsText(s));
}

}  // namespace modMain
