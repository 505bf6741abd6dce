// The counters as people and programs read them: the metrics page in
// Prometheus's text format (version 0.0.4), the totals of the support
// file, and the figures of each DHCP scope.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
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

// An upstream server as the counters and the resolver's server table know
// it: the counts since the counters were cleared, and how it does now.
struct UpstreamUse {
    std::string server;
    uint64_t queries = 0, answers = 0, timeouts = 0;
    bool known = false;  // in the server table (it may have been dropped from it)
    std::optional<std::chrono::microseconds> rtt;  // smoothed, once it has answered
    int recentTimeOuts = 0;                        // queries in a row unanswered
    std::chrono::seconds backOffLeft{0};           // left alone this much longer
};
// The servers of the counters, by address, read at this moment.
[[nodiscard]] std::vector<UpstreamUse> UpstreamUses(const Server& srv);

// "12.3 ms", "1.25 s"; "-" for nothing known.
[[nodiscard]] std::string RttText(std::optional<std::chrono::microseconds> rtt);

// The page served at /metrics.
[[nodiscard]] std::string MetricsText(const Server& srv);

// The totals, a line each, for the support file.
[[nodiscard]] std::vector<std::string> TotalsLines(const Server& srv);

// The server table, a line each, the most recently used first, for the
// support file; at most `most` of them, then a line of how many more.
[[nodiscard]] std::vector<std::string> ServerTableLines(const Server& srv, size_t most = 100);

}  // namespace modStats
