// The busiest-keys sketch: exact while there are fewer keys than slots, the
// true top keys found under a skewed load of 100,000 distinct names with
// bounded errors, no allocation while counting, and the ten-minute window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <new>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "stats/top_sketch.h"

// Every allocation of this test program is counted, so a test can see that
// counting allocates nothing.
namespace {
size_t allocations = 0;
}
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
    ++allocations;
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using stats::TopEntry;
using stats::TopSketch;
using stats::WindowedTop;

std::map<std::string, uint64_t> AsMap(const std::vector<TopEntry>& v) {
    std::map<std::string, uint64_t> m;
    for (const auto& e : v) m[e.key] = e.count;
    return m;
}

TEST(TopSketch, ExactBelowTheSlotCount) {
    const struct Case {
        const char* what;
        size_t keys;     // distinct keys, key i added i+1 times
    } cases[] = {
        {"one key", 1},
        {"a few keys", 7},
        {"every slot taken", TopSketch::kSlots},
    };
    for (const auto& c : cases) {
        TopSketch s;
        std::map<std::string, uint64_t> truth;
        // Interleaved, as a real stream comes.
        for (size_t round = 0; round < c.keys; ++round)
            for (size_t k = round; k < c.keys; ++k) {
                const std::string key = "host" + std::to_string(k) + ".example.";
                s.Add(key);
                ++truth[key];
            }
        std::vector<TopEntry> all;
        s.AppendTo(all);
        EXPECT_EQ(AsMap(all), truth) << c.what;
        for (const auto& e : all) EXPECT_EQ(e.error, 0u) << c.what << " " << e.key;
        EXPECT_EQ(s.Size(), c.keys) << c.what;
    }
}

TEST(TopSketch, KeysLongerThanASlotAreCountedByTheirStart) {
    TopSketch s;
    const std::string a = std::string(300, 'a'), b = std::string(300, 'a') + "b";
    s.Add(a);
    s.Add(b);
    std::vector<TopEntry> all;
    s.AppendTo(all);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].key, std::string(TopSketch::kKeyMax, 'a'));
    EXPECT_EQ(all[0].count, 2u);
}

TEST(TopSketch, TrueTopNamesUnderASkewedLoadOf100000Names) {
    // 20 busy names with distinct counts from 3000 down, a middle of 2,000
    // names asked 5 times each, and 100,000 names asked once: 100,000+
    // distinct names through 128 slots. Each busy name is asked more often
    // than the stream's length over the slots, so the sketch must hold it.
    std::vector<std::string> stream;
    std::map<std::string, uint64_t> truth;
    auto ask = [&](const std::string& name, int times) {
        for (int i = 0; i < times; ++i) stream.push_back(name);
        truth[name] += static_cast<uint64_t>(times);
    };
    for (int i = 0; i < 20; ++i) ask("busy" + std::to_string(i) + ".example.", 3000 - 50 * i);
    for (int i = 0; i < 2000; ++i) ask("mid" + std::to_string(i) + ".example.", 5);
    for (int i = 0; i < 100000; ++i) ask("once" + std::to_string(i) + ".example.", 1);
    std::mt19937 rng(7);
    std::shuffle(stream.begin(), stream.end(), rng);

    WindowedTop top;
    const size_t before = allocations;
    for (const auto& name : stream) top.Add(name, 1000);
    EXPECT_EQ(allocations, before) << "counting allocated";

    // The sketch itself: every busy name held, none undercounted, each
    // overcounted by at most the stream's length over the slots.
    TopSketch one;
    for (const auto& name : stream) one.Add(name);
    std::vector<TopEntry> held;
    one.AppendTo(held);
    std::map<std::string, TopEntry> byKey;
    for (const auto& e : held) byKey[e.key] = e;
    for (int i = 0; i < 20; ++i) {
        const std::string name = "busy" + std::to_string(i) + ".example.";
        ASSERT_TRUE(byKey.count(name)) << name << " not held";
        EXPECT_GE(byKey[name].count, truth[name]) << name;
        EXPECT_LE(byKey[name].count - byKey[name].error, truth[name]) << name;
        EXPECT_LE(byKey[name].error, stream.size() / TopSketch::kSlots) << name;
    }

    // The window's top 20 are exactly the busy names, the busiest first,
    // each count a true lower bound.
    const std::vector<TopEntry> got = top.Top(20, 1000);
    ASSERT_EQ(got.size(), 20u);
    std::set<std::string> names;
    for (const auto& e : got) {
        names.insert(e.key);
        EXPECT_LE(e.count, truth[e.key]) << e.key;
    }
    std::set<std::string> busy;
    for (int i = 0; i < 20; ++i) busy.insert("busy" + std::to_string(i) + ".example.");
    EXPECT_EQ(names, busy);
    EXPECT_EQ(got[0].key, "busy0.example.");
    EXPECT_EQ(top.Total(1000), stream.size());
}

TEST(TopSketch, MemoryIsFixed) {
    // Ten minutes of sketches for names and for clients stay well under a
    // megabyte whatever the load.
    EXPECT_LE(2 * WindowedTop::kMinutes * TopSketch::Footprint(), 1024u * 1024u);
    TopSketch s;
    for (int i = 0; i < 10000; ++i) s.Add("n" + std::to_string(i));
    EXPECT_EQ(s.Size(), TopSketch::kSlots);
    EXPECT_EQ(s.Total(), 10000u);
}

TEST(WindowedTop, CountsOnlyTheLastTenMinutes) {
    WindowedTop top;
    const struct Step {
        int64_t minute;
        const char* key;
        int times;
    } steps[] = {{100, "old.", 50}, {104, "mid.", 20}, {109, "new.", 10}, {109, "old.", 1}};
    for (const auto& s : steps)
        for (int i = 0; i < s.times; ++i) top.Add(s.key, s.minute);
    const struct Case {
        int64_t minute;
        std::map<std::string, uint64_t> want;
    } cases[] = {
        {109, {{"old.", 51}, {"mid.", 20}, {"new.", 10}}},
        {110, {{"old.", 1}, {"mid.", 20}, {"new.", 10}}},   // minute 100 has left the window
        {114, {{"old.", 1}, {"new.", 10}}},
        {119, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AsMap(top.Top(20, c.minute)), c.want) << "minute " << c.minute;
        uint64_t sum = 0;
        for (const auto& [k, n] : c.want) sum += n;
        EXPECT_EQ(top.Total(c.minute), sum) << "minute " << c.minute;
    }
    // A minute's sketch is reused ten minutes later, not added to.
    top.Add("again.", 110);
    EXPECT_EQ(AsMap(top.Top(20, 110)), (std::map<std::string, uint64_t>{{"old.", 1}, {"mid.", 20}, {"new.", 10}, {"again.", 1}}));
    top.Clear();
    EXPECT_TRUE(top.Top(20, 110).empty());
}

TEST(WindowedTop, TopIsOrderedByCountThenKey) {
    WindowedTop top;
    for (const char* k : {"b.", "a.", "c.", "c.", "b.", "c."}) top.Add(k, 5);
    const auto got = top.Top(2, 5);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].key, "c.");
    EXPECT_EQ(got[1].key, "b.");
}

}  // namespace
