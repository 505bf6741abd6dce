// The metrics page on its own TCP port: GET /metrics answered with the
// counters in Prometheus's text format, one request per connection, on the
// one event loop through the dispatch.
//
// Bounded: at most kMaxConnections at once (the oldest is closed to make
// room), a request not whole within kWhole closes, as does a reply not
// taken within kWhole; a request over 8 kB gets 431. While a hold lasts
// nothing is accepted, read, written or timed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/dispatch.h"
#include "app/stream_listener.h"
#include "base/platform.h"
#include "server/metrics_http.h"

class MetricsListener : public StreamListener {
public:
    static constexpr size_t kMaxConnections = 16;
    static constexpr Clock::duration kWhole = std::chrono::seconds(5);

    // `page` makes the page's text (inside a batch); `run` wraps every
    // entry from the event loop.
    MetricsListener(std::function<std::string()> page, std::function<void(const std::function<void()>&)> run);
    ~MetricsListener() override;

    // Listens on address:port, an IPv4 address.
    std::optional<SocketError> Open(const std::string& address, int port);
    void Close();

private:
    struct Connection : StreamListener::Connection {
        modStats::HttpRequestReader reader;
        bool replied = false;  // the reply is made; what comes in after is read and dropped
        Clock::time_point deadline;
    };
    std::unique_ptr<StreamListener::Connection> Admit(const sockaddr_in& peer) override;
    void Read(StreamListener::Connection& c) override;
    void Flush(StreamListener::Connection& c) override;
    void UpdateNotifiers(StreamListener::Connection& c) override;
    bool Expired(const StreamListener::Connection& c, Clock::time_point now) const override;

    std::function<std::string()> page_;
    Dispatch::HoldWatch holdWatch_{[this](bool held) { SetHeld(held); }};
};
