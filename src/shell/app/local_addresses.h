// The host's own addresses, as the DNS and DHCP services see them.
#pragma once

#include <string>
#include <vector>

class Operator;

// The host's own IPv4 addresses, loopback excluded, in interface order.
std::vector<std::string> LoadLocalIPs(Operator& op);
