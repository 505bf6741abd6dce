/*
 * Opens IPv4 sockets, builds their addresses and ties Qt notifiers to handlers. WatchNotifier
 * records in `active` which notifier is being served, and RetireNotifier uses that to choose
 * between deleting now and later.
 */
#include "app/socket_setup.h"

#include <arpa/inet.h>
#include <sys/socket.h>

int OpenSocket(int type) { return socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0); }

sockaddr_in SocketAddress(in_addr_t address, int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = address;
    return addr;
}

std::optional<sockaddr_in> SocketAddress(const std::string& ip, int port) {
    in_addr parsed{};
    // inet_pton accepts four decimal parts only, so "10.1" or a host name gives nothing.
    if (inet_pton(AF_INET, ip.c_str(), &parsed) != 1) return std::nullopt;
    return SocketAddress(parsed.s_addr, port);
}

std::optional<sockaddr_in> BindAddress(const std::string& ip, int port) {
    if (ip.empty()) return SocketAddress(htonl(INADDR_ANY), port);
    return SocketAddress(ip, port);
}

void WatchNotifier(QSocketNotifier* notifier, const QSocketNotifier*& active, const RunInBatch& run,
                   std::function<void()> handler) {
    // `active` and `run` are held by reference and must outlive the connection. The former value
    // is put back afterwards, so a handler nested in another leaves the outer one's notifier
    // named.
    QObject::connect(notifier, &QSocketNotifier::activated, [notifier, &active, &run, handler = std::move(handler)] {
        const QSocketNotifier* outer = active;
        active = notifier;
        run(handler);
        active = outer;
    });
}

void RetireNotifier(std::unique_ptr<QSocketNotifier>& notifier, const QSocketNotifier* active) {
    if (!notifier) return;
    notifier->setEnabled(false);
    QObject::disconnect(notifier.get(), nullptr, nullptr, nullptr);
    if (notifier.get() == active)
        notifier.release()->deleteLater();
    else
        notifier.reset();
}
