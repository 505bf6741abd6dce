// The sockets and the one-second timer of the main window, on the Qt event
// loop: each socket has a notifier; on readiness every pending datagram is
// drained and handled whole, in arrival order, inside one Dispatch::Run, so
// the replies and log lines of the batch go out together.
#pragma once

#include <QSocketNotifier>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <random>

#include "app/tcp_listener.h"
#include "app/tcp_transfer.h"
#include "app/tcp_upstream.h"
#include "app/udp_socket.h"
#include "app/udp_socket6.h"
#include "base/platform.h"
#include "dhcp/message.h"

class Server;

class QtServices : public Services {
public:
    QtServices(int dnsPort, int dhcpPort);
    ~QtServices() override;

    void Attach(Server& srv) { srv_ = &srv; }

    std::optional<SocketError> BindDNS(const std::string& address) override;
    std::string DNSBindDetail(const std::string& address, const SocketError& error) override;
    void CloseDNS() override;
    std::optional<SocketError> BindDHCP(int index, const std::string& address) override;
    void CloseDHCP(int index) override;
    void SetTimer(bool enabled) override;
    void WakeAt(Timestamp when) override;
    DatagramSender& DNS() override { return dnsSender_; }
    DatagramSender& Query() override { return querySender_; }
    DatagramSender& TCP() override { return tcp_.Replies(); }
    DatagramSender& QueryTCP() override { return tcpQueries_; }
    DatagramSender* DHCP(int index) override;
    std::optional<SocketError> StartTransfer(uint64_t id, const std::string& ip, int port,
                                             std::string_view query) override {
        return transfers_.Start(id, ip, port, query);
    }
    void EndTransfer(uint64_t id) override { transfers_.End(id); }
    std::vector<SendFailure> Flush() override;
    bool DeferLeaseWrite() override;
    bool TakeLeaseWrite() override;

    // While held, no notifier fires and the timer waits; on release both
    // carry on as they would have.
    void SetHeld(bool held);

private:
    class Sender : public DatagramSender {
    public:
        explicit Sender(UdpSocket& socket) : socket_(socket) {}
        std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                        std::string_view label = {}) override {
            return socket_.Queue(ip, port, data, label);
        }
        std::optional<SocketError> SendFilled(const std::string& ip, int port,
                                              const std::function<void(std::string&)>& fill,
                                              std::string_view label = {}) override {
            return socket_.QueueFilled(ip, port, fill, label);
        }

    private:
        UdpSocket& socket_;
    };
    // The outgoing queries leave from a few sockets on ports the system
    // picks, one drawn at random per query: a forged reply must then guess
    // the port as well as the ID.
    class QuerySender : public DatagramSender {
    public:
        explicit QuerySender(QtServices& owner) : owner_(owner) {}
        std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                        std::string_view label = {}) override;

    private:
        QtServices& owner_;
        std::mt19937 random_{std::random_device{}()};
    };
    static constexpr size_t kQueryPorts = 16;
    enum class Kind { DNS, Query, DHCP };
    void Watch(std::unique_ptr<QSocketNotifier>& notifier, UdpSocket& socket, Kind kind, int index);
    void Readable(UdpSocket& socket, Kind kind, int index);
    void Run(const std::function<void()>& work);
    // A notifier whose handler may be on the stack is not destroyed there.
    void Retire(std::unique_ptr<QSocketNotifier>& notifier);
    std::optional<SocketError> OpenQuerySocket();
    // A query to an IPv6 address (a NOTIFY), and the replies that come back.
    std::optional<SocketError> SendQuery6(const std::string& ip, int port, std::string_view data);
    void Readable6();

    Server* srv_ = nullptr;
    int dnsPort_, dhcpPort_;
    UdpSocket dns_;
    std::array<UdpSocket, kQueryPorts> query_;
    // One DHCP socket with its notifier and its sender while bound.
    struct DhcpPort {
        UdpSocket socket;
        std::unique_ptr<QSocketNotifier> note;
        std::unique_ptr<Sender> sender;
    };
    std::array<DhcpPort, modDHCP::MaxDHCPSockets + 1> dhcp_;  // by socket index; 0 is never used
    std::unique_ptr<QSocketNotifier> dnsNote_;
    std::array<std::unique_ptr<QSocketNotifier>, kQueryPorts> queryNote_;
    UdpSocket6 query6_;
    std::unique_ptr<QSocketNotifier> query6Note_;
    Sender dnsSender_{dns_};
    QuerySender querySender_{*this};
    // Each entry from the event loop ends its batch.
    std::function<void(const std::function<void()>&)> run_ = [this](const std::function<void()>& work) {
        if (srv_) Run(work);
    };
    TcpListener tcp_;
    bool tcpBindFailed_ = false;  // the last BindDNS failed on the TCP port
    TcpUpstream tcpQueries_;
    TcpTransfer transfers_;
    QTimer timer_;
    QTimer wake_;  // single shot, for the earliest time-out shorter than the timer's second
    Timestamp wakeAt_{};
    bool held_ = false, timerWanted_ = true, inIntake_ = false, leaseWrite_ = false;
    std::vector<std::unique_ptr<QSocketNotifier>> retired_;
    std::vector<SendFailure> closedFailures_;  // of sockets closed before the batch ended
};

// The interface that carries a local address, "" when none does.
[[nodiscard]] std::string InterfaceOf(const std::string& address);
