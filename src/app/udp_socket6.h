// One IPv6 UDP socket for the few datagrams the server sends to IPv6
// addresses (NOTIFY to a name server that has an AAAA record): opened on
// the first send, on a port the system picks, IPv6 only; each datagram
// goes at once, and what comes back is read for the caller.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"

class UdpSocket6 {
public:
    UdpSocket6() = default;
    ~UdpSocket6() { Close(); }
    UdpSocket6(const UdpSocket6&) = delete;
    UdpSocket6& operator=(const UdpSocket6&) = delete;

    // Sends `data` to [ip]:port, opening the socket first when it is not;
    // the error when `ip` is no IPv6 address or the system refuses.
    std::optional<SocketError> Send(const std::string& ip, int port, std::string_view data);
    void Close();
    [[nodiscard]] bool IsOpen() const { return fd_ >= 0; }
    [[nodiscard]] int Fd() const { return fd_; }
    // Changes at every open and close.
    [[nodiscard]] unsigned Generation() const { return generation_; }

    struct Datagram {
        std::string ip;  // RFC 5952 text
        int port;
        std::string data;
    };
    // What has arrived, at most `max` datagrams.
    std::vector<Datagram> Receive(size_t max = 64);

private:
    int fd_ = -1;
    unsigned generation_ = 0;
};
