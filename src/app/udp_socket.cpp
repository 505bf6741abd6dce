/*
 * Moves IPv4 datagrams through one bound socket without waiting, up to kBatch of them per system
 * call in either direction. Bind allocates one receive buffer cut into slots of slot_ bytes, and
 * the records ReceiveBatch returns point into it, so they hold only until the next ReceiveBatch or
 * Bind. Outgoing datagrams take a slot of tx_ through NextSlot and are counted by Commit; they
 * leave once kBatch are waiting or on Flush, which also hands over the failures gathered since the
 * last Flush. Until Bind succeeds, receiving gives nothing and queuing gives ENOTCONN.
 */
#include "app/udp_socket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <utility>

#include "app/socket_setup.h"
#include "base/ip.h"

SocketError ErrnoError(int err) { return {err, std::strerror(err)}; }

std::optional<SocketError> UdpSocket::Bind(const std::string& ip, int port, const Options& o) {
    Close();
    const std::optional<sockaddr_in> addr = BindAddress(ip, port);
    if (!addr) return ErrnoError(EADDRNOTAVAIL);
    int fd = OpenSocket(SOCK_DGRAM);
    if (fd < 0) return ErrnoError(errno);
    // The callers read errno as the argument, before close() can overwrite it. fd_ is still unset
    // here, so a failed Bind leaves the object closed.
    auto fail = [fd](int err) {
        close(fd);
        return ErrnoError(err);
    };
    int one = 1;
    if (o.reuseAddress && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0) return fail(errno);
    if (o.broadcast && setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) return fail(errno);
    if (!o.device.empty() &&
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, o.device.c_str(), static_cast<socklen_t>(o.device.size())) != 0)
        return fail(errno);
    if (o.bufferBytes > 0) {
        // FORCE passes the system's cap when we may; otherwise take what is allowed.
        int size = o.bufferBytes;
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        if (setsockopt(fd, SOL_SOCKET, SO_SNDBUFFORCE, &size, sizeof size) != 0)
            setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    }
    if (bind(fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr) != 0) return fail(errno);
    fd_ = fd;
    ++generation_;
    // A maxDatagram of 0 still gets one-byte slots. The default 4096 makes a buffer of 64 * 4096 =
    // 262144 bytes.
    slot_ = std::max<size_t>(o.maxDatagram, 1);
    rxBuffer_.reset(new char[kBatch * slot_]);
    rxFrom_.assign(kBatch, sockaddr_in{});
    return std::nullopt;
}

void UdpSocket::Close() {
    if (fd_ >= 0) {
        close(fd_);
        ++generation_;
    }
    fd_ = -1;
    // Resetting the count drops whatever was queued, with no failure recorded; the slots
    // themselves stay in tx_ for reuse.
    txCount_ = 0;
}

const std::vector<UdpSocket::Datagram>& UdpSocket::ReceiveBatch() {
    rx_.clear();
    if (fd_ < 0) return rx_;
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    for (size_t i = 0; i < kBatch; ++i) {
        iov[i] = {rxBuffer_.get() + i * slot_, slot_};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &rxFrom_[i];
        msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
    }
    int n = recvmmsg(fd_, msgs, kBatch, MSG_DONTWAIT, nullptr);
    // A negative result covers both "nothing pending" and a real error; the caller sees an empty
    // batch either way.
    if (n <= 0) return rx_;
    rx_.resize(static_cast<size_t>(n));
    for (size_t i = 0; i < rx_.size(); ++i) {
        const sockaddr_in& from = rxFrom_[i];
        Datagram& d = rx_[i];
        if (from.sin_addr.s_addr != lastFrom_) {
            lastFrom_ = from.sin_addr.s_addr;
            lastFromLength_ = modIP::FormatDottedQuad(ntohl(lastFrom_), lastFromText_);
        }
        d.ip.assign(lastFromText_, lastFromLength_);
        d.port = ntohs(from.sin_port);
        d.data = std::string_view(rxBuffer_.get() + i * slot_, std::min<size_t>(msgs[i].msg_len, slot_));
    }
    return rx_;
}

UdpSocket::Pending* UdpSocket::NextSlot(const std::string& ip, int port) {
    // The slot is not taken until Commit raises txCount_, so a null return leaves the queue
    // unchanged. Growing tx_ may move the slots, so a pointer from an earlier call must not be
    // kept.
    if (txCount_ == tx_.size()) tx_.emplace_back();
    Pending& p = tx_[txCount_];
    // Replies go mostly to the sender of the last one: its text is read once.
    if (ip.empty() || ip != lastTo_) {  // "" is never an address, so never the last one
        uint32_t address = 0;
        if (!modIP::ParseDottedQuad(ip, address)) return nullptr;
        lastTo_ = ip;
        lastToAddress_ = htonl(address);
    }
    p.to = SocketAddress(lastToAddress_, port);
    return &p;
}

void UdpSocket::Commit(Pending& p, std::string_view label) {
    p.label.assign(label);
    // A full batch goes out now; its failures belong to their own senders.
    if (++txCount_ >= kBatch) SendQueued();
}

std::optional<SocketError> UdpSocket::Queue(const std::string& ip, int port, std::string_view data,
                                            std::string_view label) {
    if (fd_ < 0) return ErrnoError(ENOTCONN);
    Pending* p = NextSlot(ip, port);
    if (!p) return ErrnoError(EDESTADDRREQ);
    p->data.assign(data);
    Commit(*p, label);
    return std::nullopt;
}

std::optional<SocketError> UdpSocket::QueueFilled(const std::string& ip, int port,
                                                  const std::function<void(std::string&)>& fill,
                                                  std::string_view label) {
    if (fd_ < 0) return ErrnoError(ENOTCONN);
    Pending* p = NextSlot(ip, port);
    if (!p) return ErrnoError(EDESTADDRREQ);
    // The slot may still hold an earlier datagram's bytes. `fill` must not queue on this same
    // socket: the slot is not counted yet, so a nested call would be given the same one.
    p->data.clear();
    fill(p->data);
    Commit(*p, label);
    return std::nullopt;
}

std::vector<Services::SendFailure> UdpSocket::Flush() {
    SendQueued();
    return std::exchange(failures_, {});
}

void UdpSocket::SendQueued() {
    // Counts datagrams dealt with, sent or failed. sendmmsg reports an error only when the first
    // message of its call fails, so the error belongs to tx_[done]. With 5 queued and the third
    // refused, the calls return 2, then -1 (recorded, done becomes 3), then 2.
    size_t done = 0;
    while (done < txCount_ && fd_ >= 0) {
        size_t count = std::min(kBatch, txCount_ - done);
        mmsghdr msgs[kBatch];
        iovec iov[kBatch];
        for (size_t i = 0; i < count; ++i) {
            Pending& p = tx_[done + i];
            iov[i] = {p.data.data(), p.data.size()};
            msgs[i] = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &p.to;
            msgs[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
        }
        int n = sendmmsg(fd_, msgs, static_cast<unsigned>(count), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            // This datagram cannot go; go on with the next.
            const int err = errno;
            char to[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &tx_[done].to.sin_addr, to, sizeof to);
            failures_.push_back({tx_[done].label, ErrnoError(err), to});
            ++done;
            continue;
        }
        done += static_cast<size_t>(n);
        // Without this step a return of 0 would repeat the same call for ever.
        if (n == 0) ++done;
    }
    txCount_ = 0;
}
