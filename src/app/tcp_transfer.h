// Zone transfers from primaries over TCP: one connection per transfer to
// the primary's port, the query sent once connected, and every whole
// message that comes back handed on until the core ends the transfer or
// the primary closes the connection. How long a transfer may stall is the
// core's to decide; this only bounds how many run at once.
#pragma once

#include <QSocketNotifier>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/socket_setup.h"
#include "base/platform.h"
#include "dns/tcp_stream.h"

class TcpTransfer {
public:
    static constexpr size_t kMaxTransfers = 16;

    // `onMessage` gets each message of transfer `id`; `onEnd` the end of a
    // connection the core did not end itself, with the reason.
    TcpTransfer(std::function<void(uint64_t, std::string_view)> onMessage,
                std::function<void(uint64_t, const std::string&)> onEnd, RunInBatch run);
    ~TcpTransfer();
    TcpTransfer(const TcpTransfer&) = delete;
    TcpTransfer& operator=(const TcpTransfer&) = delete;

    std::optional<SocketError> Start(uint64_t id, const std::string& ip, int port, std::string_view query);
    // Closes the connection of transfer `id`; nothing more is handed on.
    void End(uint64_t id);
    void CloseAll();
    void SetHeld(bool held);
    [[nodiscard]] size_t Open() const { return conns_.size(); }

private:
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        std::string out;
        size_t outAt = 0;
        bool connected = false;
        modDNS::TcpStreamReader reader;
        std::unique_ptr<QSocketNotifier> readNote, writeNote;
    };
    void Writable(uint64_t id);
    void Readable(uint64_t id);
    void Fail(uint64_t id, const std::string& why);
    void UpdateNotifiers(Connection& c);

    std::function<void(uint64_t, std::string_view)> onMessage_;
    std::function<void(uint64_t, const std::string&)> onEnd_;
    RunInBatch run_;
    const QSocketNotifier* active_ = nullptr;
    std::map<uint64_t, std::unique_ptr<Connection>> conns_;
    std::vector<std::unique_ptr<Connection>> closed_;  // freed at the next entry
    bool held_ = false;
};
