// NOTIFY to the secondaries: when the serial of a zone Orvanel is primary
// for changes (or first appears, at start-up), each of the zone's name
// servers other than Orvanel itself is told, and told again every two
// seconds until it answers, five times at most.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"

class Server;

namespace modDNS {

struct PendingNotify {
    std::string Zone;  // ending in "."
    std::string IP;
    int Id = 0;
    int Tries = 0;     // sent so far
    Timestamp Next{};  // when the next try is due
};

struct NotifyState {
    static constexpr int kTries = 5;
    static constexpr int kApartSeconds = 2;
    std::map<std::string, uint32_t, std::less<>> Serials;  // each primary zone's serial as last loaded
    std::vector<PendingNotify> Pending;
};

// After the permanent records were loaded: notifications for each primary
// zone whose serial is new or changed, replacing those still pending for
// it; those due go out at once when the server runs.
void ZonesLoaded(Server& srv);
// Sends the notifications that are due and drops those tried enough.
void NotifyTick(Server& srv);
[[nodiscard]] bool NotifyPending(const Server& srv);
// A datagram on the query socket: true when it answers a pending
// notification (which then ends).
bool NotifyAnswered(Server& srv, const std::string& fromIP, std::string_view data);

}  // namespace modDNS
