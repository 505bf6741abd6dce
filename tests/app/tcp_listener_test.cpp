// DNS over TCP on a real Qt event loop: the listener beside the DNS socket
// is opened and closed with the service, replies go back on their
// connection (a run of them as the client reads), and a hold stops the
// reading until it ends.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns/tcp_stream.h"
#include "dns_text.h"
#include "fakes.h"
#include "app/qt_services.h"
#include "app/tcp_listener.h"
#include "event_loop.h"
#include "server/server.h"
#include "server/services.h"

namespace {

// One client connection, non-blocking, read by the test as the loop runs.
class Client {
public:
    // `receiveBuffer` above 0 fixes the socket's receive buffer, so the
    // server can run ahead of what the test reads by little.
    explicit Client(int port, const char* from = nullptr, int receiveBuffer = 0) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer > 0) (void)setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        if (from != nullptr) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            inet_pton(AF_INET, from, &local.sin_addr);
            (void)bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        error_ = connected_ ? 0 : errno;
    }
    ~Client() {
        if (fd_ >= 0) close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    [[nodiscard]] bool Connected() const { return connected_; }
    [[nodiscard]] int Error() const { return error_; }
    void Send(const std::string& bytes) const { (void)send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    // The client's FIN: it will send no more, and still reads.
    void HalfClose() const { (void)shutdown(fd_, SHUT_WR); }
    // Closes with a reset instead of a FIN.
    void Reset() {
        linger l{1, 0};
        (void)setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        close(fd_);
        fd_ = -1;
    }
    // Reads what has arrived; false once the server closed the connection.
    bool Pump() {
        char buf[4096];
        for (;;) {
            ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
            if (n > 0) {
                reader_.Feed(std::string_view(buf, static_cast<size_t>(n)));
                while (auto m = reader_.Next()) replies.push_back(*m);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) closed = true;
            return !closed;
        }
    }
    std::vector<std::string> replies;
    bool closed = false;

private:
    int fd_ = -1;
    bool connected_ = false;
    int error_ = 0;
    modDNS::TcpStreamReader reader_;
};

struct LiveServer {
    FakeClock clock;
    FakeOperator op;
    int port = FreePort();
    QtServices net{port, 0};
    std::string dir;
    std::optional<Server> srv;

    LiveServer() {
        dir = (std::filesystem::temp_directory_path() / ("orvanel-app-tcp-" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(dir);
        srv.emplace(dir, clock, op, net);
        net.Attach(*srv);
        srv->Options.DNSBIND = "127.0.0.1";
        srv->DNSRecords.CacheAdd("www.example.com.", rtype::A, 3600, modIP::IPToData("10.0.0.2"), 0, true);
    }
    ~LiveServer() {
        net.CloseDNS();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
};

const std::string kQuestion = dnstext::Query(0x4242, "www.example.com.", rtype::A);

TEST(TcpService, OpenedAndClosedWithTheDNSService) {
    LiveServer s;
    ASSERT_NE(s.port, 0);
    modMain::StartServices(*s.srv);
    ASSERT_TRUE(s.srv->ServerRunning);

    Client asker(s.port);
    ASSERT_TRUE(asker.Connected()) << std::strerror(asker.Error());
    // Two framed questions in one write: the server has to split the stream and answer both, and
    // the numbers 0x4242 and 0x4343 show which reply is which.
    asker.Send(modDNS::TcpFrame(kQuestion) + modDNS::TcpFrame(dnstext::Query(0x4343, "www.example.com.", rtype::A)));
    // Pump() stands first so that each check reads what has arrived; the wait also ends if the
    // server closes the connection.
    ASSERT_TRUE(Until([&] { return !asker.Pump() || asker.replies.size() >= 2; }));
    ASSERT_EQ(asker.replies.size(), 2u);
    EXPECT_EQ(dnstext::IdOf(asker.replies[0]), 0x4242);
    EXPECT_EQ(dnstext::IdOf(asker.replies[1]), 0x4343);
    dnstext::Reply r = dnstext::Parse(asker.replies[0]);
    EXPECT_EQ(r.answer, std::vector<std::string>{"www.example.com. 3600 IN A 10.0.0.2"}) << r.Text();

    // A hold of the services (a modal box is open) holds the connections too.
    s.net.SetHeld(true);
    asker.Send(modDNS::TcpFrame(dnstext::Query(0x4444, "www.example.com.", rtype::A)));
    // Without the hold these rounds would be enough for a reply, so the count staying at 2 shows
    // that the question was not answered.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    asker.Pump();
    EXPECT_EQ(asker.replies.size(), 2u);
    s.net.SetHeld(false);
    // The held question was not lost: it is answered once the hold ends, with nothing sent again.
    ASSERT_TRUE(Until([&] { return !asker.Pump() || asker.replies.size() >= 3; }));
    ASSERT_EQ(asker.replies.size(), 3u);
    EXPECT_EQ(dnstext::IdOf(asker.replies[2]), 0x4444);

    // Pausing closes the listener and its connections.
    modMain::StartStop(*s.srv);
    ASSERT_FALSE(s.srv->ServerRunning);
    EXPECT_TRUE(Until([&] { return !asker.Pump(); }));
    // Tried with a new connection, since the old one closing does not prove that the port stopped
    // listening.
    Client refused(s.port);
    EXPECT_FALSE(refused.Connected());
    EXPECT_EQ(refused.Error(), ECONNREFUSED);

    // Starting opens it again.
    modMain::StartStop(*s.srv);
    ASSERT_TRUE(s.srv->ServerRunning);
    Client again(s.port);
    ASSERT_TRUE(again.Connected()) << std::strerror(again.Error());
    again.Send(modDNS::TcpFrame(kQuestion));
    ASSERT_TRUE(Until([&] { return !again.Pump() || !again.replies.empty(); }));
    EXPECT_EQ(again.replies.size(), 1u);
}

TEST(TcpService, APortTakenForTCPFailsTheStart) {
    LiveServer s;
    // Takes only the TCP side of the port, so the UDP bind can succeed and the TCP one has to
    // fail.
    int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(s.port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    modMain::StartServices(*s.srv);
    EXPECT_FALSE(s.srv->ServerRunning);
    ASSERT_FALSE(s.op.messages.empty());
    EXPECT_NE(s.op.messages[0].text.find("Could not start DNS service on 127.0.0.1"), std::string::npos)
        << s.op.messages[0].text;
    // The text has to name TCP, as the same port number is free for UDP.
    EXPECT_NE(s.op.messages[0].text.find("TCP port " + std::to_string(s.port) + " on 127.0.0.1"), std::string::npos)
        << s.op.messages[0].text;
    close(holder);
    // The UDP socket was given back: a second start binds both.
    modMain::StartServices(*s.srv);
    EXPECT_TRUE(s.srv->ServerRunning);
}

TEST(TcpListenerHold, NothingIsReadWhileHeld) {
    const int port = FreePort();
    std::vector<std::string> got;
    // The callback needs the listener that it is passed to, so it goes through this pointer, which
    // is set before the listener is opened and any event can arrive.
    TcpListener* self = nullptr;
    TcpListener listener(
        [&](const std::string& ip, int p, std::string_view message) {
            got.emplace_back(message);
            (void)self->Replies().Send(ip, p, message);  // an echo
        },
        [](const std::function<void()>& work) { work(); });
    self = &listener;
    ASSERT_FALSE(listener.Open("127.0.0.1", port).has_value());
    Client c(port);
    ASSERT_TRUE(c.Connected());
    // The client counts as connected before the server accepts; waiting here makes sure that the
    // hold below meets an accepted connection.
    ASSERT_TRUE(Until([&] { return listener.Connections() == 1; }));

    listener.SetHeld(true);
    c.Send(modDNS::TcpFrame(kQuestion));
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(got.empty());
    listener.SetHeld(false);
    ASSERT_TRUE(Until([&] { return !c.Pump() || !c.replies.empty(); }));
    // The callback gets the message without its TCP length prefix, and the reply is framed again
    // on its way out, so both sides equal the bare question.
    EXPECT_EQ(got, std::vector<std::string>{kQuestion});
    EXPECT_EQ(c.replies, std::vector<std::string>{kQuestion});

    // A reply to a connection that is gone is an error the core logs.
    EXPECT_TRUE(listener.Replies().Send("127.0.0.1", 1, kQuestion).has_value());
    listener.Close();
    EXPECT_TRUE(Until([&] { return !c.Pump(); }));
    // Closing the listener drops the accepted connections too, not just the listening socket.
    EXPECT_EQ(listener.Connections(), 0u);
}

// A listener whose replies the test sends when it likes, as recursion would.
struct Deferring {
    std::vector<std::pair<std::string, int>> asked;  // ip and port of each message
    std::vector<std::string> messages;
    TcpListener listener{[this](const std::string& ip, int port, std::string_view m) {
                             asked.emplace_back(ip, port);
                             messages.emplace_back(m);
                         },
                         [](const std::function<void()>& work) { work(); }};
    // The reply to message `i`: the message itself.
    std::optional<SocketError> Answer(size_t i) {
        return listener.Replies().Send(asked[i].first, asked[i].second, messages[i]);
    }
};

// A run of messages (a zone transfer) is made as the client reads it: the
// listener holds a few of them, not the whole run; a reply sent after the
// run goes after it, and the client's next question waits for its end.
TEST(TcpListenerStream, ARunIsMadeAsTheClientReadsAndWhatFollowsWaitsBehindIt) {
    const int port = FreePort();
    Deferring d;
    ASSERT_FALSE(d.listener.Open("127.0.0.1", port).has_value());
    Client c(port, nullptr, 16384);
    ASSERT_TRUE(c.Connected());
    const std::string second = dnstext::Query(0x4343, "www.example.com.", rtype::A);
    c.Send(modDNS::TcpFrame(kQuestion) + modDNS::TcpFrame(second));
    ASSERT_TRUE(Until([&] { return d.messages.size() == 2; }));
    constexpr size_t kRun = 1500, kSize = 16000;  // 24 MB in all
    auto message = [](size_t i) { return std::to_string(i) + std::string(kSize, static_cast<char>('a' + i % 26)); };
    size_t made = 0;
    ASSERT_FALSE(d.listener.Replies()
                     .SendStream(d.asked[0].first, d.asked[0].second,
                                 [&](std::string& m) {
                                     if (made == kRun) return false;
                                     m = message(made++);
                                     return true;
                                 })
                     .has_value());
    EXPECT_FALSE(d.Answer(1).has_value());
    const std::string third = dnstext::Query(0x4444, "www.example.com.", rtype::A);
    c.Send(modDNS::TcpFrame(third));
    for (int i = 0; i < 100; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    // What the kernel's buffers take and a few messages ahead: a few MB, not 24.
    EXPECT_LT(made, kRun / 2);
    EXPECT_EQ(d.messages.size(), 2u) << "the next question is read once the run is out";
    ASSERT_TRUE(Until([&] { return !c.Pump() || c.replies.size() == kRun + 1; }));
    ASSERT_EQ(c.replies.size(), kRun + 1);
    for (size_t i = 0; i < kRun; ++i) ASSERT_EQ(c.replies[i], message(i)) << i;
    EXPECT_EQ(c.replies.back(), second);
    ASSERT_TRUE(Until([&] { return d.messages.size() == 3; }));
    EXPECT_EQ(d.messages.back(), third);
}

TEST(TcpListenerHalfClose, EveryQuestionReadIsAnsweredThenTheConnectionCloses) {
    const int port = FreePort();
    Deferring d;
    ASSERT_FALSE(d.listener.Open("127.0.0.1", port).has_value());
    Client c(port);
    ASSERT_TRUE(c.Connected());
    const std::string second = dnstext::Query(0x4343, "www.example.com.", rtype::A);
    c.Send(modDNS::TcpFrame(kQuestion) + modDNS::TcpFrame(second));
    c.HalfClose();
    ASSERT_TRUE(Until([&] { return d.messages.size() == 2; }));
    // The FIN has been read: the connection waits for its answers.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    ASSERT_TRUE(c.Pump());
    EXPECT_EQ(d.listener.Connections(), 1u);
    EXPECT_FALSE(d.Answer(1).has_value());
    ASSERT_TRUE(Until([&] { return !c.Pump() || c.replies.size() == 1; }));
    EXPECT_FALSE(c.closed) << "one answer is still owed";
    EXPECT_FALSE(d.Answer(0).has_value());
    ASSERT_TRUE(Until([&] { return !c.Pump(); }));
    EXPECT_EQ(c.replies, (std::vector<std::string>{second, kQuestion}));
    EXPECT_EQ(d.listener.Connections(), 0u);
}

TEST(TcpListenerHalfClose, AResetDropsTheOwedAnswersQuietly) {
    const int port = FreePort();
    Deferring d;
    ASSERT_FALSE(d.listener.Open("127.0.0.1", port).has_value());
    Client c(port);
    ASSERT_TRUE(c.Connected());
    c.Send(modDNS::TcpFrame(kQuestion) + modDNS::TcpFrame(kQuestion));
    ASSERT_TRUE(Until([&] { return d.messages.size() == 2; }));
    c.Reset();
    ASSERT_TRUE(Until([&] { return d.listener.Connections() == 0; }));
    EXPECT_FALSE(d.Answer(0).has_value()) << "no error for the core to log";
    EXPECT_FALSE(d.Answer(1).has_value());
    // Only what was owed: a third reply to that client is an error again.
    EXPECT_TRUE(d.Answer(1).has_value());
}

TEST(TcpListenerRoom, OneAddressHoldsAtMost32Connections) {
    const int port = FreePort();
    Deferring d;
    ASSERT_FALSE(d.listener.Open("127.0.0.1", port).has_value());
    std::vector<std::unique_ptr<Client>> many;
    for (int i = 0; i < 33; ++i) {
        many.push_back(std::make_unique<Client>(port, "127.0.0.2"));
        ASSERT_TRUE(many.back()->Connected());
    }
    ASSERT_TRUE(Until([&] { return !many.back()->Pump(); })) << "the 33rd is closed at once";
    EXPECT_EQ(d.listener.Connections(), 32u);
    for (int i = 0; i < 32; ++i) EXPECT_TRUE(many[static_cast<size_t>(i)]->Pump()) << i;
    // Another address is let in.
    Client other(port, "127.0.0.3");
    ASSERT_TRUE(other.Connected());
    ASSERT_TRUE(Until([&] { return d.listener.Connections() == 33; }));
    // A closed one makes room for its address again.
    many[0].reset();
    ASSERT_TRUE(Until([&] { return d.listener.Connections() == 32; }));
    Client again(port, "127.0.0.2");
    ASSERT_TRUE(Until([&] { return d.listener.Connections() == 33; }));
    EXPECT_TRUE(again.Pump());
}

}  // namespace
