// One description per record type: its mnemonic, its code and the fields of
// its data. The wire form read and written, the master-file words, the log
// and the look-up window all follow the fields, so a new type is one entry
// in record_type.cpp.
//
// Two kinds of stored data (clDNSRecord::Data):
// - The types of RFC 1035 that hold names (NS, CNAME, SOA, PTR, MX) and A:
//   the fields in order, an address or number as its wire bytes, a name as
//   its text ending in "."; a name followed by further fields ends in a zero
//   byte. A Pref field is kept in the record's Pref, not in the data.
// - Every other type is opaque: the RDATA byte for byte, never decompressed
//   nor compressed. Its fields only say how to check it and write it as text;
//   a type without a description is written in the generic form of RFC 3597
//   ("\# 4 deadbeef").
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modDNS {

enum class Field : uint8_t {
    Address4,    // 4 bytes, a dotted quad
    Name,        // a domain name: decompressed when read, compressed when written
    Pref,        // a 16-bit number held in the record's Pref (MX)
    Number32,    // 4 bytes big-endian, in unsigned decimal
    // Fields of opaque data:
    Address6,    // 16 bytes, RFC 5952 text
    Number8,     // 1 byte
    Number16,    // 2 bytes big-endian
    WireName,    // an uncompressed name, labels escaped as \DDD where unsafe
    Strings,     // one or more character strings up to the end, each quoted
    Tag,         // one character string of letters and digits, unquoted (CAA)
    QuotedRest,  // the rest as one quoted string, no length byte (CAA)
    HexRest,     // the rest, at least one byte, in hexadecimal (SSHFP)
};

constexpr size_t kMaxFields = 7;

struct RecordType {
    std::string_view Mnemonic;
    int Code = 0;
    std::array<Field, kMaxFields> Fields{};
    uint8_t FieldCount = 0;
    int8_t LogField = -1;              // the field a log line shows after " = "; -1: the data text
    std::string_view AnswerLogSuffix;  // written after it in the answer's log line
    bool Opaque = false;               // RDATA carried byte for byte
    bool Meta = false;                 // a question only (AXFR, ANY, ...): never held nor asked upstream

    [[nodiscard]] bool Held() const { return !Meta; }
};

// The description of a type; nullptr when it has none.
[[nodiscard]] const RecordType* FindType(int code);
namespace detail {
// Codes below 256 by index (nullptr where none is described): every query
// and log line looks its type up here.
extern const std::array<const RecordType*, 256> kLowTypes;
[[nodiscard]] const RecordType& TypeOfOther(int code);
}  // namespace detail

// The description, or for a code without one an opaque type of no fields.
[[nodiscard]] inline const RecordType& TypeOf(int code) {
    if (code > 0 && code < 256) {
        if (const RecordType* t = detail::kLowTypes[static_cast<size_t>(code)]) return *t;
    }
    return detail::TypeOfOther(code);
}
// The held type of a master-file word (upper case): a mnemonic or
// "TYPEnnn"; 0 when it is neither.
[[nodiscard]] int HeldTypeCode(std::string_view word);

// The mnemonic ("*" for ANY), or "TYPEnnn" for a type without one.
void AppendTypeName(std::string& out, int code);

// The fields of stored data of a type that is not opaque, each a view into
// `data` (empty for Pref). A field the data does not reach is an empty view.
struct DataFields {
    std::array<std::string_view, kMaxFields> At{};
    size_t Count = 0;    // the type's fields
    size_t Present = 0;  // the fields the data holds, up to the first one missing
};
[[nodiscard]] DataFields SplitData(const RecordType& type, std::string_view data);
// The stored data of the field values in order (views as SplitData gives them).
[[nodiscard]] std::string JoinData(const RecordType& type, const std::string_view* values, size_t count);

namespace detail {
[[nodiscard]] std::string_view LogFieldOf(const RecordType& type, std::string_view data);
void AppendWireFields(std::string& msg, size_t limit, const RecordType& type, std::string_view data, int pref);
}  // namespace detail

// The data as the log keeps it: the log field of the stored data, all of it
// for an opaque type. Inline, as every answer's log line takes it.
[[nodiscard]] inline std::string_view LogData(int code, std::string_view data) {
    const RecordType& t = TypeOf(code);
    if (t.Opaque || t.LogField < 0) return data;
    // A, NS, CNAME, PTR: the one field is the data, as SplitData would cut it.
    if (t.FieldCount == 1) return t.Fields[0] == Field::Name ? data : data.substr(0, 4);
    return detail::LogFieldOf(t, data);
}
// Appends the text of LogData for the log: an address dotted, a name with
// its unsafe bytes escaped (text::AppendShownName), opaque data as its
// master-file words.
void AppendLogText(std::string& out, int code, std::string_view logData);

// Appends the data in wire form to `msg`, its names compressed against the
// first `limit` bytes of `msg`. Whatever follows the last name goes as it
// is; opaque data goes as it is. Inline, as every answer's record takes it.
inline void AppendWireData(std::string& msg, size_t limit, const RecordType& type, std::string_view data, int pref) {
    // Opaque data, and an address alone, are in wire form already.
    if (type.Opaque || (type.FieldCount == 1 && type.Fields[0] == Field::Address4))
        msg += data;
    else
        detail::AppendWireFields(msg, limit, type, data, pref);
}

struct StoredData {
    std::string Data;
    int Pref = 0;
    bool Storable = true;  // every name fits a wire name and no name before another field holds a zero byte
};
// The stored form of RDATA (a view into `msg`); nothing when RDATA does not
// hold the type's fields, a name in it does not end inside the message, or
// (opaque types) the fields do not end exactly with RDATA. Bytes after the
// last field of the other types are ignored.
[[nodiscard]] std::optional<StoredData> ReadWireData(const RecordType& type, std::string_view msg,
                                                     std::string_view rdata);

// The TTL of an SOA record (its stored data and TTL) that comes with a
// negative answer: the lesser of its TTL and its MINIMUM field, which is how
// long the negative answer may be kept (RFC 2308). The TTL as it is when the
// data lacks the field.
[[nodiscard]] int32_t NegativeTTL(std::string_view soaData, int32_t ttl);

// The master-file words after the mnemonic. The types that are not opaque
// are read as the loader always has: names through CleanName, numbers
// leniently; nothing when a name is longer than a wire name, an address is
// not one, or a number is missing. Opaque types are read strictly, from
// their fields or the generic form; nothing at the first fault.
[[nodiscard]] std::optional<StoredData> DataFromText(int code, std::string_view words);
// One character string in master-file text: quoted, with " and \ escaped
// and ";" and bytes that are no printable ASCII as \DDD.
void AppendCharacterString(std::string& out, std::string_view bytes);

// The master-file words of stored data, the mnemonic first ("MX 10 m.x.").
[[nodiscard]] std::string DataText(int code, std::string_view data, int pref);
// The same without the mnemonic.
void AppendDataWords(std::string& out, int code, std::string_view data, int pref);

}  // namespace modDNS
