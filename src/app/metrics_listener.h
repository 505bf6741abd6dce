// The metrics page on its own TCP port: GET /metrics answered with the
// counters in Prometheus's text format, one request per connection, on the
// one event loop through the dispatch.
//
// Bounded: at most kMaxConnections at once (the oldest is closed to make
// room), a request not whole within kWhole closes, as does a reply not
// taken within kWhole; a request over 8 kB gets 431. While a hold lasts
// nothing is accepted, read, written or timed.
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
#include <vector>

#include "app/dispatch.h"
#include "base/platform.h"
#include "server/metrics_http.h"

class MetricsListener {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxConnections = 16;
    static constexpr Clock::duration kWhole = std::chrono::seconds(5);

    // `page` makes the page's text (inside a batch); `run` wraps every
    // entry from the event loop.
    MetricsListener(std::function<std::string()> page, std::function<void(const std::function<void()>&)> run);
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

    // Listens on address:port, an IPv4 address.
    std::optional<SocketError> Open(const std::string& address, int port);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] size_t Connections() const { return conns_.size(); }
    void SetHeld(bool held);

private:
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        modStats::HttpRequestReader reader;
        std::string out;
        size_t outAt = 0;
        bool replied = false;  // the reply is made; what comes in after is read and dropped
        Clock::time_point deadline;
        std::unique_ptr<QSocketNotifier> readNote, writeNote;
    };
    void Watch(QSocketNotifier* notifier, std::function<void()> handler);
    void Accept();
    void Readable(uint64_t id);
    void Writable(uint64_t id);
    void Flush(Connection& c);
    void Tick();
    void Drop(uint64_t id);
    void UpdateNotifiers(Connection& c);
    [[nodiscard]] Connection* Find(uint64_t id);

    std::function<std::string()> page_;
    std::function<void(const std::function<void()>&)> run_;
    const QSocketNotifier* active_ = nullptr;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNote_;
    std::map<uint64_t, std::unique_ptr<Connection>> conns_;  // by id: the oldest first
    std::vector<std::unique_ptr<Connection>> closed_;
    uint64_t nextId_ = 1;
    bool held_ = Dispatch::Held();
    QTimer timer_;
    Dispatch::HoldWatch holdWatch_{[this](bool held) { SetHeld(held); }};
};
