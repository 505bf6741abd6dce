// All process-wide state in one object, handed by reference to every
// procedure, so a test builds a fresh server in a line.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dhcp/lease.h"
#include "dns/ip.h"
#include "dns/record_store.h"
#include "shell/log.h"
#include "shell/platform.h"
#include "shell/settings.h"

class clDNSRequest;

class Server {
public:
    Server(std::string dir, Clock& clock, Operator& op, Services& net);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The data folder; every data file lives in it.
    [[nodiscard]] std::string PathOf(std::string_view file) const;
    [[nodiscard]] Timestamp Now() const { return clock.Now(); }
    // Switches the one-second timer on (external resolution does, each time
    // it sends).
    void EnableTimer();

    std::string Dir;
    Clock& clock;
    Operator& op;
    Services& net;

    Settings Options;
    RecordStore DNSRecords;
    std::vector<std::unique_ptr<clDNSRequest>> DNSRequests;
    std::vector<clLease> DHCPLeases;
    std::vector<clDHCPif> DHCPIfs;
    std::vector<clDHCPif> DHCPUnserved;  // scope lines of named.perm on no interface of this host
    std::array<std::string, 11> DHCPBuffers;  // index 0 is never used
    std::array<bool, 11> DHCPKept{};          // the buffer holds an incomplete message from an earlier datagram
    std::array<std::string, 11> DHCPKeptFrom; // who sent the bytes in DHCPBuffers
    std::array<std::string, 11> DHCPSocketIP; // the scope address each DHCP socket was bound for
    std::vector<std::string> LocalIPs;
    std::vector<modIP::HostNet> LocalNets;  // each of LocalIPs with its interface's mask
    bool ServerRunning = false;
    int TimerMs = 0;          // accumulated timer milliseconds towards CleanCache
    bool TimerEnabled = false;
    int DHCPSockets = 0;      // highest DHCP socket index in use
    int32_t QueryID = 0;      // ID of the last query sent upstream
    int SubDepth = 0;         // sub-requests being started inside one another
    ActivityLog Log;
    // Told of each reply to a client just before it is sent (the look-up
    // window reads where its records came from).
    std::function<void(const clDNSRequest&)> ReplySent;

    std::mt19937 Random;      // seeded once at start-up
    std::random_device Entropy;  // upstream query IDs must be unpredictable

    // Where the operator's messages and the daily files refer to the program.
    std::string ProgramPath;  // the executable, without its extension
    std::string Version = "1.0.0";
};

// Convenience for the store's Add with the server's clock and CACHETTL.
namespace modDNS {
RecordPtr CacheAdd(Server& srv, std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                   bool permanent);
// With a type text of the files; adds nothing for a text not in the table.
RecordPtr CacheAdd(Server& srv, std::string_view name, std::string_view typeText, int32_t ttl, std::string_view data,
                   int pref, bool permanent);
void CleanCache(Server& srv);
}  // namespace modDNS
