// What the app layer's sockets share: opening one, its IPv4 address, and
// the notifiers that run their handlers on the event loop.
#pragma once

#include <netinet/in.h>

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// A non-blocking IPv4 socket of `type` (SOCK_STREAM, SOCK_DGRAM), closed on
// exec; -1 with errno set when the system refuses one.
[[nodiscard]] int OpenSocket(int type);

// The address `ip`:`port`, `address` already in network order.
[[nodiscard]] sockaddr_in SocketAddress(in_addr_t address, int port);
// The same for dotted text; nothing when `ip` is no address.
[[nodiscard]] std::optional<sockaddr_in> SocketAddress(const std::string& ip, int port);
// The same for a bind, where "" stands for every address.
[[nodiscard]] std::optional<sockaddr_in> BindAddress(const std::string& ip, int port);

// Runs a piece of work as one entry from the event loop (one batch).
using RunInBatch = std::function<void(const std::function<void()>&)>;
// Connects a notifier's readiness to `handler`, run through `run`; while it
// runs, `active` names the notifier (see RetireNotifier).
void WatchNotifier(QSocketNotifier* notifier, const QSocketNotifier*& active, const RunInBatch& run,
                   std::function<void()> handler);
// Disables and drops a notifier: the one whose signal is being handled
// (`active`) at the next turn of the loop, any other at once, so none is
// left over when the program ends.
void RetireNotifier(std::unique_ptr<QSocketNotifier>& notifier, const QSocketNotifier* active);
