// The three stopping signals reach the loop through one descriptor, with or
// without a signalfd; with neither way, the program is told why.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "app/signals.h"

namespace {

int NoSignalfd(int, const sigset_t*, int) {
    errno = EMFILE;
    return -1;
}
int NoPipe(int*, int) {
    errno = ENFILE;
    return -1;
}

bool Readable(int fd) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1;
}

bool Blocked(int signo) {
    sigset_t now;
    pthread_sigmask(SIG_SETMASK, nullptr, &now);
    return sigismember(&now, signo) == 1;
}

struct Way {
    const char* name;
    SignalSource::Calls calls;
    bool selfPipe;
};

}  // namespace

TEST(SignalSource, EachStoppingSignalArrivesOnTheDescriptorEitherWay) {
    const Way ways[] = {{"signalfd", SignalSource::SystemCalls(), false},
                        {"self-pipe", {NoSignalfd, ::pipe2}, true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        SignalSource source;
        ASSERT_FALSE(source.Open(way.calls).has_value());
        EXPECT_EQ(source.UsesSelfPipe(), way.selfPipe);
        // With a signalfd the signals are held back; with the pipe they must
        // reach the handler, or they would stay blocked for ever.
        EXPECT_EQ(Blocked(SIGTERM), !way.selfPipe);
        for (int signo : {SIGTERM, SIGHUP, SIGINT}) {
            SCOPED_TRACE(signo);
            ASSERT_EQ(raise(signo), 0);
            ASSERT_TRUE(Readable(source.Fd()));
            EXPECT_EQ(source.Take(), std::vector<int>{signo});
            EXPECT_TRUE(source.Take().empty());
        }
    }
    EXPECT_FALSE(Blocked(SIGTERM));  // closing gives the signals back
}

TEST(SignalSource, WithNeitherWayItSaysWhyAndLeavesTheSignalsAlone) {
    SignalSource source;
    auto err = source.Open({NoSignalfd, NoPipe});
    ASSERT_TRUE(err.has_value());
    EXPECT_NE(err->find("cannot receive signals"), std::string::npos) << *err;
    EXPECT_NE(err->find("Too many open files"), std::string::npos) << *err;
    EXPECT_EQ(source.Fd(), -1);
    EXPECT_FALSE(Blocked(SIGTERM));
    EXPECT_TRUE(source.Take().empty());
}
