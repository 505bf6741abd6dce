// Zone serial numbers: 32-bit counters that wrap (RFC 1982), so "newer"
// is a comparison within half the circle, not a plain greater-than.
#pragma once

#include <cstdint>

namespace modDNS {

[[nodiscard]] constexpr uint32_t SerialNext(uint32_t s) { return s + 1u; }

// True when `a` is newer than `b`. Serials exactly half the circle apart
// are undefined in the arithmetic; neither counts as newer then.
[[nodiscard]] constexpr bool SerialNewer(uint32_t a, uint32_t b) {
    const uint32_t ahead = a - b;
    return ahead != 0 && ahead < 0x80000000u;
}

}  // namespace modDNS
