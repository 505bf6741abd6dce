#include "app/metrics_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/socket_setup.h"
#include "app/udp_socket.h"

MetricsListener::MetricsListener(std::function<std::string()> page,
                                 std::function<void(const std::function<void()>&)> run)
    : page_(std::move(page)), run_(std::move(run)) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run_([this] { Tick(); }); });
}

MetricsListener::~MetricsListener() { Close(); }

void MetricsListener::Watch(QSocketNotifier* notifier, std::function<void()> handler) {
    WatchNotifier(notifier, active_, run_, std::move(handler));
}

std::optional<SocketError> MetricsListener::Open(const std::string& address, int port) {
    Close();
    if (address.empty()) return ErrnoError(EADDRNOTAVAIL);  // never every address by accident
    const std::optional<sockaddr_in> addr = BindAddress(address, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    int fd = OpenSocket(SOCK_STREAM);
    if (fd < 0) return ErrnoError(errno);
    int one = 1;
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || listen(fd, 32) != 0) {
        const int err = errno;
        close(fd);
        return ErrnoError(err);
    }
    fd_ = fd;
    listenNote_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    Watch(listenNote_.get(), [this] { Accept(); });
    listenNote_->setEnabled(!held_);
    return std::nullopt;
}

void MetricsListener::Close() {
    while (!conns_.empty()) Drop(conns_.begin()->first);
    RetireNotifier(listenNote_, active_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    timer_.stop();
}

void MetricsListener::SetHeld(bool held) {
    held_ = held;
    if (listenNote_) listenNote_->setEnabled(!held);
    for (auto& [id, c] : conns_) UpdateNotifiers(*c);
    if (held)
        timer_.stop();
    else if (!conns_.empty())
        timer_.start();
}

MetricsListener::Connection* MetricsListener::Find(uint64_t id) {
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second.get();
}

void MetricsListener::UpdateNotifiers(Connection& c) {
    const bool unsent = c.outAt < c.out.size();
    if (c.readNote) c.readNote->setEnabled(!held_ && !unsent);
    if (c.writeNote) c.writeNote->setEnabled(!held_ && unsent);
}

void MetricsListener::Accept() {
    closed_.clear();
    if (fd_ < 0) return;
    for (size_t i = 0; i < kMaxConnections; ++i) {
        int fd = accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        // Full: the oldest has had the most time.
        if (conns_.size() >= kMaxConnections) Drop(conns_.begin()->first);
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->fd = fd;
        c->deadline = Clock::now() + kWhole;
        const uint64_t id = c->id;
        c->readNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Watch(c->readNote.get(), [this, id] { Readable(id); });
        c->writeNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        Watch(c->writeNote.get(), [this, id] { Writable(id); });
        UpdateNotifiers(*c);
        conns_.emplace(id, std::move(c));
        if (!held_ && !timer_.isActive()) timer_.start();
    }
}

void MetricsListener::Readable(uint64_t id) {
    closed_.clear();
    Connection* c = Find(id);
    if (!c) return;
    char buf[4096];
    for (int round = 0; round < 4; ++round) {
        const ssize_t n = read(c->fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(id);
            return;
        }
        if (n == 0) {
            // Gone before asking, or done after the reply (reading waits
            // while some of it is unsent).
            Drop(id);
            return;
        }
        if (c->replied) continue;  // the rest of a refused request, dropped
        if (c->reader.Feed(std::string_view(buf, static_cast<size_t>(n))) == modStats::HttpRequestReader::State::Partial)
            continue;
        c->out = modStats::HttpReply(c->reader, page_);
        c->outAt = 0;
        c->replied = true;
        c->deadline = Clock::now() + kWhole;
        Flush(*c);
        return;
    }
    UpdateNotifiers(*c);
}

void MetricsListener::Writable(uint64_t id) {
    closed_.clear();
    if (Connection* c = Find(id)) Flush(*c);
}

void MetricsListener::Flush(Connection& c) {
    while (c.outAt < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(c.id);
            return;
        }
        c.outAt += static_cast<size_t>(n);
    }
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

void MetricsListener::Tick() {
    closed_.clear();
    const auto now = Clock::now();
    std::vector<uint64_t> expired;
    for (auto& [id, c] : conns_)
        if (now >= c->deadline) expired.push_back(id);
    for (uint64_t id : expired) Drop(id);
    if (conns_.empty()) timer_.stop();
}

void MetricsListener::Drop(uint64_t id) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    conns_.erase(it);
    RetireNotifier(c->readNote, active_);
    RetireNotifier(c->writeNote, active_);
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    closed_.push_back(std::move(c));
}
