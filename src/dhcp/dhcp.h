// The DHCP server as the socket layer and the windows see it.
//
//   modDHCP::Load(srv);                          // start-up, before the sockets
//   modDHCP::Receive(srv, n, datagram, fromIP);  // a datagram on DHCP socket n
//   modDHCP::Save(srv);                          // shutdown, before the sockets close
//
// Receive appends to DHCPSlots[n].Buffer and calls Arrival(srv, n, fromIP);
// a caller that appends itself calls Arrival directly. DHCPSlots[n].Address
// must hold the scope address socket n was bound for.
#pragma once

#include "dhcp/assignment.h"
#include "dhcp/lease.h"
#include "dhcp/lease_file.h"
#include "dhcp/message.h"
