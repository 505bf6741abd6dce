// Who holds a UDP port the server could not bind: read from the kernel's
// socket tables (net/udp, net/udp6 under /proc) and the processes' open
// descriptors, as far as this process may look.
#pragma once

#include <string>
#include <vector>

#include "base/platform.h"

struct PortHolder {
    std::string Address;  // the address the holder is bound to ("0.0.0.0", "::", ...)
    std::string User;     // the owner's user name, or the uid in decimal
    std::string Program;  // empty when the process is not visible to us
    int Pid = 0;
};

// The UDP sockets on `port` that keep a bind to `address` (empty: every
// address) from succeeding, with their processes where they can be found.
// `procRoot` is "/proc" but for the tests.
[[nodiscard]] std::vector<PortHolder> UdpPortHolders(const std::string& procRoot, const std::string& address,
                                                     int port);

// The operator's line about a failed bind: the address and port, the
// system's reason and, when known, who holds the port.
[[nodiscard]] std::string DescribeBindFailure(const std::string& address, int port, const SocketError& error,
                                              const std::vector<PortHolder>& holders);

// The headline of the message about a DNS service that could not bind
// every address: what the operator can do, by the system's reason. The
// capability command names `program`, the executable.
[[nodiscard]] std::string BindFailureHeadline(const SocketError& error, const std::string& program);
