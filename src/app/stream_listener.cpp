/*
 * Runs a listening TCP socket and its connections, while subclasses decide on admission, reading,
 * flushing and expiry. Accept stores each admitted connection in conns_ under a new id, its
 * notifiers find it by that id, and Tick drops the expired ones. Drop moves a connection to
 * closed_, so a handler's reference to it stays valid until the handler returns; a later handler
 * clears the list.
 */
#include "app/stream_listener.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/udp_socket.h"

StreamListener::StreamListener(RunInBatch run, size_t acceptsPerWake, bool held)
    : run_(std::move(run)), acceptsPerWake_(acceptsPerWake), held_(held) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run_([this] { Tick(); }); });
}

void StreamListener::Watch(QSocketNotifier* notifier, std::function<void()> handler) {
    WatchNotifier(notifier, active_, run_, std::move(handler));
}

std::optional<SocketError> StreamListener::Listen(const std::string& address, int port, int backlog) {
    const std::optional<sockaddr_in> addr = BindAddress(address, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    int fd = OpenSocket(SOCK_STREAM);
    if (fd < 0) return ErrnoError(errno);
    int one = 1;
    // A restart must not wait for the connections of the last run to time out.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 || listen(fd, backlog) != 0) {
        // Saved first, because close may change errno.
        const int err = errno;
        close(fd);
        return ErrnoError(err);
    }
    // Stored only after bind and listen have worked, so a failure leaves the object as it was. A
    // former listener must be closed beforehand, as MetricsListener::Open does.
    fd_ = fd;
    listenNote_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    Watch(listenNote_.get(), [this] { Accept(); });
    listenNote_->setEnabled(!held_);
    return std::nullopt;
}

void StreamListener::CloseAll() {
    while (!conns_.empty()) Drop(conns_.begin()->first);
    RetireNotifier(listenNote_, active_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    timer_.stop();
}

void StreamListener::SetHeld(bool held) {
    held_ = held;
    if (listenNote_) listenNote_->setEnabled(!held);
    for (auto& [id, c] : conns_) UpdateNotifiers(*c);
    if (held)
        timer_.stop();
    else if (!conns_.empty())
        timer_.start();
}

StreamListener::Connection* StreamListener::Find(uint64_t id) {
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second.get();
}

void StreamListener::Accept() {
    closed_.clear();
    if (fd_ < 0) return;
    for (size_t i = 0; i < acceptsPerWake_; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // nothing more waiting, or a connection that went away at once
        std::unique_ptr<Connection> c = Admit(peer);
        if (!c) {
            close(fd);
            continue;
        }
        // The system reuses descriptor numbers, but ids only count up. A late signal for a closed
        // connection therefore finds nothing, and not a newer connection with the same descriptor.
        c->id = nextId_++;
        c->fd = fd;
        const uint64_t id = c->id;
        c->readNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Watch(c->readNote.get(), [this, id] {
            closed_.clear();
            if (Connection* r = Find(id)) Read(*r);
        });
        c->writeNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        Watch(c->writeNote.get(), [this, id] {
            closed_.clear();
            if (Connection* w = Find(id)) Flush(*w);
        });
        // Moving the pointer into conns_ does not move the object, so this reference holds; a drop
        // inside Admitted would still leave it alive in closed_.
        Connection& in = *c;
        conns_.emplace(id, std::move(c));
        Admitted(in);
        UpdateNotifiers(in);
        if (!held_ && !timer_.isActive()) timer_.start();
    }
}

// Returns the bytes sent by this call. With 10,000 bytes in `out` and outAt at 4,000, a send of
// 5,000 followed by EAGAIN gives 5,000 and leaves outAt at 9,000. Zero means the socket was full
// or nothing was left; an empty result means the connection was dropped, and the caller must stop.
std::optional<size_t> StreamListener::WriteOut(Connection& c) {
    size_t wrote = 0;
    while (c.outAt < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(c.id, true);
            return std::nullopt;
        }
        c.outAt += static_cast<size_t>(n);
        wrote += static_cast<size_t>(n);
    }
    return wrote;
}

void StreamListener::Tick() {
    closed_.clear();
    const auto now = Clock::now();
    // The ids are gathered first, since Drop erases from conns_ and would break the loop over it.
    std::vector<uint64_t> expired;
    for (auto& [id, c] : conns_)
        if (Expired(*c, now)) expired.push_back(id);
    for (uint64_t id : expired) Drop(id);
    const bool keep = Ticked(now);
    if (conns_.empty() && !keep) timer_.stop();
}

// An unknown id does nothing, so dropping twice does no harm. The id is taken by value because
// callers pass the map's own key, which the erase destroys. The notifiers are retired before the
// close, so none watches a closed descriptor.
void StreamListener::Drop(uint64_t id, bool quiet) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    conns_.erase(it);
    Dropping(*c, quiet);
    RetireNotifier(c->readNote, active_);
    RetireNotifier(c->writeNote, active_);
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    closed_.push_back(std::move(c));
}
