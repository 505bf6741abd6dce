// The narrow interfaces through which the core reaches the outside world.
// Each has a real implementation in the app layer and a fake in the tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    // Sends one datagram, or queues it for the end of the batch; returns the
    // socket error when it cannot. A failure found only when the batch goes
    // out is logged as "<label> Error <number> <text>".
    virtual std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data,
                                            std::string_view label = {}) = 0;
    // The same for a datagram that `fill` writes into the buffer it is
    // given (empty): a queueing socket lends its own, so nothing is copied.
    // `fill` is not called when the destination is refused.
    virtual std::optional<SocketError> SendFilled(const std::string& ip, int port,
                                                  const std::function<void(std::string&)>& fill,
                                                  std::string_view label = {}) {
        static std::string buf;  // keeps its capacity from send to send
        buf.clear();
        fill(buf);
        return Send(ip, port, buf, label);
    }
    // A run of messages to one peer that `next` writes one at a time into
    // the buffer it is given (empty), until it returns false. A stream
    // socket asks for each as its connection drains, so a long run never
    // sits in memory whole; this default sends them all at once and stops
    // at the first failure.
    virtual std::optional<SocketError> SendStream(const std::string& ip, int port,
                                                  std::function<bool(std::string&)> next,
                                                  std::string_view label = {}) {
        std::string buf;
        while (next(buf))
            if (auto err = Send(ip, port, buf, label)) return err;
        return std::nullopt;
    }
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
    // Asks for a look at the requests' time-outs at `when`, sooner than
    // the one-second timer would (modMain::CheckTimeOuts).
    virtual void WakeAt(Timestamp /*when*/) {}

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
    // Zone transfer `id` from a primary over TCP: connects to ip:port and
    // sends `query`; each message that comes back goes to
    // modMain::OnTransferMessage, an end the core did not ask for to
    // modMain::OnTransferEnd. An error when no connection can be started.
    virtual std::optional<SocketError> StartTransfer(uint64_t /*id*/, const std::string& /*ip*/, int /*port*/,
                                                     std::string_view /*query*/) {
        return SocketError{38, "zone transfers are not available"};
    }
    // Closes transfer `id`'s connection; nothing more comes of it.
    virtual void EndTransfer(uint64_t /*id*/) {}

    // The end of a batch: sends what the senders queued. Each failure
    // carries the label its sender gave (empty for DHCP replies).
    struct SendFailure {
        std::string Label;
        SocketError Error;
        std::string To;  // the address it was for, where known
    };
    virtual std::vector<SendFailure> Flush() { return {}; }
    // Inside a batch a lease change is written to dhcp.dat once, at its
    // end (true); outside one (false) the caller writes at once.
    virtual bool DeferLeaseWrite() { return false; }
    // True once after a batch deferred a lease write.
    virtual bool TakeLeaseWrite() { return false; }
};

enum class MsgIcon { None, Information, Warning, Error, Question };
enum class MsgButtons { OK, YesNo, OKCancel };
enum class MsgAnswer { OK, Cancel, Yes, No };

// The person at the console: message boxes, the editor, the browser.
// The answer a box gives on Return: `wanted` when it is one of the
// buttons, else the first button.
[[nodiscard]] inline MsgAnswer DefaultAnswerOf(MsgButtons buttons, MsgAnswer wanted) {
    switch (buttons) {
        case MsgButtons::OK: return MsgAnswer::OK;
        case MsgButtons::YesNo: return wanted == MsgAnswer::No ? MsgAnswer::No : MsgAnswer::Yes;
        case MsgButtons::OKCancel: return wanted == MsgAnswer::Cancel ? MsgAnswer::Cancel : MsgAnswer::OK;
    }
    return MsgAnswer::OK;
}

class Operator {
public:
    virtual ~Operator() = default;
    // A message box; Return answers `defaultAnswer` (an answer that is not
    // one of the buttons means the first button). Without windows the
    // default is the answer.
    virtual MsgAnswer ShowMessage(const std::string& text, MsgIcon icon, MsgButtons buttons,
                                  MsgAnswer defaultAnswer = MsgAnswer::Yes) = 0;
    // The desktop's text editor and browser; false when they could not be started.
    virtual bool OpenTextFile(const std::string& path) = 0;
    virtual bool OpenURL(const std::string& url) = 0;
    // Activity log lines were added, oldest first, once per batch.
    virtual void LogLinesAdded(const std::vector<std::string>& lines) = 0;
    // False when LogLinesAdded would do nothing, so lines need not be kept for it.
    [[nodiscard]] virtual bool WantsLogLines() const { return true; }
    // The services started (true) or paused (false): the pause command's caption.
    virtual void ServiceStateChanged(bool /*running*/) {}
    // The lease list should be rebuilt from DHCPLeases; a window does so
    // once per batch however often it is told.
    virtual void DHCPRefresh() {}
    // Loading meter: 0..100 shows progress, a negative value hides it.
    virtual void Meter(int /*percent*/) {}
};
