#include "dns/codec.h"

#include <cmath>
#include <cstring>

#include "dns/ip.h"

namespace modDNS {

const std::array<std::string, 5> SectionNames = {"", "Question", "Answer", "Authority", "Additional"};

namespace {

const std::string kIncomplete = "incomplete.";
// A wire name has at most 255 bytes; these bounds stop pointer chains and
// names inflated by them long after any real name has ended.
constexpr int kMaxPointers = 127;
constexpr size_t kMaxNameText = 4096;
constexpr size_t kMaxPointerTarget = 16384;

void AppendLowerLabel(std::string& out, std::string_view label) {
    const size_t at = out.size();
    out.resize(at + label.size() + 1);
    char* to = out.data() + at;
    for (char c : label) *to++ = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    *to = '.';
}

}  // namespace

namespace {
std::string_view TrimView(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}
}  // namespace

std::string ZipName(std::string_view msg, std::string_view name) {
    std::string enc;
    ZipNameTo(msg, name, enc);
    return enc;
}

void ZipNameTo(std::string_view msg, std::string_view name, std::string& enc) {
    enc.clear();
    // A last label without its dot is terminated all the same.
    std::string_view t = TrimView(name);
    while (!t.empty()) {
        if (t[0] == '.') {
            t = TrimView(t.substr(1));
            continue;
        }
        size_t dot = t.find('.');
        size_t end = dot == std::string_view::npos ? t.size() : dot;
        std::string_view label = end > 63 ? t.substr(0, 63) : TrimView(t.substr(0, end));
        t.remove_prefix(dot == std::string_view::npos ? t.size() : dot + 1);
        if (label.empty()) continue;
        enc += static_cast<char>(label.size());
        enc += label;
    }
    enc += '\0';
    if (enc.size() == 1) return;

    // Replace the longest tail found in the message by a pointer, in passes,
    // until a pass changes nothing.
    bool changed = true;
    size_t target = std::string_view::npos;  // where the pointer ending `enc` leads
    while (changed) {
        changed = false;
        size_t i = 0;
        while (i < enc.size()) {
            unsigned n = static_cast<unsigned char>(enc[i]);
            if (n == 0 || n >= 192) break;
            // Strict readers follow pointers to ever earlier offsets only, so
            // a tail ending in a pointer counts only where it lies after its target.
            size_t from = target == std::string_view::npos ? 0 : target + 1;
            size_t p = msg.find(std::string_view(enc).substr(i), from);
            if (p != std::string_view::npos && p < kMaxPointerTarget) {
                enc.resize(i);
                enc += static_cast<char>(192 + p / 256);
                enc += static_cast<char>(p % 256);
                target = p;
                changed = true;
                break;
            }
            i += n + 1;
        }
    }
}

std::string ExtractName(std::string_view msg, std::string_view& rest) {
    std::string out;
    out.reserve(64);  // most names: one allocation, not one per doubling
    ExtractNameInto(msg, rest, out);
    return out;
}

void ExtractNameInto(std::string_view msg, std::string_view& rest, std::string& out) {
    out.clear();
    std::string_view r = rest;
    while (true) {
        if (r.empty()) break;
        unsigned n = static_cast<unsigned char>(r[0]);
        if (n == 0) {
            r.remove_prefix(1);
            rest = r;
            if (out.empty()) out = ".";
            return;
        }
        if (n >= 192) {
            if (r.size() < 2) break;
            size_t offset = ((n & 63u) << 8) | static_cast<unsigned char>(r[1]);
            r.remove_prefix(2);
            rest = r;
            std::string tail = UnzipName(msg, offset);
            if (out.size() + tail.size() > kMaxNameText) {
                out = kIncomplete;
                return;
            }
            out += tail;
            if (out.empty()) out = ".";
            return;
        }
        if (r.size() < n + 2) break;
        AppendLowerLabel(out, r.substr(1, n));
        if (out.size() > kMaxNameText) break;
        r.remove_prefix(n + 1);
    }
    rest = std::string_view();
    out = kIncomplete;
}

bool NameWithin(std::string_view msg, std::string_view field) {
    // The labels in `field` itself, up to its end.
    size_t length = 0;
    size_t at = 0;
    while (true) {
        if (at >= field.size()) return false;
        const unsigned n = static_cast<unsigned char>(field[at]);
        if (n == 0) return length + 1 <= 255;
        if (n >= 192) break;
        if (n > 63) return false;
        length += n + 1;
        if (length > 255 || at + n + 1 > field.size()) return false;
        at += n + 1;
    }
    if (at + 1 >= field.size()) return false;
    // A pointer: its target may lie anywhere in the message.
    const auto* base = reinterpret_cast<const unsigned char*>(msg.data());
    const auto* here = reinterpret_cast<const unsigned char*>(field.data()) + at;
    if (here < base || here + 2 > base + msg.size()) return false;
    size_t offset = ((here[0] & 63u) << 8) | here[1];
    for (int hops = 1; hops <= kMaxPointers;) {
        if (offset >= msg.size()) return false;
        const unsigned n = static_cast<unsigned char>(msg[offset]);
        if (n == 0) return length + 1 <= 255;
        if (n >= 192) {
            if (offset + 1 >= msg.size()) return false;
            offset = ((n & 63u) << 8) | static_cast<unsigned char>(msg[offset + 1]);
            ++hops;
            continue;
        }
        if (n > 63) return false;
        length += n + 1;
        if (length > 255 || offset + n + 1 >= msg.size()) return false;
        offset += n + 1;
    }
    return false;
}

std::string UnzipName(std::string_view msg, size_t offset) {
    // Each pointer starts a nested name; a nested name that cannot be
    // finished reads as "incomplete." after the labels of the outer ones.
    std::string out;
    size_t levelStart = 0;
    int pointers = 0;
    while (true) {
        if (offset >= msg.size()) break;
        std::string_view rest = msg.substr(offset);
        unsigned n = static_cast<unsigned char>(rest[0]);
        if (n == 0) return out;
        if (n >= 192) {
            if (rest.size() < 2 || ++pointers > kMaxPointers) break;
            levelStart = out.size();
            offset = ((n & 63u) << 8) | static_cast<unsigned char>(rest[1]);
            continue;
        }
        if (rest.size() < n + 2) break;
        AppendLowerLabel(out, rest.substr(1, n));
        if (out.size() > kMaxNameText) {
            levelStart = 0;
            break;
        }
        offset += n + 1;
    }
    out.resize(levelStart);
    return out + kIncomplete;
}

uint16_t ExtractShort(std::string_view& rest) {
    if (rest.size() < 2) {
        rest = std::string_view();
        return 0;
    }
    uint16_t v = static_cast<uint16_t>((static_cast<unsigned char>(rest[0]) << 8) | static_cast<unsigned char>(rest[1]));
    rest.remove_prefix(2);
    return v;
}

int32_t ExtractLong(std::string_view& rest) {
    if (rest.size() < 4) {
        rest = std::string_view();
        return 0;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(rest[static_cast<size_t>(i)]);
    rest.remove_prefix(4);
    return v >= 0x80000000u ? 2147483647 : static_cast<int32_t>(v);
}

void AppendShort(std::string& out, long long n) {
    auto u = static_cast<uint16_t>(static_cast<unsigned long long>(n));
    const char b[2] = {static_cast<char>(u >> 8), static_cast<char>(u & 0xFF)};
    out.append(b, 2);
}

void AppendLong(std::string& out, long long n) {
    auto u = static_cast<uint32_t>(static_cast<unsigned long long>(n));
    const char b[4] = {static_cast<char>(u >> 24), static_cast<char>((u >> 16) & 0xFF),
                       static_cast<char>((u >> 8) & 0xFF), static_cast<char>(u & 0xFF)};
    out.append(b, 4);
}

std::string MakeShort(long long n) {
    std::string s;
    AppendShort(s, n);
    return s;
}

std::string MakeLong(double n) {
    std::string s;
    double t = std::trunc(n);
    long long v = (t >= 9.2e18 || t <= -9.2e18 || std::isnan(t)) ? 0 : static_cast<long long>(t);
    AppendLong(s, v);
    return s;
}

std::string RTypeN(int type) {
    switch (type) {
        case 1: return "A";
        case 2: return "NS";
        case 3: return "MD";
        case 4: return "MF";
        case 5: return "CNAME";
        case 6: return "SOA";
        case 7: return "MB";
        case 8: return "MG";
        case 9: return "MR";
        case 10: return "NULL";
        case 11: return "WKS";
        case 12: return "PTR";
        case 13: return "HINFO";
        case 14: return "MINFO";
        case 15: return "MX";
        case 16: return "TXT";
        case 252: return "AXFR";
        case 253: return "MAILB";
        case 254: return "MAILA";
        case 255: return "*";
        default: return "?" + std::to_string(type) + "?";
    }
}

std::string RCodeN(int rcode) {
    switch (rcode) {
        case 0: return "No Error";
        case 1: return "Format Error - could not interpret the query.";
        case 2: return "Server Failure.";
        case 3: return "Name does not exist!";
        case 4: return "Not implemented - no support for this query type.";
        case 5: return "Refused - will not answer this client or this query type.";
        default: return "Unknown error.";
    }
}

std::string IPToArpa(std::string_view ip) { return ArpaOfData(modIP::IPToData(ip)); }

std::string ArpaOfData(std::string_view d) {
    std::string out;
    AppendArpa(out, d);
    return out;
}

void AppendArpa(std::string& out, std::string_view d) {
    static constexpr std::string_view kSuffix = "in-addr.arpa.";
    char buf[16 + kSuffix.size()];
    size_t n = 0;
    for (int i = 3; i >= 0; --i) {
        unsigned v = i < static_cast<int>(d.size()) ? static_cast<unsigned char>(d[static_cast<size_t>(i)]) : 0;
        if (v >= 100) buf[n++] = static_cast<char>('0' + v / 100);
        if (v >= 10) buf[n++] = static_cast<char>('0' + v / 10 % 10);
        buf[n++] = static_cast<char>('0' + v % 10);
        buf[n++] = '.';
    }
    std::memcpy(buf + n, kSuffix.data(), kSuffix.size());
    out.append(buf, n + kSuffix.size());
}

std::string ArpaToData(std::string_view name) {
    static constexpr std::string_view kSuffix = ".in-addr.arpa.";
    if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix)
        return std::string(4, '\0');
    std::string t = std::string(name.substr(0, name.size() - kSuffix.size())) + "....";
    std::string_view rest(t);
    std::string out;
    for (int i = 0; i < 4; ++i) {
        size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        // The same lenient reading as a dotted address part.
        out.insert(out.begin(), modIP::IPToData(std::string(part) + ".0.0.0")[0]);
        rest.remove_prefix(dot + 1);
    }
    return out;
}

std::string ArpaToIP(std::string_view name) { return modIP::DataToIP(ArpaToData(name)); }

}  // namespace modDNS
