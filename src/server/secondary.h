// Secondary zones: the zones of named.perm whose SOA names another server
// as their primary. Each is copied from the primary by transfer, kept in a
// file of its own in the data folder (loaded at start-up, so it is served
// with the primary down), refreshed after its REFRESH, tried again after
// its RETRY, and no longer served (SERVFAIL) once EXPIRE passes without a
// successful refresh. A NOTIFY from the primary starts a refresh at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "base/platform.h"

class Server;

namespace modDNS {

class TransferReader;

struct SecondaryZone {
    std::string Zone;     // ending in "."
    std::string Primary;  // the SOA's primary server, ending in "."
    bool Held = false;    // a copy from the primary is served
    bool Expired = false;
    uint32_t Serial = 0;  // of the copy held
    int32_t Refresh = 3600, Retry = 600, Expire = 1209600;
    Timestamp NextRefresh{}, ExpiresAt{}, LastTransfer{};
    // The primary's address is being looked up; the transfer starts when
    // the look-up ends.
    bool Resolving = false;
    // The transfer running: its number (0 for none), the primary's address,
    // when it last brought anything, and its reader.
    uint64_t Transfer = 0;
    std::string From;
    Timestamp LastActivity{};
    std::shared_ptr<TransferReader> Reader;
};

struct SecondaryState {
    static constexpr int kStallSeconds = 30;
    std::map<std::string, SecondaryZone, std::less<>> Zones;
    uint64_t NextTransfer = 1;

    // True when `name` lies in a secondary zone whose copy expired.
    [[nodiscard]] bool InExpiredZone(std::string_view name) const;
};

// The file a zone's copy is kept in, in the data folder: its name without
// the trailing dot and ".secondary", bytes other than letters, digits, "-"
// and "." as %XX.
[[nodiscard]] std::string SecondaryFileName(std::string_view zone);

// After named.perm was loaded: the secondary zones it names, each with its
// copy loaded from its file in place of named.perm's records for it.
void SecondariesLoaded(Server& srv);
// Every timer tick: refreshes that are due, transfers that stalled, copies
// that expired.
void SecondaryTick(Server& srv);
// A NOTIFY query (opcode 4) from a client: answered, and a refresh started
// when it comes from the zone's primary; REFUSED from anyone else.
void ProcNotify(Server& srv, const std::string& fromIP, int fromPort, std::string_view data, bool tcp);
// The messages and the end of transfer `id`.
void SecondaryMessage(Server& srv, uint64_t id, std::string_view data);
void SecondaryEnd(Server& srv, uint64_t id, const std::string& why);

}  // namespace modDNS
