// The choice of the TCP connection that gives way when the table is full.
#include "app/tcp_room.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using tcpRoom::Clock;
using tcpRoom::Entry;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Checks ChooseVictim as a plain function of a table and a time, with no sockets or loop. Entries
// are built at ages counted back from this fixed instant, so results don't depend on how fast the
// test runs. The first test compares the returned index with a table of small cases; the second
// feeds each choice back into a full table, as a steady flood would.
const Clock::time_point kNow = Clock::time_point{} + std::chrono::hours(1);

// `n` connections of `address`, accepted `age` ago, none with a question finished.
std::vector<Entry> Many(std::string_view address, size_t n, Clock::duration age) {
    // The entries are identical, so a case that picks among them expects the lowest index.
    return std::vector<Entry>(n, Entry{address, kNow - age, std::nullopt});
}

// Keeps the order of the parts, since the expected victim is an index into the result: one entry
// joined with five puts the five at 1 to 5.
std::vector<Entry> Join(std::vector<std::vector<Entry>> parts) {
    std::vector<Entry> all;
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(TcpRoom, TheVictimComesFromTheAddressHoldingTheMost) {
    const struct Case {
        const char* what;
        std::vector<Entry> entries;
        // Quiet time runs from the last finished question, or from acceptance if there is none. In
        // the third case the first entry was accepted 100 seconds ago but finished a question 20
        // seconds ago, so the other, quiet for 30, is expected at index 1.
        size_t victim;
    } cases[] = {
        {"one address: the one quiet longest",
         {{"10.0.0.1", kNow - seconds(5), std::nullopt}, {"10.0.0.1", kNow - seconds(9), std::nullopt},
          {"10.0.0.1", kNow - seconds(7), std::nullopt}},
         1},
        {"the busiest address gives way, though another's connection is older",
         Join({{{"10.0.0.2", kNow - seconds(60), std::nullopt}}, Many("10.0.0.1", 5, seconds(2))}), 1},
        {"a question finished long ago counts from then",
         {{"10.0.0.1", kNow - seconds(100), kNow - seconds(20)}, {"10.0.0.1", kNow - seconds(30), std::nullopt}},
         1},
        {"a question finished lately spares its connection",
         {{"10.0.0.1", kNow - seconds(100), kNow - seconds(3)}, {"10.0.0.1", kNow - seconds(30), std::nullopt},
          {"10.0.0.1", kNow - seconds(50), kNow - seconds(9)}},
         1},
        {"a new connection of an address holding few is spared",
         Join({Many("10.0.0.1", 3, seconds(2)), {{"10.0.0.2", kNow - milliseconds(100), std::nullopt}}}), 0},
        {"... even when its address holds the most",
         Join({{{"10.0.0.2", kNow - milliseconds(100), std::nullopt}, {"10.0.0.2", kNow - milliseconds(200), std::nullopt}},
               {{"10.0.0.1", kNow - seconds(3), std::nullopt}}}),
         2},
        {"a new connection of an address holding many is not",
         Join({Many("10.0.0.1", 6, milliseconds(100)), {{"10.0.0.2", kNow - seconds(5), std::nullopt}}}), 0},
        {"all spared: the rule applies to all",
         {{"10.0.0.2", kNow - seconds(50), kNow - seconds(1)}, {"10.0.0.1", kNow - seconds(50), kNow - seconds(2)},
          {"10.0.0.1", kNow - seconds(50), kNow - seconds(1)}},
         1},
    };
    for (const auto& c : cases) EXPECT_EQ(tcpRoom::ChooseVictim(c.entries, kNow), c.victim) << c.what;
}

// A flood of connections from a few addresses, each just accepted and each
// having sent a byte, against one client that asks now and then: the
// flooders push out only each other.
TEST(TcpRoom, AFloodPushesOutOnlyItsOwn) {
    std::vector<std::string> addresses;
    for (int i = 0; i < 8; ++i) addresses.push_back("10.0.1." + std::to_string(i));
    std::vector<Entry> table;
    // 255 entries over 8 addresses give seven of them 32 each and the last 31. Their ages stop at
    // 254 ms, so the client added below at 300 ms is the oldest of all, and its address holding
    // just one must save it.
    for (size_t i = 0; i < 255; ++i) table.push_back({addresses[i % 8], kNow - milliseconds(i), std::nullopt});
    table.push_back({"10.0.0.9", kNow - milliseconds(300), std::nullopt});  // the client, just connected
    for (int round = 0; round < 200; ++round) {
        const size_t victim = tcpRoom::ChooseVictim(table, kNow);
        ASSERT_NE(table[victim].address, "10.0.0.9") << round;
        // The newcomer takes the victim's place, so the table stays at 256. Over 200 rounds each
        // flooding address comes back 25 times.
        table[victim] = {addresses[static_cast<size_t>(round) % 8], kNow, std::nullopt};
    }
}

}  // namespace
