#include "dns/ip.h"

namespace modIP {

namespace {

// The leading digits of a part as a number; a leading minus is ignored
// because the absolute value is taken, and anything above 255 reads as 0.
unsigned char PartToByte(std::string_view part) {
    size_t i = 0;
    if (i < part.size() && (part[i] == '-' || part[i] == '+')) ++i;
    unsigned long v = 0;
    bool any = false;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        any = true;
        v = v * 10 + static_cast<unsigned long>(part[i] - '0');
        if (v > 255) return 0;
    }
    return any ? static_cast<unsigned char>(v) : 0;
}

}  // namespace

std::string IPToData(std::string_view ip) {
    std::string s;
    s.reserve(ip.size() + 4);
    for (char c : ip)
        if (c != ' ') s += c;
    size_t start = 0;
    while (start < s.size() && s[start] == '.') ++start;
    std::string_view rest(s);
    rest.remove_prefix(start);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        size_t dot = rest.find('.');
        std::string_view part = rest.substr(0, dot);
        out[static_cast<size_t>(i)] = static_cast<char>(PartToByte(part));
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    return out;
}

std::string DataToIP(std::string_view data) {
    std::string out;
    for (size_t i = 0; i < 4; ++i) {
        unsigned v = i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        if (i) out += '.';
        out += std::to_string(v);
    }
    return out;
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

uint32_t IPToNumber(std::string_view ip) {
    std::string d = IPToData(ip);
    uint32_t n = 0;
    for (char c : d) n = (n << 8) | static_cast<unsigned char>(c);
    return n;
}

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

bool OnHostNets(const std::vector<HostNet>& nets, std::string_view ip) {
    const uint32_t a = IPToNumber(ip);
    if ((a >> 24) == 127) return true;
    for (const auto& n : nets) {
        const uint32_t mask = IPToNumber(n.Mask);
        if ((a & mask) == (IPToNumber(n.IP) & mask)) return true;
    }
    return false;
}

}  // namespace modIP

namespace modMain {

std::string CleanName(std::string_view name) {
    size_t b = 0, e = name.size();
    while (b < e && name[b] == ' ') ++b;
    while (e > b && name[e - 1] == ' ') --e;
    std::string kept;
    kept.reserve(e - b);
    for (size_t i = b; i < e; ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) continue;
        if (c == '.' && !kept.empty() && kept.back() == '.') continue;  // doubled dots collapse
        kept += c;
    }
    size_t s = 0, t = kept.size();
    while (s < t && kept[s] == '.') ++s;
    while (t > s && kept[t - 1] == '.') --t;
    return kept.substr(s, t - s);
}

}  // namespace modMain
