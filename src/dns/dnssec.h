// The records of DNSSEC as the cache carries them: signatures (RRSIG) kept
// beside the sets they cover, the proofs of absence (NSEC, NSEC3) kept with
// the negative marker they back. Nothing here validates: the records are
// checked for shape only, and passed on to the validators that ask.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace modDNS {

namespace dnssec {
constexpr int DS = 43, RRSIG = 46, NSEC = 47, DNSKEY = 48, NSEC3 = 50;
}  // namespace dnssec

// The types a client gets only when it sets DO or asks for them by type.
[[nodiscard]] constexpr bool IsDnssecOnly(int type) {
    return type == dnssec::RRSIG || type == dnssec::NSEC || type == dnssec::NSEC3;
}

// RDATA of these types holds all its fields, each ending inside RDATA: an
// RRSIG its 18 bytes of numbers, its signer's name and a signature; an NSEC
// its next name and a type bitmap; an NSEC3 its salt, a hash of 1 to 255
// bytes and a bitmap. Other types pass.
[[nodiscard]] bool DnssecWellFormed(int type, std::string_view rdata);

// The type an RRSIG covers; its RDATA is well formed.
[[nodiscard]] int SignatureCovers(std::string_view rdata);

// How long a signature may be served: no longer than `ttl` (its own, or
// its set's), its original TTL, nor past its expiration (serial arithmetic
// against `unixNow`). Negative once it has expired.
[[nodiscard]] int32_t SignatureTTL(std::string_view rdata, int32_t ttl, int64_t unixNow);
// The seconds until the signature expires, negative once it has.
[[nodiscard]] int32_t SignatureLeft(std::string_view rdata, int64_t unixNow);

// A negative marker's data: the zone of its SOA record, then the owners of
// the proofs that came with it, each after a zero byte.
[[nodiscard]] std::string MarkerData(std::string_view zone, const std::vector<std::string>& proofOwners);
[[nodiscard]] std::string_view MarkerZone(std::string_view data);
[[nodiscard]] std::vector<std::string_view> MarkerProofs(std::string_view data);

}  // namespace modDNS
