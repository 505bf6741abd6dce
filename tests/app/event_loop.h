// Helpers of the tests on a real Qt event loop.
#pragma once

#include <QCoreApplication>

#include <poll.h>

#include <chrono>
#include <functional>

namespace {

// Runs the loop until `done` holds, for at most 20 seconds.
bool Until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int i = 0; i < 100000 && std::chrono::steady_clock::now() < deadline; ++i) {
        if (done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        poll(nullptr, 0, 2);
    }
    return done();
}

}  // namespace
