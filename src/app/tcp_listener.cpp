/*
 * Carries DNS messages between TCP clients and the core: a connection's reader cuts the incoming
 * bytes into messages for onMessage_, and each reply finds its connection again by "ip:port"
 * through ReplyTo. Admit, Admitted and Dropping keep perAddress_ and byPeer_ in step with the
 * table of connections. The counters and buffers of a connection (unanswered, peerDone, out,
 * queued) decide when it is read, finished or expired. A reply may be sent from inside onMessage_,
 * and Flush may drop the connection, so after either one the connection has to be looked up again
 * by id.
 */
#include "app/tcp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "app/tcp_room.h"
#include "app/udp_socket.h"

namespace {
std::string Key(const std::string& ip, int port) { return ip + ":" + std::to_string(port); }
}  // namespace

// At most 64 connections are accepted at one readiness, and the listener starts out not held.
TcpListener::TcpListener(std::function<void(const std::string&, int, std::string_view)> onMessage,
                         std::function<void(const std::function<void()>&)> run)
    : StreamListener(std::move(run), 64, false), onMessage_(std::move(onMessage)) {}

TcpListener::~TcpListener() { Close(); }

std::optional<SocketError> TcpListener::Open(const std::string& address, int port) {
    Close();
    return Listen(address, port, 128);
}

// gone_ is cleared last, so that anything Dropping records while the connections close is
// forgotten too.
void TcpListener::Close() {
    CloseAll();
    gone_.clear();
}

void TcpListener::UpdateNotifiers(StreamListener::Connection& base) {
    auto& c = static_cast<Connection&>(base);
    // A client that does not read its replies is not read from either.
    const bool unsent = c.out.size() - c.outAt > 0 || !c.queued.empty();
    // After the client's FIN the socket stays readable at end of file, so reading must go off or
    // the loop would wake without end. Reading also stops at kMaxUnsent: with 256 KiB unsent it is
    // off, with one byte less it is on.
    if (c.readNote)
        c.readNote->setEnabled(!Held() && !c.peerDone && c.queued.empty() && c.out.size() - c.outAt < kMaxUnsent);
    if (c.writeNote) c.writeNote->setEnabled(!Held() && unsent);
}

std::unique_ptr<StreamListener::Connection> TcpListener::Admit(const sockaddr_in& peer) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    // The address limit comes before making room, so an address already holding 32 is refused
    // without costing another connection its place.
    if (auto held = perAddress_.find(text); held != perAddress_.end() && held->second >= tcpRoom::kPerAddress)
        return nullptr;
    if (conns_.size() >= kMaxConnections) MakeRoom();
    // Counted here and taken back in Dropping; the two must stay paired, or an address would be
    // refused for connections it no longer holds.
    ++perAddress_[text];
    auto c = std::make_unique<Connection>();
    c->ip = text;
    c->port = ntohs(peer.sin_port);
    c->key = Key(c->ip, c->port);
    c->accepted = c->active = Clock::now();
    // A new connection from the same address and port ends the old debt: replies to this key now
    // go to the new connection.
    gone_.erase(c->key);
    return c;
}

void TcpListener::Admitted(StreamListener::Connection& base) {
    auto& c = static_cast<Connection&>(base);
    // A key still held by a connection being closed is taken over.
    byPeer_[c.key] = c.id;
}

// entries and ids run in parallel, so the index chosen in one names the connection in the other.
// The entries only view each connection's ip, so they must not be used after the Drop. An empty
// table returns early because there would be no ids[0] to take.
void TcpListener::MakeRoom() {
    if (conns_.empty()) return;
    std::vector<tcpRoom::Entry> entries;
    std::vector<uint64_t> ids;
    entries.reserve(conns_.size());
    ids.reserve(conns_.size());
    for (auto& [id, base] : conns_) {
        const auto& c = static_cast<const Connection&>(*base);
        entries.push_back({c.ip, c.accepted, c.finished});
        ids.push_back(id);
    }
    Drop(ids[tcpRoom::ChooseVictim(entries, Clock::now())]);
}

// Asked both when the FIN arrives and after each Flush, because either the FIN or the last reply
// byte can come last.
bool TcpListener::Finished(const Connection& c) {
    return c.peerDone && c.unanswered == 0 && c.out.size() == c.outAt && c.queued.empty();
}

void TcpListener::Read(StreamListener::Connection& base) {
    const uint64_t id = base.id;
    Connection* c = &static_cast<Connection&>(base);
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
            // With answers still owed the connection stays open with reading off, and the Flush
            // that writes the last of them drops it.
            if (Finished(*c)) Drop(id);
            else UpdateNotifiers(*c);
            return;
        }
        c->active = Clock::now();
        (void)c->reader.Feed(std::string_view(buf, static_cast<size_t>(n)));
        while (auto message = c->reader.Next()) {
            // Copied, since the handler may drop the connection while it still uses the address.
            const std::string ip = c->ip;
            const int port = c->port;
            // ChooseVictim goes by this time when it picks the connection to close, so a client
            // that completes questions is spared longer.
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
        // The time is set at the first incomplete read and left alone by later ones, so sending a
        // byte every second does not extend kWhole.
        if (!c->reader.Partial())
            c->begun.reset();
        else if (!c->begun)
            c->begun = c->active;
        // The rest stays in the kernel's buffer until the backlog drains and UpdateNotifiers turns
        // reading on again.
        if (c->out.size() - c->outAt >= kMaxUnsent || !c->queued.empty()) break;
    }
    UpdateNotifiers(*c);
}

// The limit is checked before a message is added, so `out` can pass it by one message: with 60000
// bytes unsent one more is still made, whatever its size. A run stays at the front until its
// `next` returns false, which holds back everything queued after it.
void TcpListener::TopUp(Connection& c) {
    std::string msg;
    while (!c.queued.empty() && c.out.size() - c.outAt < kStreamAhead) {
        Connection::Queued& q = c.queued.front();
        if (!q.next) {
            c.out += q.framed;
            c.queued.pop_front();
            continue;
        }
        if (!q.next(msg)) {
            c.queued.pop_front();
            continue;
        }
        c.out += modDNS::TcpFrame(msg);  // empty, so left out, when too large to frame
    }
}

void TcpListener::Flush(StreamListener::Connection& base) {
    auto& c = static_cast<Connection&>(base);
    TopUp(c);
    // Each top-up goes out while the socket takes it; a run is made no
    // faster than that.
    for (;;) {
        const std::optional<size_t> wrote = WriteOut(c);
        if (!wrote) return;  // the client went away
        if (*wrote > 0) c.active = Clock::now();
        // Stops when the socket is full or nothing is left to make. Otherwise `out` is fully
        // written and can be emptied for the next top-up.
        if (c.outAt < c.out.size() || c.queued.empty()) break;
        c.out.clear();
        c.outAt = 0;
        TopUp(c);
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

// Gives the connection, or nullptr with `result` saying how the send ends: ENOTCONN for an unknown
// client, no error for one that reset. A client that reset with three questions open has three
// replies swallowed this way; a fourth gets ENOTCONN.
TcpListener::Connection* TcpListener::ReplyTo(const std::string& ip, int port, std::optional<SocketError>& result) {
    const std::string key = Key(ip, port);
    auto it = byPeer_.find(key);
    if (Connection* c = it == byPeer_.end() ? nullptr : Find(it->second)) return c;
    // A client that reset its connection wanted none of the replies still owed to it.
    auto gone = gone_.find(key);
    if (gone == gone_.end()) {
        result = ErrnoError(ENOTCONN);
        return nullptr;
    }
    if (--gone->second.replies == 0) gone_.erase(gone);
    result.reset();
    return nullptr;
}

std::optional<SocketError> TcpListener::Sender::Send(const std::string& ip, int port, std::string_view data,
                                                     std::string_view /*label*/) {
    std::optional<SocketError> result;
    Connection* c = owner_.ReplyTo(ip, port, result);
    if (!c) return result;
    std::string framed = modDNS::TcpFrame(data);
    if (framed.empty()) return ErrnoError(EMSGSIZE);
    if (c->unanswered > 0) --c->unanswered;
    // While a run is queued the reply must go behind it, since appending to `out` would put it in
    // the middle of the run.
    if (c->queued.empty())
        c->out += framed;
    else
        c->queued.push_back({std::move(framed), {}});
    // Flush may drop the connection, so `c` is not touched after it.
    owner_.Flush(*c);
    return std::nullopt;
}

std::optional<SocketError> TcpListener::Sender::SendStream(const std::string& ip, int port,
                                                           std::function<bool(std::string&)> next,
                                                           std::string_view /*label*/) {
    std::optional<SocketError> result;
    Connection* c = owner_.ReplyTo(ip, port, result);
    if (!c) return result;
    // A run counts as one answer, however many messages it makes.
    if (c->unanswered > 0) --c->unanswered;
    c->queued.push_back({{}, std::move(next)});
    owner_.Flush(*c);
    return std::nullopt;
}

// Silent for 12 seconds, a connection with no open question is closed (kIdle is 10), while one
// waiting for an answer stays until 30. An incomplete message ends it after 5 seconds in both
// cases.
bool TcpListener::Expired(const StreamListener::Connection& base, Clock::time_point now) const {
    const auto& c = static_cast<const Connection&>(base);
    // Quiet while an answer is still to come is waiting, not idling.
    const Clock::duration quiet = c.unanswered > 0 ? kAnswerWait : kIdle;
    return (c.begun && now - *c.begun >= kWhole) || now - c.active >= quiet;
}

// Returning true while debts remain keeps the timer running without connections, so that they
// still run out.
bool TcpListener::Ticked(Clock::time_point now) {
    std::erase_if(gone_, [&](const auto& g) { return g.second.until <= now; });
    return !gone_.empty();
}

void TcpListener::Dropping(StreamListener::Connection& base, bool quiet) {
    auto& c = static_cast<Connection&>(base);
    auto peer = byPeer_.find(c.key);
    // The id is compared because a newer connection may have taken over the key, and its entry
    // must stay.
    if (peer != byPeer_.end() && peer->second == c.id) byPeer_.erase(peer);
    if (auto held = perAddress_.find(c.ip); held != perAddress_.end() && --held->second == 0) perAddress_.erase(held);
    // Only a quiet close leaves a debt; after any other, late replies get ENOTCONN. The table
    // takes no new debts from 256 * 32 = 8192 entries on.
    if (quiet && c.unanswered > 0 && gone_.size() < kMaxConnections * tcpRoom::kPerAddress)
        gone_[c.key] = {c.unanswered, Clock::now() + kAnswerWait};
}
