// The zones that never leave the machine: localhost and the reverse zones
// of loopback, "this network", broadcast, the private networks and
// link-local addresses. Nobody else can answer for them, and asking the
// world about them only tells it what is on the local network.
#pragma once

#include <string_view>
#include <vector>

namespace modDNS {

// The zones, in the store's form (lower case, trailing ".").
[[nodiscard]] const std::vector<std::string_view>& LocalOnlyZones();
// The one of them that encloses `name`; empty when none does.
[[nodiscard]] std::string_view LocalOnlyZoneOf(std::string_view name);

}  // namespace modDNS
