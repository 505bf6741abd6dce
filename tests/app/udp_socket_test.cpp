// Datagrams arrive whole up to the socket's longest, each in its own slot,
// on real loopback sockets.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "app/socket_setup.h"
#include "app/udp_socket.h"

namespace {

// Sends datagrams between real UdpSocket objects on loopback and compares what arrives, in length,
// content, order and sender. The sockets bind to port 0 and the kernel is asked which port each
// got, so no fixed port has to be free. Sending takes two steps, Queue for each datagram and then
// one Flush, whose empty result means nothing failed. ReceiveBatch may return fewer datagrams than
// were sent, so the receiving helpers alternate it with poll until they have the expected count.
// The last test opens no socket and checks only how address text is turned into socket addresses.
int BoundPort(const UdpSocket& s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(s.Fd(), reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
}

// Every byte differs from its neighbours, so a cut or a shifted slot shows.
std::string Pattern(size_t size, int seed) {
    std::string s(size, '\0');
    // The odd step of 7 makes the pattern repeat only after 256 bytes. Seed 0 gives 0, 7, 14 and
    // seed 1 gives 1, 8, 15, so datagrams of one batch cannot be mistaken for each other.
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<size_t>(seed)) & 0xFF);
    return s;
}

// What arrives for `sent`, sent one after another from another socket.
std::vector<std::string> RoundTrip(const UdpSocket::Options& o, const std::vector<std::string>& sent) {
    UdpSocket rx;
    UdpSocket tx;
    EXPECT_FALSE(rx.Bind("127.0.0.1", 0, o));
    // The sender keeps the default options, so a cut datagram comes from the receiver's limit
    // alone.
    EXPECT_FALSE(tx.Bind("127.0.0.1", 0, {}));
    for (const auto& d : sent) EXPECT_FALSE(tx.Queue("127.0.0.1", BoundPort(rx), d));
    EXPECT_TRUE(tx.Flush().empty());
    std::vector<std::string> got;
    // Bounded by rounds and by the poll timeout: a lost datagram gives a short result for the
    // caller to compare, not a hang.
    for (int round = 0; round < 100 && got.size() < sent.size(); ++round) {
        pollfd p{rx.Fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        for (const auto& d : rx.ReceiveBatch()) {
            EXPECT_EQ(d.ip, "127.0.0.1");
            EXPECT_EQ(d.port, BoundPort(tx));
            // Makes a string of its own from the payload, so the result does not depend on what
            // the next ReceiveBatch does with its slots.
            got.emplace_back(d.data);
        }
    }
    return got;
}

TEST(UdpSocket, DatagramsUpToTheLongestArriveWhole) {
    const UdpSocket::Options standard;
    UdpSocket::Options large;
    // Above 65507, the most an IPv4 UDP datagram can carry (65535 less 20 bytes of IP header and 8
    // of UDP header), so nothing is cut.
    large.maxDatagram = 65536;
    struct Case {
        const char* what;
        UdpSocket::Options options;
        std::vector<size_t> sizes;
        // The expected lengths, entry for entry with the sizes sent.
        std::vector<size_t> received;
    };
    // In the last row 4097 and 6000 both come back as 4096, and the 20 bytes after them arrive
    // whole: the cut part is dropped and does not run into the next datagram.
    const std::vector<Case> cases{
        {"a typical message", large, {300}, {300}},
        {"6 kB and the UDP limit", large, {6000, 65507}, {6000, 65507}},
        {"mixed lengths in one batch", large, {65507, 12, 4097, 300}, {65507, 12, 4097, 300}},
        {"the default cuts at 4096", standard, {4096, 4097, 6000, 20}, {4096, 4096, 4096, 20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> sent;
        for (size_t i = 0; i < c.sizes.size(); ++i) sent.push_back(Pattern(c.sizes[i], static_cast<int>(i)));
        std::vector<std::string> got = RoundTrip(c.options, sent);
        // Must stop the test on a mismatch, because the loop below uses one index for all three
        // lists.
        ASSERT_EQ(got.size(), sent.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].size(), c.received[i]) << "datagram " << i;
            // A cut datagram keeps its beginning, so it is compared with the same number of
            // leading bytes.
            EXPECT_EQ(got[i], sent[i].substr(0, c.received[i])) << "datagram " << i;
        }
    }
}

// What `rx` has received, as "sender-ip:payload", waiting for `count` at most.
std::vector<std::string> Drain(UdpSocket& rx, size_t count) {
    // A count of 0 returns at once without polling. Extra datagrams in the last batch are kept, so
    // one that went to the wrong socket shows in the comparison.
    std::vector<std::string> got;
    for (int round = 0; round < 100 && got.size() < count; ++round) {
        pollfd p{rx.Fd(), POLLIN, 0};
        if (poll(&p, 1, 5000) != 1) break;
        for (const auto& d : rx.ReceiveBatch()) got.push_back(d.ip + ":" + std::string(d.data));
    }
    return got;
}

TEST(UdpSocket, EachDatagramGoesToTheAddressItNamesAndBadTextIsRefused) {
    const char* addresses[] = {"127.0.0.1", "127.0.0.2", "127.10.200.30"};
    UdpSocket rx[3];
    for (size_t i = 0; i < 3; ++i) ASSERT_FALSE(rx[i].Bind(addresses[i], 0, {})) << addresses[i];
    UdpSocket tx;
    ASSERT_FALSE(tx.Bind("127.0.0.1", 0, {}));
    // Runs of one address and changes between them, with refused texts in
    // between that must not disturb the address remembered for the next.
    struct Step {
        std::string to;
        int target;  // -1: refused
    };
    const Step steps[] = {
        {"", -1}, {"127.0.0.1", 0}, {"127.0.0.1", 0}, {"127.0.0.2", 1}, {"127.0.0.01", -1}, {"127.0.0.2", 1},
        {"127.0.0.1", 0}, {"127.0.0.1 ", -1}, {"127.10.200.30", 2}, {"", -1}, {"127.0.0.2", 1}, {"127.10.200", -1},
        {"127.0.0.256", -1}, {"127.10.200.30", 2},
    };
    std::vector<std::string> want[3];
    int n = 0;
    for (const auto& s : steps) {
        // Refused steps use up a number too: the first step is d0 and refused, so the first socket
        // expects d1, d2 and d6.
        const std::string payload = std::string("d").append(std::to_string(n++));
        // A refused step still gets a valid port, which leaves the address text as the only reason
        // to refuse it.
        const int port = s.target >= 0 ? BoundPort(rx[s.target]) : BoundPort(rx[0]);
        auto err = tx.Queue(s.to, port, payload);
        if (s.target < 0) {
            ASSERT_TRUE(err) << '"' << s.to << '"';
            // The refusal comes from Queue itself, before anything is sent.
            EXPECT_EQ(err->Number, EDESTADDRREQ) << '"' << s.to << '"';
            continue;
        }
        ASSERT_FALSE(err) << s.to;
        want[s.target].push_back("127.0.0.1:" + payload);
    }
    // Refused datagrams were never queued, so they do not turn up here as failures either.
    EXPECT_TRUE(tx.Flush().empty());
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Drain(rx[i], want[i].size()), want[i]) << addresses[i];
}

TEST(UdpSocket, TheSendersAddressArrivesAsText) {
    UdpSocket rx;
    ASSERT_FALSE(rx.Bind("127.0.0.1", 0, {}));
    // Repeats and returns too: the text of the last sender is kept for the next.
    const char* senders[] = {"127.0.0.1",   "127.0.0.10",   "127.0.0.10", "127.255.255.254",
                             "127.100.0.9", "127.1.23.200", "127.0.0.1"};
    std::vector<std::string> want;
    for (const char* from : senders) {
        // Each sender is a new socket bound to its own address. It flushes before the next one
        // starts, so the datagrams wait in the receiver in the order of the list.
        UdpSocket tx;
        ASSERT_FALSE(tx.Bind(from, 0, {})) << from;
        ASSERT_FALSE(tx.Queue("127.0.0.1", BoundPort(rx), "x"));
        EXPECT_TRUE(tx.Flush().empty());
        want.push_back(std::string(from) + ":x");
    }
    EXPECT_EQ(Drain(rx, want.size()), want);
}

// The address every socket of the app layer is bound or connected to: ""
// is every address for a bind only; text is read strictly.
TEST(SocketSetup, AddressesFromText) {
    struct Case {
        const char* ip;
        bool bindable;
        bool connectable;
        const char* address;  // as inet_ntop shows it
    } cases[] = {
        {"127.0.0.1", true, true, "127.0.0.1"},
        {"10.20.30.40", true, true, "10.20.30.40"},
        {"0.0.0.0", true, true, "0.0.0.0"},
        {"", true, false, "0.0.0.0"},
        {"1.2.3", false, false, ""},
        {" 127.0.0.1", false, false, ""},
        {"127.0.0.256", false, false, ""},
        {"localhost", false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.ip + "\"");
        const std::optional<sockaddr_in> bind = BindAddress(c.ip, 5353);
        const std::optional<sockaddr_in> connect = SocketAddress(c.ip, 5353);
        // Stops the test on a mismatch, so the dereferences below are reached only with the values
        // the row promises.
        ASSERT_EQ(bind.has_value(), c.bindable);
        ASSERT_EQ(connect.has_value(), c.connectable);
        // Rows with refused text have no address to compare.
        if (!bind) continue;
        EXPECT_EQ(bind->sin_family, AF_INET);
        EXPECT_EQ(ntohs(bind->sin_port), 5353);
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &bind->sin_addr, text, sizeof text);
        EXPECT_STREQ(text, c.address);
        if (connect) {
            EXPECT_EQ(connect->sin_addr.s_addr, bind->sin_addr.s_addr);
        }
    }
    // This overload takes the address as a number already in network order, hence htonl. It has no
    // text to refuse and returns a plain address instead of an optional; 0x7F000001 is 127.0.0.1.
    const sockaddr_in direct = SocketAddress(htonl(0x7F000001), 53);
    EXPECT_EQ(direct.sin_family, AF_INET);
    EXPECT_EQ(ntohs(direct.sin_port), 53);
    EXPECT_EQ(ntohl(direct.sin_addr.s_addr), 0x7F000001u);
}

}  // namespace
