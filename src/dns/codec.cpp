#include "dns/codec.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>

#include "base/ip.h"
#include "dns/record_type.h"

namespace modDNS {

const std::array<std::string, 5> SectionNames = {"", "Question", "Answer", "Authority", "Additional"};

namespace {

const std::string kIncomplete = "incomplete.";
// A wire name has at most 255 bytes; these bounds stop pointer chains and
// names inflated by them long after any real name has ended.
constexpr int kMaxPointers = 127;
constexpr size_t kMaxNameText = 4096;
constexpr size_t kMaxPointerTarget = 16384;

// Little-endian words of name bytes, for the scans and the case folding below.
uint64_t Word(const char* p) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
}

void PutWord(char* p, uint64_t w) {
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    std::memcpy(p, &w, 8);
}

// The last `k` (1 to 8) of the 8 bytes before `end`, as the low bytes of a
// word whose other bytes are zero: a tail read without reading past it.
uint64_t TailWord(const char* end, size_t k) { return Word(end - 8) >> (8 * (8 - k)); }

constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

constexpr uint64_t Spread(unsigned char c) { return 0x0101010101010101ULL * c; }

// The top bit of each byte of `w` equal to `c`, exactly: no carry crosses a byte.
uint64_t BytesEqual(uint64_t w, unsigned char c) {
    const uint64_t x = w ^ Spread(c);
    return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// The top bit of each byte of `w` that is an ASCII capital.
uint64_t UpperBits(uint64_t w) {
    const uint64_t x = w & kLow7;
    const uint64_t fromA = x + Spread(0x80 - 'A');      // top bit: x >= 'A'
    const uint64_t pastZ = x + Spread(0x80 - 'Z' - 1);  // top bit: x > 'Z'
    return fromA & ~pastZ & ~w & kHigh;
}

// 8 bytes from `from` to `to`, lower case; their UpperBits.
uint64_t LowerWordTo(char* to, const char* from) {
    const uint64_t w = Word(from);
    const uint64_t upper = UpperBits(w);
    PutWord(to, w | (upper >> 2));
    return upper;
}

char LowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// `n` bytes from `from` to `to`, lower case; true when one was upper case.
bool LowerCopy(char* to, const char* from, size_t n) {
    uint64_t changed = 0;
    if (n < 8) {
        for (size_t i = 0; i < n; ++i) {
            to[i] = LowerChar(from[i]);
            changed |= static_cast<uint64_t>(to[i] != from[i]);
        }
        return changed != 0;
    }
    for (size_t i = 0; i + 8 <= n; i += 8) changed |= LowerWordTo(to + i, from + i);
    // The last bytes as one more word, overlapping the ones done.
    changed |= LowerWordTo(to + n - 8, from + n - 8);
    return changed != 0;
}

void AppendLowerLabel(std::string& out, std::string_view label) {
    const size_t at = out.size();
    out.resize(at + label.size() + 1);
    LowerCopy(out.data() + at, label.data(), label.size());
    out[at + label.size()] = '.';
}

}  // namespace

namespace {

bool IsLabel(char c) {
    const auto n = static_cast<unsigned char>(c);
    return n != 0 && n < 192;
}

// Writes the labels of `name` to `out`, which has room for name.size() + 2
// bytes, and returns their length with the closing zero. Blanks around the
// name and around a label go; a label over 63 characters keeps its first 63,
// blanks and all; empty labels vanish; a last label without its dot is
// terminated all the same.
size_t EncodeLabels(std::string_view name, char* out) {
    const char* p = name.data();
    const char* end = p + name.size();
    while (p < end && *p == ' ') ++p;
    while (end > p && end[-1] == ' ') --end;
    char* o = out;
    while (p < end) {
        if (*p == '.') {
            // An empty label: the blanks after its dot go even before a label that is cut.
            ++p;
            while (p < end && *p == ' ') ++p;
            continue;
        }
        const char* dot = p;
        while (dot < end && *dot != '.') ++dot;
        const char* from = p;
        const char* to = dot;
        if (to - from > 63) {
            to = from + 63;
        } else {
            while (from < to && *from == ' ') ++from;
            while (to > from && to[-1] == ' ') --to;
        }
        p = dot < end ? dot + 1 : end;
        const auto n = static_cast<size_t>(to - from);
        if (n == 0) continue;
        *o++ = static_cast<char>(n);
        std::memcpy(o, from, n);
        o += n;
    }
    *o++ = '\0';
    return static_cast<size_t>(o - out);
}

// The same for a name as answers carry it: labels of 1 to 63 characters
// without blanks, each ending in a dot. Copied whole, each dot then becomes
// the length of the label after it; 0 when the name is not of that kind.
size_t EncodeCleanLabels(std::string_view name, char* out) {
    const size_t n = name.size();
    if (n < 2 || name[n - 1] != '.') return 0;
    std::memcpy(out + 1, name.data(), n);
    const char* s = name.data();
    size_t lengthAt = 0;  // in `out`, where the current label's length goes
    for (size_t i = 0; i < n; i += 8) {
        const size_t k = std::min<size_t>(8, n - i);
        uint64_t w = 0;
        if (k == 8) {
            w = Word(s + i);
        } else if (n >= 8) {
            w = TailWord(s + n, k);
        } else {
            for (size_t j = k; j-- > 0;) w = (w << 8) | static_cast<unsigned char>(s[i + j]);
        }
        if (BytesEqual(w, ' ') != 0) return 0;
        for (uint64_t dots = BytesEqual(w, '.'); dots != 0; dots &= dots - 1) {
            const size_t dot = i + static_cast<size_t>(std::countr_zero(dots)) / 8;  // in `name`
            const size_t length = dot - lengthAt;
            if (length == 0 || length > 63) return 0;
            out[lengthAt] = static_cast<char>(length);
            lengthAt = dot + 1;
        }
    }
    out[n] = '\0';
    return n + 1;
}

// The start of the longest label tail of enc[0, len) whose first occurrence
// in `msg` at or after `from` lies below the pointer limit, its offset in
// `at`; `len` when there is none. Every tail ends in the shortest one, so one
// scan for that serves all: each match is extended backwards, and a tail
// first seen there is placed where the extended match starts.
size_t LongestTail(std::string_view msg, size_t from, const char* enc, size_t len, size_t& at) {
    size_t last = 0;
    for (size_t i = 0; IsLabel(enc[i]); i += static_cast<unsigned char>(enc[i]) + 1u) last = i;
    const size_t shortest = len - last;
    if (msg.size() < shortest) return len;
    // A match of the shortest tail from here on would make every tail start too high to point at.
    const size_t stop = std::min(msg.size() - shortest + 1, kMaxPointerTarget + last);
    const char* m = msg.data();
    size_t best = len;
    size_t seen = len;  // tails from this label start on have occurred already
    for (size_t s = from; s < stop; ++s) {
        const void* hit = std::memchr(m + s, enc[last], stop - s);
        if (hit == nullptr) break;
        s = static_cast<size_t>(static_cast<const char*>(hit) - m);
        if (std::memcmp(m + s, enc + last, shortest) != 0) continue;
        // How far the match reaches back, at most to `from`.
        const size_t room = std::min(s - from, last);
        size_t back = 0;
        if (room == last && std::memcmp(m + s - last, enc, last) == 0)
            back = last;
        else
            while (back < room && m[s - 1 - back] == enc[last - 1 - back]) ++back;
        size_t b = 0;  // the longest whole-label tail within the match
        while (b < last - back) b += static_cast<unsigned char>(enc[b]) + 1u;
        if (b >= seen) continue;
        seen = b;
        const size_t p = s - (last - b);
        if (p < kMaxPointerTarget) {
            best = b;
            at = p;
            if (b == 0) break;
        }
    }
    return best;
}

// True when the whole name `enc` (of `len` bytes, two at least) first occurs
// in `msg` right after the header, where an answer's owner mostly finds its
// question: the scan below would point there and nowhere else. Only a start
// within the header could come first.
constexpr size_t kQuestionAt = 12;
bool WholeAtQuestion(std::string_view msg, const char* enc, size_t len) {
    if (msg.size() < kQuestionAt + len || std::memcmp(msg.data() + kQuestionAt, enc, len) != 0) return false;
    const char* m = msg.data();
    const uint64_t first = static_cast<unsigned char>(enc[0]);
    const uint64_t head = BytesEqual(Word(m), static_cast<unsigned char>(first));
    const uint64_t rest = BytesEqual(Word(m + 4) >> 32, static_cast<unsigned char>(first));  // bytes 8 to 11
    for (uint64_t at = head; at != 0; at &= at - 1)
        if (std::memcmp(m + std::countr_zero(at) / 8, enc, len) == 0) return false;
    for (uint64_t at = rest; at != 0; at &= at - 1)
        if (std::memcmp(m + 8 + std::countr_zero(at) / 8, enc, len) == 0) return false;
    return true;
}

// The encoded name into `out` (room for name.size() + 2 bytes); its length.
size_t ZipNameInto(std::string_view msg, std::string_view name, char* out) {
    size_t len = EncodeCleanLabels(name, out);
    if (len == 0) len = EncodeLabels(name, out);
    if (IsLabel(out[0]) && WholeAtQuestion(msg, out, len)) {
        out[0] = static_cast<char>(192);
        out[1] = static_cast<char>(kQuestionAt);
        return 2;
    }
    // Replace the longest tail found in the message by a pointer, in passes,
    // until a pass changes nothing or the whole name is a pointer.
    size_t from = 0;
    while (IsLabel(out[0])) {
        size_t at = 0;
        const size_t b = LongestTail(msg, from, out, len, at);
        if (b == len) break;
        out[b] = static_cast<char>(192 + at / 256);
        out[b + 1] = static_cast<char>(at % 256);
        len = b + 2;
        // Strict readers follow pointers to ever earlier offsets only, so
        // a tail ending in a pointer counts only where it lies after its target.
        from = at + 1;
    }
    return len;
}

}  // namespace

std::string ZipName(std::string_view msg, std::string_view name) {
    std::string enc;
    ZipNameTo(msg, name, enc);
    return enc;
}

void ZipNameTo(std::string_view msg, std::string_view name, std::string& enc) {
    enc.resize(name.size() + 2);
    enc.resize(ZipNameInto(msg, name, enc.data()));
}

void AppendZipName(std::string& msg, size_t limit, std::string_view name) {
    const size_t at = msg.size();
    msg.resize(at + name.size() + 2);
    msg.resize(at + ZipNameInto(std::string_view(msg.data(), limit), name, msg.data() + at));
}

std::string ExtractName(std::string_view msg, std::string_view& rest) {
    std::string out;
    out.reserve(64);  // most names: one allocation, not one per doubling
    ExtractNameInto(msg, rest, out);
    return out;
}

bool ExtractNameInto(std::string_view msg, std::string_view& rest, std::string& out) {
    out.clear();
    const std::string_view r = rest;
    // The labels up to the end or a pointer first, then their text in one piece.
    size_t at = 0;
    while (true) {
        if (at >= r.size()) break;
        const unsigned n = static_cast<unsigned char>(r[at]);
        if (n == 0 || n >= 192) {
            if (n >= 192 && r.size() - at < 2) break;
            // Each label with its dot: the length bytes after the first, then the end, turn into the dots.
            out.resize(at);
            const bool lowered = LowerCopy(out.data(), r.data() + 1, at);
            for (size_t dot = 0; dot < at;) {
                dot += static_cast<unsigned char>(r[dot]) + 1u;
                out[dot - 1] = '.';
            }
            if (n == 0) {
                rest = r.substr(at + 1);
                if (out.empty()) out.assign(1, '.');
                return lowered;
            }
            const size_t offset = ((n & 63u) << 8) | static_cast<unsigned char>(r[at + 1]);
            rest = r.substr(at + 2);
            std::string tail = UnzipName(msg, offset);
            if (out.size() + tail.size() > kMaxNameText) {
                out = kIncomplete;
                return lowered;
            }
            out += tail;
            if (out.empty()) out.assign(1, '.');
            return lowered;
        }
        if (r.size() - at < n + 2) break;
        at += n + 1;
        if (at > kMaxNameText) break;
    }
    rest = std::string_view();
    out = kIncomplete;
    return false;
}

bool RestoreCase(std::string& msg, size_t at, std::string_view asReceived) {
    if (asReceived.empty() || at > msg.size() || msg.size() - at < asReceived.size()) return false;
    char* m = msg.data() + at;
    // Most clients ask in lower case: then the reply holds the bytes already.
    if (std::memcmp(m, asReceived.data(), asReceived.size()) == 0) return true;
    for (size_t i = 0; i < asReceived.size(); ++i)
        if (LowerChar(m[i]) != LowerChar(asReceived[i])) return false;
    std::memcpy(m, asReceived.data(), asReceived.size());
    return true;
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
    std::string out;
    AppendTypeName(out, type);
    return out;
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

void AppendArpa6(std::string& out, std::string_view d) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (size_t i = 16; i-- > 0;) {
        const unsigned v = i < d.size() ? static_cast<unsigned char>(d[i]) : 0;
        const char nibbles[4] = {kHex[v & 15], '.', kHex[v >> 4], '.'};
        out.append(nibbles, 4);
    }
    out += "ip6.arpa.";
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

std::string ArpaToIP(std::string_view name) {
    // 32 labels of one hexadecimal digit each, lowest first, then ip6.arpa.
    static constexpr std::string_view kSuffix6 = "ip6.arpa.";
    if (name.size() == 64 + kSuffix6.size() && name.ends_with(kSuffix6)) {
        std::string bytes(16, '\0');
        bool ok = true;
        for (size_t i = 0; i < 32 && ok; ++i) {
            const char c = name[2 * i];
            const int v = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            ok = v >= 0 && name[2 * i + 1] == '.';
            if (ok) bytes[15 - i / 2] = static_cast<char>(static_cast<unsigned char>(bytes[15 - i / 2]) | (i % 2 ? v << 4 : v));
        }
        if (ok) return modIP::DataToIPv6(bytes);
    }
    return modIP::DataToIP(ArpaToData(name));
}

}  // namespace modDNS
