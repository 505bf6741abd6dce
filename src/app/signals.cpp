/*
 * Blocks three signals and reads them from a signalfd, or else installs handlers that write each
 * signal's number into a pipe. Take reads the same descriptor in both cases, and Close restores
 * the mask or the handlers that Open saved. gPipeWrite is shared by the whole process, so one
 * object at a time can use the pipe.
 */
#include "app/signals.h"

#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>

namespace {

constexpr int kSignals[3] = {SIGTERM, SIGHUP, SIGINT};
volatile sig_atomic_t gPipeWrite = -1;

// The handler may interrupt code that has yet to look at errno, so errno is put back after the
// write.
void WriteToPipe(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // A full pipe already holds a signal the loop will see.
    if (gPipeWrite >= 0) (void)!write(gPipeWrite, &byte, 1);
    errno = saved;
}

}  // namespace

SignalSource::Calls SignalSource::SystemCalls() { return {::signalfd, ::pipe2}; }

SignalSource::~SignalSource() { Close(); }

std::optional<std::string> SignalSource::Open(const Calls& calls) {
    Close();
    sigset_t mask;
    sigemptyset(&mask);
    for (int s : kSignals) sigaddset(&mask, s);
    // Writing to a pipe or socket whose reader has gone then fails with EPIPE and does not end the
    // program.
    std::signal(SIGPIPE, SIG_IGN);
    pthread_sigmask(SIG_BLOCK, &mask, &oldMask_);
    blocked_ = true;
    fd_ = calls.makeSignalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
    if (fd_ >= 0) return std::nullopt;
    const std::string whySignalfd = std::strerror(errno);

    // No signalfd: the signals must be delivered again, to a handler that
    // only writes their number into a pipe the loop watches.
    pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
    blocked_ = false;
    int fds[2];
    if (calls.makePipe(fds, O_NONBLOCK | O_CLOEXEC) != 0) {
        return "cannot receive signals (signalfd: " + whySignalfd + "; pipe: " + std::strerror(errno) + ")";
    }
    fd_ = fds[0];
    writeFd_ = fds[1];
    // Set before the handlers are installed, so the first signal already finds the pipe.
    gPipeWrite = writeFd_;
    struct sigaction sa {};
    sa.sa_handler = WriteToPipe;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &sa, &oldActions_[i]);
    handlers_ = true;
    return std::nullopt;
}

std::vector<int> SignalSource::Take() {
    std::vector<int> out;
    if (fd_ < 0) return out;
    // Bounded: a storm of signals is read on the next wake-up.
    for (int i = 0; i < 64; ++i) {
        if (UsesSelfPipe()) {
            unsigned char byte = 0;
            // The pipe does not block, so an empty one fails the read and ends the loop.
            if (read(fd_, &byte, 1) != 1) break;
            out.push_back(byte);
        } else {
            signalfd_siginfo info{};
            if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) break;
            out.push_back(static_cast<int>(info.ssi_signo));
        }
    }
    return out;
}

// The old handlers return before the pipe is closed, so WriteToPipe cannot write to a closed
// descriptor. The flags make a second call do nothing.
void SignalSource::Close() {
    if (handlers_) {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &oldActions_[i], nullptr);
        handlers_ = false;
        gPipeWrite = -1;
    }
    if (blocked_) {
        pthread_sigmask(SIG_SETMASK, &oldMask_, nullptr);
        blocked_ = false;
    }
    if (writeFd_ >= 0) close(writeFd_);
    if (fd_ >= 0) close(fd_);
    fd_ = writeFd_ = -1;
}
