// The counters alone: the slots of types and RCODEs, answers and the
// cache's hits, the one-second ring over an hour, the bounded table of
// upstream servers, the switch that stops counting, and Reset.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stats/counters.h"

namespace {

using stats::Counters;
using stats::SecondRing;
using stats::Source;
using stats::Via;

// Feeds made-up questions, replies, upstream events and DHCP message kinds straight into Counters,
// or samples into a bare SecondRing, and reads the numbers back. No server or clock runs: calls
// that depend on time are handed it, as t0 plus some seconds. Question feeds the ring's questions
// and the tables of names and clients, while Replied feeds the totals, the cache's hits and misses
// and the ring's answers, so a test may call one without the other. Each test builds its own
// object, so no count carries over between tests.
const Timestamp t0 = Timestamp(std::chrono::seconds(1773489600));
// t0 is a whole number of minutes and hours, so At(0) to At(59) lie within one minute and a test
// using a few seconds crosses no minute boundary.
Timestamp At(int s) { return t0 + std::chrono::seconds(s); }

TEST(Counters, QueriesBySlot) {
    Counters c;
    const struct Case {
        int type, rcode;
        Via via;
        size_t typeSlot, rcodeSlot;
    } cases[] = {
        {1, 0, Via::UDP, 1, 0},
        {28, 3, Via::TCP, 28, 3},
        {255, 0, Via::UDP, 255, 0},
        {257, 0, Via::UDP, 257, 0},
        {65280, 2, Via::UDP, Counters::kOtherType, 2},  // private use: the shared slot
        {-1, 0, Via::UDP, Counters::kOtherType, 0},
        {1, 16, Via::UDP, 1, 16},
        {1, 23, Via::UDP, 1, 16},                       // an extended RCODE beyond: the last slot
    };
    // The slot is compared before and after the call because rows share slots: RCODE 16 and RCODE
    // 23 of type 1 both land in slot 16, so the last row starts from 1 and must end at 2.
    for (const auto& k : cases) {
        const uint64_t before = c.Queries(k.typeSlot, k.rcodeSlot, k.via);
        c.Replied(k.type, k.rcode, k.via, Source::Zone, At(0));
        EXPECT_EQ(c.Queries(k.typeSlot, k.rcodeSlot, k.via), before + 1) << k.type << "/" << k.rcode;
    }
    // Rows folded into a shared slot still count once each in the totals, so eight replies give
    // eight.
    EXPECT_EQ(c.QueriesTotal(), std::size(cases));
    EXPECT_EQ(c.Answers(Source::Zone), std::size(cases));
}

TEST(Counters, CacheHitsAndMissesFollowTheSource) {
    Counters c;
    const struct Case {
        Source s;
        int hits, misses;
    } cases[] = {
        {Source::Cache, 1, 0}, {Source::Upstream, 0, 1}, {Source::Failure, 0, 1},
        {Source::Zone, 0, 0},  {Source::Hosts, 0, 0},    {Source::Refused, 0, 0},
    };
    // Only Cache is a hit; Upstream and Failure are misses, since the cache was of no use there.
    // Zone, Hosts and Refused move neither number, so local data does not distort the hit rate.
    for (const auto& k : cases) {
        const uint64_t h = c.CacheHits(), m = c.CacheMisses();
        c.Replied(1, 0, Via::UDP, k.s, At(0));
        EXPECT_EQ(c.CacheHits() - h, static_cast<uint64_t>(k.hits)) << stats::SourceName(k.s);
        EXPECT_EQ(c.CacheMisses() - m, static_cast<uint64_t>(k.misses)) << stats::SourceName(k.s);
        // An absolute 1 works here because no source appears twice in the table; a second row for
        // the same source would need a difference, as above.
        EXPECT_EQ(c.Answers(k.s), 1u);
    }
}

TEST(SecondRing, OneSampleASecondForAnHour) {
    SecondRing r;
    const int64_t s0 = 1773489600;
    ++r.At(s0).questions;
    ++r.At(s0).questions;
    ++r.At(s0 + 3).questions;
    ++r.At(s0 + 2).questions;  // late: goes into the newest second
    // Last returns the samples oldest first and ends with the second given, here s0 to s0 + 4. The
    // late question for s0 + 2 joins the one at s0 + 3, which gives 2, 0, 0, 2, 0; the final
    // second was never written and still reads as zero.
    auto last = r.Last(5, s0 + 4);
    ASSERT_EQ(last.size(), 5u);
    const uint32_t want[] = {2, 0, 0, 2, 0};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(last[i].questions, want[i]) << i;

    // An hour and more later the old seconds are gone, not read as new.
    ++r.At(s0 + 3600 + 3).questions;
    // The 3600 seconds asked for run from s0 + 4 to s0 + 3603, so the counts at s0 and s0 + 3 have
    // just left. The new sample lies exactly an hour after s0 + 3; had it been added to that old
    // sample, the sum would be 3 instead of 1.
    last = r.Last(3600, s0 + 3600 + 3);
    uint32_t sum = 0;
    for (const auto& s : last) sum += s.questions;
    EXPECT_EQ(sum, 1u);
    EXPECT_EQ(last.back().questions, 1u);
    // Far later, nothing of the last hour.
    last = r.Last(10, s0 + 100000);
    // Nothing was written since s0 + 3603, so reading alone must recognise the old samples as
    // stale.
    for (const auto& s : last) EXPECT_EQ(s.questions, 0u);
    // A request for more seconds than the ring holds is cut to kSeconds, not padded to 5000.
    EXPECT_EQ(r.Last(5000, s0).size(), SecondRing::kSeconds);
}

TEST(Counters, TheRingHoldsQuestionsAndAnswersBySource) {
    Counters c;
    c.Question("a.example.", "10.0.0.9", At(0));
    c.Question("a.example.", "10.0.0.9", At(1));
    c.Replied(1, 0, Via::UDP, Source::Cache, At(1));
    c.Replied(1, 5, Via::UDP, Source::Refused, At(1));
    // Element 0 is At(0) and element 1 is At(1). Answers go into the second of the reply, so At(1)
    // holds two answers beside a single question.
    const auto last = c.LastSeconds(2, At(1));
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].questions, 1u);
    EXPECT_EQ(last[1].questions, 1u);
    EXPECT_EQ(last[1].answers[static_cast<size_t>(Source::Cache)], 1u);
    EXPECT_EQ(last[1].answers[static_cast<size_t>(Source::Refused)], 1u);
    EXPECT_EQ(c.WindowQuestions(At(1)), 2u);
    // Both questions carry the same name and client, so the tables merge them into one entry with
    // count 2, although the ring keeps them in separate seconds.
    ASSERT_EQ(c.TopNames(At(1)).size(), 1u);
    EXPECT_EQ(c.TopNames(At(1))[0].count, 2u);
    EXPECT_EQ(c.TopClients(At(1))[0].key, "10.0.0.9");
}

TEST(Counters, UpstreamTableIsBounded) {
    Counters c;
    // One busy server and many asked once: the busy one keeps its slot.
    for (int i = 0; i < 50; ++i) c.UpstreamQuery(0x0A000001);
    c.UpstreamAnswer(0x0A000001);
    c.UpstreamTimeout(0x0A000001, 77);
    c.UpstreamTimeout(0x0A000001, 77);  // the same query found again
    // The second argument tells queries apart: 77 reported twice is one time-out and 78 another,
    // hence 2 below.
    c.UpstreamTimeout(0x0A000001, 78);
    // A hundred further addresses, each asked once, overfill the table. The busy server must come
    // through with its exact 50 queries and stay first in the list.
    for (uint32_t ip = 0x0B000001; ip < 0x0B000001 + 100; ++ip) c.UpstreamQuery(ip);
    const auto ups = c.Upstreams();
    EXPECT_EQ(ups.size(), Counters::kUpstreams);
    ASSERT_FALSE(ups.empty());
    EXPECT_EQ(ups[0].ip, 0x0A000001u);
    EXPECT_EQ(ups[0].queries, 50u);
    EXPECT_EQ(ups[0].answers, 1u);
    EXPECT_EQ(ups[0].timeouts, 2u);
    c.UpstreamQuery(0);  // no address: not counted
    EXPECT_EQ(c.Upstreams().size(), Counters::kUpstreams);
}

TEST(Counters, OffCountsNothingAndResetClearsAll) {
    Counters c;
    // On is cleared before the first call, so the zeros below show that questions, replies,
    // upstream queries and DHCP messages are all ignored, not merely hidden.
    c.On = false;
    c.Question("a.", "10.0.0.1", At(0));
    c.Replied(1, 0, Via::UDP, Source::Zone, At(0));
    c.UpstreamQuery(1);
    c.DhcpReceived(1);
    EXPECT_EQ(c.QueriesTotal(), 0u);
    EXPECT_EQ(c.Answers(Source::Zone), 0u);
    EXPECT_TRUE(c.Upstreams().empty());
    EXPECT_EQ(c.DhcpIn(1), 0u);
    EXPECT_TRUE(c.TopNames(At(0)).empty());

    c.On = true;
    c.Question("a.", "10.0.0.1", At(0));
    c.Replied(1, 0, Via::UDP, Source::Cache, At(0));
    c.UpstreamQuery(1);
    c.DhcpReceived(3);
    c.DhcpSent(5);
    c.DhcpReceived(200);  // unknown kinds share slot 0
    EXPECT_EQ(c.DhcpIn(3), 1u);
    EXPECT_EQ(c.DhcpOut(5), 1u);
    EXPECT_EQ(c.DhcpIn(0), 1u);
    // Reset is called with something in every group read below, so a group it missed would show up
    // as a number other than zero.
    c.Reset();
    EXPECT_EQ(c.QueriesTotal(), 0u);
    EXPECT_EQ(c.CacheHits(), 0u);
    EXPECT_TRUE(c.Upstreams().empty());
    EXPECT_EQ(c.DhcpIn(3), 0u);
    EXPECT_EQ(c.DhcpOut(5), 0u);
    EXPECT_TRUE(c.TopNames(At(0)).empty());
    // After Reset the ring still returns one sample for the second asked, so indexing it is valid;
    // only its count is zero.
    EXPECT_EQ(c.LastSeconds(1, At(0))[0].questions, 0u);
}

TEST(Counters, AFloodIsSampledAndTheBusiestStillFound) {
    // Second 0 at 4 times the exact rate sets the sampling of second 1,
    // which asks 10 busy names among 40,000 others, 100,000 in all.
    Counters c;
    const uint32_t flood = 4 * Counters::kExactRate;
    for (uint32_t i = 0; i < flood; ++i) c.Question("warm" + std::to_string(i) + ".", "10.0.0.1", At(0));
    std::vector<std::string> stream;
    std::map<std::string, uint64_t> truth;
    // The busy names get 6000, 5700 and so on down to 3300 questions, 46,500 together. The loop
    // after it fills up to 100,000 with 53,500 questions for the other names, each asked once or
    // twice.
    for (int i = 0; i < 10; ++i)
        for (int n = 0; n < 6000 - 300 * i; ++n) stream.push_back("busy" + std::to_string(i) + ".");
    while (stream.size() < 100000) stream.push_back("once" + std::to_string(stream.size() % 40000) + ".");
    // The fixed seed keeps the order repeatable, and shuffling spreads the busy names over the
    // second instead of leaving them in long runs.
    std::mt19937 rng(3);
    std::shuffle(stream.begin(), stream.end(), rng);
    for (const auto& name : stream) {
        ++truth[name];
        c.Question(name, "10.0.0.2", At(1));
    }

    // Every question is in the ring; the tables hold estimates.
    EXPECT_EQ(c.LastSeconds(2, At(1))[1].questions, 100000u);
    // Both seconds lie in the window, so the estimate is held against the flood plus the stream,
    // within 5 percent.
    const double total = static_cast<double>(flood + stream.size());
    EXPECT_NEAR(static_cast<double>(c.WindowQuestions(At(1))), total, 0.05 * total);
    const auto top = c.TopNames(At(1), 10);
    ASSERT_EQ(top.size(), 10u);
    for (const auto& e : top) {
        ASSERT_TRUE(e.key.rfind("busy", 0) == 0) << e.key << " is not one of the busy names";
        const auto want = static_cast<double>(truth[e.key]);
        // The margin is relative: 1500 for the busiest name with 6000 questions, 825 for the last
        // with 3300.
        EXPECT_NEAR(static_cast<double>(e.count), want, 0.25 * want) << e.key;
    }
    const auto clients = c.TopClients(At(1), 2);
    ASSERT_EQ(clients.size(), 2u);
    // The second client asked 100,000 times and the first 4 times kExactRate, so this order needs
    // kExactRate to stay clearly below 25,000.
    EXPECT_EQ(clients[0].key, "10.0.0.2");

    // A quiet second after it: every question counted exactly again.
    for (int i = 0; i < 7; ++i) c.Question("late.example.", "10.0.0.3", At(5));
    bool found = false;
    // Seven questions rank far below the busy names of the same minute, so a long list is asked
    // for.
    for (const auto& e : c.TopNames(At(5), 200))
        if (e.key == "late.example.") {
            found = true;
            EXPECT_EQ(e.count, 7u);
        }
    // Without this check the loop would pass silently if the name were absent.
    EXPECT_TRUE(found);
}

}  // namespace
