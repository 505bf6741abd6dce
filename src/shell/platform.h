// The narrow interfaces through which the core reaches the outside world.
// Each has a real implementation in the app layer and a fake in the tests.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

using Timestamp = std::chrono::system_clock::time_point;

// The present time; tests move it forward by hand.
class Clock {
public:
    virtual ~Clock() = default;
    [[nodiscard]] virtual Timestamp Now() const = 0;
};

struct SocketError {
    int Number = 0;
    std::string Description;
};

// One UDP socket's sending side.
class DatagramSender {
public:
    virtual ~DatagramSender() = default;
    // Sends one datagram; returns the socket error when it cannot.
    virtual std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data) = 0;
};

// The sockets and the timer that the main window owns.
class Services {
public:
    virtual ~Services() = default;
    // Binds the DNS server socket to port 53 (or the configured port) on
    // `address`, or on every address when it is empty.
    virtual std::optional<SocketError> BindDNS(const std::string& address) = 0;
    // What the system can tell about a failed BindDNS: the address and
    // port, the reason and who holds the port. Empty adds nothing.
    virtual std::string DNSBindDetail(const std::string& /*address*/, const SocketError& /*error*/) { return {}; }
    virtual void CloseDNS() = 0;
    // Binds DHCP socket `index` (1..) to port 67 for the scope whose local
    // address is `address`.
    virtual std::optional<SocketError> BindDHCP(int index, const std::string& address) = 0;
    virtual void CloseDHCP(int index) = 0;
    virtual void SetTimer(bool enabled) = 0;

    virtual DatagramSender& DNS() = 0;    // WSDNS: replies to clients
    virtual DatagramSender& Query() = 0;  // WSDNS2: queries to other servers
    // Replies to clients that asked over TCP, addressed by the connection's
    // remote address and port; an error when that connection is gone.
    virtual DatagramSender& TCP() = 0;
    // Queries to port 53 of other servers over TCP; each reply comes back
    // through modMain::OnQueryStream.
    virtual DatagramSender& QueryTCP() = 0;
    // DHCP socket `index`, or nullptr when no such socket is open.
    virtual DatagramSender* DHCP(int index) = 0;
};

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { OK, YesNo, OKCancel };
enum class MsgAnswer { OK, Cancel, Yes, No };

// The person at the console: message boxes, the editor, the browser.
class Operator {
public:
    virtual ~Operator() = default;
    virtual MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons) = 0;
    virtual void OpenTextFile(const std::string& path) = 0;
    virtual void OpenURL(const std::string& url) = 0;
    // One activity log line was added (the GUI scrolls its list).
    virtual void LogLineAdded(const std::string& line) = 0;
    // False when LogLineAdded would do nothing, so lines need not be kept for it.
    [[nodiscard]] virtual bool WantsLogLines() const { return true; }
    // The lease list should be rebuilt from DHCPLeases.
    virtual void DHCPRefresh() {}
    // Loading meter: 0..100 shows progress, a negative value hides it.
    virtual void Meter(int /*percent*/) {}
};
