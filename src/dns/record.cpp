/*
 * Turns between the two forms of a record's life: a stored TTL, which permanent records report
 * unchanged, and a moment of expiry, from which cached ones work out the seconds left.
 */
#include "dns/record.h"

#include <cmath>

int32_t clDNSRecord::TTL(Timestamp now) const {
    if (Permanent) return storedTTL_;
    double left = std::chrono::duration<double>(expiry_ - now).count();
    double r = std::round(left);
    if (r > 2147483647.0) return 2147483647;
    if (r < -2147483647.0) return -2147483647;
    return static_cast<int32_t>(r);
}

Timestamp clDNSRecord::TimeOut(Timestamp now) const {
    return Permanent ? now + std::chrono::seconds(storedTTL_) : expiry_;
}

void clDNSRecord::SetTTL(int32_t ttl, Timestamp now) {
    storedTTL_ = ttl;
    expiry_ = now + std::chrono::seconds(ttl);
}
