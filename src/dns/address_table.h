// AddressTable: IPv6 addresses of the permanent records. The hosts of one
// network share the first half of their address, so each address keeps
// its second half and the number of its first half: ten bytes, not the
// sixteen and a length of a record's other data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

class AddressTable {
public:
    using Index = uint32_t;
    static constexpr Index kNone = 0xFFFFFFFFu;

    // The address's place; kNone once the table holds as many first halves
    // as it can number (the caller keeps that address another way).
    Index Add(const char* bytes16);
    void Get(Index i, char* out16) const;
    [[nodiscard]] bool Is(Index i, const char* bytes16) const;
    void Clear();

private:
    // Per address its second half and the number of its first half side by
    // side, so a look-up reads one place: ten bytes each.
    static constexpr size_t kEntry = 10;
    [[nodiscard]] uint16_t PrefixOf(Index i) const;
    std::vector<char> entries_;
    std::vector<uint64_t> prefixes_;
    std::unordered_map<uint64_t, uint16_t> prefixIndex_;
    uint16_t last_ = 0;  // the first half of the last address added: a file holds runs of one network
};
