// One UDP socket: non-blocking, drained in batches with recvmmsg, replies
// queued and sent in batches with sendmmsg.
#pragma once

#include <netinet/in.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/ip.h"
#include "base/platform.h"

class UdpSocket {
public:
    UdpSocket() = default;
    ~UdpSocket() { Close(); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    struct Options {
        std::string device;  // SO_BINDTODEVICE when not empty
        bool broadcast = false;
        bool reuseAddress = false;
        int bufferBytes = 4 << 20;  // large, so bursts are not dropped
        // Longest datagram received whole; longer ones are cut to it.
        size_t maxDatagram = 4096;
    };
    // Creates the socket and binds it to ip:port ("" or "0.0.0.0" for every address).
    std::optional<SocketError> Bind(const std::string& ip, int port, const Options& options);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] int Fd() const { return fd_; }
    // Changes at every bind and close, so a handler can tell that the
    // socket it was reading from is gone.
    [[nodiscard]] unsigned Generation() const { return generation_; }

    struct Datagram {
        std::string ip;
        int port;
        std::string_view data;
    };
    // Receives what is pending, at most one batch; empty when nothing was.
    const std::vector<Datagram>& ReceiveBatch();

    // Queues one datagram; the batch goes out when it is full or on Flush.
    // `label` names the sender in a failure found when the batch goes out.
    std::optional<SocketError> Queue(const std::string& ip, int port, std::string_view data,
                                     std::string_view label = {});
    // The same for a datagram that `fill` writes straight into its slot.
    std::optional<SocketError> QueueFilled(const std::string& ip, int port,
                                           const std::function<void(std::string&)>& fill,
                                           std::string_view label = {});
    // Sends the queued datagrams; every datagram that could not go, with
    // its label, including those of batches that went out when full.
    std::vector<Services::SendFailure> Flush();

private:
    static constexpr size_t kBatch = 64;
    void SendQueued();
    int fd_ = -1;
    unsigned generation_ = 0;
    std::vector<Services::SendFailure> failures_;
    size_t slot_ = 4096;
    // Left uninitialised: a page of a large slot costs memory only once a
    // datagram that long has been received into it.
    std::unique_ptr<char[]> rxBuffer_;
    std::vector<sockaddr_in> rxFrom_;
    std::vector<Datagram> rx_;
    // Datagrams come mostly from the sender of the last one: its text is written once.
    in_addr_t lastFrom_ = 0;  // in network order
    char lastFromText_[modIP::kDottedMax] = {'0', '.', '0', '.', '0', '.', '0'};
    size_t lastFromLength_ = 7;
    struct Pending {
        sockaddr_in to;
        std::string data;
        std::string label;
    };
    std::vector<Pending> tx_;  // slots keep their capacity from batch to batch
    // The next free slot, addressed; null when `ip` is no address.
    Pending* NextSlot(const std::string& ip, int port);
    void Commit(Pending& p, std::string_view label);
    size_t txCount_ = 0;
    std::string lastTo_;          // the last destination's text, as given
    in_addr_t lastToAddress_ = 0;  // and its address, in network order
};

[[nodiscard]] SocketError ErrnoError(int err);
