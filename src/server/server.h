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
#include "dhcp/message.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "resolver/server_table.h"
#include "server/log.h"
#include "base/platform.h"
#include "server/settings.h"
#include "stats/counters.h"

class clDNSRequest;

class Server {
public:
    Server(std::string dir, Clock& clock, Operator& op, Services& net);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // The data folder; every data file lives in it.
    [[nodiscard]] std::string PathOf(std::string_view file) const;
    // Inside a batch of the app layer, the time the batch began: its work
    // is one moment, read from the clock once. Outside one, the clock's.
    [[nodiscard]] Timestamp Now() const { return batchDepth_ > 0 ? batchNow_ : clock.Now(); }
    // Scopes a batch's time. A nested batch reads the clock anew, and the
    // outer one goes on with that later time.
    class BatchTime {
    public:
        explicit BatchTime(Server& srv) : srv_(srv) {
            ++srv_.batchDepth_;
            srv_.batchNow_ = srv_.clock.Now();
        }
        ~BatchTime() { --srv_.batchDepth_; }
        BatchTime(const BatchTime&) = delete;
        BatchTime& operator=(const BatchTime&) = delete;

    private:
        Server& srv_;
    };
    // Inside a batch, reads the clock anew: after a modal box, which may
    // have stood open for long.
    void RefreshBatchTime() {
        if (batchDepth_ > 0) batchNow_ = clock.Now();
    }
    // Switches the one-second timer on (external resolution does, each time
    // it sends).
    void EnableTimer();

    std::string Dir;
    Clock& clock;
    Operator& op;
    Services& net;

    Settings Options;
    RecordStore DNSRecords;
    ServerTable Servers;  // how the upstream servers have done lately
    std::vector<std::unique_ptr<clDNSRequest>> DNSRequests;
    std::unique_ptr<clDNSRequest> SpareRequest;  // the last one answered at once, for the next question
    std::vector<clLease> DHCPLeases;
    std::vector<clDHCPif> DHCPIfs;
    std::vector<clDHCPif> DHCPUnserved;  // scope lines of named.perm on no interface of this host
    std::array<DhcpSocket, modDHCP::MaxDHCPSockets + 1> DHCPSlots;  // by socket index; 0 is never used
    std::vector<std::string> LocalIPs;
    std::vector<modIP::HostNet> LocalNets;  // each of LocalIPs with its interface's mask
    bool ServerRunning = false;
    int TimerMs = 0;          // accumulated timer milliseconds towards CleanCache
    bool TimerEnabled = false;
    int DHCPSockets = 0;      // highest DHCP socket index in use
    int32_t QueryID = 0;      // ID of the last query sent upstream
    int SubDepth = 0;         // sub-requests being started inside one another
    ActivityLog Log;
    stats::Counters Stats;
    // Told of each reply to a client just before it is sent (the look-up
    // window reads where its records came from).
    std::function<void(const clDNSRequest&)> ReplySent;

    std::mt19937 Random;      // seeded once at start-up
    std::random_device Entropy;  // upstream query IDs must be unpredictable

    // Where the operator's messages and the daily files refer to the program.
    std::string ProgramPath;  // the executable, without its extension
    std::string Version = ORVANEL_VERSION;  // the project version of the build

private:
    int batchDepth_ = 0;
    Timestamp batchNow_{};
    // Now() as a clock: the time the store goes by.
    struct BatchClock final : Clock {
        explicit BatchClock(const Server& s) : srv(s) {}
        [[nodiscard]] Timestamp Now() const override { return srv.Now(); }
        const Server& srv;
    } batchClock_{*this};
};
