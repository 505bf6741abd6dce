// The dispatch on a real event loop with real loopback sockets: every entry
// point ends its batch, a hold keeps the sockets quiet, and a datagram that
// cannot go is logged with its own sender's label.
#include "app/dispatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "dhcp/lease_file.h"
#include "server/record_files.h"
#include "dns_text.h"
#include "event_loop.h"
#include "fakes.h"
#include "app/qt_services.h"
#include "server/log.h"
#include "server/services.h"

namespace {

using namespace std::chrono_literals;

// A client socket on loopback that asks the server.
struct Client {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ~Client() { close(fd); }
    void Send(int port, const std::string& data) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(fd, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(data.size()));
    }
    // Looks without waiting and without reading, so a reply that has come stays there and later
    // calls still return true.
    [[nodiscard]] bool HasReply() const {
        pollfd p{fd, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
};

// Moves a second at every read once ticking, so every read shows.
class TickingClock : public FakeClock {
public:
    bool ticking = false;
    // With ticking on, the first read gives now + 1 s, the second now + 2 s, so two equal times
    // prove that the clock was read once.
    Timestamp Now() const override { return ticking ? now + std::chrono::seconds(++reads_) : now; }

private:
    mutable int reads_ = 0;
};

// A whole server on a folder and port of its own. The members' order counts: the server is built
// on the folder, clock, operator and sockets above it, and the dispatch, declared last, goes
// first.
struct Harness {
    std::string dir = [] {
        std::string t = (std::filesystem::temp_directory_path() / "orvanel-app-XXXXXX").string();
        // mkdtemp writes the real name over the X's in place. Without a folder no test can run,
        // hence the abort.
        if (!mkdtemp(t.data())) std::abort();
        return t;
    }();
    int port = FreePort();
    TickingClock clock;
    FakeOperator op;
    QtServices net{port, 67};
    Server srv{dir, clock, op, net};
    // Reset by a test of the sockets without the program's dispatch.
    std::optional<Dispatch> dispatch{std::in_place, srv, [this](bool held) { net.SetHeld(held); }};

    Harness() {
        net.Attach(srv);
        srv.Options.DNSBIND = "127.0.0.1";
        // Written before Start, whose LoadPerm reads it; the queries in the tests ask for this
        // name.
        std::ofstream(dir + "/named.perm") << "www.example.com. 3600 A 10.0.0.2\r\n";
    }
    ~Harness() {
        // Unload comes while all members still exist, and before the folder it may write to is
        // removed.
        modMain::Unload(srv);
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void Start() {
        Dispatch::Run([this] {
            modDNS::LoadPerm(srv);
            modMain::StartServices(srv);
        });
        // A failed ASSERT leaves only this function; the calling test goes on.
        ASSERT_TRUE(srv.ServerRunning);
    }
    // Lets the loop run until `done` holds; bounded in count, never in time.
    template <class F>
    bool RunUntil(F done) {
        // At most 5000 rounds with about a millisecond's pause in each, so a condition that never
        // comes true ends as a failed test and not as a hang.
        for (int i = 0; i < 5000 && !done(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            if (!done()) {
                pollfd none{};
                // Polling no descriptors is just a sleep of one millisecond.
                poll(&none, 0, 1);
            }
        }
        return done();
    }
    [[nodiscard]] bool Logged(const std::string& text) const {
        for (const auto& l : op.lines)
            if (l.size() >= 21 && l.compare(21, std::string::npos, text) == 0) return true;
        return false;
    }
};

}  // namespace

TEST(Dispatch, AWindowCommandEndsItsBatchAtOnce) {
    Harness h;
    h.Start();
    h.srv.DHCPLeases = {{"192.168.1.11", "A", "a.", h.clock.now + 1h}, {"192.168.1.12", "B", "b.", h.clock.now + 1h}};
    // Forgets what Start logged, so that the batches counted below come from this command alone.
    h.op.batches.clear();
    bool writtenInside = true;
    Dispatch::Run([&] {
        (void)modDHCP::DeleteClientLeases(h.srv, "A");
        modMain::AddLine(h.srv, "one");
        modMain::AddLine(h.srv, "two");
        // Taken inside the batch, after the lease was deleted, to show that the deletion alone
        // does not write the file.
        writtenInside = std::filesystem::exists(h.dir + "/dhcp.dat");
    });
    EXPECT_FALSE(writtenInside) << "the lease file is written once, at the batch's end";
    std::ifstream in(h.dir + "/dhcp.dat", std::ios::binary);
    std::string file((std::istreambuf_iterator<char>(in)), {});
    // The file must match the leases left in memory after the deletion.
    EXPECT_EQ(file, modDHCP::LeaseFileText(h.srv.DHCPLeases));
    // One entry of 2: both lines came in a single batch.
    EXPECT_EQ(h.op.batches, std::vector<size_t>{2}) << "the log lines reach the window without waiting for a datagram";
}

TEST(Dispatch, AHoldKeepsQueriesWaitingAndTheyAreAnsweredAfterIt) {
    Harness h;
    h.Start();
    Client client;
    {
        Dispatch::Hold hold;
        Dispatch::Hold nested;  // counted: the inner one's end releases nothing
        client.Send(h.port, dnstext::Query(7, "www.example.com.", rtype::A));
        // Fifty rounds give a socket that was not held ample chance to answer, so the missing
        // reply means something.
        for (int i = 0; i < 50; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        EXPECT_FALSE(client.HasReply());
        EXPECT_TRUE(Dispatch::Held());
    }
    // Both holds ended at the brace above; the query was waiting in the socket all along and is
    // answered without being sent again.
    EXPECT_FALSE(Dispatch::Held());
    EXPECT_TRUE(h.RunUntil([&] { return client.HasReply(); }));
}

TEST(Dispatch, AHoldWatchHearsTheFirstHoldAndTheLastEndOnly) {
    std::vector<bool> heard;
    {
        Dispatch::HoldWatch watch([&](bool held) { heard.push_back(held); });
        EXPECT_FALSE(Dispatch::Held());
        {
            Dispatch::Hold hold;
            Dispatch::Hold nested;
            // Still one entry with both holds open: the nested one is not reported.
            EXPECT_EQ(heard, std::vector<bool>{true});
        }
        EXPECT_EQ(heard, (std::vector<bool>{true, false}));
        // A watch told may end another one, which then hears nothing.
        std::optional<Dispatch::HoldWatch> third;
        // This watch removes the third while the news is being passed round, so the list of
        // watches changes in the middle of the round.
        Dispatch::HoldWatch second([&](bool) { third.reset(); });
        bool thirdHeard = false;
        third.emplace([&](bool) { thirdHeard = true; });
        { Dispatch::Hold again; }
        EXPECT_FALSE(third.has_value());
        EXPECT_FALSE(thirdHeard);
    }
    // The first watch heard both pairs, so the removal did not cost it any news.
    EXPECT_EQ(heard, (std::vector<bool>{true, false, true, false}));
    { Dispatch::Hold afterItsEnd; }
    EXPECT_EQ(heard.size(), size_t(4)) << "a watch that is gone hears nothing";
}

TEST(Dispatch, ADatagramThatCannotGoIsLoggedWithItsSendersLabel) {
    Harness h;
    h.Start();
    const std::string tooLong(70000, 'x');  // over what one UDP datagram carries
    Dispatch::Run([&] {
        // Send returns no error yet, because the datagram is only queued; the failure shows when
        // the batch ends and sends it.
        EXPECT_FALSE(h.net.DNS().Send("127.0.0.1", 9, tooLong, "SA-WS").has_value()) << "queued, fails at the end";
        // Sent through the same socket as the one before but with another label, so the label has
        // to travel with each datagram.
        EXPECT_FALSE(h.net.DNS().Send("127.0.0.1", 9, tooLong, "PRCREQ-WS").has_value());
        (void)h.net.Query().Send("127.0.0.1", 9, tooLong, "XR-WS");
    });
    // 90 is EMSGSIZE on Linux.
    EXPECT_TRUE(h.Logged("SA-WS Error 90 Message too long"));
    EXPECT_TRUE(h.Logged("PRCREQ-WS Error 90 Message too long"));
    EXPECT_TRUE(h.Logged("XR-WS Error 90 Message too long"));
    for (const auto& l : h.op.lines) EXPECT_EQ(l.find("MAIN-WS"), std::string::npos) << l;
}

TEST(Dispatch, ABatchIsOneMomentAndTheNextSeesTheClockMove) {
    for (bool withDispatch : {true, false}) {
        SCOPED_TRACE(withDispatch ? "the program's dispatch" : "sockets without one");
        Harness h;
        // Dropped before Start, so the services run without it from the beginning.
        if (!withDispatch) h.dispatch.reset();
        h.Start();
        h.clock.ticking = true;
        std::vector<Timestamp> at;  // two reads for each reply, as it is sent
        h.srv.ReplySent = [&](const auto&) {
            at.push_back(h.srv.Now());
            at.push_back(h.srv.Now());
        };
        Client client;
        // Both are waiting when the socket is read: one batch.
        client.Send(h.port, dnstext::Query(1, "www.example.com.", rtype::A));
        client.Send(h.port, dnstext::Query(2, "www.example.com.", rtype::A));
        // Two replies with two reads each make four times.
        ASSERT_TRUE(h.RunUntil([&] { return at.size() == 4; }));
        EXPECT_EQ(at, std::vector<Timestamp>(4, at[0])) << "every read in the batch gives its start";
        client.Send(h.port, dnstext::Query(3, "www.example.com.", rtype::A));
        ASSERT_TRUE(h.RunUntil([&] { return at.size() == 6; }));
        EXPECT_GT(at[4], at[0]) << "the next batch reads the clock anew";
        EXPECT_EQ(at[5], at[4]);

        const Timestamp a = h.srv.Now(), b = h.srv.Now();
        // The clock ticks at each read, so equal values here would mean that the last batch's time
        // was still in force.
        EXPECT_LT(a, b) << "outside a batch every read is the clock's";
        // The rest is about nested batches and holds, which need the program's dispatch.
        if (!withDispatch) continue;
        Dispatch::Run([&] {
            const Timestamp start = h.srv.Now();
            EXPECT_GT(start, b);
            Timestamp inner{};
            Dispatch::Run([&] { inner = h.srv.Now(); });
            EXPECT_GT(inner, start) << "a nested batch reads the clock anew";
            // Going back to the outer start would let time run backwards within one batch.
            EXPECT_EQ(h.srv.Now(), inner) << "and the outer one goes on with that time, never back";
            { Dispatch::Hold box; }
            // A modal box may stay open for long, so the end of a hold makes the batch take a new
            // time.
            EXPECT_GT(h.srv.Now(), inner) << "after a modal box the batch goes on at the present time";
        });
    }
}
