/*
 * Sends each query to an upstream server on a TCP connection of its own and hands back the first
 * whole reply. Send starts the connect, Writable finishes it and writes the query, and Readable
 * waits for the answer; Tick ends those that take longer than kLife. Every path out goes through
 * Drop, which parks the query in closed_ until the next wake-up or tick, since its handler may
 * still be running. A failed connect or send is reported through onError_, while a closed or
 * malformed stream and an expired query end without a call.
 */
#include "app/tcp_upstream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "app/socket_setup.h"
#include "app/udp_socket.h"

namespace {}  // namespace

TcpUpstream::TcpUpstream(std::function<void(const std::string&, std::string_view)> onReply,
                         std::function<void(const SocketError&)> onError,
                         std::function<void(const std::function<void()>&)> run)
    : onReply_(std::move(onReply)), onError_(std::move(onError)), run_(std::move(run)) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run_([this] { Tick(); }); });
}

void TcpUpstream::Watch(QSocketNotifier* notifier, std::function<void()> handler) {
    WatchNotifier(notifier, active_, run_, std::move(handler));
}

TcpUpstream::~TcpUpstream() { CloseAll(); }

std::optional<SocketError> TcpUpstream::Send(const std::string& ip, int port, std::string_view data,
                                             std::string_view /*label*/) {
    if (queries_.size() >= kMaxQueries) return ErrnoError(EAGAIN);
    const std::string framed = modDNS::TcpFrame(data);
    if (framed.empty()) return ErrnoError(EMSGSIZE);
    const std::optional<sockaddr_in> addr = SocketAddress(ip, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    int fd = OpenSocket(SOCK_STREAM);
    if (fd < 0) return ErrnoError(errno);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 && errno != EINPROGRESS) {
        // Saved before close, which may change errno.
        const int err = errno;
        close(fd);
        return ErrnoError(err);
    }
    auto q = std::make_unique<Query>();
    q->id = nextId_++;
    q->fd = fd;
    q->ip = ip;
    q->out = framed;
    q->started = Clock::now();
    // The handlers capture this id and not the query, so one that fires after Drop finds nothing
    // in the table.
    const uint64_t id = q->id;
    q->writeNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    Watch(q->writeNote.get(), [this, id] { Writable(id); });
    q->readNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    Watch(q->readNote.get(), [this, id] { Readable(id); });
    UpdateNotifiers(*q);
    queries_.emplace(id, std::move(q));
    // The timer runs only while there are queries and no hold; Tick stops it when the table
    // empties.
    if (!held_ && !timer_.isActive()) timer_.start();
    return std::nullopt;
}

void TcpUpstream::UpdateNotifiers(Query& q) {
    // This covers the connecting phase too: nothing is sent before the connect ends, so outAt is
    // still 0 and the framed query is not empty.
    if (q.writeNote) q.writeNote->setEnabled(!held_ && q.outAt < q.out.size());
    if (q.readNote) q.readNote->setEnabled(!held_ && q.connected);
}

void TcpUpstream::Writable(uint64_t id) {
    closed_.clear();
    auto it = queries_.find(id);
    if (it == queries_.end()) return;
    Query& q = *it->second;
    if (!q.connected) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR gives the result of the background connect, 0 when it succeeded.
        if (getsockopt(q.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            // Dropped before the report, so a handler that sends again finds the place free.
            Drop(id);
            if (onError_) onError_(ErrnoError(err));
            return;
        }
        q.connected = true;
    }
    while (q.outAt < q.out.size()) {
        const ssize_t n = send(q.fd, q.out.data() + q.outAt, q.out.size() - q.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            const int err = errno;
            Drop(id);
            if (onError_) onError_(ErrnoError(err));
            return;
        }
        q.outAt += static_cast<size_t>(n);
    }
    UpdateNotifiers(q);
}

void TcpUpstream::Readable(uint64_t id) {
    closed_.clear();
    auto it = queries_.find(id);
    if (it == queries_.end()) return;
    Query& q = *it->second;
    char buf[16384];
    for (int round = 0; round < 8; ++round) {
        const ssize_t n = read(q.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        // End of file and a real read error are treated alike: the query is dropped.
        if (n <= 0) {
            Drop(id);
            return;
        }
        (void)q.reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
        if (auto reply = q.reader.Next()) {
            // The ip is copied and the query dropped before onReply_ runs, so the handler can
            // start another query in its place. Anything that follows the first reply on the
            // stream is not read.
            const std::string ip = q.ip;
            Drop(id);
            onReply_(ip, *reply);
            return;
        }
        if (q.reader.Malformed()) {
            Drop(id);
            return;
        }
    }
}

void TcpUpstream::Tick() {
    closed_.clear();
    const auto now = Clock::now();
    // The ids are collected first because Drop erases from the map, which would break the loop
    // over it.
    std::vector<uint64_t> expired;
    for (auto& [id, q] : queries_)
        if (now - q->started >= kLife) expired.push_back(id);
    for (uint64_t id : expired) Drop(id);
    if (queries_.empty()) timer_.stop();
}

// `started` is not moved by a hold, so the time spent held counts towards kLife.
void TcpUpstream::SetHeld(bool held) {
    held_ = held;
    for (auto& [id, q] : queries_) UpdateNotifiers(*q);
    if (held)
        timer_.stop();
    else if (!queries_.empty())
        timer_.start();
}

void TcpUpstream::CloseAll() {
    while (!queries_.empty()) Drop(queries_.begin()->first);
    timer_.stop();
}

// An unknown id is ignored, so dropping twice does no harm. The notifiers are retired before the
// descriptor is closed, as they must not watch a number the system may hand out again.
void TcpUpstream::Drop(uint64_t id) {
    auto it = queries_.find(id);
    if (it == queries_.end()) return;
    std::unique_ptr<Query> q = std::move(it->second);
    queries_.erase(it);
    RetireNotifier(q->readNote, active_);
    RetireNotifier(q->writeNote, active_);
    if (q->fd >= 0) close(q->fd);
    q->fd = -1;
    closed_.push_back(std::move(q));
}
