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
// connection drops them without a word. A run of messages (a zone
// transfer) is made message by message as the connection drains, and the
// replies after it wait behind it, so the bytes go out in the order sent.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "app/stream_listener.h"
#include "base/platform.h"
#include "dns/tcp_stream.h"

class TcpListener : public StreamListener {
public:
    static constexpr size_t kMaxConnections = 256;
    static constexpr Clock::duration kIdle = std::chrono::seconds(10);
    static constexpr Clock::duration kWhole = std::chrono::seconds(5);
    static constexpr size_t kMaxUnsent = 256 * 1024;  // replies a client has not read; reading waits
    static constexpr size_t kStreamAhead = 64 * 1024;  // a run's messages made before the client reads them
    // A question still unanswered keeps its connection this long (recursion takes a while).
    static constexpr Clock::duration kAnswerWait = std::chrono::seconds(30);

    // `onMessage` gets each whole message with the client's address and port.
    // `run` wraps every entry from the event loop (readiness, the timer), so
    // that the batch ends after it.
    TcpListener(std::function<void(const std::string&, int, std::string_view)> onMessage,
                std::function<void(const std::function<void()>&)> run);
    ~TcpListener() override;

    // Listens on address:port ("" for every address).
    std::optional<SocketError> Open(const std::string& address, int port);
    // Closes the listening socket and every connection.
    void Close();

    // Replies: a message to the connection from ip:port, framed.
    DatagramSender& Replies() { return sender_; }

private:
    // Its `out` holds the framed replies not yet written.
    struct Connection : StreamListener::Connection {
        std::string ip;
        int port = 0;
        std::string key;
        modDNS::TcpStreamReader reader;
        Clock::time_point accepted;
        Clock::time_point active;          // the last byte read or written
        std::optional<Clock::time_point> begun;     // a message began arriving
        std::optional<Clock::time_point> finished;  // the last whole message arrived
        size_t unanswered = 0;             // messages handed on without a reply yet
        bool peerDone = false;             // the client will send no more
        // Behind `out`: a run of messages still to be made, and whatever
        // was sent after it, framed. Reading waits while anything is here.
        struct Queued {
            std::string framed;
            std::function<bool(std::string&)> next;  // set for a run
        };
        std::deque<Queued> queued;
    };
    class Sender : public DatagramSender {
    public:
        explicit Sender(TcpListener& owner) : owner_(owner) {}
        std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                    std::string_view label = {}) override;
        std::optional<SocketError> SendStream(const std::string& ip, int port, std::function<bool(std::string&)> next,
                                              std::string_view label = {}) override;

    private:
        TcpListener& owner_;
    };

    std::unique_ptr<StreamListener::Connection> Admit(const sockaddr_in& peer) override;
    void Admitted(StreamListener::Connection& c) override;
    void Read(StreamListener::Connection& c) override;
    void Flush(StreamListener::Connection& c) override;
    void UpdateNotifiers(StreamListener::Connection& c) override;
    bool Expired(const StreamListener::Connection& c, Clock::time_point now) const override;
    bool Ticked(Clock::time_point now) override;
    void Dropping(StreamListener::Connection& c, bool quiet) override;
    // True when the connection has nothing left to do after the client's FIN.
    [[nodiscard]] static bool Finished(const Connection& c);
    void MakeRoom();
    // Moves what is queued into `out` while less than kStreamAhead is unsent.
    static void TopUp(Connection& c);
    // The connection of a reply to ip:port; nothing, with `result` set,
    // when there is none.
    Connection* ReplyTo(const std::string& ip, int port, std::optional<SocketError>& result);
    [[nodiscard]] Connection* Find(uint64_t id) { return static_cast<Connection*>(StreamListener::Find(id)); }

    std::function<void(const std::string&, int, std::string_view)> onMessage_;
    std::unordered_map<std::string, uint64_t> byPeer_;       // "ip:port" to id
    std::unordered_map<std::string, size_t> perAddress_;     // connections held by each address
    struct Owed {
        size_t replies = 0;
        Clock::time_point until;
    };
    std::unordered_map<std::string, Owed> gone_;  // "ip:port" of clients that reset, with the replies owed
    Sender sender_{*this};
};
