// DNS over TCP on the DNS socket's address and port: the listening socket
// and its client connections on the Qt event loop. Each connection carries
// length-prefixed messages; each whole message goes to the handler, and the
// replies the core sends to the connection's address and port go back on it.
//
// Bounded: at most kMaxConnections at once and tcpRoom::kPerAddress from one
// address (tcp_room.h chooses the one closed to make room), a connection idle
// for kIdle is closed, as is one whose message has not arrived whole within
// kWhole, one whose stream is malformed and one that does not read its
// replies. A client that has sent all it will (its FIN) still gets the
// answers to what it asked, each within kAnswerWait; one that resets its
// connection drops them without a word.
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
#include <unordered_map>
#include <vector>

#include "dns/tcp_stream.h"
#include "base/platform.h"

class TcpListener {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr size_t kMaxConnections = 256;
    static constexpr Clock::duration kIdle = std::chrono::seconds(10);
    static constexpr Clock::duration kWhole = std::chrono::seconds(5);
    static constexpr size_t kMaxUnsent = 256 * 1024;  // replies a client has not read; reading waits
    // A question still unanswered keeps its connection this long (recursion takes a while).
    static constexpr Clock::duration kAnswerWait = std::chrono::seconds(30);

    // `onMessage` gets each whole message with the client's address and port.
    // `run` wraps every entry from the event loop (readiness, the timer), so
    // that the batch ends after it.
    TcpListener(std::function<void(const std::string&, int, std::string_view)> onMessage,
                std::function<void(const std::function<void()>&)> run);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    // Listens on address:port ("" for every address).
    std::optional<SocketError> Open(const std::string& address, int port);
    // Closes the listening socket and every connection.
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] size_t Connections() const { return conns_.size(); }

    // While held, nothing is read, accepted or timed (a modal box is open).
    void SetHeld(bool held);

    // Replies: a message to the connection from ip:port, framed.
    DatagramSender& Replies() { return sender_; }

private:
    struct Connection {
        uint64_t id = 0;
        int fd = -1;
        std::string ip;
        int port = 0;
        std::string key;
        modDNS::TcpStreamReader reader;
        std::string out;  // framed replies not yet written
        size_t outAt = 0;
        Clock::time_point accepted;
        Clock::time_point active;          // the last byte read or written
        std::optional<Clock::time_point> begun;     // a message began arriving
        std::optional<Clock::time_point> finished;  // the last whole message arrived
        size_t unanswered = 0;             // messages handed on without a reply yet
        bool peerDone = false;             // the client will send no more
        std::unique_ptr<QSocketNotifier> readNote, writeNote;
    };
    class Sender : public DatagramSender {
    public:
        explicit Sender(TcpListener& owner) : owner_(owner) {}
        std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                    std::string_view label = {}) override;

    private:
        TcpListener& owner_;
    };

    void Accept();
    void Readable(uint64_t id);
    void Writable(uint64_t id);
    void Tick();
    void Flush(Connection& c);
    // `quiet`: the client went away (a reset), so the replies still owed to it are dropped unlogged.
    void Drop(uint64_t id, bool quiet = false);
    // True when the connection has nothing left to do after the client's FIN.
    [[nodiscard]] static bool Finished(const Connection& c);
    void MakeRoom();
    void UpdateNotifiers(Connection& c);
    [[nodiscard]] Connection* Find(uint64_t id);

    std::function<void(const std::string&, int, std::string_view)> onMessage_;
    std::function<void(const std::function<void()>&)> run_;
    // Connects a notifier's readiness to `handler`, run through `run_`.
    void Watch(QSocketNotifier* notifier, std::function<void()> handler);
    const QSocketNotifier* active_ = nullptr;  // the notifier being handled
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> listenNote_;
    std::map<uint64_t, std::unique_ptr<Connection>> conns_;  // by id: the oldest first
    std::unordered_map<std::string, uint64_t> byPeer_;       // "ip:port" to id
    std::unordered_map<std::string, size_t> perAddress_;     // connections held by each address
    struct Owed {
        size_t replies = 0;
        Clock::time_point until;
    };
    std::unordered_map<std::string, Owed> gone_;  // "ip:port" of clients that reset, with the replies owed
    // Closed connections whose handler may still be on the stack; freed
    // at the next entry from the event loop.
    std::vector<std::unique_ptr<Connection>> closed_;
    uint64_t nextId_ = 1;
    bool held_ = false;
    QTimer timer_;
    Sender sender_{*this};
};
