#include "app/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/socket_setup.h"
#include "app/tcp_room.h"
#include "app/udp_socket.h"

namespace {
std::string Key(const std::string& ip, int port) { return ip + ":" + std::to_string(port); }
}  // namespace

TcpListener::TcpListener(std::function<void(const std::string&, int, std::string_view)> onMessage,
                         std::function<void(const std::function<void()>&)> run)
    : onMessage_(std::move(onMessage)), run_(std::move(run)) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { run_([this] { Tick(); }); });
}

void TcpListener::Watch(QSocketNotifier* notifier, std::function<void()> handler) {
    WatchNotifier(notifier, active_, run_, std::move(handler));
}

TcpListener::~TcpListener() { Close(); }

std::optional<SocketError> TcpListener::Open(const std::string& address, int port) {
    Close();
    const std::optional<sockaddr_in> addr = BindAddress(address, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    int fd = OpenSocket(SOCK_STREAM);
    if (fd < 0) return ErrnoError(errno);
    auto fail = [fd](int err) {
        close(fd);
        return ErrnoError(err);
    };
    int one = 1;
    // A restart must not wait for the connections of the last run to time out.
    if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(errno);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return fail(errno);
    if (listen(fd, 128) != 0) return fail(errno);
    fd_ = fd;
    listenNote_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    Watch(listenNote_.get(), [this] { Accept(); });
    listenNote_->setEnabled(!held_);
    return std::nullopt;
}

void TcpListener::Close() {
    while (!conns_.empty()) Drop(conns_.begin()->first);
    gone_.clear();
    RetireNotifier(listenNote_, active_);
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    timer_.stop();
}

void TcpListener::SetHeld(bool held) {
    held_ = held;
    if (listenNote_) listenNote_->setEnabled(!held);
    for (auto& [id, c] : conns_) UpdateNotifiers(*c);
    if (held)
        timer_.stop();
    else if (!conns_.empty())
        timer_.start();
}

TcpListener::Connection* TcpListener::Find(uint64_t id) {
    auto it = conns_.find(id);
    return it == conns_.end() ? nullptr : it->second.get();
}

void TcpListener::UpdateNotifiers(Connection& c) {
    // A client that does not read its replies is not read from either.
    const bool unsent = c.out.size() - c.outAt > 0;
    if (c.readNote) c.readNote->setEnabled(!held_ && !c.peerDone && c.out.size() - c.outAt < kMaxUnsent);
    if (c.writeNote) c.writeNote->setEnabled(!held_ && unsent);
}

void TcpListener::Accept() {
    closed_.clear();
    if (fd_ < 0) return;
    for (int i = 0; i < 64; ++i) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;  // nothing more waiting, or a connection that went away at once
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
        if (auto held = perAddress_.find(text); held != perAddress_.end() && held->second >= tcpRoom::kPerAddress) {
            close(fd);
            continue;
        }
        if (conns_.size() >= kMaxConnections) MakeRoom();
        ++perAddress_[text];
        auto c = std::make_unique<Connection>();
        c->id = nextId_++;
        c->fd = fd;
        c->ip = text;
        c->port = ntohs(peer.sin_port);
        c->key = Key(c->ip, c->port);
        c->accepted = c->active = Clock::now();
        gone_.erase(c->key);
        const uint64_t id = c->id;
        c->readNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        Watch(c->readNote.get(), [this, id] { Readable(id); });
        c->writeNote = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        Watch(c->writeNote.get(), [this, id] { Writable(id); });
        UpdateNotifiers(*c);
        // A key still held by a connection being closed is taken over.
        byPeer_[c->key] = id;
        conns_.emplace(id, std::move(c));
        if (!held_ && !timer_.isActive()) timer_.start();
    }
}

void TcpListener::MakeRoom() {
    if (conns_.empty()) return;
    std::vector<tcpRoom::Entry> entries;
    std::vector<uint64_t> ids;
    entries.reserve(conns_.size());
    ids.reserve(conns_.size());
    for (auto& [id, c] : conns_) {
        entries.push_back({c->ip, c->accepted, c->finished});
        ids.push_back(id);
    }
    Drop(ids[tcpRoom::ChooseVictim(entries, Clock::now())]);
}

bool TcpListener::Finished(const Connection& c) {
    return c.peerDone && c.unanswered == 0 && c.out.size() == c.outAt;
}

void TcpListener::Readable(uint64_t id) {
    closed_.clear();
    Connection* c = Find(id);
    if (!c) return;
    char buf[16384];
    // A few reads per wake-up, so one busy client cannot starve the others.
    for (int round = 0; round < 8; ++round) {
        const ssize_t n = read(c->fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(id, true);
            return;
        }
        if (n == 0) {
            // The client has sent all it will; what it asked is answered first.
            c->peerDone = true;
            if (Finished(*c)) Drop(id);
            else UpdateNotifiers(*c);
            return;
        }
        c->active = Clock::now();
        (void)c->reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
        while (auto message = c->reader.Next()) {
            const std::string ip = c->ip;
            const int port = c->port;
            c->finished = c->active;
            ++c->unanswered;
            onMessage_(ip, port, *message);
            // The handler may have paused the server, closing everything.
            c = Find(id);
            if (!c) return;
        }
        if (c->reader.Malformed()) {
            Drop(id);
            return;
        }
        if (!c->reader.Partial())
            c->begun.reset();
        else if (!c->begun)
            c->begun = c->active;
        if (c->out.size() - c->outAt >= kMaxUnsent) break;
    }
    UpdateNotifiers(*c);
}

void TcpListener::Writable(uint64_t id) {
    closed_.clear();
    if (Connection* c = Find(id)) Flush(*c);
}

void TcpListener::Flush(Connection& c) {
    while (c.outAt < c.out.size()) {
        const ssize_t n = send(c.fd, c.out.data() + c.outAt, c.out.size() - c.outAt, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
            Drop(c.id, true);
            return;
        }
        c.outAt += static_cast<size_t>(n);
        c.active = Clock::now();
    }
    if (c.outAt == c.out.size()) {
        c.out.clear();
        c.outAt = 0;
        if (Finished(c)) {
            Drop(c.id);
            return;
        }
    } else if (c.outAt > 65536) {
        c.out.erase(0, c.outAt);
        c.outAt = 0;
    }
    UpdateNotifiers(c);
}

std::optional<SocketError> TcpListener::Sender::Send(const std::string& ip, int port, std::string_view data,
                                                     std::string_view /*label*/) {
    const std::string key = Key(ip, port);
    auto it = owner_.byPeer_.find(key);
    Connection* c = it == owner_.byPeer_.end() ? nullptr : owner_.Find(it->second);
    if (!c) {
        // A client that reset its connection wanted none of the replies still owed to it.
        auto gone = owner_.gone_.find(key);
        if (gone == owner_.gone_.end()) return ErrnoError(ENOTCONN);
        if (--gone->second.replies == 0) owner_.gone_.erase(gone);
        return std::nullopt;
    }
    const std::string framed = modDNS::TcpFrame(data);
    if (framed.empty()) return ErrnoError(EMSGSIZE);
    if (c->unanswered > 0) --c->unanswered;
    c->out += framed;
    owner_.Flush(*c);
    return std::nullopt;
}

void TcpListener::Tick() {
    closed_.clear();
    const auto now = Clock::now();
    std::vector<uint64_t> expired;
    for (auto& [id, c] : conns_) {
        // Quiet while an answer is still to come is waiting, not idling.
        const Clock::duration quiet = c->unanswered > 0 ? kAnswerWait : kIdle;
        if ((c->begun && now - *c->begun >= kWhole) || now - c->active >= quiet) expired.push_back(id);
    }
    for (uint64_t id : expired) Drop(id);
    std::erase_if(gone_, [&](const auto& g) { return g.second.until <= now; });
    if (conns_.empty() && gone_.empty()) timer_.stop();
}

void TcpListener::Drop(uint64_t id, bool quiet) {
    auto it = conns_.find(id);
    if (it == conns_.end()) return;
    std::unique_ptr<Connection> c = std::move(it->second);
    conns_.erase(it);
    auto peer = byPeer_.find(c->key);
    if (peer != byPeer_.end() && peer->second == id) byPeer_.erase(peer);
    if (auto held = perAddress_.find(c->ip); held != perAddress_.end() && --held->second == 0) perAddress_.erase(held);
    if (quiet && c->unanswered > 0 && gone_.size() < kMaxConnections * tcpRoom::kPerAddress)
        gone_[c->key] = {c->unanswered, Clock::now() + kAnswerWait};
    RetireNotifier(c->readNote, active_);
    RetireNotifier(c->writeNote, active_);
    if (c->fd >= 0) close(c->fd);
    c->fd = -1;
    closed_.push_back(std::move(c));
}
