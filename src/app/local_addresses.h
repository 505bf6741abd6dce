// The host's own addresses, as the DNS and DHCP services see them.
#pragma once

#include <string>
#include <vector>

#include "base/ip.h"

class Operator;

// The host's own IPv4 addresses, loopback excluded, in interface order;
// `nets`, when given, gets each of them with its interface's mask.
std::vector<std::string> LoadLocalIPs(Operator& op, std::vector<modIP::HostNet>* nets = nullptr);
