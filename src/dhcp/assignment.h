// Which address a DHCP client gets, recorded as a lease in DHCPLeases.
// Every change to the leases is written to the lease file at once, and the
// lease list is refreshed after each of Discover, Request and Release.
#pragma once

#include <cstddef>
#include <string>

#include "dhcp/lease.h"
#include "dhcp/message.h"

class Server;

namespace modDHCP {

// Offers the requested address when it qualifies, else the first address of
// the scope that no lease holds, else the first whose lease has expired;
// stays silent when none qualifies.
void Discover(Server& srv, const clDHCPRequest& req);
// ACK for ReqIP when it qualifies under the client's full name, else NAK.
void Request(Server& srv, const clDHCPRequest& req);
// A REQUEST of a restarted client (the address it remembers, no server
// identifier, no ciaddr): handled as Request when the address is this
// client's lease; NAK when the address is outside the scope or another
// client's current lease, or the client's lease is for another address;
// silent, with nothing logged or changed, when there is no lease of the
// client, as another server may hold it.
void Reboot(Server& srv, const clDHCPRequest& req);
// Expires the first lease of this client identifier; none is no error.
void Release(Server& srv, const std::string& clientID);

// May `address` be leased under `name` in `scope`? With `reuseExpired` set,
// an expired lease no longer holds its address but still holds its name;
// clear, it still holds its address but no longer its name. An empty name
// (no host name sent) is never held.
[[nodiscard]] bool ValidLease(Server& srv, const clDHCPif& scope, const std::string& address, const std::string& name,
                              bool reuseExpired);

// Deletes every lease whose address is `address` or whose name is a
// non-empty `name`; returns how many.
size_t Remove(Server& srv, const std::string& address, const std::string& name);

}  // namespace modDHCP
