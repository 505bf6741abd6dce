// Helpers of the tests on a real Qt event loop and real loopback sockets.
#pragma once

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>

namespace {

// Runs the loop until `done` holds, for at most 20 seconds.
inline bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        poll(nullptr, 0, 2);
    }
    return done();
}

// A port free for both UDP and TCP on 127.0.0.1.
inline int FreePort() {
    for (int attempt = 0; attempt < 50; ++attempt) {
        int u = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        bind(u, reinterpret_cast<sockaddr*>(&a), sizeof a);
        getsockname(u, reinterpret_cast<sockaddr*>(&a), &len);
        int t = socket(AF_INET, SOCK_STREAM, 0);
        const bool free = bind(t, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(t);
        close(u);
        if (free) return ntohs(a.sin_port);
    }
    return 0;
}

}  // namespace
