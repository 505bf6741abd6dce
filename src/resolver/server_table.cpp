/*
 * Keeps a bounded list of upstream servers, most recently used first, with an index by address,
 * and turns their replies and time-outs into how long to wait, whom to leave alone and whom to ask
 * next. Sent, then Answered or Failed, update a server's entry as a query runs its course. WaitFor
 * and Choose only read, so consulting the table does not change which entry is dropped next.
 */
#include "resolver/server_table.h"

#include <algorithm>

#include "resolver/request.h"

const ServerTable::Entry* ServerTable::Find(const std::string& ip) const {
    auto it = index_.find(ip);
    return it == index_.end() ? nullptr : &*it->second;
}

ServerTable::Entry& ServerTable::Touch(const std::string& ip) {
    auto it = index_.find(ip);
    if (it != index_.end()) {
        // Splicing moves the node itself, so the iterator kept in index_ stays valid.
        entries_.splice(entries_.begin(), entries_, it->second);
        return entries_.front();
    }
    if (entries_.size() >= kMaxEntries) {
        // The index goes first, because its key is read from the node about to be destroyed.
        index_.erase(entries_.back().IP);
        entries_.pop_back();
    }
    entries_.emplace_front();
    entries_.front().IP = ip;
    index_.emplace(ip, entries_.begin());
    return entries_.front();
}

void ServerTable::Sent(const std::string& ip, Timestamp now) {
    Entry& e = Touch(ip);
    ++e.Queries;
    // Holds other requests off for 2 s while this probe is out; Answered and Failed both end that
    // early.
    if (e.RecentTimeOuts >= kTimeOutsToBackOff && e.BackOffUntil <= now) e.ProbeUntil = now + kLongestWait;
}

void ServerTable::Answered(const std::string& ip, std::chrono::microseconds rtt) {
    Entry& e = Touch(ip);
    ++e.Answers;
    // A negative round trip counts as zero. With 80 ms smoothed, a reply after 160 ms gives 80 +
    // 80/8 = 90 ms.
    rtt = std::max(rtt, std::chrono::microseconds(0));
    // The usual smoothing of round trips: each new one counts an eighth.
    e.SRTT = e.Answered ? e.SRTT + (rtt - e.SRTT) / 8 : rtt;
    e.Answered = true;
    e.RecentTimeOuts = 0;
    e.BackOff = std::chrono::seconds(0);
    e.BackOffUntil = Timestamp{};
    e.ProbeUntil = Timestamp{};
}

void ServerTable::Failed(const std::string& ip, Timestamp now) {
    Entry& e = Touch(ip);
    ++e.TimeOuts;
    ++e.RecentTimeOuts;
    e.ProbeUntil = Timestamp{};
    if (e.RecentTimeOuts < kTimeOutsToBackOff) return;
    // RecentTimeOuts is not reset here, so a single failed probe backs off again: 5, 10, 20, 40,
    // 80, 160, then 300 s.
    e.BackOff = e.BackOff.count() == 0 ? kFirstBackOff : std::min(e.BackOff * 2, kLongestBackOff);
    e.BackOffUntil = now + e.BackOff;
}

bool ServerTable::Skipped(const Entry& e, Timestamp now) const { return e.BackOffUntil > now || e.ProbeUntil > now; }

bool ServerTable::DueForProbe(const Entry& e, Timestamp now) const {
    return e.RecentTimeOuts >= kTimeOutsToBackOff && !Skipped(e, now);
}

std::chrono::milliseconds ServerTable::WaitFor(const std::string& ip) const {
    const Entry* e = Find(ip);
    if (!e || !e->Answered) return kLongestWait;
    // 30 ms gives 120, raised to 400; 250 ms gives 1000; 600 ms gives 2400, cut to 2000.
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(e->SRTT * 4);
    return std::clamp(wait, kShortestWait, kLongestWait);
}

size_t ServerTable::Choose(const std::vector<clNServ>& list, std::mt19937& random, Timestamp now) const {
    struct Candidate {
        size_t at;
        const Entry* e;
    };
    std::vector<Candidate> usable;
    bool anyKnown = false;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].IP.empty()) continue;
        const Entry* e = Find(list[i].IP);
        anyKnown |= e != nullptr;
        // The first due server in list order wins outright, ahead of faster ones.
        if (e && DueForProbe(*e, now)) return i;
        if (!e || !Skipped(*e, now)) usable.push_back({i, e});
    }
    if (!anyKnown || usable.empty()) return npos;
    auto pickOf = [&](const std::vector<Candidate>& from) {
        std::uniform_int_distribution<size_t> pick(0, from.size() - 1);
        return from[pick(random)].at;
    };
    // A server's worth: its round trip, doubled for each recent time-out.
    auto worth = [](const Entry& e) { return e.SRTT * (1 << std::min(e.RecentTimeOuts, 8)); };
    std::vector<Candidate> answered, unheard;
    for (const auto& c : usable) {
        if (c.e && c.e->Answered)
            answered.push_back(c);
        else if (!c.e)
            unheard.push_back(c);
    }
    // Servers not yet in the table go before those asked without any answer so far.
    if (answered.empty()) return pickOf(unheard.empty() ? usable : unheard);
    auto best = worth(*answered.front().e);
    for (const auto& c : answered) best = std::min(best, worth(*c.e));
    // Near the best is as good: spreading the load finds a recovered server again.
    const auto band = best + best / 4;
    // With a best of 40 ms the band ends at 50. The best itself always stays, so pickOf gets a
    // non-empty list.
    std::erase_if(answered, [&](const Candidate& c) { return worth(*c.e) > band; });
    return pickOf(answered);
}

void ServerTable::Clear() {
    // Both go together, since index_ holds iterators into entries_.
    entries_.clear();
    index_.clear();
}
