// ServerTable: how each upstream server has done lately (forwarders and the
// name servers met iterating), keyed by address. Requests choose by it, so
// what one of them learns about a dead server the next one knows. Held in
// memory only, and bounded: the least recently used entry goes first.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/platform.h"

struct clNServ;

class ServerTable {
public:
    static constexpr size_t kMaxEntries = 10000;
    // Two queries in a row unanswered and the server is left alone for a
    // while, 5 s the first time, twice as long each time after, 5 min at most.
    static constexpr int kTimeOutsToBackOff = 2;
    static constexpr std::chrono::seconds kFirstBackOff{5};
    static constexpr std::chrono::seconds kLongestBackOff{300};
    // The wait for a reply: 4 x the smoothed round trip, within these bounds;
    // a server never heard from gets the longest.
    static constexpr std::chrono::milliseconds kShortestWait{400};
    static constexpr std::chrono::milliseconds kLongestWait{2000};
    // A server that answers EDNS with FORMERR or NOTIMP, or leaves two
    // such queries in a row unanswered, is asked plainly this long.
    static constexpr std::chrono::hours kPlainFor{1};

    struct Entry {
        std::string IP;
        bool Answered = false;         // has answered at least once
        std::chrono::microseconds SRTT{0};  // smoothed round trip, once answered
        int RecentTimeOuts = 0;        // queries in a row not answered (time-outs, failed sends)
        std::chrono::seconds BackOff{0};  // the last back-off's length; 0 while none
        Timestamp BackOffUntil{};      // skipped until then
        Timestamp ProbeUntil{};        // a probe after a back-off is out until then
        // What a server cannot take, remembered for a while: until then it
        // is asked without EDNS. Set by whoever finds out.
        Timestamp PlainUntil{};
        // Counts since the entry was made.
        uint64_t Queries = 0, Answers = 0, TimeOuts = 0;
    };

    // Asked without EDNS for now.
    [[nodiscard]] bool Plain(const std::string& ip, Timestamp now) const {
        const Entry* e = Find(ip);
        return e && e->PlainUntil > now;
    }
    void MarkPlain(const std::string& ip, Timestamp now) { Touch(ip).PlainUntil = now + kPlainFor; }

    // Nothing when the server is not in the table.
    [[nodiscard]] const Entry* Find(const std::string& ip) const;
    // The entry for `ip`, made when missing; it becomes the most recently used.
    Entry& Touch(const std::string& ip);

    // A query went to `ip`; after a back-off it is the probe.
    void Sent(const std::string& ip, Timestamp now);
    // A reply came from `ip` after `rtt`.
    void Answered(const std::string& ip, std::chrono::microseconds rtt);
    // A query to `ip` timed out, or could not be sent at all.
    void Failed(const std::string& ip, Timestamp now);

    // Left alone now: backed off, or its probe is out.
    [[nodiscard]] bool Skipped(const Entry& e, Timestamp now) const;
    // Its back-off has passed and no probe is out: the next query may go to it.
    [[nodiscard]] bool DueForProbe(const Entry& e, Timestamp now) const;
    // How long to wait for a reply from `ip`.
    [[nodiscard]] std::chrono::milliseconds WaitFor(const std::string& ip) const;

    // The index in `list` of the server to ask, by what is known of them:
    // one due for a probe first, else one of those that answered within
    // about 25% of the best round trip, at random; npos when nothing is
    // known of any of them or every one is left alone (the caller then
    // draws at random as before).
    static constexpr size_t npos = static_cast<size_t>(-1);
    [[nodiscard]] size_t Choose(const std::vector<clNServ>& list, std::mt19937& random, Timestamp now) const;

    // Read-only walk, the most recently used first.
    template <class Visit>
    void ForEach(Visit visit) const {
        for (const Entry& e : entries_) visit(e);
    }
    [[nodiscard]] size_t Size() const { return entries_.size(); }
    void Clear();

private:
    std::list<Entry> entries_;  // the most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};
