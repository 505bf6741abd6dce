// The server table: round-trip smoothing, the wait that fits a server, the
// back-off after time-outs and its probe, the choice by what is known, and
// the bound on its size.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "fakes.h"
#include "resolver/request.h"
#include "resolver/server_table.h"

namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The first reply sets SRTT outright and each later one moves it by an eighth of the difference.
// For 80, 160, 160 ms that gives 80, then 80 + 80/8 = 90, then 90 + 70/8 = 98.75 ms, the 98750 us
// expected.
TEST(ServerTable, RoundTripsAreSmoothedAnEighthAtATime) {
    struct Case {
        const char* what;
        std::vector<int> samplesMs;
        long expectedUs;
    } cases[] = {
        {"the first reply stands alone", {100}, 100000},
        {"a slower one moves it an eighth of the way", {100, 180}, 110000},
        {"a faster one likewise", {100, 20}, 90000},
        {"steady replies stay", {50, 50, 50, 50}, 50000},
        {"three in a row", {80, 160, 160}, 98750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable table;
        for (int ms : c.samplesMs) table.Answered("10.0.0.1", milliseconds(ms));
        const ServerTable::Entry* e = table.Find("10.0.0.1");
        ASSERT_NE(e, nullptr);
        EXPECT_TRUE(e->Answered);
        EXPECT_EQ(e->SRTT.count(), c.expectedUs);
        EXPECT_EQ(e->Answers, c.samplesMs.size());
    }
}

// WaitFor takes four times SRTT and holds it between 400 and 2000 ms: 5 ms would give 20 and is
// raised to 400, 499 gives 1996 and passes, 900 would give 3600 and is cut to 2000.
TEST(ServerTable, TheWaitIsFourRoundTripsWithinItsBounds) {
    struct Case {
        const char* what;
        int rttMs;  // -1: never answered
        long waitMs;
    } cases[] = {
        {"never heard from", -1, 2000},
        {"a fast server gets the shortest wait", 5, 400},
        {"four round trips", 150, 600},
        {"just under the top", 499, 1996},
        {"a slow server gets the longest", 900, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable table;
        // A negative rttMs stands for a server that was asked but has not replied: with no round
        // trip known, the wait is the longest one.
        if (c.rttMs >= 0)
            table.Answered("10.0.0.1", milliseconds(c.rttMs));
        else
            table.Sent("10.0.0.1", Timestamp{});
        EXPECT_EQ(table.WaitFor("10.0.0.1").count(), c.waitMs);
    }
    EXPECT_EQ(ServerTable().WaitFor("10.9.9.9").count(), 2000) << "a server not in the table";
}

// The order of the calls carries this test: two Failed start a back-off, its end makes a probe
// due, Sent takes the probe, then Failed doubles the back-off or Answered clears it.
TEST(ServerTable, TwoTimeOutsBackOffDoublingUpToFiveMinutesWithOneProbeEach) {
    FakeClock clock;
    ServerTable table;
    const std::string ip = "10.0.0.1";
    table.Answered(ip, milliseconds(20));
    table.Failed(ip, clock.now);
    // A reference, so that each later check reads the entry as the last call left it; it needs the
    // entry to stay in place while the table changes.
    const ServerTable::Entry& e = *table.Find(ip);
    EXPECT_FALSE(table.Skipped(e, clock.now)) << "one time-out is no pattern";
    table.Failed(ip, clock.now);
    EXPECT_TRUE(table.Skipped(e, clock.now));

    // Seconds, doubled from 5 after each lost probe; 160 would become 320 and is held at 300,
    // where the next one stays too.
    const long expected[] = {5, 10, 20, 40, 80, 160, 300, 300};
    for (long backOff : expected) {
        SCOPED_TRACE(backOff);
        EXPECT_EQ(e.BackOff.count(), backOff);
        // First half a second before the end, then half a second past it, so both sides of the
        // limit are checked without landing on it.
        clock.Advance(static_cast<double>(backOff) - 0.5);
        EXPECT_TRUE(table.Skipped(e, clock.now));
        EXPECT_FALSE(table.DueForProbe(e, clock.now));
        clock.Advance(1);
        EXPECT_FALSE(table.Skipped(e, clock.now));
        EXPECT_TRUE(table.DueForProbe(e, clock.now));
        // The probe goes; while it is out, the others leave the server alone.
        table.Sent(ip, clock.now);
        EXPECT_TRUE(table.Skipped(e, clock.now));
        EXPECT_FALSE(table.DueForProbe(e, clock.now));
        clock.Advance(2);
        table.Failed(ip, clock.now);
    }
    // A probe that is answered ends it all.
    clock.Advance(301);
    ASSERT_TRUE(table.DueForProbe(e, clock.now));
    table.Sent(ip, clock.now);
    table.Answered(ip, milliseconds(30));
    EXPECT_FALSE(table.Skipped(e, clock.now));
    EXPECT_FALSE(table.DueForProbe(e, clock.now));
    EXPECT_EQ(e.RecentTimeOuts, 0);
    EXPECT_EQ(e.BackOff.count(), 0);
    // One time-out alone starts nothing, so it takes two again to get the 5 seconds.
    table.Failed(ip, clock.now);
    table.Failed(ip, clock.now);
    EXPECT_EQ(e.BackOff.count(), 5) << "the next back-off starts afresh";
    // Unlike RecentTimeOuts, this total outlives an answer: 2 to start, 8 lost probes, 2 at the
    // end.
    EXPECT_EQ(e.TimeOuts, 2u + 8u + 2u);
}

TEST(ServerTable, ChoosesByWhatIsKnown) {
    FakeClock clock;
    // d. has no address and must not be picked in any case; the kinds below cover the first three
    // alone.
    const std::vector<clNServ> list = {{"a.", "10.0.0.1"}, {"b.", "10.0.0.2"}, {"c.", "10.0.0.3"}, {"d.", ""}};
    enum Kind { Unheard, Fast, NearFast, Slow, TimedOutOnce, BackedOff, ProbeDue, ProbeOut };
    struct Case {
        const char* what;
        std::vector<Kind> kinds;        // of a., b., c.
        std::set<std::string> chosen;   // empty: nothing known, the random choice of old
    } cases[] = {
        {"nothing known", {Unheard, Unheard, Unheard}, {}},
        {"the fastest", {Slow, Fast, Slow}, {"b."}},
        {"within a quarter of the best, at random", {NearFast, Fast, Slow}, {"a.", "b."}},
        {"one that answered before one never heard from", {Unheard, Slow, Unheard}, {"b."}},
        {"one never heard from before one that timed out", {TimedOutOnce, Unheard, TimedOutOnce}, {"b."}},
        {"those never heard from, at random", {TimedOutOnce, Unheard, Unheard}, {"b.", "c."}},
        {"a backed-off server is skipped", {BackedOff, Slow, Unheard}, {"b."}},
        {"all backed off: the random choice of old", {BackedOff, BackedOff, BackedOff}, {}},
        {"a probe is due", {ProbeDue, Fast, Fast}, {"a."}},
        {"a probe is out", {ProbeOut, Slow, Unheard}, {"b."}},
        {"only those timed out once", {TimedOutOnce, TimedOutOnce, BackedOff}, {"a.", "b."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerTable table;
        for (size_t i = 0; i < c.kinds.size(); ++i) {
            const std::string& ip = list[i].IP;
            switch (c.kinds[i]) {
                case Unheard: break;
                case Fast: table.Answered(ip, milliseconds(10)); break;
                // The best here is 10 ms, so a quarter more is 12.5 ms: 12.4 ms still shares the
                // choice, while the 40 ms of Slow does not.
                case NearFast: table.Answered(ip, microseconds(12400)); break;
                case Slow: table.Answered(ip, milliseconds(40)); break;
                case TimedOutOnce: table.Failed(ip, clock.now); break;
                case BackedOff:
                    table.Failed(ip, clock.now - seconds(1));
                    table.Failed(ip, clock.now - seconds(1));
                    break;
                // Begun 6 seconds ago, the back-off of 5 seconds is over and a probe is due; a
                // Sent now takes it, which makes the server skipped again.
                case ProbeDue:
                case ProbeOut:
                    table.Failed(ip, clock.now - seconds(6));
                    table.Failed(ip, clock.now - seconds(6));
                    if (c.kinds[i] == ProbeOut) table.Sent(ip, clock.now);
                    break;
            }
        }
        std::set<std::string> chosen;
        // One choice shows just one possible server, so 60 fixed seeds gather the set: a case with
        // two names needs both to turn up, and a wrong name breaks it. npos adds nothing and
        // leaves the set empty.
        for (unsigned seed = 1; seed <= 60; ++seed) {
            std::mt19937 random(seed);
            const size_t at = table.Choose(list, random, clock.now);
            if (at != ServerTable::npos) chosen.insert(list[at].Name);
        }
        EXPECT_EQ(chosen, c.chosen);
    }
}

TEST(ServerTable, ChooseServerTakesTheKnownChoiceOffTheList) {
    FakeClock clock;
    ServerTable table;
    table.Answered("10.0.0.2", milliseconds(5));
    table.Failed("10.0.0.1", clock.now);
    std::mt19937 random(7);
    std::vector<clNServ> list = {{"external", "10.0.0.1"}, {"external", "10.0.0.2"}};
    // A server that answered goes before one that timed out. Both have the same Name, so the
    // address tells which was taken; the second call still returns the one left.
    EXPECT_EQ(clDNSRequest::ChooseServer(list, random, table, clock.now).IP, "10.0.0.2");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(clDNSRequest::ChooseServer(list, random, table, clock.now).IP, "10.0.0.1");
    EXPECT_TRUE(list.empty());
}

TEST(ServerTable, HoldsTenThousandDroppingTheLeastRecentlyUsed) {
    ServerTable table;
    // Spreads i over the last three octets so that each address differs: 258 becomes 10.0.1.2.
    for (size_t i = 0; i < ServerTable::kMaxEntries; ++i)
        table.Sent("10." + std::to_string(i >> 16 & 255) + "." + std::to_string(i >> 8 & 255) + "." +
                       std::to_string(i & 255),
                   Timestamp{});
    EXPECT_EQ(table.Size(), ServerTable::kMaxEntries);
    table.Answered("10.0.0.0", milliseconds(1));  // the oldest, used again
    table.Sent("192.0.2.1", Timestamp{});
    EXPECT_EQ(table.Size(), ServerTable::kMaxEntries);
    EXPECT_NE(table.Find("10.0.0.0"), nullptr);
    EXPECT_EQ(table.Find("10.0.0.1"), nullptr) << "now the least recently used";
    EXPECT_NE(table.Find("192.0.2.1"), nullptr);
    std::vector<std::string> order;
    // ForEach starts at the most recently used, so the first two show the order the drop relies
    // on.
    table.ForEach([&](const ServerTable::Entry& e) {
        if (order.size() < 2) order.push_back(e.IP);
    });
    EXPECT_EQ(order, (std::vector<std::string>{"192.0.2.1", "10.0.0.0"}));
}

}  // namespace
