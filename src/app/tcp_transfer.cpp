/*
 * Fetches zone transfers, each on its own connection known by the caller's id. Start begins a
 * connect that Writable completes before it sends the query, and Readable then hands on the
 * messages until End or Fail. The notifier handlers hold the id and not a pointer, so a wake-up
 * for a transfer already ended finds nothing and returns. Ended connections wait in closed_ until
 * the next wake-up, because the code that ended them may still be running on their data.
 */
#include "app/tcp_transfer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/udp_socket.h"

TcpTransfer::TcpTransfer(std::function<void(uint64_t, std::string_view)> onMessage,
                         std::function<void(uint64_t, const std::string&)> onEnd, RunInBatch run)
    : onMessage_(std::move(onMessage)), onEnd_(std::move(onEnd)), run_(std::move(run)) {}

TcpTransfer::~TcpTransfer() { CloseAll(); }

std::optional<SocketError> TcpTransfer::Start(uint64_t id, const std::string& ip, int port, std::string_view query) {
    // A second transfer under a running id is refused with the same EAGAIN as a full table.
    if (conns_.size() >= kMaxTransfers || conns_.contains(id)) return ErrnoError(EAGAIN);
    const std::string framed = modDNS::TcpFrame(query);
    if (framed.empty()) return ErrnoError(EMSGSIZE);
    const std::optional<sockaddr_in> addr = SocketAddress(ip, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    const int fd = OpenSocket(SOCK_STREAM);
    if (fd < 0) return ErrnoError(errno);
    // EINPROGRESS means the connect goes on in the background; its outcome is read in Writable.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0 && errno != EINPROGRESS) {
        // Saved first, because close may change errno.
        const int err = errno;
        close(fd);
        return ErrnoError(err);
    }
    auto c = std::make_unique<Connection>();
    c->id = id;
    c->fd = fd;
    c->out = framed;
    c->writeNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    WatchNotifier(c->writeNote.get(), active_, run_, [this, id] { Writable(id); });
    c->readNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    WatchNotifier(c->readNote.get(), active_, run_, [this, id] { Readable(id); });
    // Applied before the first wake-up, so a transfer started under a hold stays still until
    // SetHeld(false).
    UpdateNotifiers(*c);
    conns_.emplace(id, std::move(c));
    return std::nullopt;
}

void TcpTransfer::UpdateNotifiers(Connection& c) {
    // Writing is watched while connecting too, since a socket turns writable when its connect
    // ends, whether it worked or failed.
    if (c.writeNote) c.writeNote->setEnabled(!held_ && (!c.connected || c.outAt < c.out.size()));
    if (c.readNote) c.readNote->setEnabled(!held_ && c.connected);
}

void TcpTransfer::Writable(uint64_t id) {
    closed_.clear();
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    Connection& c = *it->second;
    if (!c.connected) {
        int err = 0;
        socklen_t len = sizeof err;
        // SO_ERROR holds the result of the background connect, 0 when it succeeded.
        if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err != 0) {
            Fail(id, std::string("cannot connect: ") + std::strerror(err));
            return;
        }
        c.connected = true;
    }
    while (c.outAt < c.out.size()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error instead of a
        // SIGPIPE that would end the process. A partial send moves outAt on, and the next wake-up
        // continues there.
        const ssize_t n = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Fail(id, std::string("cannot send: ") + std::strerror(errno));
            return;
        }
        c.outAt += static_cast<size_t>(n);
    }
    UpdateNotifiers(c);
}

void TcpTransfer::Readable(uint64_t id) {
    closed_.clear();
    char buf[65536];
    // Bounded per wake-up, so one fast primary does not hold the loop.
    for (int round = 0; round < 16; ++round) {
        // Looked up again in each round, as the messages of the round before went to a handler
        // that may have ended the transfer.
        auto it = conns_.find(id);
        if (it == conns_.end()) return;
        Connection& c = *it->second;
        const ssize_t n = read(c.fd, buf, sizeof buf);
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        if (n < 0) {
            Fail(id, std::string("cannot read: ") + std::strerror(errno));
            return;
        }
        if (n == 0) {
            Fail(id, "the primary closed the connection");
            return;
        }
        (void)c.reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
        while (auto message = c.reader.Next()) {
            onMessage_(id, *message);
            if (!conns_.contains(id)) return;  // the core ended it
        }
        if (c.reader.Malformed()) {
            Fail(id, "a malformed TCP stream");
            return;
        }
    }
}

// The transfer leaves the table before onEnd_ runs, so the handler finds the id free and the place
// given back.
void TcpTransfer::Fail(uint64_t id, const std::string& why) {
    End(id);
    onEnd_(id, why);
}

void TcpTransfer::End(uint64_t id) {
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

// Goes through End and not Fail, so onEnd_ is not called for these transfers.
void TcpTransfer::CloseAll() {
    while (!conns_.empty()) End(conns_.begin()->first);
}

void TcpTransfer::SetHeld(bool held) {
    held_ = held;
    for (auto& [id, c] : conns_) UpdateNotifiers(*c);
}
