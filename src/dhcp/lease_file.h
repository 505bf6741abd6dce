// The lease file "dhcp.dat", and the two operations the main window performs
// on the leases: listing the current ones and deleting a client's.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dhcp/lease.h"

class Server;

namespace modDHCP {

// Written in place of an empty client name or identifier, which would
// otherwise leave a field out of the line. CleanName never yields it and
// HexToHW reads it as no bytes.
inline constexpr std::string_view EmptyField = "*";

// One lease line, CR LF included: name, address, identifier in hex, expiry.
[[nodiscard]] std::string LeaseLine(const clLease& lease);
// The whole file: the first line, then every lease in list order.
[[nodiscard]] std::string LeaseFileText(const std::vector<clLease>& leases);
// One line of the file; nullopt for comments, blank lines, lines without
// four fields and lines whose last field is no date and time.
[[nodiscard]] std::optional<clLease> ParseLeaseLine(std::string_view line);

// Replaces dhcp.dat with the whole list, atomically; a failure is reported
// as "modDHCP Save" and leaves the old file as it was.
void Save(Server& srv);
// After every change of DHCPLeases: writes dhcp.dat, or, inside a batch of
// the app layer, has it written once before the batch's replies leave.
void LeasesChanged(Server& srv);
// Writes dhcp.dat if a change is waiting.
void SaveIfChanged(Server& srv);
// Replaces the list with the leases of dhcp.dat and refreshes the lease
// list; a file that cannot be opened leaves the list empty, silently.
void Load(Server& srv);

// A row of the lease list: the current leases in list order.
struct LeaseRow {
    std::string ClientName;
    std::string IPaddr;
    std::string Expires;  // "yyyy-mm-dd hh:mm:ss"
    std::string Key;      // the lease's ClientID, raw
};
[[nodiscard]] std::vector<LeaseRow> CurrentLeases(const Server& srv);

// Removes every lease of this client identifier, expired ones included, and
// writes the file; returns how many. The caller shows the list again.
size_t DeleteClientLeases(Server& srv, const std::string& clientID);

}  // namespace modDHCP
