#include "dhcp/assignment.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "dhcp/lease_file.h"
#include "base/ip.h"
#include "server/log.h"
#include "server/server.h"

namespace modDHCP {

namespace {

bool Unexpired(const clLease& l, Timestamp now) { return l.Expires > now; }

std::string NumberToIP(uint32_t n) {
    std::string d(4, '\0');
    for (int i = 0; i < 4; ++i) d[static_cast<size_t>(i)] = static_cast<char>((n >> (24 - 8 * i)) & 0xFF);
    return modIP::DataToIP(d);
}

// Conditions 1 to 4: the address itself.
bool AddressFree(const Server& srv, const clDHCPif& scope, const std::string& address, bool reuseExpired) {
    if (address.empty() || address == "0.0.0.0") return false;
    if (address == scope.IPaddr) return false;
    uint32_t n = modIP::IPToNumber(address);
    if (n < modIP::IPToNumber(scope.ScopeFrom) || n > modIP::IPToNumber(scope.ScopeTo)) return false;
    const Timestamp now = srv.Now();
    for (const auto& l : srv.DHCPLeases)
        if (l.IPaddr == address && (!reuseExpired || Unexpired(l, now))) return false;
    return true;
}

// Conditions 5 to 7: the name, which does not depend on the address.
bool NameFree(const Server& srv, const std::string& name, bool reuseExpired) {
    // No host name is no DNS name: nameless clients do not compete for it.
    if (name.empty()) return true;
    if (name == srv.Options.NAME + ".") return false;
    const Timestamp now = srv.Now();
    for (const auto& l : srv.DHCPLeases)
        if (l.ClientName == name && (reuseExpired || Unexpired(l, now))) return false;
    for (const auto& r : srv.DNSRecords.ByName(name))
        if (r.Permanent) return false;
    return true;
}

// The first address of the scope that qualifies, "" when none. Equivalent
// to asking ValidLease for each address from ScopeFrom to ScopeTo, but the
// name is checked once and the held addresses are taken as numbers, so a
// DISCOVER costs what the lease list holds, not what the scope spans.
std::string Scan(const Server& srv, const clDHCPif& scope, const std::string& name, bool reuseExpired) {
    if (!NameFree(srv, name, reuseExpired)) return {};
    const Timestamp now = srv.Now();
    // Compared as numbers: "192.168.1.020" or reversed bounds end the walk
    // where they should, and 255.255.255.255 does not wrap around.
    const uint64_t from = modIP::IPToNumber(scope.ScopeFrom);
    const uint64_t to = modIP::IPToNumber(scope.ScopeTo);
    // An address blocks the walk only when written as the walk writes it:
    // the strict form, which is exactly that text.
    std::vector<uint32_t> held;
    auto hold = [&](const std::string& text) {
        uint32_t n = 0;
        if (text.find('\0') == std::string::npos && modIP::ParseDottedQuad(text, n) && n >= from && n <= to)
            held.push_back(n);
    };
    hold(scope.IPaddr);
    for (const auto& l : srv.DHCPLeases)
        if (!reuseExpired || Unexpired(l, now)) hold(l.IPaddr);
    std::sort(held.begin(), held.end());
    auto next = held.begin();
    for (uint64_t n = from; n <= to; ++n) {
        if (n == 0) continue;
        while (next != held.end() && *next < n) ++next;
        if (next != held.end() && *next == n) continue;
        return NumberToIP(static_cast<uint32_t>(n));
    }
    return {};
}

// Removes the first lease of this client identifier; true when one was.
bool RemoveFirstOf(Server& srv, const std::string& clientID) {
    for (auto it = srv.DHCPLeases.begin(); it != srv.DHCPLeases.end(); ++it) {
        if (it->ClientID == clientID) {
            srv.DHCPLeases.erase(it);
            return true;
        }
    }
    return false;
}

void Grant(Server& srv, const clDHCPRequest& req, const std::string& address, Timestamp expires) {
    Remove(srv, address, req.DomainName);
    srv.DHCPLeases.push_back(clLease{address, req.ClientID, req.DomainName, expires});
    // On disk before the client hears of it, so a crash cannot hand the
    // address out twice.
    LeasesChanged(srv);
}

}  // namespace

bool ValidLease(Server& srv, const clDHCPif& scope, const std::string& address, const std::string& name,
                bool reuseExpired) {
    try {
        return AddressFree(srv, scope, address, reuseExpired) && NameFree(srv, name, reuseExpired);
    } catch (...) {
        modMain::ReportError(srv, "modDHCP ValidLease");
        return false;
    }
}

void Discover(Server& srv, const clDHCPRequest& req) {
    try {
        bool changed = RemoveFirstOf(srv, req.ClientID);
        const clDHCPif& scope = req.Interface.value();
        if (ValidLease(srv, scope, req.ReqIP, req.DomainName, true)) {
            Grant(srv, req, req.ReqIP, srv.Now());
            Send(srv, req, DHCPOFFER, req.ReqIP);
            srv.op.DHCPRefresh();
            return;
        }
        for (bool reuseExpired : {false, true}) {
            std::string address = Scan(srv, scope, req.DomainName, reuseExpired);
            if (address.empty()) continue;
            Grant(srv, req, address, srv.Now() - std::chrono::hours(24));
            Send(srv, req, DHCPOFFER, address);
            srv.op.DHCPRefresh();
            return;
        }
        if (changed) LeasesChanged(srv);
        srv.op.DHCPRefresh();
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Discover");
    }
}

void Request(Server& srv, const clDHCPRequest& req) {
    try {
        bool changed = RemoveFirstOf(srv, req.ClientID);
        const clDHCPif& scope = req.Interface.value();
        // The leases hold full names, so the name conditions are applied to
        // the full name, as on DISCOVER.
        if (ValidLease(srv, scope, req.ReqIP, req.DomainName, true)) {
            Grant(srv, req, req.ReqIP, srv.Now() + std::chrono::seconds(scope.TTL));
            Send(srv, req, DHCPACK, req.ReqIP);
        } else {
            if (changed) LeasesChanged(srv);
            Send(srv, req, DHCPNAK, req.ReqIP);
        }
        srv.op.DHCPRefresh();
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Request");
    }
}

void Reboot(Server& srv, const clDHCPRequest& req) {
    try {
        const clDHCPif& scope = req.Interface.value();
        const Timestamp now = srv.Now();
        const uint32_t n = modIP::IPToNumber(req.ReqIP);
        const bool inScope = n != 0 && req.ReqIP != scope.IPaddr && n >= modIP::IPToNumber(scope.ScopeFrom) &&
                             n <= modIP::IPToNumber(scope.ScopeTo);
        bool heldByOther = false;
        const clLease* own = nullptr;
        for (const auto& l : srv.DHCPLeases) {
            if (l.ClientID == req.ClientID) {
                if (!own) own = &l;
            } else if (l.IPaddr == req.ReqIP && Unexpired(l, now)) {
                heldByOther = true;
            }
        }
        const bool refuse = !inScope || heldByOther || (own && own->IPaddr != req.ReqIP);
        if (!refuse && !own) return;
        modMain::AddLine(srv, "DHCP Reboot Request from " + req.ClientName + " for " + req.ReqIP);
        if (refuse) {
            // The client's record stays: it only asked for the wrong address.
            Send(srv, req, DHCPNAK, req.ReqIP);
            srv.op.DHCPRefresh();
        } else {
            Request(srv, req);
        }
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Reboot");
    }
}

void Release(Server& srv, const std::string& clientID) {
    try {
        for (auto& l : srv.DHCPLeases) {
            if (l.ClientID == clientID) {
                l.Expires = srv.Now();
                LeasesChanged(srv);
                break;
            }
        }
        srv.op.DHCPRefresh();
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Release");
    }
}

size_t Remove(Server& srv, const std::string& address, const std::string& name) {
    try {
        size_t before = srv.DHCPLeases.size();
        // An empty name is no name: it removes no other nameless client's lease.
        std::erase_if(srv.DHCPLeases, [&](const clLease& l) {
            return l.IPaddr == address || (!name.empty() && l.ClientName == name);
        });
        return before - srv.DHCPLeases.size();
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Remove");
        return 0;
    }
}

}  // namespace modDHCP
