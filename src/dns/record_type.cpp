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

constexpr RecordType Named(std::string_view mnemonic, int code) { return {mnemonic, code, {}, 0, -1, {}}; }

constexpr RecordType Held(std::string_view mnemonic, int code, std::initializer_list<Field> fields, int logField,
                          std::string_view answerLogSuffix = {}) {
    RecordType t{mnemonic, code, {}, 0, static_cast<int8_t>(logField), answerLogSuffix};
    for (Field f : fields) t.Fields[t.FieldCount++] = f;
    return t;
}

// Every described type. A new type is one line here.
constexpr RecordType kTypes[] = {
    Held("A", 1, {F::Address4}, 0),
    Held("NS", 2, {F::Name}, 0),
    Named("MD", 3),
    Named("MF", 4),
    Held("CNAME", 5, {F::Name}, 0),
    // The answer's log line shows the primary server with one more dot.
    Held("SOA", 6, {F::Name, F::Name, F::Number32, F::Number32, F::Number32, F::Number32, F::Number32}, 0, "."),
    Named("MB", 7),
    Named("MG", 8),
    Named("MR", 9),
    Named("NULL", 10),
    Named("WKS", 11),
    Held("PTR", 12, {F::Name}, 0),
    Named("HINFO", 13),
    Named("MINFO", 14),
    Held("MX", 15, {F::Pref, F::Name}, 1),
    Named("TXT", 16),
    Named("AXFR", 252),
    Named("MAILB", 253),
    Named("MAILA", 254),
    Named("*", 255),
};

// Codes below 256 by index, for the lookups of every query and log line.
struct ByCode {
    std::array<const RecordType*, 256> low{};
    ByCode() {
        for (const RecordType& t : kTypes)
            if (t.Code >= 0 && t.Code < 256) low[static_cast<size_t>(t.Code)] = &t;
    }
};
const ByCode kByCode;

// A name that fits the 255 bytes of a wire name.
bool FitsWire(std::string_view name) { return name.size() <= 254; }

// True when a field after `i` keeps data after it: a name there ends in a zero byte.
bool Followed(const RecordType& type, size_t i) {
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
        if (v >= 100) *p++ = static_cast<char>('0' + v / 100);
        if (v >= 10) *p++ = static_cast<char>('0' + v / 10 % 10);
        *p++ = static_cast<char>('0' + v % 10);
    }
    out.append(buf, static_cast<size_t>(p - buf));
}

// Up to 4 bytes big-endian, those missing as zero bytes at the end.
uint32_t Number32Of(std::string_view data) {
    uint32_t v = 0;
    for (size_t b = 0; b < 4; ++b) v = (v << 8) | (b < data.size() ? static_cast<unsigned char>(data[b]) : 0u);
    return v;
}

std::string FileName(std::string_view word) { return modMain::CleanName(word) + "."; }

}  // namespace

const RecordType* FindType(int code) {
    if (code >= 0 && code < 256) return kByCode.low[static_cast<size_t>(code)];
    for (const RecordType& t : kTypes)
        if (t.Code == code) return &t;
    return nullptr;
}

const RecordType* FindHeldType(std::string_view mnemonic) {
    for (const RecordType& t : kTypes)
        if (t.Held() && t.Mnemonic == mnemonic) return &t;
    return nullptr;
}

void AppendTypeName(std::string& out, int code) {
    if (const RecordType* t = FindType(code)) {
        out += t->Mnemonic;
        return;
    }
    char buf[16];
    buf[0] = '?';
    char* end = std::to_chars(buf + 1, buf + sizeof buf - 1, code).ptr;
    *end++ = '?';
    out.append(buf, static_cast<size_t>(end - buf));
}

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
            case Field::Address4:
            case Field::Number32:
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
        whole = whole && complete;
        if (whole) f.Present = i + 1;
    }
    return f;
}

std::string JoinData(const RecordType& type, const std::string_view* values, size_t count) {
    std::string out;
    for (size_t i = 0; i < type.FieldCount && i < count; ++i) {
        if (type.Fields[i] == Field::Pref) continue;
        out += values[i];
        if (type.Fields[i] == Field::Name && Followed(type, i)) out += '\0';
    }
    return out;
}

std::string_view LogData(int code, std::string_view data) {
    const RecordType* t = FindType(code);
    if (t == nullptr || t->LogField < 0) return data;
    return SplitData(*t, data).At[static_cast<size_t>(t->LogField)];
}

void AppendLogText(std::string& out, int code, std::string_view logData) {
    const RecordType* t = FindType(code);
    if (t != nullptr && t->LogField >= 0 && t->Fields[static_cast<size_t>(t->LogField)] == Field::Address4)
        AppendDotted(out, logData);
    else
        text::AppendShownName(out, logData);
}

void AppendWireData(std::string& msg, size_t limit, const RecordType& type, std::string_view data, int pref) {
    for (size_t i = 0; i < type.FieldCount; ++i) {
        switch (type.Fields[i]) {
            case Field::Pref: AppendShort(msg, pref); break;
            case Field::Name: {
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
            case Field::Address4:
            case Field::Number32: {
                // The fields from here on are in wire form already, up to the next name.
                bool nameLater = false;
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

std::optional<StoredData> ReadWireData(const RecordType& type, std::string_view msg, std::string_view rdata) {
    StoredData out;
    for (size_t i = 0; i < type.FieldCount; ++i) {
        switch (type.Fields[i]) {
            case Field::Pref:
                if (rdata.size() < 2) return std::nullopt;
                out.Pref = ExtractShort(rdata);
                break;
            case Field::Address4:
            case Field::Number32:
                if (rdata.size() < 4) return std::nullopt;
                out.Data.append(rdata.substr(0, 4));
                rdata.remove_prefix(4);
                break;
            case Field::Name: {
                if (!NameWithin(msg, rdata)) return std::nullopt;
                const std::string name = ExtractName(msg, rdata);
                if (!FitsWire(name)) out.Storable = false;
                out.Data += name;
                if (Followed(type, i)) {
                    // The stored form ends such a name in a zero byte; one inside it would split it wrongly.
                    if (name.find('\0') != std::string::npos) out.Storable = false;
                    out.Data += '\0';
                }
                break;
            }
        }
    }
    return out;
}

std::optional<StoredData> DataFromText(const RecordType& type, std::string_view words) {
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
                if (!FitsWire(values[i])) return std::nullopt;
                break;
            case Field::Pref: {
                const double v = std::fabs(std::trunc(text::Val(w.Word)));
                out.Pref = static_cast<int>(std::min(v, 65535.0));
                break;
            }
            case Field::Number32:
                if (w.Word.empty()) return std::nullopt;
                values[i] = MakeLong(text::Val(w.Word));
                break;
        }
    }
    std::array<std::string_view, kMaxFields> views;
    for (size_t i = 0; i < type.FieldCount; ++i) views[i] = values[i];
    out.Data = JoinData(type, views.data(), type.FieldCount);
    return out;
}

std::string DataText(const RecordType& type, std::string_view data, int pref) {
    std::string t(type.Mnemonic);
    const DataFields f = SplitData(type, data);
    for (size_t i = 0; i < type.FieldCount; ++i) {
        t += ' ';
        switch (type.Fields[i]) {
            case Field::Address4: AppendDotted(t, f.At[i]); break;
            case Field::Name: t += f.At[i]; break;
            case Field::Pref: t += std::to_string(pref); break;
            case Field::Number32: t += std::to_string(Number32Of(f.At[i])); break;
        }
    }
    return t;
}

}  // namespace modDNS
