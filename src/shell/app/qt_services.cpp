/*
 * Joins the sockets and the one-second timer to the server's handlers on Qt's event loop. A
 * notifier wakes Readable, which hands datagrams to modMain in batches; what the handlers queue
 * leaves in EndBatch, after the leases are saved and before the log is flushed. The timer ends its
 * work the same way. While srv_ is null, the timer, Readable and EndBatch do nothing. A socket is
 * bound before it is watched, and its notifier goes before it is closed.
 */
#include "shell/app/qt_services.h"

#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>

#include "dhcp/dhcp.h"
#include "shell/port_holder.h"
#include "shell/server.h"
#include "shell/services.h"

// Compares text, so the address must be in the plain dotted form that inet_ntop prints. Returns an
// empty name when no interface has it or the list cannot be read; BindDHCP reports both as
// EADDRNOTAVAIL.
std::string InterfaceOf(const std::string& address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string name;
    char text[INET_ADDRSTRLEN];
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text);
        if (address == text) {
            name = a->ifa_name;
            break;
        }
    }
    freeifaddrs(list);
    return name;
}

// The TCP callbacks use srv_ without a null test, so the server must be attached before BindDNS
// opens the listener or a query goes out over TCP.
QtServices::QtServices(int dnsPort, int dhcpPort)
    : dnsPort_(dnsPort),
      dhcpPort_(dhcpPort),
      tcp_([this](const std::string& ip, int port,
                  std::string_view message) { modMain::OnDNSStream(*srv_, ip, port, message); },
           run_),
      tcpQueries_([this](const std::string& ip, std::string_view reply) { modMain::OnQueryStream(*srv_, ip, reply); },
                  [this](const SocketError& err) {
                      modMain::AddLine(*srv_, "MAIN-WS2 Error " + std::to_string(err.Number) + " " + err.Description);
                  },
                  run_) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (!srv_) return;
        modMain::TimerTick(*srv_);
        EndBatch();
    });
    timer_.start();  // as the window's timer: on from the start, off when idle
}

QtServices::~QtServices() = default;

std::optional<SocketError> QtServices::QuerySender::Send(const std::string& ip, int port, std::string_view data) {
    // The query sockets open with the first query. Testing the first one is enough, because
    // OpenQuerySocket opens them all or leaves them all closed.
    if (!owner_.query_[0].IsOpen())
        if (auto err = owner_.OpenQuerySocket()) return err;
    // Each query leaves from a socket picked at random. The distribution includes both ends, hence
    // the minus one. The datagram is only queued; EndBatch sends it.
    std::uniform_int_distribution<size_t> pick(0, kQueryPorts - 1);
    return owner_.query_[pick(random_)].Queue(ip, port, data);
}

// The notifier takes the descriptor as it is now, so the socket must already be bound, and binding
// it again needs a new Watch.
void QtServices::Watch(std::unique_ptr<QSocketNotifier>& notifier, UdpSocket& socket, Kind kind, int index) {
    notifier = std::make_unique<QSocketNotifier>(socket.Fd(), QSocketNotifier::Read);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [this, &socket, kind, index] { Readable(socket, kind, index); });
}

void QtServices::Readable(UdpSocket& socket, Kind kind, int index) {
    if (!srv_) return;
    // A few batches per wake-up, so one busy socket cannot starve the others.
    for (int round = 0; round < 16 && socket.IsOpen(); ++round) {
        const auto& batch = socket.ReceiveBatch();
        if (batch.empty()) break;
        for (const auto& d : batch) {
            switch (kind) {
                case Kind::DNS: modMain::OnDNSDatagram(*srv_, d.ip, d.port, d.data); break;
                case Kind::Query: modMain::OnQueryDatagram(*srv_, d.ip, d.port, d.data); break;
                case Kind::DHCP: modMain::OnDHCPDatagram(*srv_, index, d.ip, d.data); break;
            }
            // This break leaves the datagram loop, not the switch: the rest of the batch is
            // dropped, EndBatch still runs, and the round loop then ends because the socket is
            // closed.
            if (!socket.IsOpen()) break;  // the batch paused the server
        }
        EndBatch();
    }
}

void QtServices::EndBatch() {
    if (!srv_) return;
    // The leases reach the disk before the replies that grant them leave.
    modDHCP::SaveIfChanged(*srv_);
    if (auto err = dns_.Flush())
        modMain::AddLine(*srv_, "MAIN-WS Error " + std::to_string(err->Number) + " " + err->Description);
    for (auto& q : query_)
        if (auto err = q.Flush())
            modMain::AddLine(*srv_, "MAIN-WS2 Error " + std::to_string(err->Number) + " " + err->Description);
    for (auto& s : dhcp_)
        if (s.Flush()) modMain::AddLine(*srv_, "Winsock Error sending DHCP messages.");
    // Last of the steps, so that send errors logged just above are written with the same batch.
    modMain::FlushLog(*srv_);
    if (afterBatch) afterBatch();
}

// Closes what was open first, so it can be called again to rebind. On failure neither UDP nor TCP
// stays open, and tcpBindFailed_ tells DNSBindDetail which of the two failed.
std::optional<SocketError> QtServices::BindDNS(const std::string& address) {
    CloseDNS();
    tcpBindFailed_ = false;
    if (auto err = dns_.Bind(address, dnsPort_, {})) return err;
    // The same address and port over TCP; without it the service is not whole.
    if (auto err = tcp_.Open(address, dnsPort_)) {
        dns_.Close();
        tcpBindFailed_ = true;
        return err;
    }
    Watch(dnsNote_, dns_, Kind::DNS, 0);
    return std::nullopt;
}

std::string QtServices::DNSBindDetail(const std::string& address, const SocketError& error) {
    if (tcpBindFailed_) {
        // The holders are looked up in the UDP tables only; say which port it was.
        std::string text = DescribeBindFailure(address, dnsPort_, error, {});
        // rfind from position 0 tests only the start of the text, so a "UDP " further on is left
        // alone.
        if (text.rfind("UDP ", 0) == 0) text.replace(0, 3, "TCP");
        return text;
    }
    std::vector<PortHolder> holders;
    // Only an address in use has a holder to look up; other errors are described with an empty
    // list.
    if (error.Number == EADDRINUSE) holders = UdpPortHolders("/proc", address, dnsPort_);
    return DescribeBindFailure(address, dnsPort_, error, holders);
}

void QtServices::CloseDNS() {
    // Replies still queued leave now, since closing the socket would lose them; a send error is
    // ignored.
    if (dns_.IsOpen()) (void)dns_.Flush();
    // The notifier goes before the descriptor is closed, or Qt would go on watching a number the
    // system may give to another file.
    dnsNote_.reset();
    dns_.Close();
    tcp_.Close();
}

std::optional<SocketError> QtServices::OpenQuerySocket() {
    UdpSocket::Options o;
    o.bufferBytes = 1 << 20;
    for (size_t i = 0; i < kQueryPorts; ++i) {
        // Port 0 lets the system choose a free port for each socket. If one bind fails, those
        // already open are closed again, which keeps the all-or-nothing rule that Send relies on.
        if (auto err = query_[i].Bind("", 0, o)) {
            for (auto& n : queryNote_) n.reset();
            for (auto& q : query_) q.Close();
            return err;
        }
        Watch(queryNote_[i], query_[i], Kind::Query, 0);
    }
    return std::nullopt;
}

std::optional<SocketError> QtServices::BindDHCP(int index, const std::string& address) {
    // Valid indexes run from 1 to one below the size of dhcp_; 0 is refused here, in CloseDHCP and
    // in DHCP.
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return ErrnoError(EINVAL);
    CloseDHCP(index);
    // Clients broadcast, and a socket bound to a unicast address never sees
    // broadcasts: listen on every address, but only on the scope's interface.
    std::string device = InterfaceOf(address);
    if (device.empty()) return ErrnoError(EADDRNOTAVAIL);
    UdpSocket::Options o;
    o.device = device;
    o.broadcast = true;
    // Each scope's socket binds the same port on every address, so the port has to be shareable.
    o.reuseAddress = true;
    o.bufferBytes = 1 << 20;
    o.maxDatagram = 65536;  // a client may send up to a UDP datagram's limit; a cut one would go unanswered
    auto& socket = dhcp_[static_cast<size_t>(index)];
    if (auto err = socket.Bind("", dhcpPort_, o)) return err;
    Watch(dhcpNote_[static_cast<size_t>(index)], socket, Kind::DHCP, index);
    // Made only after the bind succeeds, so DHCP returns a sender only for a bound socket. It
    // refers to that socket and is owned here: the pointer is dead after CloseDHCP.
    dhcpSenders_[static_cast<size_t>(index)] = std::make_unique<Sender>(socket);
    return std::nullopt;
}

void QtServices::CloseDHCP(int index) {
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return;
    auto i = static_cast<size_t>(index);
    if (dhcp_[i].IsOpen()) (void)dhcp_[i].Flush();
    dhcpNote_[i].reset();
    dhcp_[i].Close();
    dhcpSenders_[i].reset();
}

DatagramSender* QtServices::DHCP(int index) {
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return nullptr;
    return dhcpSenders_[static_cast<size_t>(index)].get();
}

void QtServices::SetTimer(bool enabled) {
    // Starting a running QTimer begins its interval anew, so without this test frequent calls
    // could put off the tick again and again.
    if (enabled && !timer_.isActive()) timer_.start();
    if (!enabled) timer_.stop();
}
