// One description per record type: its mnemonic, its code and the fields of
// its data. The wire form read and written, the master-file words, the log
// and the look-up window all follow the fields, so a new type is one entry
// in record_type.cpp.
//
// The stored form of a record's data (clDNSRecord::Data) is its fields in
// order: an address or number as its wire bytes, a name as its text ending
// in "."; a name followed by further fields ends in a zero byte. A Pref
// field is kept in the record's Pref, not in the data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace modDNS {

enum class Field : uint8_t {
    Address4,  // 4 bytes, written as a dotted quad
    Name,      // a domain name: decompressed when read, compressed when written
    Pref,      // a 16-bit number held in the record's Pref (MX)
    Number32,  // 4 bytes big-endian, written in unsigned decimal
};

constexpr size_t kMaxFields = 7;

struct RecordType {
    std::string_view Mnemonic;
    int Code = 0;
    std::array<Field, kMaxFields> Fields{};
    uint8_t FieldCount = 0;  // 0: the type is only named, never held or served
    int8_t LogField = -1;    // the field a log line shows after " = "
    std::string_view AnswerLogSuffix;  // written after it in the answer's log line

    [[nodiscard]] bool Held() const { return FieldCount > 0; }
};

// The description of a type; nullptr when it has none.
[[nodiscard]] const RecordType* FindType(int code);
// The held type of that mnemonic (upper case); nullptr when there is none.
[[nodiscard]] const RecordType* FindHeldType(std::string_view mnemonic);

// The mnemonic ("*" for ANY), or "?NN?" for a type without a name.
void AppendTypeName(std::string& out, int code);

// The fields of stored data, each a view into `data` (empty for Pref). A
// field the data does not reach is an empty view.
struct DataFields {
    std::array<std::string_view, kMaxFields> At{};
    size_t Count = 0;    // the type's fields
    size_t Present = 0;  // the fields the data holds, up to the first one missing
};
[[nodiscard]] DataFields SplitData(const RecordType& type, std::string_view data);
// The stored data of the field values in order (views as SplitData gives them).
[[nodiscard]] std::string JoinData(const RecordType& type, const std::string_view* values, size_t count);

// The data as the log shows it: the log field of the stored data, or all of
// it for a type without a description.
[[nodiscard]] std::string_view LogData(int code, std::string_view data);
// Appends the text of LogData for the log: an address dotted, a name with
// its unsafe bytes escaped (text::AppendShownName).
void AppendLogText(std::string& out, int code, std::string_view logData);

// Appends the data in wire form to `msg`, its names compressed against the
// first `limit` bytes of `msg`. Whatever follows the last name goes as it is.
void AppendWireData(std::string& msg, size_t limit, const RecordType& type, std::string_view data, int pref);

struct StoredData {
    std::string Data;
    int Pref = 0;
    bool Storable = true;  // every name fits a wire name and no name before another field holds a zero byte
};
// The stored form of RDATA (a view into `msg`); nothing when RDATA does not
// hold the type's fields or a name in it does not end inside the message.
// Bytes after the last field are ignored.
[[nodiscard]] std::optional<StoredData> ReadWireData(const RecordType& type, std::string_view msg,
                                                     std::string_view rdata);

// The master-file words after the mnemonic, read as the loader always has:
// names through CleanName, numbers leniently. Nothing when a name is longer
// than a wire name, an address is not one, or a number is missing.
[[nodiscard]] std::optional<StoredData> DataFromText(const RecordType& type, std::string_view words);
// The master-file words of stored data, the mnemonic first ("MX 10 m.x.").
[[nodiscard]] std::string DataText(const RecordType& type, std::string_view data, int pref);

}  // namespace modDNS
