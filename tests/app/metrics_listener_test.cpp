// The metrics page's listener on a real Qt event loop: a request answered
// and the connection ended, a hold that keeps the page from being made
// until it ends, and the bound on connections.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/dispatch.h"
#include "app/metrics_listener.h"
#include "event_loop.h"

namespace {

// Drives the listener from the client's end, with both ends in one thread. Client connects through
// a plain socket and gathers what comes back in got, while the server moves only when Until or
// processEvents runs the Qt loop. So a test opens the listener first, sends, then alternates loop
// turns with Pump until the expected bytes or close arrive.
class Client {
public:
    explicit Client(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes the handshake from the listen queue, so this blocking call returns
        // before the loop has accepted anything.
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { close(fd_); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;
    [[nodiscard]] bool Connected() const { return connected_; }
    // MSG_NOSIGNAL turns a write to a closed connection into an error; SIGPIPE would end the whole
    // test program.
    void Send(const std::string& bytes) const { (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // Reads what has arrived; false once the server closed the connection.
    bool Pump() {
        char buf[4096];
        for (;;) {
            // Must not block: the server shares this thread, and a waiting recv would stop the
            // loop that has to write the reply.
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                got.append(buf, static_cast<size_t>(n));
                continue;
            }
            // Zero is the server's FIN. A reset counts as closed too, and closed then stays true
            // for later calls.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
            return !closed;
        }
    }
    std::string got;
    bool closed = false;

private:
    int fd_ = -1;
    bool connected_ = false;
};

const std::string kGet = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

TEST(MetricsListener, AnswersAndClosesHeldUntilTheHoldEnds) {
    const int port = FreePort();
    int pages = 0;
    MetricsListener listener(
        [&] {
            ++pages;
            return std::string("orvanel_cache_records 0\n");
        },
        [](const std::function<void()>& work) { work(); });
    ASSERT_FALSE(listener.Open("127.0.0.1", port).has_value());

    Client first(port);
    ASSERT_TRUE(first.Connected());
    first.Send(kGet);
    ASSERT_TRUE(Until([&] { return !first.Pump(); }));
    // 17 is the status line's 15 characters plus CRLF; below, 24 is the whole page with its
    // newline.
    EXPECT_EQ(first.got.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(first.got.substr(first.got.size() - 24), "orvanel_cache_records 0\n");
    EXPECT_EQ(pages, 1);

    auto hold = std::make_unique<Dispatch::Hold>();
    Client second(port);
    ASSERT_TRUE(second.Connected());
    second.Send(kGet);
    // An absence can't be awaited, so the loop gets a fixed 50 turns in which a page made too
    // early would show.
    for (int i = 0; i < 50; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        second.Pump();
    }
    EXPECT_EQ(pages, 1) << "the page was made during a hold";
    EXPECT_TRUE(second.got.empty());
    hold.reset();
    ASSERT_TRUE(Until([&] { return !second.Pump(); }));
    // The request sent during the hold was kept: it is answered without being sent again.
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(second.got.substr(0, 17), "HTTP/1.1 200 OK\r\n");
    listener.Close();
}

TEST(MetricsListener, AtMostSixteenConnections) {
    const int port = FreePort();
    MetricsListener listener([] { return std::string(); }, [](const std::function<void()>& work) { work(); });
    ASSERT_FALSE(listener.Open("127.0.0.1", port).has_value());
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 20; ++i) {
        clients.push_back(std::make_unique<Client>(port));
        ASSERT_TRUE(clients.back()->Connected());
        clients.back()->Send("GET /metrics HTTP/1.1\r\n");  // never whole
    }
    // The oldest four give way.
    ASSERT_TRUE(Until([&] {
        // 20 opened less the 16 allowed leaves 4 to close, the first ones connected.
        for (int i = 0; i < 4; ++i)
            if (clients[static_cast<size_t>(i)]->Pump()) return false;
        return true;
    }));
    EXPECT_EQ(listener.Connections(), MetricsListener::kMaxConnections);
    for (size_t i = 4; i < clients.size(); ++i) EXPECT_TRUE(clients[i]->Pump()) << i;
    listener.Close();
    EXPECT_EQ(listener.Connections(), 0u);
}

}  // namespace
