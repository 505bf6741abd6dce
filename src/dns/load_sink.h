// Where the loaders of the record files report, so that they need the
// store and nothing of the server: lines for the activity log, the
// loading meter, the DHCP scope lines of a master file, and failures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/failure.h"

namespace modDNS {

// A scope line of a master file: "owner TTL DHCP from to mask gateway".
struct ScopeLine {
    std::string From, To, Mask, Gateway;
    int32_t TTL = 0;
    std::string Domain;  // the line's owner
};

class LoadSink {
public:
    virtual ~LoadSink() = default;
    virtual void Line(std::string_view text) = 0;
    // 0..100 shows progress, a negative value hides the meter.
    virtual void Meter(int percent) = 0;
    // `editable`: the line is in named.perm, which the record editor writes.
    virtual void Scope(const ScopeLine& line, bool editable) = 0;
    // The failure being handled: call it from a catch block.
    virtual void Error(std::string_view label) = 0;
    virtual void Error(std::string_view label, const Failure& failure) = 0;
};

}  // namespace modDNS
