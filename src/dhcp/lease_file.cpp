/*
 * Turns the lease list into text and back, and keeps dhcp.dat in step with srv.DHCPLeases. Load
 * replaces the list from the file; a change reported to LeasesChanged is saved at once or, inside
 * a batch, left for SaveIfChanged. A save rewrites the whole file from memory, so the list and not
 * the file is the master copy.
 */
#include "dhcp/lease_file.h"

#include <fstream>
#include <sstream>

#include "dhcp/message.h"
#include "base/ip.h"
#include "base/atomic_file.h"
#include "server/log.h"
#include "server/server.h"
#include "base/text.h"

namespace modDHCP {

namespace {

constexpr std::string_view FileName = "dhcp.dat";
constexpr std::string_view FirstLine = "; Orvanel - DHCP Leases";

// The text before the first blank, and the trimmed rest; nullopt when no
// blank follows the field.
std::optional<std::pair<std::string, std::string>> SplitField(std::string_view s) {
    // The rest is trimmed, so several blanks between two fields count as one.
    size_t blank = s.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    return std::make_pair(std::string(s.substr(0, blank)), text::Trim(s.substr(blank + 1)));
}

}  // namespace

// The expiry comes last because it contains a blank itself: ParseLeaseLine splits off three fields
// and takes all that remains as the date. Identifier bytes 01 AB are written as "01AB".
std::string LeaseLine(const clLease& l) {
    std::string line = l.ClientName.empty() ? std::string(EmptyField) : l.ClientName;
    line += ' ';
    line += l.IPaddr.empty() ? std::string("0.0.0.0") : l.IPaddr;
    line += ' ';
    line += l.ClientID.empty() ? std::string(EmptyField) : HWToHex(l.ClientID);
    line += ' ';
    line += text::FormatDateTime(l.Expires);
    line += "\r\n";
    return line;
}

std::string LeaseFileText(const std::vector<clLease>& leases) {
    std::string out(FirstLine);
    out += "\r\n";
    for (const auto& l : leases) out += LeaseLine(l);
    return out;
}

std::optional<clLease> ParseLeaseLine(std::string_view raw) {
    // Cutting at ";" empties the file's first line, which then fails the first split.
    std::string line = text::Trim(raw.substr(0, raw.find(';')));
    clLease l;
    auto name = SplitField(line);
    if (!name) return std::nullopt;
    // Rebuilt as FullName does it, cleaned plus one dot, so the name keeps its form in memory.
    if (name->first != EmptyField) l.ClientName = modMain::CleanName(name->first) + ".";
    auto ip = SplitField(name->second);
    if (!ip) return std::nullopt;
    l.IPaddr = modIP::CleanIP(ip->first);
    auto id = SplitField(ip->second);
    if (!id) return std::nullopt;
    l.ClientID = HexToHW(id->first);
    std::optional<Timestamp> expires = text::ParseDateTime(id->second);
    if (!expires) return std::nullopt;
    l.Expires = *expires;
    return l;
}

void Save(Server& srv) {
    try {
        if (auto failure = modMain::WriteFileAtomic(srv.PathOf(FileName), LeaseFileText(srv.DHCPLeases)))
            modMain::ReportError(srv, "modDHCP Save", "", *failure);
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Save");
    }
}

void LeasesChanged(Server& srv) {
    // True means the write was put off until SaveIfChanged.
    if (!srv.net.DeferLeaseWrite()) Save(srv);
}

void SaveIfChanged(Server& srv) {
    if (srv.net.TakeLeaseWrite()) Save(srv);
}

void Load(Server& srv) {
    try {
        srv.DHCPLeases.clear();
        std::ifstream in(srv.PathOf(FileName), std::ios::binary);
        // This return also skips the refresh below.
        if (!in) return;
        std::string line;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            // A line that does not parse is skipped, and the next Save drops it from the file.
            if (auto lease = ParseLeaseLine(line)) srv.DHCPLeases.push_back(std::move(*lease));
        }
        srv.op.DHCPRefresh();
    } catch (...) {
        modMain::ReportError(srv, "modDHCP Load");
    }
}

std::vector<LeaseRow> CurrentLeases(const Server& srv) {
    std::vector<LeaseRow> rows;
    const Timestamp now = srv.Now();
    for (const auto& l : srv.DHCPLeases)
        if (l.Expires > now) rows.push_back({l.ClientName, l.IPaddr, text::FormatDateTime(l.Expires), l.ClientID});
    return rows;
}

size_t DeleteClientLeases(Server& srv, const std::string& clientID) {
    // An empty clientID matches every lease stored without an identifier.
    size_t removed = std::erase_if(srv.DHCPLeases, [&](const clLease& l) { return l.ClientID == clientID; });
    if (removed) LeasesChanged(srv);
    return removed;
}

}  // namespace modDHCP
