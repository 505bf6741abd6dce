#include "base/ip.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <utility>

namespace modIP {

namespace {

// The lenient reading of IPToData in one pass: spaces are dropped, leading
// dots skipped, then each of four parts gives its leading digits (after an
// optional sign, the absolute value being taken), anything above 255 or no
// digits at all reading as 0.
uint32_t LenientNumber(std::string_view ip) {
    size_t i = 0;
    const size_t n = ip.size();
    while (i < n && (ip[i] == ' ' || ip[i] == '.')) ++i;
    uint32_t out = 0;
    for (int p = 0; p < 4; ++p) {
        unsigned v = 0;
        bool any = false, over = false;
        int state = 0;  // 0: nothing yet, 1: in the digits, 2: past them
        for (; i < n && ip[i] != '.'; ++i) {
            const char c = ip[i];
            if (c == ' ') continue;
            if (state == 0 && (c == '-' || c == '+')) {
                state = 1;
            } else if (state < 2 && c >= '0' && c <= '9') {
                state = 1;
                any = true;
                if (!over) {
                    v = v * 10 + static_cast<unsigned>(c - '0');
                    over = v > 255;
                }
            } else {
                state = 2;
            }
        }
        if (i < n) ++i;  // the dot
        out = (out << 8) | (any && !over ? v : 0u);
    }
    return out;
}

}  // namespace

bool ParseDottedQuad(std::string_view text, uint32_t& address) {
    const char* p = text.data();
    const char* const end = p + text.size();
    uint32_t out = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (p == end || *p != '.') return false;
            ++p;
        }
        if (p == end) return false;
        unsigned v = static_cast<unsigned char>(*p++) - static_cast<unsigned>('0');
        if (v > 9) return false;
        // Up to two more digits after the first, none after a 0; a fourth
        // digit is refused by the dot or end that must follow.
        if (v != 0) {
            for (int more = 0; more < 2 && p != end; ++more) {
                const unsigned d = static_cast<unsigned char>(*p) - static_cast<unsigned>('0');
                if (d > 9) break;
                v = v * 10 + d;
                ++p;
            }
            if (v > 255) return false;
        }
        out = (out << 8) | v;
    }
    if (p != end && *p != '\0') return false;  // where a C string ends
    address = out;
    return true;
}

size_t FormatDottedQuad(uint32_t address, char* out) {
    char* p = out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned b = (address >> shift) & 0xFF;
        if (b >= 100) {
            *p++ = static_cast<char>('0' + b / 100);
            *p++ = static_cast<char>('0' + b / 10 % 10);
        } else if (b >= 10) {
            *p++ = static_cast<char>('0' + b / 10);
        }
        *p++ = static_cast<char>('0' + b % 10);
        if (shift) *p++ = '.';
    }
    return static_cast<size_t>(p - out);
}

std::string IPToData(std::string_view ip) {
    const uint32_t a = LenientNumber(ip);
    const char bytes[4] = {static_cast<char>(a >> 24), static_cast<char>(a >> 16), static_cast<char>(a >> 8),
                           static_cast<char>(a)};
    return std::string(bytes, 4);
}

std::string DataToIP(std::string_view data) {
    uint32_t a = 0;
    for (size_t i = 0; i < 4; ++i) a = (a << 8) | (i < data.size() ? static_cast<unsigned char>(data[i]) : 0u);
    char text[kDottedMax];
    return std::string(text, FormatDottedQuad(a, text));
}

std::optional<std::string> IPv6ToData(std::string_view text) {
    // inet_pton takes a C string: a text with a NUL or too long for any address is none.
    if (text.size() > 45 || text.find('\0') != std::string_view::npos || text.find(':') == std::string_view::npos)
        return std::nullopt;
    const std::string z(text);
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, z.c_str(), bytes) != 1) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(bytes), 16);
}

std::string DataToIPv6(std::string_view data16) {
    unsigned char bytes[16] = {};
    std::copy_n(data16.data(), std::min<size_t>(16, data16.size()), reinterpret_cast<char*>(bytes));
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(AF_INET6, bytes, text, sizeof text) == nullptr) return "::";
    return text;
}

std::string CleanIP(std::string_view ip) {
    std::string r = DataToIP(IPToData(ip));
    return r == "0.0.0.0" ? std::string() : r;
}

std::string IPToBin(std::string_view ip) {
    std::string d = IPToData(ip), out;
    for (char c : d)
        for (int b = 7; b >= 0; --b) out += ((static_cast<unsigned char>(c) >> b) & 1) ? '1' : '0';
    return out;
}

std::string NextIP(std::string_view ip) {
    std::string d = IPToData(ip);
    for (int i = 3; i >= 0; --i) {
        auto& b = reinterpret_cast<unsigned char&>(d[static_cast<size_t>(i)]);
        if (b == 255) {
            b = 0;
        } else {
            ++b;
            break;
        }
    }
    return DataToIP(d);
}

uint32_t IPToNumber(std::string_view ip) { return LenientNumber(ip); }

namespace {
// Position (1..32) of the last set bit of the mask, 0 when none.
size_t MaskLength(std::string_view mask) {
    std::string bits = IPToBin(mask);
    size_t p = bits.rfind('1');
    return p == std::string::npos ? 0 : p + 1;
}
}  // namespace

bool SameNet(std::string_view ip1, std::string_view ip2, std::string_view mask) {
    size_t n = MaskLength(mask);
    return IPToBin(ip1).compare(0, n, IPToBin(ip2), 0, n) == 0;
}

bool ValidIP(std::string_view ip, std::string_view mask) {
    if (ip.empty()) return false;
    size_t n = MaskLength(mask);
    std::string host = IPToBin(ip).substr(n);
    if (host.find('0') == std::string::npos) return false;  // broadcast (or empty)
    if (host.find('1') == std::string::npos) return false;  // the network itself
    if (ip.substr(0, 4) == "127.") return false;
    return true;
}

HostNet::HostNet(std::string ip, std::string mask)
    : IP(std::move(ip)), Mask(std::move(mask)), MaskBits(IPToNumber(Mask)), NetBits(IPToNumber(IP) & MaskBits) {}

bool OnHostNets(const std::vector<HostNet>& nets, std::string_view ip) {
    // A sender's address is a plain dotted quad, which both readings agree on.
    // Queries come mostly from the sender of the last one: its text is read
    // once. Only the reading is kept; the nets are checked every time.
    thread_local char lastText[kDottedMax];
    thread_local size_t lastLength = 0;  // 0: none yet
    thread_local uint32_t lastAddress = 0;
    uint32_t a = 0;
    if (ip.size() == lastLength && lastLength != 0 && std::memcmp(ip.data(), lastText, lastLength) == 0) {
        a = lastAddress;
    } else if (ParseDottedQuad(ip, a)) {
        if (ip.size() <= kDottedMax) {
            std::memcpy(lastText, ip.data(), ip.size());
            lastLength = ip.size();
            lastAddress = a;
        }
    } else {
        a = IPToNumber(ip);
    }
    if ((a >> 24) == 127) return true;
    for (const auto& n : nets)
        if ((a & n.MaskBits) == n.NetBits) return true;
    return false;
}

}  // namespace modIP

namespace modMain {

std::string CleanName(std::string_view name) {
    std::string kept;
    AppendCleanName(kept, name);
    return kept;
}

namespace {

void AppendCleaned(std::string& out, std::string_view name, bool underscore) {
    size_t b = 0, e = name.size();
    while (b < e && name[b] == ' ') ++b;
    while (e > b && name[e - 1] == ' ') --e;
    const size_t at = out.size();
    out.reserve(at + e - b + 1);  // room for the dot most callers add
    for (size_t i = b; i < e; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || (underscore && c == '_');
        if (!ok) continue;
        if (c == '.' && out.size() > at && out.back() == '.') continue;  // doubled dots collapse
        out += c;
    }
    size_t s = at, t = out.size();
    while (s < t && out[s] == '.') ++s;
    while (t > s && out[t - 1] == '.') --t;
    out.erase(t);
    out.erase(at, s - at);
}

}  // namespace

void AppendCleanName(std::string& out, std::string_view name) { AppendCleaned(out, name, false); }

std::string CleanRecordName(std::string_view name) {
    std::string kept;
    AppendCleaned(kept, name, true);
    return kept;
}

}  // namespace modMain
