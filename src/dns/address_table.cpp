#include "dns/address_table.h"

#include <cstring>
#include <stdexcept>

namespace {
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
            if (prefixes_.size() > 0xFFFF) return kNone;
            known = prefixIndex_.emplace(high, static_cast<uint16_t>(prefixes_.size())).first;
            prefixes_.push_back(high);
        }
        prefix = known->second;
        last_ = prefix;
    }
    if (low_.size() >= kNone) throw std::length_error("address table full");
    low_.push_back(Half(bytes16 + 8));
    prefixOf_.push_back(prefix);
    return static_cast<Index>(low_.size() - 1);
}

void AddressTable::Get(Index i, char* out16) const {
    std::memcpy(out16, &prefixes_[prefixOf_[i]], 8);
    std::memcpy(out16 + 8, &low_[i], 8);
}

bool AddressTable::Is(Index i, const char* bytes16) const {
    return low_[i] == Half(bytes16 + 8) && prefixes_[prefixOf_[i]] == Half(bytes16);
}

void AddressTable::Clear() {
    low_ = {};
    prefixOf_ = {};
    prefixes_ = {};
    prefixIndex_ = {};
    last_ = 0;
}
