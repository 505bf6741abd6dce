#include "dns/dnssec.h"

#include <algorithm>

namespace modDNS {

namespace {

unsigned U8(std::string_view d, size_t at) { return static_cast<unsigned char>(d[at]); }
unsigned U16(std::string_view d, size_t at) { return (U8(d, at) << 8) | U8(d, at + 1); }
uint32_t U32(std::string_view d, size_t at) { return (static_cast<uint32_t>(U16(d, at)) << 16) | U16(d, at + 2); }

// The end of the uncompressed name at `at`; nothing when it runs past the
// data, holds a pointer or is longer than a wire name.
std::optional<size_t> NameEnd(std::string_view d, size_t at) {
    const size_t start = at;
    while (at < d.size()) {
        const unsigned n = U8(d, at);
        if (n == 0) return at + 1 - start <= 255 ? std::optional<size_t>(at + 1) : std::nullopt;
        if (n >= 64) return std::nullopt;
        at += n + 1;
    }
    return std::nullopt;
}

// Windows of a type bitmap, each a number, a length of 1 to 32 and its bytes.
bool BitmapFits(std::string_view d, size_t at) {
    while (at < d.size()) {
        if (at + 2 > d.size()) return false;
        const unsigned len = U8(d, at + 1);
        if (len == 0 || len > 32 || at + 2 + len > d.size()) return false;
        at += 2 + len;
    }
    return true;
}

bool RrsigFits(std::string_view d) {
    if (d.size() < 18) return false;
    const auto end = NameEnd(d, 18);
    return end && *end < d.size();
}

bool NsecFits(std::string_view d) {
    const auto end = NameEnd(d, 0);
    return end && BitmapFits(d, *end);
}

bool Nsec3Fits(std::string_view d) {
    if (d.size() < 5) return false;
    size_t at = 5 + U8(d, 4);  // past the salt
    if (at >= d.size()) return false;
    const unsigned hash = U8(d, at);
    if (hash == 0 || at + 1 + hash > d.size()) return false;
    return BitmapFits(d, at + 1 + hash);
}

}  // namespace

bool DnssecWellFormed(int type, std::string_view rdata) {
    switch (type) {
        case dnssec::RRSIG: return RrsigFits(rdata);
        case dnssec::NSEC: return NsecFits(rdata);
        case dnssec::NSEC3: return Nsec3Fits(rdata);
        default: return true;
    }
}

int SignatureCovers(std::string_view rdata) { return rdata.size() < 2 ? 0 : static_cast<int>(U16(rdata, 0)); }

int32_t SignatureTTL(std::string_view rdata, int32_t ttl, int64_t unixNow) {
    if (rdata.size() < 18) return -1;
    const uint32_t original = U32(rdata, 4);
    if (original < static_cast<uint32_t>(std::max(ttl, 0))) ttl = static_cast<int32_t>(original);
    const int32_t left = SignatureLeft(rdata, unixNow);
    return left <= 0 ? -1 : std::min(ttl, left);
}

int32_t SignatureLeft(std::string_view rdata, int64_t unixNow) {
    if (rdata.size() < 18) return -1;
    // Serial arithmetic: the expiration lies within 68 years either side of now.
    return static_cast<int32_t>(U32(rdata, 8) - static_cast<uint32_t>(unixNow));
}

std::string MarkerData(std::string_view zone, const std::vector<std::string>& proofOwners) {
    std::string d(zone);
    // A zone or owner holding a zero byte could not be told apart again.
    if (zone.empty() || zone.find('\0') != std::string_view::npos) return d;
    for (const auto& owner : proofOwners) {
        if (owner.find('\0') != std::string::npos) continue;
        d += '\0';
        d += owner;
    }
    return d;
}

std::string_view MarkerZone(std::string_view data) { return data.substr(0, data.find('\0')); }

std::vector<std::string_view> MarkerProofs(std::string_view data) {
    std::vector<std::string_view> out;
    for (size_t at = data.find('\0'); at != std::string_view::npos;) {
        const size_t next = data.find('\0', at + 1);
        out.push_back(data.substr(at + 1, next == std::string_view::npos ? std::string_view::npos : next - at - 1));
        at = next;
    }
    return out;
}

}  // namespace modDNS
