// Queries to other servers over TCP, for replies that came truncated over
// UDP: one connection per query, to port 53 of the server; the first whole
// message that comes back is handed on, and the connection closed. A
// connection that gives no reply within kLife is closed; the request's own
// time-out goes on meanwhile, as for a query over UDP.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dns/tcp_stream.h"
#include "base/platform.h"

class TcpUpstream : public DatagramSender {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxQueries = 64;
    static constexpr Clock::duration kLife = std::chrono::seconds(10);

    // `onReply` gets each reply with the server's address; `onError` a
    // connection that failed after the query was handed over; `run` wraps
    // every entry from the event loop.
    TcpUpstream(std::function<void(const std::string&, std::string_view)> onReply,
                std::function<void(const SocketError&)> onError,
                std::function<void(const std::function<void()>&)> run);
    ~TcpUpstream() override;

    // Connects to ip:port and sends the query once connected; an error when
    // no connection can be started (or too many are open).
    std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                    std::string_view label = {}) override;
    void CloseAll();
    void SetHeld(bool held);
    [[nodiscard]] size_t Open() const { return queries_.size(); }

private:
    struct Query {
        uint64_t id = 0;
        int fd = -1;
        std::string ip;
        std::string out;  // the framed query not yet written
        size_t outAt = 0;
        bool connected = false;
        modDNS::TcpStreamReader reader;
        Clock::time_point started;
        std::unique_ptr<QSocketNotifier> readNote, writeNote;
    };
    void Writable(uint64_t id);
    void Readable(uint64_t id);
    void Tick();
    void Drop(uint64_t id);
    void UpdateNotifiers(Query& q);

    std::function<void(const std::string&, std::string_view)> onReply_;
    std::function<void(const SocketError&)> onError_;
    std::function<void(const std::function<void()>&)> run_;
    // Connects a notifier's readiness to `handler`, run through `run_`.
    void Watch(QSocketNotifier* notifier, std::function<void()> handler);
    const QSocketNotifier* active_ = nullptr;  // the notifier being handled
    std::map<uint64_t, std::unique_ptr<Query>> queries_;
    std::vector<std::unique_ptr<Query>> closed_;  // freed at the next entry
    uint64_t nextId_ = 1;
    bool held_ = false;
    QTimer timer_;
};
