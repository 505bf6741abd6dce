/*
 * Splits each 16-byte address into a numbered first half and a second half, both kept in flat
 * arrays. Add appends an entry and returns its position, which Get and Is use to rebuild or
 * compare the address. Equal addresses are not merged, and positions hold until Clear.
 */
#include "dns/address_table.h"

#include <cstring>
#include <stdexcept>

namespace {
// Copied because the bytes may be unaligned; the native-order value serves only for equality and
// copying back.
uint64_t Half(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}
}  // namespace

AddressTable::Index AddressTable::Add(const char* bytes16) {
    const uint64_t high = Half(bytes16);
    uint16_t prefix = last_;
    if (prefixes_.empty() || prefixes_[prefix] != high) {
        auto known = prefixIndex_.find(high);
        if (known == prefixIndex_.end()) {
            // Numbers run from 0 to 65535, so the 65537th distinct half is refused before anything
            // changes, while known halves still get in.
            if (prefixes_.size() > 0xFFFF) return kNone;
            known = prefixIndex_.emplace(high, static_cast<uint16_t>(prefixes_.size())).first;
            prefixes_.push_back(high);
        }
        prefix = known->second;
        last_ = prefix;
    }
    const size_t count = entries_.size() / kEntry;
    if (count >= kNone) throw std::length_error("address table full");
    entries_.resize(entries_.size() + kEntry);
    char* e = &entries_[count * kEntry];
    std::memcpy(e, bytes16 + 8, 8);
    // Entry 3 has its second half at bytes 30 to 37 and this number at 38 and 39.
    std::memcpy(e + 8, &prefix, 2);
    return static_cast<Index>(count);
}

uint16_t AddressTable::PrefixOf(Index i) const {
    uint16_t prefix;
    std::memcpy(&prefix, &entries_[size_t{i} * kEntry + 8], 2);
    return prefix;
}

// The index is not range-checked: it must come from Add since the last Clear and not be kNone.
void AddressTable::Get(Index i, char* out16) const {
    std::memcpy(out16, &prefixes_[PrefixOf(i)], 8);
    std::memcpy(out16 + 8, &entries_[size_t{i} * kEntry], 8);
}

bool AddressTable::Is(Index i, const char* bytes16) const {
    return std::memcmp(&entries_[size_t{i} * kEntry], bytes16 + 8, 8) == 0 && prefixes_[PrefixOf(i)] == Half(bytes16);
}

void AddressTable::Clear() {
    entries_ = {};
    prefixes_ = {};
    prefixIndex_ = {};
    last_ = 0;
}
