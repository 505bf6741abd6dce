/*
 * Sends and receives single IPv6 datagrams on a socket that Send creates when there is none and
 * never binds itself, which leaves the port to the system. A failed sendto leaves the socket open
 * for the next try, and after Close the next Send opens a new one.
 */
#include "app/udp_socket6.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/udp_socket.h"

std::optional<SocketError> UdpSocket6::Send(const std::string& ip, int port, std::string_view data) {
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port = htons(static_cast<uint16_t>(port));
    // Parsed before the socket is opened, so a bad address never creates one.
    if (inet_pton(AF_INET6, ip.c_str(), &to.sin6_addr) != 1) return ErrnoError(EDESTADDRREQ);
    if (fd_ < 0) {
        fd_ = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) return ErrnoError(errno);
        const int only = 1;
        (void)setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &only, sizeof only);
        ++generation_;
    }
    if (sendto(fd_, data.data(), data.size(), MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
               sizeof to) < 0)
        return ErrnoError(errno);
    return std::nullopt;
}

void UdpSocket6::Close() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
    ++generation_;
}

std::vector<UdpSocket6::Datagram> UdpSocket6::Receive(size_t max) {
    std::vector<Datagram> out;
    char buf[4096];
    while (fd_ >= 0 && out.size() < max) {
        sockaddr_in6 from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd_, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
        // Stops when nothing is pending or on an error, keeping what was read so far. An empty
        // datagram gives n = 0 and is still returned.
        if (n < 0) break;
        char text[INET6_ADDRSTRLEN] = "";
        inet_ntop(AF_INET6, &from.sin6_addr, text, sizeof text);
        out.push_back({text, ntohs(from.sin6_port), std::string(buf, static_cast<size_t>(n))});
    }
    return out;
}
