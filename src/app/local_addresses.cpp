/*
 * Lists the host's IPv4 addresses, leaving out loopback interfaces, and on request appends each
 * with its netmask to nets in the same order. If the system call fails, the operator is told and
 * the result is empty, with nets untouched.
 */
#include "app/local_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include "base/platform.h"

std::vector<std::string> LoadLocalIPs(Operator& op, std::vector<modIP::HostNet>* nets) {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        op.ShowMessage("Winsock.dll is not responding.", MsgIcon::None, MsgButtons::OK);
        return out;
    }
    char text[INET_ADDRSTRLEN];
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the null test must precede the family test.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK)) continue;
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        out.emplace_back(text);
        if (nets) {
            // Without a mask the address stands for itself alone.
            char mask[INET_ADDRSTRLEN] = "255.255.255.255";
            if (a->ifa_netmask)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_netmask)->sin_addr, mask, sizeof mask);
            nets->push_back({text, mask});
        }
    }
    freeifaddrs(list);
    return out;
}
