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

// The five numbers of SOA data in the store's layout, 0 where the data has
// none. All 32 bits: the store's number reader stops at 2^31.
struct SOANumbers {
    uint32_t Serial = 0, Refresh = 0, Retry = 0, Expire = 0, Minimum = 0;
};
[[nodiscard]] inline SOANumbers ReadSOANumbers(std::string_view data) {
    const DataFields soa = SplitData(*FindType(rtype::SOA), data);
    uint32_t n[5] = {};
    for (size_t i = 0; i < 5; ++i) {
        if (soa.Present < 3 + i || soa.At[2 + i].size() != 4) break;
        for (char c : soa.At[2 + i]) n[i] = (n[i] << 8) | static_cast<unsigned char>(c);
    }
    return {n[0], n[1], n[2], n[3], n[4]};
}
[[nodiscard]] inline uint32_t SOASerial(std::string_view data) { return ReadSOANumbers(data).Serial; }

// The SOA's primary server name (MNAME), as stored.
[[nodiscard]] inline std::string_view SOAPrimary(std::string_view data) {
    return SplitData(*FindType(rtype::SOA), data).At[0];
}

}  // namespace modDNS
