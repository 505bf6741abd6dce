// Zone serial numbers: 32-bit counters that wrap (RFC 1982), so "newer"
// is a comparison within half the circle, not a plain greater-than.
#pragma once

#include <cstdint>
#include <string_view>

#include "dns/record.h"
#include "dns/record_type.h"

namespace modDNS {

[[nodiscard]] constexpr uint32_t SerialNext(uint32_t s) { return s + 1u; }

// True when `a` is newer than `b`. Serials exactly half the circle apart
// are undefined in the arithmetic; neither counts as newer then.
[[nodiscard]] constexpr bool SerialNewer(uint32_t a, uint32_t b) {
    const uint32_t ahead = a - b;
    return ahead != 0 && ahead < 0x80000000u;
}

// The serial of SOA data in the store's layout; 0 when the data has none.
// All 32 bits: the store's number reader stops at 2^31.
[[nodiscard]] inline uint32_t SOASerial(std::string_view data) {
    const DataFields soa = SplitData(*FindType(rtype::SOA), data);
    if (soa.Present < 3 || soa.At[2].size() != 4) return 0;
    uint32_t v = 0;
    for (char c : soa.At[2]) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// The SOA's primary server name (MNAME), as stored.
[[nodiscard]] inline std::string_view SOAPrimary(std::string_view data) {
    return SplitData(*FindType(rtype::SOA), data).At[0];
}

}  // namespace modDNS
