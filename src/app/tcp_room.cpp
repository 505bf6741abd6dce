/*
 * Picks the connection to close by counting how many each address holds, then searching twice:
 * first without the spared entries, then among all.
 */
#include "app/tcp_room.h"

#include <unordered_map>

namespace tcpRoom {

size_t ChooseVictim(std::span<const Entry> entries, Clock::time_point now) {
    std::unordered_map<std::string_view, size_t> held;
    held.reserve(entries.size());
    for (const Entry& e : entries) ++held[e.address];
    auto spared = [&](const Entry& e) {
        if (e.finished && now - *e.finished < kRecent) return true;
        return now - e.accepted < kNew && held[e.address] < kFew;
    };
    // Quiet since: the last question finished, or the connection opened.
    auto since = [](const Entry& e) { return e.finished ? *e.finished : e.accepted; };
    for (const bool sparing : {true, false}) {
        std::optional<size_t> best;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (sparing && spared(e)) continue;
            if (!best) {
                best = i;
                continue;
            }
            const Entry& b = entries[*best];
            const size_t he = held[e.address], hb = held[b.address];
            // An address with 5 connections loses one before an address with 2, however quiet the
            // latter; between equal counts the longest quiet goes.
            if (he > hb || (he == hb && since(e) < since(b))) best = i;
        }
        if (best) return *best;
    }
    // Reached only when `entries` is empty, since the second pass spares nothing.
    return 0;
}

}  // namespace tcpRoom
