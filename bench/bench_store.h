// The names and the zone both store benchmarks fill a store with.
#pragma once

#include <string>

#include "dns/record_store.h"

namespace bench {

inline std::string HostName(size_t i) { return "host" + std::to_string(i) + ".bench.example."; }

// An SOA record and n A records, all permanent.
inline void Fill(RecordStore& store, size_t n) {
    store.CacheAdd("bench.example.", rtype::SOA, 86400,
                   std::string("ns.bench.example.\0admin.bench.example.\0", 39) + std::string(20, '\1'), 0, true);
    for (size_t i = 0; i < n; ++i) {
        std::string ip = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        store.CacheAdd(HostName(i), rtype::A, 3600, ip, -1, true);
    }
}

}  // namespace bench
