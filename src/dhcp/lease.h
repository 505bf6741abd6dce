// The DHCP scopes and leases as plain data.
#pragma once

#include <cstdint>
#include <string>

#include "base/platform.h"

// One DHCP scope, served through one local interface.
struct clDHCPif {
    std::string IPaddr;     // the host's own address on the scope's network
    std::string ScopeFrom;  // first address that may be leased
    std::string ScopeTo;    // last address that may be leased (inclusive)
    std::string Subnet;
    std::string Gateway;    // "0.0.0.0" for none
    int32_t TTL = 0;        // lease period, seconds
    std::string Domain;     // lower case, ending with a dot
};

// One lease; current while Expires lies after the present time.
struct clLease {
    std::string IPaddr;
    std::string ClientID;    // raw bytes of option 61, "" when none was sent
    std::string ClientName;  // full DNS name ending with a dot, "" when none was sent
    Timestamp Expires{};

    bool operator==(const clLease&) const = default;
};
