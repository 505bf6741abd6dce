/*
 * Converts DNS record data between stored bytes, wire form and master-file text, driven by one
 * constant table that gives each type code its mnemonic and its list of fields. Data of opaque
 * types stays the same bytes in the store as on the wire, and only its text form is built or
 * parsed field by field. Data of the other types is kept with names as text: a name with more data
 * after it ends in a zero byte, and a preference travels beside the data as a number. SplitData
 * and JoinData define that stored layout, so the text, log and wire routines have to agree with
 * them. A row is looked up by code first, and its fields then steer each conversion.
 */
#include "dns/record_type.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>

#include "base/ip.h"
#include "base/text.h"
#include "dns/codec.h"

namespace modDNS {

namespace {

using F = Field;

// `logField` is an index into `fields`, not into the data: 1 for MX, whose field 0 is the
// preference. The rows are built in constant expressions, so a list with more fields than the row
// has room for fails to compile instead of writing past the array.
constexpr RecordType Held(std::string_view mnemonic, int code, std::initializer_list<Field> fields, int logField,
                          std::string_view answerLogSuffix = {}) {
    RecordType t{mnemonic, code, {}, 0, static_cast<int8_t>(logField), answerLogSuffix, false, false};
    for (Field f : fields) t.Fields[t.FieldCount++] = f;
    return t;
}

// Carried byte for byte; written from its fields, or in the generic form without any.
constexpr RecordType Opaque(std::string_view mnemonic, int code, std::initializer_list<Field> fields = {}) {
    // LogField is -1 here, so LogFieldOf must not be asked about such a type; AppendLogText tests
    // Opaque before it looks at the index.
    RecordType t{mnemonic, code, {}, 0, -1, {}, true, false};
    for (Field f : fields) t.Fields[t.FieldCount++] = f;
    return t;
}

// Sets the Opaque flag too, so a test of Opaque alone also matches these types; the last flag is
// what tells them apart.
constexpr RecordType Meta(std::string_view mnemonic, int code) { return {mnemonic, code, {}, 0, -1, {}, true, true}; }

// Every described type. A new type is one line here.
constexpr RecordType kTypes[] = {
    Held("A", 1, {F::Address4}, 0),
    Held("NS", 2, {F::Name}, 0),
    Opaque("MD", 3),
    Opaque("MF", 4),
    Held("CNAME", 5, {F::Name}, 0),
    // The answer's log line shows the primary server with one more dot.
    Held("SOA", 6, {F::Name, F::Name, F::Number32, F::Number32, F::Number32, F::Number32, F::Number32}, 0, "."),
    Opaque("MB", 7),
    Opaque("MG", 8),
    Opaque("MR", 9),
    Opaque("NULL", 10),
    Opaque("WKS", 11),
    Held("PTR", 12, {F::Name}, 0),
    Opaque("HINFO", 13),
    Opaque("MINFO", 14),
    Held("MX", 15, {F::Pref, F::Name}, 1),
    Opaque("TXT", 16, {F::Strings}),
    Opaque("AAAA", 28, {F::Address6}),
    Opaque("SRV", 33, {F::Number16, F::Number16, F::Number16, F::WireName}),
    Meta("OPT", 41),
    Opaque("DS", 43),
    Opaque("SSHFP", 44, {F::Number8, F::Number8, F::HexRest}),
    Opaque("RRSIG", 46),
    Opaque("NSEC", 47),
    Opaque("DNSKEY", 48),
    Opaque("NSEC3", 50),
    Opaque("NSEC3PARAM", 51),
    Opaque("SVCB", 64),
    Opaque("HTTPS", 65),
    Opaque("SPF", 99, {F::Strings}),
    Meta("TKEY", 249),
    Meta("TSIG", 250),
    Meta("IXFR", 251),
    Meta("AXFR", 252),
    Meta("MAILB", 253),
    Meta("MAILA", 254),
    Meta("*", 255),
    Opaque("CAA", 257, {F::Number8, F::Tag, F::QuotedRest}),
};

// Any other code: carried as it comes, written in the generic form.
constexpr RecordType kGeneric = Opaque("", 0);
// Code 0 and what no 16-bit field can hold.
constexpr RecordType kNoType = Meta("", 0);

// Spreads the rows with codes below 256 over an array indexed by code, which makes the common
// look-up one array read. A slot stays null where no row has that code, and rows above 255, such
// as CAA, are left to the loop in FindType.
constexpr std::array<const RecordType*, 256> LowCodes() {
    std::array<const RecordType*, 256> low{};
    for (const RecordType& t : kTypes)
        if (t.Code >= 0 && t.Code < 256) low[static_cast<size_t>(t.Code)] = &t;
    return low;
}

// A name that fits the 255 bytes of a wire name.
bool FitsWire(std::string_view name) { return name.size() <= 254; }

// True when a field after `i` keeps data after it: a name there ends in a zero byte.
bool Followed(const RecordType& type, size_t i) {
    // A preference is skipped because it is not part of the stored data. In SOA both names have
    // something after them and so end in a zero byte; the name of MX is last and runs to the end
    // of the data.
    for (size_t j = i + 1; j < type.FieldCount; ++j)
        if (type.Fields[j] != Field::Pref) return true;
    return false;
}

// The dotted quad of up to 4 bytes, 0 for those missing.
void AppendDotted(std::string& out, std::string_view data) {
    char buf[16];
    char* p = buf;
    for (size_t i = 0; i < 4; ++i) {
        const unsigned v = i < data.size() ? static_cast<unsigned char>(data[i]) : 0;
        if (i) *p++ = '.';
        // The hundreds and tens are written only when the value reaches them: 105 gives "105"
        // because the tens digit is 105 / 10 % 10 = 0, while 7 gives just "7".
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    out.append(buf, static_cast<size_t>(p - buf));
}

// Up to 4 bytes big-endian, those missing as zero bytes at the end.
uint32_t Number32Of(std::string_view data) {
    // Short data is padded on the right: the bytes 01 02 read as 0x01020000. BigEndian below
    // differs in this, giving 0x0102 for the same two bytes.
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v = (v << 8) | (b < data.size() ? static_cast<unsigned char>(data[b]) : 0u);
    return v;
}

std::string FileName(std::string_view word) { return modMain::CleanRecordName(word) + "."; }

// ---------------------------------------------------------------- opaque data as text

void AppendDDD(std::string& out, unsigned char c) {
    // Always three digits, since TakeEscape reads exactly three: byte 9 becomes \009. With fewer,
    // a digit that follows in the text would be taken into the escape.
    const char d[4] = {'\\', static_cast<char>('0' + c / 100), static_cast<char>('0' + c / 10 % 10),
                       static_cast<char>('0' + c % 10)};
    out.append(d, 4);
}

// A character string in quotes: " and \ escaped by a backslash, ";" and
// bytes that are no printable ASCII as \DDD, so the line stays one line
// and no reader takes a part of it for a comment.
void AppendQuoted(std::string& out, std::string_view bytes) {
    // NextWord undoes just these escapes, so the text reads back to the same bytes. Empty input
    // still gives a pair of quotes, which keeps an empty string visible as a word.
    out += '"';
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 32 || c > 126 || c == ';') {
            AppendDDD(out, c);
        } else {
            out += ch;
        }
    }
    out += '"';
}

// `digits` must hold 16 characters; it picks the letter case, upper for a HexRest field and lower
// for the generic form.
void AppendHex(std::string& out, std::string_view bytes, const char* digits) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
}

// Plain ASCII ranges, so the result does not depend on the locale as that of std::isalnum does.
bool IsAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// An uncompressed wire name at the front of `rest` as text, its unsafe bytes
// as \DDD; false when it is not one that ends inside `rest`.
bool TakeWireName(std::string_view& rest, std::string& out) {
    size_t total = 0;
    bool any = false;
    while (true) {
        if (rest.empty()) return false;
        const auto n = static_cast<unsigned char>(rest[0]);
        if (n == 0) {
            rest.remove_prefix(1);
            // With no label before the zero byte this is the root, whose text is a lone dot.
            if (!any) out += '.';
            return total + 1 <= 255;
        }
        // A label has at most 63 bytes; larger values include compression pointers, which cannot
        // be followed here because the rest of the message is not at hand. The size test comes
        // before the label is read, so a cut label never reads past `rest`.
        if (n > 63 || rest.size() < n + 1u) return false;
        total += n + 1u;
        for (const char ch : rest.substr(1, n)) {
            const auto c = static_cast<unsigned char>(ch);
            if (IsAlnum(c) || c == '-' || c == '_' || c == '*')
                out += ch;
            else
                AppendDDD(out, c);
        }
        out += '.';
        any = true;
        rest.remove_prefix(n + 1u);
    }
}

uint32_t BigEndian(std::string_view bytes) {
    // Meant for at most 4 bytes: with more, the first ones would be shifted out.
    uint32_t v = 0;
    for (const char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// The words of opaque data from its fields; false when the data does not
// hold them exactly, and the generic form has to stand in.
bool AppendFieldWords(std::string& out, const RecordType& type, std::string_view rest) {
    // Each field takes its bytes off the front of `rest`, so the order of the row is the order of
    // the data. SSHFP bytes 04 02 AB CD give "4 2 ABCD". On false, `out` may already hold some
    // words, which the caller has to cut off again.
    for (size_t i = 0; i < type.FieldCount; ++i) {
        if (i > 0) out += ' ';
        switch (type.Fields[i]) {
            case Field::Address4:
            case Field::Address6: {
                const size_t n = type.Fields[i] == Field::Address4 ? 4 : 16;
                if (rest.size() < n) return false;
                if (n == 4)
                    AppendDotted(out, rest.substr(0, 4));
                else
                    out += modIP::DataToIPv6(rest.substr(0, 16));
                rest.remove_prefix(n);
                break;
            }
            case Field::Number8:
            case Field::Number16:
            case Field::Number32: {
                const size_t n = type.Fields[i] == Field::Number8 ? 1 : type.Fields[i] == Field::Number16 ? 2 : 4;
                if (rest.size() < n) return false;
                out += std::to_string(BigEndian(rest.substr(0, n)));
                rest.remove_prefix(n);
                break;
            }
            case Field::WireName:
                if (!TakeWireName(rest, out)) return false;
                break;
            case Field::Strings: {
                // Strings runs to the end of the data, so nothing can follow it in a row. Data
                // with no string at all is refused, as text needs at least one word to read back;
                // a string of length 0 is accepted and written as "".
                if (rest.empty()) return false;
                for (bool first = true; !rest.empty(); first = false) {
                    const auto n = static_cast<unsigned char>(rest[0]);
                    if (rest.size() < n + 1u) return false;
                    if (!first) out += ' ';
                    AppendQuoted(out, rest.substr(1, n));
                    rest.remove_prefix(n + 1u);
                }
                break;
            }
            case Field::Tag: {
                if (rest.empty()) return false;
                const auto n = static_cast<unsigned char>(rest[0]);
                if (n == 0 || rest.size() < n + 1u) return false;
                // The tag is written without quotes or escapes, so any other byte in it could
                // change how the line splits into words.
                for (const char c : rest.substr(1, n))
                    if (!IsAlnum(static_cast<unsigned char>(c))) return false;
                out += rest.substr(1, n);
                rest.remove_prefix(n + 1u);
                break;
            }
            case Field::QuotedRest:
                AppendQuoted(out, rest);
                rest = {};
                break;
            case Field::HexRest:
                if (rest.empty()) return false;
                AppendHex(out, rest, "0123456789ABCDEF");
                rest = {};
                break;
            case Field::Name:
            case Field::Pref: return false;  // never in opaque data
        }
    }
    // Bytes left over mean that the words would not say everything the data holds, so that counts
    // as a misfit too.
    return rest.empty();
}

void AppendOpaqueWords(std::string& out, const RecordType& type, std::string_view data) {
    // Remembers where the words begin, so that a half-written attempt by AppendFieldWords can be
    // dropped without touching what the caller had in `out`. AAAA data of only 4 bytes, for
    // example, ends up as "\# 4 c0000201"; empty data of a type without fields gives "\# 0" with
    // no trailing blank.
    const size_t at = out.size();
    if (type.FieldCount > 0 && AppendFieldWords(out, type, data)) return;
    out.resize(at);
    out += "\\# ";
    out += std::to_string(data.size());
    if (!data.empty()) out += ' ';
    AppendHex(out, data, "0123456789abcdef");
}

// One word of master-file text: blanks end it, quotes hold blanks in it,
// a backslash takes the byte after it, or three digits its value.
struct Word {
    // Points into the text given to NextWord, so that text must outlive the word. Escapes are
    // still in it, which lets a reader tell an escaped dot or digit from a plain one.
    std::string_view raw;  // as written, without its quotes
    std::string bytes;     // the escapes undone
    bool quoted = false;
};

// Moves `i` past the whole escape and appends the one byte it stands for: "\065" moves it by 4 and
// adds "A", "\." moves it by 2 and adds the dot. On false both `i` and `out` are as before.
bool TakeEscape(std::string_view s, size_t& i, std::string& out) {
    // s[i] is the backslash.
    if (i + 1 >= s.size()) return false;
    const char c = s[i + 1];
    if (c >= '0' && c <= '9') {
        if (i + 3 >= s.size()) return false;
        int v = 0;
        for (size_t k = 1; k <= 3; ++k) {
            const char d = s[i + k];
            if (d < '0' || d > '9') return false;
            v = v * 10 + (d - '0');
        }
        // Three digits reach 999, but the result has to fit one byte.
        if (v > 255) return false;
        out += static_cast<char>(v);
        i += 4;
        return true;
    }
    out += c;
    i += 2;
    return true;
}

// The next word from `pos` on; nothing at the end of the text, and
// `fault` set for an unclosed quote or a bad escape.
std::optional<Word> NextWord(std::string_view s, size_t& pos, bool& fault) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    // An empty result has two meanings, the end of the text or a fault, so a caller that loops
    // until nothing comes must look at `fault` afterwards. It is only ever set here, never
    // cleared.
    if (pos >= s.size()) return std::nullopt;
    Word w;
    if (s[pos] == '"') {
        w.quoted = true;
        size_t i = pos + 1;
        const size_t start = i;
        while (true) {
            if (i >= s.size()) {
                fault = true;
                return std::nullopt;
            }
            if (s[i] == '"') break;
            // Escapes are taken before the byte is looked at as an ordinary one, so that an
            // escaped quote does not close the string.
            if (s[i] == '\\') {
                if (!TakeEscape(s, i, w.bytes)) {
                    fault = true;
                    return std::nullopt;
                }
                continue;
            }
            w.bytes += s[i++];
        }
        w.raw = s.substr(start, i - start);
        // The word ends right at its closing quote, so two quoted strings with no blank between
        // them still come out as two words.
        pos = i + 1;
        return w;
    }
    size_t i = pos;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') {
        // A quote may only open a word; in the middle of one it is a fault.
        if (s[i] == '"') {
            fault = true;
            return std::nullopt;
        }
        if (s[i] == '\\') {
            if (!TakeEscape(s, i, w.bytes)) {
                fault = true;
                return std::nullopt;
            }
            continue;
        }
        w.bytes += s[i++];
    }
    w.raw = s.substr(pos, i - pos);
    pos = i;
    return w;
}

std::optional<uint32_t> Decimal(const Word& w, uint32_t max) {
    // Ten digits are enough for any 32-bit value and keep the sum far below the limit of 64 bits,
    // so the range test after the loop sees the true number. It reads `raw`, so a digit written as
    // an escape is refused.
    if (w.quoted || w.raw.empty() || w.raw.size() > 10) return std::nullopt;
    uint64_t v = 0;
    for (const char c : w.raw) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    if (v > max) return std::nullopt;
    return static_cast<uint32_t>(v);
}

void AppendNumber(std::string& out, uint32_t v, size_t bytes) {
    // Highest byte first: 258 in 2 bytes gives 01 02. Bits above `bytes` are dropped without
    // notice, so callers bound the value first, as Decimal does with its maximum; `bytes` must not
    // exceed 4.
    for (size_t b = bytes; b-- > 0;) out += static_cast<char>((v >> (8 * b)) & 0xFF);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Hexadecimal words to bytes, appended; false for an odd count or a non-digit.
bool AppendHexWords(std::string& out, std::string_view s, size_t& pos, bool& fault) {
    // The words are joined before the digits are paired, so a blank may fall inside a byte: "0a0
    // b" is the same as "0a0b". No words at all succeed and add nothing, which "\# 0" needs; a
    // caller that wants data checks for itself that `out` grew. On false some bytes may already
    // have been added.
    std::string digits;
    while (auto w = NextWord(s, pos, fault)) {
        if (w->quoted) return false;
        digits += w->raw;
    }
    if (fault || digits.size() % 2 != 0) return false;
    for (size_t i = 0; i < digits.size(); i += 2) {
        const int hi = HexDigit(digits[i]), lo = HexDigit(digits[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

// A name as written, "\." and \DDD inside labels, to its uncompressed wire form.
bool AppendWireNameOf(std::string& out, const Word& w) {
    // Works on `raw`, because with the escapes undone a dot inside a label would look like a
    // separator. "a\.b.c" becomes 03 "a.b" 01 "c" 00.
    if (w.quoted || w.raw.empty()) return false;
    // The loop below would refuse the root, since `close` does not accept an empty label.
    if (w.raw == ".") {
        out += '\0';
        return true;
    }
    std::string label;
    size_t total = 0;
    auto close = [&]() {
        // An empty label would write a zero length byte and end the name early, so a leading or
        // doubled dot is an error.
        if (label.empty() || label.size() > 63) return false;
        total += label.size() + 1;
        out += static_cast<char>(label.size());
        out += label;
        label.clear();
        return true;
    };
    const std::string_view s = w.raw;
    for (size_t i = 0; i < s.size();) {
        if (s[i] == '.') {
            if (!close()) return false;
            ++i;
        } else if (s[i] == '\\') {
            if (!TakeEscape(s, i, label)) return false;
        } else {
            label += s[i++];
        }
    }
    if (!label.empty() && !close()) return false;
    out += '\0';
    return total + 1 <= 255;
}

std::optional<std::string> OpaqueFromText(const RecordType& type, std::string_view s) {
    std::string out;
    size_t pos = 0;
    bool fault = false;
    size_t mark = 0;
    // Read only to see whether the generic form follows. The test uses `raw` and refuses quotes,
    // so a quoted "\#" remains ordinary string data.
    auto first = NextWord(s, pos, fault);
    if (first && !first->quoted && first->raw == "\\#") {
        // The generic form: the length, then the data in hexadecimal.
        auto length = NextWord(s, pos, fault);
        if (!length) return std::nullopt;
        const auto n = Decimal(*length, 65535);
        // The stated length must equal the bytes read: "\# 3 0a0b0c" passes, while 2 or 4 in place
        // of 3 is refused.
        if (!n || !AppendHexWords(out, s, pos, fault) || out.size() != *n) return std::nullopt;
        return out;
    }
    // Without fields the generic form is the only text such a type has.
    if (type.FieldCount == 0) return std::nullopt;
    // Goes back to the start, as the word looked at above belongs to the first field. `fault` is
    // cleared with it; a bad first word sets it again when the field reads it.
    pos = mark;
    fault = false;
    for (size_t i = 0; i < type.FieldCount; ++i) {
        const Field f = type.Fields[i];
        // HexRest and Strings take a varying number of words, so they are handled before the
        // single word that the other fields need is read.
        if (f == Field::HexRest) {
            const size_t before = out.size();
            if (!AppendHexWords(out, s, pos, fault) || out.size() == before) return std::nullopt;
            continue;
        }
        if (f == Field::Strings) {
            size_t count = 0;
            while (auto w = NextWord(s, pos, fault)) {
                // The length goes into one byte, so a longer string cannot be stored. The limit
                // applies to the bytes after the escapes are undone, not to the text.
                if (w->bytes.size() > 255) return std::nullopt;
                out += static_cast<char>(w->bytes.size());
                out += w->bytes;
                ++count;
            }
            if (fault || count == 0) return std::nullopt;
            continue;
        }
        auto w = NextWord(s, pos, fault);
        if (!w) return std::nullopt;
        switch (f) {
            case Field::Address4: {
                uint32_t a = 0;
                if (w->quoted || !modIP::ParseDottedQuad(w->raw, a)) return std::nullopt;
                AppendNumber(out, a, 4);
                break;
            }
            case Field::Address6: {
                auto a = w->quoted ? std::nullopt : modIP::IPv6ToData(w->raw);
                if (!a) return std::nullopt;
                out += *a;
                break;
            }
            case Field::Number8:
            case Field::Number16:
            case Field::Number32: {
                const size_t n = f == Field::Number8 ? 1 : f == Field::Number16 ? 2 : 4;
                // The maximum is 255 for one byte and 65535 for two. Four bytes need the constant,
                // because shifting a 32-bit value by 32 is undefined.
                auto v = Decimal(*w, n == 4 ? 0xFFFFFFFFu : (1u << (8 * n)) - 1);
                if (!v) return std::nullopt;
                AppendNumber(out, *v, n);
                break;
            }
            case Field::WireName:
                if (!AppendWireNameOf(out, *w)) return std::nullopt;
                break;
            case Field::Tag:
                if (w->quoted || w->bytes.empty() || w->bytes.size() > 255) return std::nullopt;
                for (const char c : w->bytes)
                    if (!IsAlnum(static_cast<unsigned char>(c))) return std::nullopt;
                out += static_cast<char>(w->bytes.size());
                out += w->bytes;
                break;
            case Field::QuotedRest: out += w->bytes; break;
            default: return std::nullopt;
        }
    }
    // One more word after the last field refuses the line. `fault` is tested again after the call
    // because a broken word there also returns nothing and would pass for the end of the text.
    // 65535 is the most that the 16-bit length of record data can state.
    if (fault || NextWord(s, pos, fault) || fault || out.size() > 65535) return std::nullopt;
    return out;
}

// True when `rdata` holds exactly the fields of an opaque type.
bool OpaqueFits(const RecordType& type, std::string_view rdata) {
    // Runs the text writer and throws the text away, so data that passes is exactly the data that
    // can be written from its fields. A type without fields accepts any bytes, none included.
    if (type.FieldCount == 0) return true;
    std::string scratch;
    return AppendFieldWords(scratch, type, rdata);
}

}  // namespace

namespace detail {

// constinit makes the compiler build this table, so look-ups already work while static objects
// elsewhere are being initialised.
constinit const std::array<const RecordType*, 256> kLowTypes = LowCodes();

const RecordType& TypeOfOther(int code) {
    // Never fails: an unlisted code gets a shared row. That row has Code 0 and no mnemonic, so
    // callers keep the code they asked with, as AppendTypeName and HeldTypeCode do.
    if (code <= 0 || code > 65535) return kNoType;
    const RecordType* t = FindType(code);
    return t != nullptr ? *t : kGeneric;
}

}  // namespace detail

const RecordType* FindType(int code) {
    // Null for a code without a row. The range test has to cover negative codes too, as they would
    // index far outside the array.
    if (code >= 0 && code < 256) return detail::kLowTypes[static_cast<size_t>(code)];
    for (const RecordType& t : kTypes)
        if (t.Code == code) return &t;
    return nullptr;
}

int HeldTypeCode(std::string_view word) {
    for (const RecordType& t : kTypes)
        if (t.Mnemonic == word) return t.Held() ? t.Code : 0;
    // The number after TYPE has 1 to 5 digits and no leading zero, so each code has one spelling:
    // "TYPE65" is accepted, "TYPE065" and "TYPE0" are not. Both this and the mnemonics are matched
    // with their case.
    if (!word.starts_with("TYPE") || word.size() < 5 || word.size() > 9 || word[4] == '0') return 0;
    int code = 0;
    auto [end, err] = std::from_chars(word.data() + 4, word.data() + word.size(), code);
    if (err != std::errc() || end != word.data() + word.size() || code > 65535) return 0;
    return TypeOf(code).Held() ? code : 0;
}

void AppendTypeName(std::string& out, int code) {
    if (const RecordType* t = FindType(code)) {
        out += t->Mnemonic;
        return;
    }
    // Room for the 4 letters and any 32-bit int with its sign, 15 characters at most, so to_chars
    // cannot run out of space.
    char buf[24] = "TYPE";
    char* end = std::to_chars(buf + 4, buf + sizeof buf, code).ptr;
    out.append(buf, static_cast<size_t>(end - buf));
}

// The views point into `data`, which must outlive the result. For MX, At[0] stays empty because
// the preference is not in the data, At[1] is all of it and Present is 2. For an A record with 3
// bytes, At[0] shows those 3 but Present is 0, so a caller that needs whole fields checks Present
// first.
DataFields SplitData(const RecordType& type, std::string_view data) {
    DataFields f;
    f.Count = type.FieldCount;
    // Fields count as present up to the first one the data does not finish.
    bool whole = true;
    for (size_t i = 0; i < type.FieldCount; ++i) {
        std::string_view& v = f.At[i];
        bool complete = true;
        switch (type.Fields[i]) {
            case Field::Pref: break;
            default:  // Address4, Number32: opaque types are never split
                v = data.substr(0, std::min<size_t>(4, data.size()));
                data.remove_prefix(v.size());
                complete = v.size() == 4;
                break;
            case Field::Name: {
                if (!Followed(type, i)) {
                    v = data;
                    data = {};
                    break;
                }
                const size_t zero = data.find('\0');
                v = data.substr(0, zero);
                complete = zero != std::string_view::npos;
                // Without its zero byte the rest is this name: the fields after it are missing.
                data = complete ? data.substr(zero + 1) : std::string_view();
                if (!complete) {
                    for (size_t j = i + 1; j < type.FieldCount; ++j) f.At[j] = {};
                    if (whole) f.Present = i;
                    return f;
                }
                break;
            }
        }
        // Once one field is cut short, later ones no longer count, even if they look complete.
        whole = whole && complete;
        if (whole) f.Present = i + 1;
    }
    return f;
}

// The reverse of SplitData. `values` has one slot for each field, including an ignored one for a
// preference, so for MX the name is values[1]. A smaller `count` gives cut data: SOA with 2 values
// is two names, each with its zero byte, which SplitData reads back as Present 2.
std::string JoinData(const RecordType& type, const std::string_view* values, size_t count) {
    std::string out;
    for (size_t i = 0; i < type.FieldCount && i < count; ++i) {
        if (type.Fields[i] == Field::Pref) continue;
        out += values[i];
        if (type.Fields[i] == Field::Name && Followed(type, i)) out += '\0';
    }
    return out;
}

std::string_view detail::LogFieldOf(const RecordType& type, std::string_view data) {
    // The type must have a log field; -1 would become a huge index here.
    return SplitData(type, data).At[static_cast<size_t>(type.LogField)];
}

void AppendLogText(std::string& out, int code, std::string_view logData) {
    const RecordType& t = TypeOf(code);
    // An opaque type expects its whole data in `logData`, the others just the one field that
    // LogFieldOf picks.
    if (t.Opaque)
        AppendOpaqueWords(out, t, logData);
    else if (t.LogField >= 0 && t.Fields[static_cast<size_t>(t.LogField)] == Field::Address4)
        AppendDotted(out, logData);
    else
        text::AppendShownName(out, logData);
}

void detail::AppendWireFields(std::string& msg, size_t limit, const RecordType& type, std::string_view data,
                              int pref) {
    for (size_t i = 0; i < type.FieldCount; ++i) {
        switch (type.Fields[i]) {
            case Field::Pref: AppendShort(msg, pref); break;
            case Field::Name: {
                // The last name takes all that is left, without a search for a zero byte, just as
                // SplitData reads it.
                if (!Followed(type, i)) {
                    AppendZipName(msg, limit, data);
                    return;
                }
                const size_t zero = data.find('\0');
                AppendZipName(msg, limit, data.substr(0, zero));
                data = zero == std::string_view::npos ? std::string_view() : data.substr(zero + 1);
                if (zero == std::string_view::npos) {
                    // The names still to come go as the root; nothing else does.
                    for (size_t j = i + 1; j < type.FieldCount; ++j)
                        if (type.Fields[j] == Field::Name) AppendZipName(msg, limit, "");
                    return;
                }
                break;
            }
            default: {
                // The fields from here on are in wire form already, up to the next name.
                bool nameLater = false;
                // No held row in kTypes has a 4-byte field before a name, so for SOA the five
                // numbers go out in one piece once both names are written.
                for (size_t j = i + 1; j < type.FieldCount; ++j) nameLater |= type.Fields[j] == Field::Name;
                if (!nameLater) {
                    msg += data;
                    return;
                }
                const std::string_view v = data.substr(0, std::min<size_t>(4, data.size()));
                msg += v;
                data.remove_prefix(v.size());
                break;
            }
        }
    }
}

// Returns nothing when the record data is malformed. Storable set to false is a different answer:
// the data was read, but the stored form cannot carry it faithfully.
std::optional<StoredData> ReadWireData(const RecordType& type, std::string_view msg, std::string_view rdata) {
    StoredData out;
    if (type.Opaque) {
        // Data that does not match the fields exactly is refused, so an AAAA record of 15 or 17
        // bytes gives no result.
        if (!OpaqueFits(type, rdata)) return std::nullopt;
        out.Data.assign(rdata);
        return out;
    }
    for (size_t i = 0; i < type.FieldCount; ++i) {
        switch (type.Fields[i]) {
            case Field::Pref:
                if (rdata.size() < 2) return std::nullopt;
                out.Pref = ExtractShort(rdata);
                break;
            case Field::Name: {
                // Names are read with the whole message at hand, because a compressed one
                // continues at an earlier place in it. The check comes first so that ExtractName
                // gets a name that is whole.
                if (!NameWithin(msg, rdata)) return std::nullopt;
                const std::string name = ExtractName(msg, rdata);
                // A dotted name with its closing dot takes one byte more on the wire, so 254
                // characters fill the 255. Reading goes on after a longer one, and the result
                // still carries its text.
                if (!FitsWire(name)) out.Storable = false;
                out.Data += name;
                if (Followed(type, i)) {
                    // The stored form ends such a name in a zero byte; one inside it would split it wrongly.
                    if (name.find('\0') != std::string::npos) out.Storable = false;
                    out.Data += '\0';
                }
                break;
            }
            default:  // Address4, Number32
                if (rdata.size() < 4) return std::nullopt;
                out.Data.append(rdata.substr(0, 4));
                rdata.remove_prefix(4);
                break;
        }
    }
    return out;
}

int32_t NegativeTTL(std::string_view soaData, int32_t ttl) {
    // The index of the seventh and last SOA field, so Present must be 7 for it to count.
    constexpr size_t kMinimum = 6;
    const DataFields f = SplitData(TypeOf(6), soaData);
    if (f.Present <= kMinimum) return ttl;
    const uint32_t minimum = Number32Of(f.At[kMinimum]);
    // The smaller of the two wins: a TTL of 3600 with a minimum of 300 gives 300, and 60 with 300
    // stays 60. A negative TTL is compared as 0, so no minimum is below it and it comes back
    // unchanged; cast directly, it would be a huge number. A minimum that is chosen is below a
    // positive int32_t, so the cast back keeps its value.
    return minimum < static_cast<uint32_t>(std::max(ttl, 0)) ? static_cast<int32_t>(minimum) : ttl;
}

std::optional<StoredData> DataFromText(int code, std::string_view words) {
    const RecordType& type = TypeOf(code);
    if (!type.Held()) return std::nullopt;
    if (type.Opaque) {
        auto data = OpaqueFromText(type, words);
        if (!data) return std::nullopt;
        return StoredData{std::move(*data), 0, true};
    }
    StoredData out;
    std::array<std::string, kMaxFields> values;
    std::string rest(words);
    for (size_t i = 0; i < type.FieldCount; ++i) {
        text::Split w = text::NextWord(rest);
        rest = std::move(w.Rest);
        switch (type.Fields[i]) {
            case Field::Address4: {
                const std::string ip = modIP::CleanIP(w.Word);
                if (ip.empty()) return std::nullopt;
                values[i] = modIP::IPToData(ip);
                break;
            }
            case Field::Name:
                values[i] = FileName(w.Word);
                // Text with too long a name is refused outright, whereas ReadWireData only marks
                // it.
                if (!FitsWire(values[i])) return std::nullopt;
                break;
            case Field::Pref: {
                // The sign and fraction are dropped: -10.7 gives 10. The cap at 65535 is applied
                // while the value is still a double, so a huge number never reaches the conversion
                // to int, which could not hold it.
                const double v = std::fabs(std::trunc(text::Val(w.Word)));
                out.Pref = static_cast<int>(std::min(v, 65535.0));
                break;
            }
            default:  // Number32
                if (w.Word.empty()) return std::nullopt;
                values[i] = MakeLong(text::Val(w.Word));
                break;
        }
    }
    std::array<std::string_view, kMaxFields> views;
    // The views refer to `values`, which lives until JoinData has copied them. The slot of a
    // preference stays empty and is skipped there.
    for (size_t i = 0; i < type.FieldCount; ++i) views[i] = values[i];
    out.Data = JoinData(type, views.data(), type.FieldCount);
    return out;
}

void AppendDataWords(std::string& out, int code, std::string_view data, int pref) {
    const RecordType& type = TypeOf(code);
    if (type.Opaque) {
        AppendOpaqueWords(out, type, data);
        return;
    }
    const DataFields f = SplitData(type, data);
    for (size_t i = 0; i < type.FieldCount; ++i) {
        if (i > 0) out += ' ';
        switch (type.Fields[i]) {
            case Field::Address4: AppendDotted(out, f.At[i]); break;
            case Field::Name: out += f.At[i]; break;
            case Field::Pref: out += std::to_string(pref); break;
            default: out += std::to_string(Number32Of(f.At[i])); break;
        }
    }
}

void AppendCharacterString(std::string& out, std::string_view bytes) { AppendQuoted(out, bytes); }

std::string DataText(int code, std::string_view data, int pref) {
    std::string t;
    AppendTypeName(t, code);
    t += ' ';
    AppendDataWords(t, code, data, pref);
    return t;
}

}  // namespace modDNS
