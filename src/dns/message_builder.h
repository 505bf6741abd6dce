// Writes a DNS message into a caller-owned buffer, section by section, with
// name compression. Shared by answer assembly and the upstream query.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dns/record.h"

class MessageBuilder {
public:
    explicit MessageBuilder(std::string& buffer) : buf_(buffer) { buf_.clear(); }

    void Header(int id, uint8_t flags1, uint8_t flags2, int qd, int an, int ns, int ar);
    // The name compressed against the message so far, then type and class IN.
    void Question(std::string_view name, int type);
    // One resource record: owner, type, class IN, TTL (negative sent as 0),
    // length and data in the record's wire form; names in the data are
    // compressed only against bytes before the length field, so the field
    // can go in front of them.
    void Record(const clDNSRecord& r, int32_t ttl);

    [[nodiscard]] const std::string& Message() const { return buf_; }

private:
    void Name(std::string_view name);

    std::string& buf_;
};
