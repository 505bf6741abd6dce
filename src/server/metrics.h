// The counters as people and programs read them: the metrics page in
// Prometheus's text format (version 0.0.4), the totals of the support
// file, and the figures of each DHCP scope.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class Server;

namespace modStats {

// "A", "AAAA", "ANY", "TYPE65280" for a type without a name, "OTHER" for
// the slot that types beyond the table share.
[[nodiscard]] std::string TypeLabel(size_t typeSlot);
// "NOERROR", "NXDOMAIN", "BADVERS", "RCODE12".
[[nodiscard]] std::string RcodeLabel(size_t rcode);
// "DISCOVER", "OFFER", ...; "OTHER" for slot 0.
[[nodiscard]] std::string DhcpKindLabel(size_t kind);

struct ScopeUse {
    std::string scope;  // the scope's own address
    std::string from, to;
    uint32_t size = 0;   // addresses the scope may lease
    uint32_t inUse = 0;  // current leases among them
    [[nodiscard]] uint32_t Free() const { return size > inUse ? size - inUse : 0; }
};
[[nodiscard]] std::vector<ScopeUse> ScopeUses(const Server& srv);

// The page served at /metrics.
[[nodiscard]] std::string MetricsText(const Server& srv);

// The totals, a line each, for the support file.
[[nodiscard]] std::vector<std::string> TotalsLines(const Server& srv);

}  // namespace modStats
