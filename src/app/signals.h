// SIGTERM, SIGHUP and SIGINT reach the event loop through one descriptor,
// never in the middle of a handler: a signalfd, or a self-pipe written by a
// signal handler where the system gives no signalfd.
#pragma once

#include <csignal>
#include <optional>
#include <string>
#include <vector>

class SignalSource {
public:
    // The system calls used, replaceable so a test can make them fail.
    struct Calls {
        int (*makeSignalfd)(int fd, const sigset_t* mask, int flags);
        int (*makePipe)(int fds[2], int flags);
    };
    static Calls SystemCalls();

    SignalSource() = default;
    ~SignalSource();
    SignalSource(const SignalSource&) = delete;
    SignalSource& operator=(const SignalSource&) = delete;

    // Starts catching the three signals; call before any thread exists, as
    // the signal mask is inherited. Returns why when neither way works, and
    // then leaves the signals as they were.
    std::optional<std::string> Open(const Calls& calls = SystemCalls());
    [[nodiscard]] int Fd() const { return fd_; }
    [[nodiscard]] bool UsesSelfPipe() const { return writeFd_ >= 0; }
    // The signals that arrived since the last call, in order.
    std::vector<int> Take();

private:
    void Close();
    int fd_ = -1, writeFd_ = -1;
    bool blocked_ = false, handlers_ = false;
    sigset_t oldMask_{};
    struct sigaction oldActions_[3]{};
};
