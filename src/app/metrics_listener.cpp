#include "app/metrics_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/udp_socket.h"

MetricsListener::MetricsListener(std::function<std::string()> page,
                                 std::function<void(const std::function<void()>&)> run)
    : StreamListener(std::move(run), kMaxConnections, Dispatch::Held()), page_(std::move(page)) {}

MetricsListener::~MetricsListener() { Close(); }

std::optional<SocketError> MetricsListener::Open(const std::string& address, int port) {
    Close();
    if (address.empty()) return ErrnoError(EADDRNOTAVAIL);  // never every address by accident
    return Listen(address, port, 32);
}

void MetricsListener::Close() { CloseAll(); }

void MetricsListener::UpdateNotifiers(StreamListener::Connection& c) {
    const bool unsent = c.outAt < c.out.size();
    if (c.readNote) c.readNote->setEnabled(!Held() && !unsent);
    if (c.writeNote) c.writeNote->setEnabled(!Held() && unsent);
}

std::unique_ptr<StreamListener::Connection> MetricsListener::Admit(const sockaddr_in& /*peer*/) {
    // Full: the oldest has had the most time.
    if (conns_.size() >= kMaxConnections) Drop(conns_.begin()->first);
    auto c = std::make_unique<Connection>();
    c->deadline = Clock::now() + kWhole;
    return c;
}

void MetricsListener::Read(StreamListener::Connection& base) {
    auto& c = static_cast<Connection&>(base);
    char buf[4096];
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = read(c.fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(c.id);
            return;
        }
        if (n == 0) {
            // Gone before asking, or done after the reply (reading waits
            // while some of it is unsent).
            Drop(c.id);
            return;
        }
        if (c.replied) continue;  // the rest of a refused request, dropped
        if (c.reader.Feed(std::string_view(buf, static_cast<size_t>(n))) == modStats::HttpRequestReader::State::Partial)
            continue;
        c.out = modStats::HttpReply(c.reader, page_);
        c.outAt = 0;
        c.replied = true;
        c.deadline = Clock::now() + kWhole;
        Flush(c);
        return;
    }
    UpdateNotifiers(c);
}

void MetricsListener::Flush(StreamListener::Connection& c) {
    if (!WriteOut(c)) return;
    if (c.outAt == c.out.size()) {
        // All sent: no more from this side. The client's close, or the
        // deadline, ends the connection, so unread bytes of its request
        // cannot reset the reply away before it is read.
        c.out.clear();
        c.outAt = 0;
        shutdown(c.fd, SHUT_WR);
    }
    UpdateNotifiers(c);
}

bool MetricsListener::Expired(const StreamListener::Connection& c, Clock::time_point now) const {
    return now >= static_cast<const Connection&>(c).deadline;
}
