// Zone transfers out, to secondaries: AXFR, and IXFR answered with the
// whole zone, for the zones whose SOA the store holds.
#pragma once

#include <string>
#include <string_view>

#include "resolver/intake.h"

class Server;

namespace modDNS {

[[nodiscard]] bool IsTransfer(int qtype);

// A transfer query for `zone`. Over TCP the zone goes out to its own name
// servers' addresses and to loopback, every other address is refused and
// logged; a zone not held is NOTAUTH. Over UDP, AXFR is FORMERR and IXFR
// gets the SOA alone.
void ProcTransfer(Server& srv, const std::string& fromIP, int fromPort, Transport transport, std::string_view query,
                  const std::string& zone, int qtype);

// A question inside a secondary zone whose copy expired: SERVFAIL.
void ProcExpiredZone(Server& srv, const std::string& fromIP, int fromPort, Transport transport, std::string_view query,
                     const std::string& name, int qtype);

// Whether `ip` may transfer `zone`: loopback, or an address of one of the
// zone's name servers.
[[nodiscard]] bool MayTransfer(Server& srv, const std::string& ip, const std::string& zone);

}  // namespace modDNS
