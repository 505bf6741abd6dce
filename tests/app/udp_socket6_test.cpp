// The IPv6 query socket on IPv6 loopback: a NOTIFY sent through the query
// sender to an IPv6 address arrives, and the secondary's answer, read on
// the event loop, ends that notification's retries.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/qt_services.h"
#include "app/udp_socket6.h"
#include "dns_text.h"
#include "event_loop.h"
#include "fakes.h"
#include "server/server.h"

namespace {

// A secondary's socket on [::1] and a free port.
struct Peer6 {
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int port = 0;
    Peer6() {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_addr = in6addr_loopback;
        socklen_t len = sizeof a;
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin6_port);
    }
    ~Peer6() { close(fd); }
    // The next datagram within two seconds, and where it came from.
    std::optional<std::string> Receive(sockaddr_in6& from) const {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) != 1) return std::nullopt;
        char buf[4096];
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        return n < 0 ? std::nullopt : std::optional<std::string>(std::string(buf, static_cast<size_t>(n)));
    }
};

TEST(UdpSocket6, ANotifyToAnIPv6AddressGoesAndItsAnswerEndsTheRetries) {
    Peer6 peer;
    if (peer.port == 0) GTEST_SKIP() << "no IPv6 loopback here";
    FakeClock clock;
    FakeOperator op;
    QtServices net{0, 0};
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("orvanel-app-udp6-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    {
        Server srv(dir, clock, op, net);
        net.Attach(srv);
        srv.ServerRunning = true;
        srv.Notifies.Pending.push_back({"example.com.", "::1", 0x5151, 1, clock.now});
        const std::string notify = dnstext::Query(0x5151, "example.com.", rtype::SOA, false, 1, 4);
        ASSERT_FALSE(net.Query().Send("::1", peer.port, notify).has_value());
        sockaddr_in6 from{};
        const auto got = peer.Receive(from);
        ASSERT_TRUE(got.has_value());
        EXPECT_EQ(*got, notify);
        std::string answer = notify;
        answer[2] = static_cast<char>(answer[2] | 0x80);
        ASSERT_EQ(sendto(peer.fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from),
                  static_cast<ssize_t>(answer.size()));
        EXPECT_TRUE(Until([&] { return srv.Notifies.Pending.empty(); }));
        // No address at all is refused at once.
        EXPECT_TRUE(net.Query().Send("::1::2", peer.port, notify).has_value());
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

}  // namespace
