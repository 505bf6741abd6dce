// What the TCP listeners share: the listening socket, the table of client
// connections by id (the oldest first), their notifiers run through the
// dispatch, writing out what a connection owes, the one-second tick that
// closes the expired ones, and the hold, under which nothing is accepted,
// read, written or timed. The listener on top says what a connection
// holds, whom to let in, what to do with what arrives and when one expires.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/socket_setup.h"
#include "base/platform.h"

class StreamListener {
public:
    using Clock = std::chrono::steady_clock;

    StreamListener(const StreamListener&) = delete;
    StreamListener& operator=(const StreamListener&) = delete;

    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] size_t Connections() const { return conns_.size(); }
    // While held, nothing is read, accepted or timed (a modal box is open).
    void SetHeld(bool held);

protected:
    struct Connection {
        virtual ~Connection() = default;
        uint64_t id = 0;
        int fd = -1;
        std::string out;  // bytes not yet written
        size_t outAt = 0;
        std::unique_ptr<QSocketNotifier> readNote, writeNote;
    };

    // `acceptsPerWake` bounds the connections taken at one readiness.
    StreamListener(RunInBatch run, size_t acceptsPerWake, bool held);
    // The listener on top closes in its own destructor, while its hooks still exist.
    virtual ~StreamListener() = default;

    // Listens on address:port ("" for every address) with `backlog`.
    std::optional<SocketError> Listen(const std::string& address, int port, int backlog);
    // Closes every connection, then the listening socket.
    void CloseAll();

    // A connection from `peer` asks to come in: its state, or nothing to
    // refuse it. May close others to make room.
    virtual std::unique_ptr<Connection> Admit(const sockaddr_in& peer) = 0;
    // It is in the table, with its id and notifiers.
    virtual void Admitted(Connection& /*c*/) {}
    // Its socket can be read.
    virtual void Read(Connection& c) = 0;
    // Its socket can be written, or there is more to write.
    virtual void Flush(Connection& c) = 0;
    // Which of its notifiers are on.
    virtual void UpdateNotifiers(Connection& c) = 0;
    // Closed at this tick.
    virtual bool Expired(const Connection& c, Clock::time_point now) const = 0;
    // After each tick's closing: true keeps the tick going with no connection left.
    virtual bool Ticked(Clock::time_point /*now*/) { return false; }
    // About to close; `quiet` when the client went away (a reset).
    virtual void Dropping(Connection& /*c*/, bool /*quiet*/) {}

    // Writes what `c` owes until the socket takes no more; the bytes written,
    // or nothing when the connection failed and was dropped (quietly).
    std::optional<size_t> WriteOut(Connection& c);
    void Drop(uint64_t id, bool quiet = false);
    [[nodiscard]] Connection* Find(uint64_t id);
    [[nodiscard]] bool Held() const { return held_; }

    // By id: the oldest first.
    std::map<uint64_t, std::unique_ptr<Connection>> conns_;

private:
    void Accept();
    void Tick();
    void Watch(QSocketNotifier* notifier, std::function<void()> handler);

    RunInBatch run_;
    size_t acceptsPerWake_;
    const QSocketNotifier* active_ = nullptr;  // the notifier being handled
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNote_;
    // Closed connections whose handler may still be on the stack; freed
    // at the next entry from the event loop.
    std::vector<std::unique_ptr<Connection>> closed_;
    uint64_t nextId_ = 1;
    bool held_;
    QTimer timer_;
};
