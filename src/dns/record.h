// One resource record of the store, a negative marker, or a record made
// for one reply only.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "base/platform.h"

// Record type codes held in the store besides the real types.
namespace rtype {
constexpr int A = 1, NS = 2, CNAME = 5, SOA = 6, PTR = 12, MX = 15, TXT = 16, AAAA = 28, SRV = 33, ANY = 255;
// Beyond every 16-bit code, so each type has a marker of its own.
constexpr int NoData = 0x10000;  // NoData + t: the name has no records of type t
constexpr int NoName = 0x20000;  // the name does not exist
// Proofs + t: the NSEC or NSEC3 records that came with an answer of type t
// made from a wildcard, named as a negative marker names its proofs.
constexpr int Proofs = 0x30000;
}  // namespace rtype

// Where a record came from. Only the look-up window shows it; it changes
// nothing in what is stored, logged or sent.
enum class RecordSource : uint8_t {
    Unknown,
    RootFile,    // named.root
    ZoneFile,    // named.perm
    Reverse,     // a PTR record made for an A record of named.perm
    HostsFile,
    LegacyFile,  // perm.dat
    CacheFile,   // named.cache, learned in an earlier run
    Reply,       // another server's reply (LearnedFrom says which)
    Lease,       // made for one reply from a DHCP lease
    Transfer,    // a secondary zone's copy from its primary
};

class clDNSRecord {
public:
    std::string Name;   // owner, lower case, ending in "."
    int RecType = 0;
    std::string Data;   // A: 4 bytes; NS/CNAME/PTR/MX: a name; SOA: see record_type.h; other types: RDATA; markers: the zone
    int Pref = 0;       // MX preference; -1 for permanent records outside the zone data
    bool Permanent = false;
    RecordSource Source = RecordSource::Unknown;
    bool Collapsed = false;    // made for one reply by collapsing an alias
    bool Stale = false;        // made for one reply from an expired cached record
    uint32_t LearnedFrom = 0;  // for Reply: the sending server's address as a number

    // Permanent records report their stored TTL; cached ones the seconds
    // left, which go negative once expired.
    [[nodiscard]] int32_t TTL(Timestamp now) const;
    [[nodiscard]] Timestamp TimeOut(Timestamp now) const;
    // For records outside the store; records in it change through RecordStore.
    void SetTTL(int32_t ttl, Timestamp now);

    [[nodiscard]] int32_t StoredTTL() const { return storedTTL_; }
    [[nodiscard]] Timestamp Expiry() const { return expiry_; }

private:
    friend class RecordStore;
    int32_t storedTTL_ = 0;
    Timestamp expiry_{};
    uint64_t seq_ = 0;        // place in store order
    uint32_t permIndex_ = 0xFFFFFFFFu;  // a permanent record's place in the store, for copies of it
    bool inStore_ = false;
    bool inExpiry_ = false;  // listed in the store's expiry index (cached when added)
    std::list<std::shared_ptr<clDNSRecord>>::iterator orderPos_;
    std::multimap<Timestamp, clDNSRecord*>::iterator expiryPos_;
};

using RecordPtr = std::shared_ptr<clDNSRecord>;
