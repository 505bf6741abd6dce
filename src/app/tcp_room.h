// Room in the table of TCP connections, shared fairly between client
// addresses: one address holds at most kPerAddress connections, and when the
// table is full the connection that gives way comes from the address that
// holds the most, so a host that opens connections by the hundred pushes out
// its own and never another's clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

namespace tcpRoom {

using Clock = std::chrono::steady_clock;

constexpr size_t kPerAddress = 32;  // connections one address may hold at once
// A connection that finished a question this recently is closed last ...
constexpr Clock::duration kRecent = std::chrono::seconds(10);
// ... as is one this new from an address that holds fewer than kFew.
constexpr Clock::duration kNew = std::chrono::seconds(1);
constexpr size_t kFew = 4;

struct Entry {
    std::string_view address;                   // the client's address
    Clock::time_point accepted;
    std::optional<Clock::time_point> finished;  // when its last whole question arrived
};

// The entry to close to make room: among those not protected above (or all,
// when every one is), one of the address holding the most connections, the
// one that has gone longest without finishing a question. `entries` is not
// empty.
[[nodiscard]] size_t ChooseVictim(std::span<const Entry> entries, Clock::time_point now);

}  // namespace tcpRoom
