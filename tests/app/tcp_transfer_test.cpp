// Zone transfers in on a real Qt event loop: the connection to the primary
// carries the framed query, every message back is handed on in order, and
// the end comes from the primary's close, a malformed stream or a failed
// connection, or from the core, after which nothing more is handed on.
#include "app/tcp_transfer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "dns/tcp_stream.h"
#include "event_loop.h"

namespace {

// The primary's side: a listening socket on loopback and its one connection.
struct Primary {
    // Stays -1 until Accept succeeds and goes back to -1 in Close, so a negative value means there
    // is no connection.
    int listenFd = -1, fd = -1, port = 0;
    Primary() {
        // Nonblocking, and the accepted connection too, so a predicate that tries Accept or Read
        // inside Until returns at once instead of holding up the thread the transfer runs on.
        listenFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listenFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // The port was left zero, so bind lets the kernel pick a free one and getsockname reads
        // back which it was.
        socklen_t len = sizeof a;
        getsockname(listenFd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        listen(listenFd, 4);
    }
    ~Primary() {
        if (fd >= 0) close(fd);
        close(listenFd);
    }
    bool Accept() {
        // Can be called again and again: with nothing pending accept4 gives -1 and the next call
        // retries, and once connected the same connection is kept.
        if (fd < 0) fd = accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        return fd >= 0;
    }
    std::string received;
    // Takes at most one chunk a call and adds it to what came before, since a stream may deliver
    // the query in pieces. With nothing to read the text stays as it is and the caller tries
    // again.
    bool Read(size_t want) {
        char buf[4096];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) received.append(buf, static_cast<size_t>(n));
        return received.size() >= want;
    }
    // A short write counts as a failure and is not continued, which suits the few bytes these
    // tests send.
    void Write(const std::string& bytes) const { ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    void Close() {
        close(fd);
        fd = -1;
    }
};

// Eleven zero bytes and the tag make 12, the length of a bare DNS header, so this is the shortest
// message that can pass as one.
std::string Message(char tag) { return std::string(11, '\0') + tag; }

struct Seen {
    std::vector<std::string> messages, ends;
};

// The callbacks hold the Seen by reference, so it must be declared before the transfer and outlive
// it. Work handed to the third callback runs at once, on the caller's stack.
TcpTransfer MakeTransfer(Seen& seen) {
    return TcpTransfer(
        [&seen](uint64_t, std::string_view m) { seen.messages.emplace_back(m); },
        [&seen](uint64_t, const std::string& why) { seen.ends.push_back(why); },
        [](const std::function<void()>& work) { work(); });
}

TEST(TcpTransfer, TheQueryGoesOutAndEveryMessageComesBackUntilThePrimaryCloses) {
    Primary primary;
    Seen seen;
    TcpTransfer t = MakeTransfer(seen);
    const std::string query = Message('q');
    // Start returns an error only if there is one, so no value means the transfer is under way.
    ASSERT_FALSE(t.Start(7, "127.0.0.1", primary.port, query).has_value());
    ASSERT_TRUE(Until([&] { return primary.Accept(); }));
    // The frame puts a two-byte length before the message: 12 + 2 = 14 bytes to wait for.
    ASSERT_TRUE(Until([&] { return primary.Read(query.size() + 2); }));
    EXPECT_EQ(primary.received, modDNS::TcpFrame(query));
    // Two messages, the second in two pieces.
    const std::string second = modDNS::TcpFrame(Message('b'));
    // Sends 14 + 5 = 19 bytes: the first frame whole, then the second's length and three bytes of
    // its message. Nine bytes stay back.
    primary.Write(modDNS::TcpFrame(Message('a')) + second.substr(0, 5));
    // Waiting here before the rest is sent keeps the two pieces apart, and shows that a complete
    // message does not wait for the one behind it.
    ASSERT_TRUE(Until([&] { return seen.messages.size() == 1; }));
    primary.Write(second.substr(5));
    ASSERT_TRUE(Until([&] { return seen.messages.size() == 2; }));
    EXPECT_EQ(seen.messages, (std::vector<std::string>{Message('a'), Message('b')}));
    EXPECT_TRUE(seen.ends.empty());
    primary.Close();
    ASSERT_TRUE(Until([&] { return !seen.ends.empty(); }));
    EXPECT_EQ(seen.ends, std::vector<std::string>{"the primary closed the connection"});
    EXPECT_EQ(t.Open(), 0u);
}

TEST(TcpTransfer, TheEndsThatAreNotTheCores) {
    const struct Case {
        const char* what;
        bool listening;
        // The malformed case gives its size explicitly because the text starts with a zero byte.
        // Its length field says 3, less than the 12 bytes of a header, and three bytes follow.
        std::string bytes;  // what the primary sends
        std::string end;    // its beginning
    } cases[] = {
        {"a length shorter than a header", true, std::string("\0\3abc", 5), "a malformed TCP stream"},
        {"nobody listening", false, "", "cannot connect: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Seen seen;
        TcpTransfer t = MakeTransfer(seen);
        int port = 0;
        {
            // Binds a port and gives it up again at the end of the block, which leaves a port
            // number with no listener behind it.
            Primary gone;
            port = gone.port;
        }
        Primary primary;
        // Even with nobody listening Start reports no error; the refused connection arrives later
        // through the end callback.
        ASSERT_FALSE(t.Start(1, "127.0.0.1", c.listening ? primary.port : port, Message('q')).has_value());
        if (c.listening) {
            ASSERT_TRUE(Until([&] { return primary.Accept(); }));
            primary.Write(c.bytes);
        }
        ASSERT_TRUE(Until([&] { return !seen.ends.empty(); }));
        EXPECT_EQ(seen.ends.at(0).substr(0, c.end.size()), c.end);
        EXPECT_TRUE(seen.messages.empty());
        EXPECT_EQ(t.Open(), 0u);
    }
}

TEST(TcpTransfer, AfterTheCoreEndsItNothingMoreComes) {
    Primary primary;
    std::vector<std::string> messages;
    std::vector<std::string> ends;
    // The message callback needs the transfer it is itself passed to, so it goes through this
    // pointer, which is set before Start can lead to any callback.
    TcpTransfer* self = nullptr;
    TcpTransfer t(
        [&](uint64_t id, std::string_view m) {
            messages.emplace_back(m);
            self->End(id);  // enough: the rest of the stream is not read
        },
        [&](uint64_t, const std::string& why) { ends.push_back(why); }, [](const std::function<void()>& work) { work(); });
    self = &t;
    ASSERT_FALSE(t.Start(3, "127.0.0.1", primary.port, Message('q')).has_value());
    ASSERT_TRUE(Until([&] { return primary.Accept(); }));
    // Both frames go out in one write, so the second may already have been received when the first
    // callback ends the transfer.
    primary.Write(modDNS::TcpFrame(Message('a')) + modDNS::TcpFrame(Message('b')));
    ASSERT_TRUE(Until([&] { return !messages.empty(); }));
    // An absence cannot be waited for, so the loop gets 50 turns of at most 5 ms in which a
    // wrongly delivered second message would show.
    for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(messages, std::vector<std::string>{Message('a')});
    // The core ended this one itself, so the end callback is not run for it.
    EXPECT_TRUE(ends.empty());
    EXPECT_EQ(t.Open(), 0u);
    // The primary sees the connection closed.
    char byte;
    // While the connection is open and silent read gives -1, so only the close, read as 0, ends
    // the wait.
    ASSERT_TRUE(Until([&] { return read(primary.fd, &byte, 1) == 0; }));
}

}  // namespace
