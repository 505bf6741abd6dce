/*
 * Joins the server's DNS and DHCP logic to UDP sockets, TCP helpers and timers on the Qt event
 * loop. A readable socket leads to Readable or Readable6, which receive inside Run and pass each
 * datagram to a modMain handler; queued UDP replies leave when Flush is called. held_ stops intake
 * and the one-second timer, inIntake_ keeps intake from nesting, and a socket's generation number
 * tells a running loop that its socket has changed. Attach must come before any of this has an
 * effect, since timers and notifiers do nothing while srv_ is null.
 */
#include "app/qt_services.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <net/if.h>

#include "dhcp/dhcp.h"
#include "app/dispatch.h"
#include "base/port_holder.h"
#include "server/server.h"
#include "server/services.h"

std::string InterfaceOf(const std::string& address) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {};
    std::string name;
    char text[INET_ADDRSTRLEN];
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface can be listed without an address, so the pointer is tested before the
        // family is read.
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

// The callbacks use srv_ without testing it; run_, passed beside them, drops work while srv_ is
// null. run_ is declared before the three TCP members, so it is already built when they receive
// it.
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
                  run_),
      transfers_([this](uint64_t id, std::string_view message) { modMain::OnTransferMessage(*srv_, id, message); },
                 [this](uint64_t id, const std::string& why) { modMain::OnTransferEnd(*srv_, id, why); }, run_) {
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
        if (!srv_ || held_) return;
        Run([this] { modMain::TimerTick(*srv_); });
    });
    timer_.start();  // as the window's timer: on from the start, off when idle
    wake_.setSingleShot(true);
    wake_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&wake_, &QTimer::timeout, [this] {
        wakeAt_ = Timestamp{};
        // While held the one-second timer looks once the hold ends.
        if (!srv_ || held_) return;
        Run([this] { modMain::CheckTimeOuts(*srv_); });
    });
}

QtServices::~QtServices() = default;

// The IPv4 sockets are opened at the first query. Looking at query_[0] alone is enough, because
// OpenQuerySocket opens the whole array or closes all of it.
std::optional<SocketError> QtServices::QuerySender::Send(const std::string& ip, int port, std::string_view data,
                                                         std::string_view label) {
    if (ip.find(':') != std::string::npos) return owner_.SendQuery6(ip, port, data);
    if (!owner_.query_[0].IsOpen())
        if (auto err = owner_.OpenQuerySocket()) return err;
    // Both ends of the distribution are included, so the draw is from 0 to 15, each a valid index.
    std::uniform_int_distribution<size_t> pick(0, kQueryPorts - 1);
    return owner_.query_[pick(random_)].Queue(ip, port, data, label);
}

// The first send opens the socket, which shows as a change in IsOpen, and only then is there a
// descriptor to watch. The error is returned last, so a send that opened the socket and then
// failed still leaves it watched.
std::optional<SocketError> QtServices::SendQuery6(const std::string& ip, int port, std::string_view data) {
    const bool wasOpen = query6_.IsOpen();
    auto err = query6_.Send(ip, port, data);
    if (!wasOpen && query6_.IsOpen()) {
        Retire(query6Note_);
        query6Note_ = std::make_unique<QSocketNotifier>(query6_.Fd(), QSocketNotifier::Read);
        query6Note_->setEnabled(!held_);
        QObject::connect(query6Note_.get(), &QSocketNotifier::activated, [this] { Readable6(); });
    }
    return err;
}

// Takes one Receive per wake-up, without Readable's rounds; the notifier signals again while
// datagrams are waiting.
void QtServices::Readable6() {
    if (!srv_ || held_ || inIntake_) return;
    retired_.clear();
    const unsigned generation = query6_.Generation();
    Run([&] {
        inIntake_ = true;
        for (const auto& d : query6_.Receive()) {
            modMain::OnQueryDatagram(*srv_, d.ip, d.port, d.data);
            if (query6_.Generation() != generation) break;
        }
        inIntake_ = false;
    });
}

// The lambda keeps `socket` by reference, so the socket must outlive the notifier; those passed
// here are members of this class. A notifier belongs to one descriptor, hence a new one after each
// bind. `index` matters to DHCP only, and the others pass 0.
void QtServices::Watch(std::unique_ptr<QSocketNotifier>& notifier, UdpSocket& socket, Kind kind, int index) {
    Retire(notifier);
    notifier = std::make_unique<QSocketNotifier>(socket.Fd(), QSocketNotifier::Read);
    // A socket bound during a hold stays silent until SetHeld(false) enables its notifier.
    notifier->setEnabled(!held_);
    QObject::connect(notifier.get(), &QSocketNotifier::activated,
                     [this, &socket, kind, index] { Readable(socket, kind, index); });
}

// A handler can close or rebind the very socket it is serving, so the notifier is parked in
// retired_ until a later intake clears the list. The move leaves `notifier` null, which makes a
// second call do nothing.
void QtServices::Retire(std::unique_ptr<QSocketNotifier>& notifier) {
    if (!notifier) return;
    notifier->setEnabled(false);
    retired_.push_back(std::move(notifier));
}

void QtServices::Readable(UdpSocket& socket, Kind kind, int index) {
    // Intake never runs inside intake, nor while a modal box holds the sockets.
    if (!srv_ || held_ || inIntake_) return;
    retired_.clear();  // no handler of theirs is on the stack now
    // Taken before any handler runs. If one closes or rebinds the socket, the numbers differ, and
    // neither the rest of the batch nor another round is handled.
    const unsigned generation = socket.Generation();
    // A few batches per wake-up, so one busy socket cannot starve the others.
    for (int round = 0; round < 16 && socket.Generation() == generation && !held_; ++round) {
        bool any = false;
        // Each round is a Run of its own, so replies go out between rounds and a hold begun in one
        // round stops the next.
        Run([&] {
            inIntake_ = true;
            const auto& batch = socket.ReceiveBatch();
            any = !batch.empty();
            for (const auto& d : batch) {
                switch (kind) {
                    case Kind::DNS: modMain::OnDNSDatagram(*srv_, d.ip, d.port, d.data); break;
                    case Kind::Query: modMain::OnQueryDatagram(*srv_, d.ip, d.port, d.data); break;
                    case Kind::DHCP: modMain::OnDHCPDatagram(*srv_, index, d.ip, d.data); break;
                }
                // Paused, or rebound, by the batch: the rest of it is gone.
                if (socket.Generation() != generation) break;
            }
            inIntake_ = false;
        });
        if (!any) break;
    }
}

void QtServices::Run(const std::function<void()>& work) {
    if (Dispatch::Exists()) {
        Dispatch::Run(work);
        return;
    }
    // Sockets used without the program's dispatch (a test's server) still
    // end their batches.
    Server::BatchTime time(*srv_);
    work();
    // `time` is still alive here, so the end of the batch runs under the same BatchTime as the
    // work.
    modMain::EndBatch(*srv_);
}

// A notifier is null while its socket is closed, hence the test in `apply`. On release the
// one-second timer starts only if timerWanted_ is set, so a SetTimer(false) made during the hold
// still counts. wake_ is left running, as its handler returns at once while held.
void QtServices::SetHeld(bool held) {
    held_ = held;
    auto apply = [held](std::unique_ptr<QSocketNotifier>& n) {
        if (n) n->setEnabled(!held);
    };
    apply(dnsNote_);
    for (auto& n : queryNote_) apply(n);
    apply(query6Note_);
    for (auto& d : dhcp_) apply(d.note);
    tcp_.SetHeld(held);
    tcpQueries_.SetHeld(held);
    transfers_.SetHeld(held);
    if (held)
        timer_.stop();
    else if (timerWanted_ && !timer_.isActive())
        timer_.start();
}

std::vector<Services::SendFailure> QtServices::Flush() {
    // Failures kept from sockets closed earlier come first, and the exchange empties that list so
    // each is reported once. query6_ is not flushed here; its errors come back from SendQuery6.
    std::vector<SendFailure> out = std::exchange(closedFailures_, {});
    auto add = [&out](std::vector<SendFailure> more) { out.insert(out.end(), more.begin(), more.end()); };
    add(dns_.Flush());
    for (auto& q : query_) add(q.Flush());
    for (auto& d : dhcp_) add(d.socket.Flush());
    return out;
}

// True means the write has been noted for TakeLeaseWrite; false, outside a batch, means nothing
// was noted.
bool QtServices::DeferLeaseWrite() {
    if (!Dispatch::InBatch()) return false;
    leaseWrite_ = true;
    return true;
}

// Reading clears the flag, so ten deferrals in one batch give true once.
bool QtServices::TakeLeaseWrite() { return std::exchange(leaseWrite_, false); }

std::optional<SocketError> QtServices::BindDNS(const std::string& address) {
    // The old sockets go first, so a failed bind leaves DNS closed and not still serving the
    // former address.
    CloseDNS();
    // Cleared before the UDP bind, or a UDP failure after an earlier TCP one would be described as
    // TCP.
    tcpBindFailed_ = false;
    if (auto err = dns_.Bind(address, dnsPort_, {})) return err;
    // The same address and port over TCP; without it the service is not whole.
    if (auto err = tcp_.Open(address, dnsPort_)) {
        dns_.Close();
        tcpBindFailed_ = true;
        return err;
    }
    // Watched only once both binds have worked, so no datagram is taken for half a service.
    Watch(dnsNote_, dns_, Kind::DNS, 0);
    return std::nullopt;
}

std::string QtServices::DNSBindDetail(const std::string& address, const SocketError& error) {
    if (tcpBindFailed_) {
        // The holders are looked up in the UDP tables only; say which port it was.
        std::string text = DescribeBindFailure(address, dnsPort_, error, {});
        // Only the first three letters change: a text that begins "UDP port" then begins "TCP
        // port".
        if (text.rfind("UDP ", 0) == 0) text.replace(0, 3, "TCP");
        return text;
    }
    std::vector<PortHolder> holders;
    if (error.Number == EADDRINUSE) holders = UdpPortHolders("/proc", address, dnsPort_);
    return DescribeBindFailure(address, dnsPort_, error, holders);
}

// Queued replies would be lost with the socket, so they are flushed before the close. What fails
// then is kept in closedFailures_ for the next Flush.
void QtServices::CloseDNS() {
    if (dns_.IsOpen()) {
        auto failed = dns_.Flush();
        closedFailures_.insert(closedFailures_.end(), failed.begin(), failed.end());
    }
    Retire(dnsNote_);
    dns_.Close();
    tcp_.Close();
}

// Port 0 lets the system choose each port. It is all or nothing: if the sixth bind fails, the five
// sockets already open are closed too, which keeps the test of query_[0] in Send true.
std::optional<SocketError> QtServices::OpenQuerySocket() {
    UdpSocket::Options o;
    o.bufferBytes = 1 << 20;
    for (size_t i = 0; i < kQueryPorts; ++i) {
        if (auto err = query_[i].Bind("", 0, o)) {
            for (auto& n : queryNote_) Retire(n);
            for (auto& q : query_) q.Close();
            return err;
        }
        Watch(queryNote_[i], query_[i], Kind::Query, 0);
    }
    return std::nullopt;
}

// dhcp_ has MaxDHCPSockets + 1 places, so the valid indexes run from 1 to MaxDHCPSockets. An
// address that no interface carries is refused only after the old socket has been closed.
std::optional<SocketError> QtServices::BindDHCP(int index, const std::string& address) {
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return ErrnoError(EINVAL);
    CloseDHCP(index);
    // Clients broadcast, and a socket bound to a unicast address never sees
    // broadcasts: listen on every address, but only on the scope's interface.
    std::string device = InterfaceOf(address);
    if (device.empty()) return ErrnoError(EADDRNOTAVAIL);
    UdpSocket::Options o;
    o.device = device;
    o.broadcast = true;
    o.reuseAddress = true;
    o.bufferBytes = 1 << 20;
    o.maxDatagram = 65536;  // a client may send up to a UDP datagram's limit; a cut one would go unanswered
    DhcpPort& port = dhcp_[static_cast<size_t>(index)];
    if (auto err = port.socket.Bind("", dhcpPort_, o)) return err;
    Watch(port.note, port.socket, Kind::DHCP, index);
    // Made only after the bind has worked, so DHCP(index) gives null for a port that is not bound.
    port.sender = std::make_unique<Sender>(port.socket);
    return std::nullopt;
}

void QtServices::CloseDHCP(int index) {
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return;
    DhcpPort& port = dhcp_[static_cast<size_t>(index)];
    if (port.socket.IsOpen()) {
        auto failed = port.socket.Flush();
        closedFailures_.insert(closedFailures_.end(), failed.begin(), failed.end());
    }
    Retire(port.note);
    port.socket.Close();
    port.sender.reset();
}

// The pointer is good until the next BindDHCP or CloseDHCP for this index, which destroys the
// sender; fetch it again for each use.
DatagramSender* QtServices::DHCP(int index) {
    if (index <= 0 || index >= static_cast<int>(dhcp_.size())) return nullptr;
    return dhcp_[static_cast<size_t>(index)].sender.get();
}

// Only the earliest time is kept. With a wake-up set 300 ms ahead, a request for 500 ms changes
// nothing, while one for 100 ms restarts the timer.
void QtServices::WakeAt(Timestamp when) {
    if (!srv_ || (wake_.isActive() && wakeAt_ <= when)) return;
    // Just after the time-out, so that it has passed when looked at.
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(when - srv_->clock.Now()) +
                      std::chrono::milliseconds(1);
    wakeAt_ = when;
    // A remainder of 2.4 ms is cut to 2 by the cast and becomes 3 with the one added. A time
    // already past wakes at once, and one more than a minute off wakes after 60 seconds.
    wake_.start(static_cast<int>(std::clamp<long long>(wait.count(), 0, 60000)));
}

// During a hold only the wish is stored, and SetHeld(false) acts on it. A running timer is not
// started again, as that would put off its next tick.
void QtServices::SetTimer(bool enabled) {
    timerWanted_ = enabled;
    if (enabled && !held_ && !timer_.isActive()) timer_.start();
    if (!enabled) timer_.stop();
}
