// Datagrams arrive whole up to the socket's longest, each in its own slot,
// on real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "shell/app/udp_socket.h"

namespace {

int BoundPort(const UdpSocket& s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s.Fd(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Every byte differs from its neighbours, so a cut or a shifted slot shows.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

// What arrives for `sent`, sent one after another from another socket.
std::vector<std::string> RoundTrip(const UdpSocket::Options& o, const std::vector<std::string>& sent) {
    UdpSocket rx;
    UdpSocket tx;
    EXPECT_FALSE(rx.Bind("127.0.0.1", 0, o));
    EXPECT_FALSE(tx.Bind("127.0.0.1", 0, {}));
    for (const auto& d : sent) EXPECT_FALSE(tx.Queue("127.0.0.1", BoundPort(rx), d));
    EXPECT_TRUE(tx.Flush().empty());
    std::vector<std::string> got;
    for (int round = 0; round < 100 && got.size() < sent.size(); ++round) {
        pollfd p{rx.Fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        for (const auto& d : rx.ReceiveBatch()) {
            EXPECT_EQ(d.ip, "127.0.0.1");
            EXPECT_EQ(d.port, BoundPort(tx));
            got.emplace_back(d.data);
        }
    }
    return got;
}

TEST(UdpSocket, DatagramsUpToTheLongestArriveWhole) {
    UdpSocket::Options large;
    large.maxDatagram = 65536;
    struct Case {
        const char* what;
        UdpSocket::Options options;
        std::vector<size_t> sizes;
        std::vector<size_t> received;
    };
    const std::vector<Case> cases{
        {"a typical message", large, {300}, {300}},
        {"6 kB and the UDP limit", large, {6000, 65507}, {6000, 65507}},
        {"mixed lengths in one batch", large, {65507, 12, 4097, 300}, {65507, 12, 4097, 300}},
        {"the default cuts at 4096", {}, {4096, 4097, 6000, 20}, {4096, 4096, 4096, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sent;
        for (size_t i = 0; i < c.sizes.size(); ++i) sent.push_back(Pattern(c.sizes[i], static_cast<int>(i)));
        std::vector<std::string> got = RoundTrip(c.options, sent);
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size(), c.received[i]) << "datagram " << i;
            EXPECT_EQ(got[i], sent[i].substr(0, c.received[i])) << "datagram " << i;
        }
    }
}

}  // namespace
