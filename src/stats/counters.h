// What the server has done, counted as it works: questions by type, RCODE
// and transport, answers by where they came from, the cache's hits and
// misses, queries to other servers, DHCP messages, the busiest names and
// clients of the last ten minutes and one sample a second for the last
// hour. Counting only increments fixed storage, allocated once; the
// readers (the statistics window, the metrics page, the support file) do
// the sorting and naming.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/platform.h"
#include "stats/top_sketch.h"

namespace stats {

// Where an answer came from.
enum class Source : uint8_t {
    Zone,      // named.perm, the root hints, the legacy record file
    Hosts,     // the hosts file
    Lease,     // a DHCP client's name
    Cache,
    Upstream,  // asked another server for it
    Stale,     // an expired cache record served while servers fail
    Refused,
    NotImp,
    Failure,   // no server answered: SERVFAIL
    Error,     // the question itself was wrong (FORMERR, BADVERS)
    Other,     // a referral or an empty answer of no source
    Count
};
constexpr size_t kSources = static_cast<size_t>(Source::Count);
// "zone", "hosts", "lease", "cache", ...: the label of each source.
[[nodiscard]] std::string_view SourceName(Source s);

enum class Via : uint8_t { UDP, TCP };

// One second's figures.
struct Sample {
    uint32_t questions = 0;
    std::array<uint32_t, kSources> answers{};
};

// The last hour, one sample a second. Seconds without work are zero.
class SecondRing {
public:
    static constexpr size_t kSeconds = 3600;
    SecondRing() : samples_(new Sample[kSeconds]) {}

    // The sample of second `sec` (seconds since the epoch); seconds passed
    // since the last one are cleared first. A second before the newest
    // goes into the newest, so a clock set back does not lose counts.
    Sample& At(int64_t sec) {
        if (sec > newest_) Advance(sec);
        return samples_[Slot(newest_)];
    }
    // The `n` samples up to and including second `sec`, oldest first.
    [[nodiscard]] std::vector<Sample> Last(size_t n, int64_t sec) const;
    void Clear();

private:
    static size_t Slot(int64_t sec) { return static_cast<size_t>(((sec % 3600) + 3600) % 3600); }
    void Advance(int64_t sec);
    std::unique_ptr<Sample[]> samples_;
    int64_t newest_ = 0;
};

// An upstream server's figures.
struct Upstream {
    uint32_t ip = 0;  // the address as a number; 0 for a free slot
    uint64_t queries = 0;
    uint64_t answers = 0;
    uint64_t timeouts = 0;
    int32_t lastTimedOut = -1;  // the query ID last counted as timed out
};

class Counters {
public:
    // Slots for record types 0..kTypes-1; the rest share the last one.
    static constexpr size_t kTypes = 260;
    static constexpr size_t kOtherType = kTypes - 1;
    static constexpr size_t kRcodes = 17;  // 0..15 and BADVERS (16); higher ones count as 16
    static constexpr size_t kDhcpKinds = 19;  // message types 1..18; 0 for none or unknown
    static constexpr size_t kUpstreams = 16;
    static constexpr size_t kTop = 20;

    Counters();
    Counters(const Counters&) = delete;
    Counters& operator=(const Counters&) = delete;

    // Off, nothing is counted (the benchmark compares).
    bool On = true;

    // Questions a second up to which the busiest tables take every one.
    // Beyond it they take a random sample, each weighted by the questions
    // it stands for, so that a flood costs a question a decrement here.
    static constexpr uint32_t kExactRate = 2048;

    // A question read from a client.
    void Question(std::string_view name, std::string_view client, Timestamp now) {
        if (!On) return;
        const int64_t sec = Seconds(now);
        ++SampleAt(sec).questions;
        if (--sampleGap_ == 0) Sampled(name, client, sec);
    }
    // A reply sent to a client.
    void Replied(int type, int rcode, Via via, Source source, Timestamp now) {
        if (!On) return;
        const size_t t = type >= 0 && static_cast<size_t>(type) < kTypes ? static_cast<size_t>(type) : kOtherType;
        const size_t r = rcode >= 0 && static_cast<size_t>(rcode) < kRcodes ? static_cast<size_t>(rcode) : kRcodes - 1;
        ++queries_[(t * kRcodes + r) * 2 + static_cast<size_t>(via)];
        const auto s = static_cast<size_t>(source);
        ++answers_[s];
        ++SampleAt(Seconds(now)).answers[s];
        if (source == Source::Cache) ++cacheHits_;
        if (source == Source::Upstream || source == Source::Failure) ++cacheMisses_;
    }
    void UpstreamQuery(uint32_t ip) {
        if (Upstream* u = UpstreamSlot(ip)) ++u->queries;
    }
    void UpstreamAnswer(uint32_t ip) {
        if (Upstream* u = UpstreamSlot(ip)) ++u->answers;
    }
    // A query `id` to `ip` that was not answered in time; the same query
    // found again counts once.
    void UpstreamTimeout(uint32_t ip, int32_t id) {
        Upstream* u = UpstreamSlot(ip);
        if (!u || u->lastTimedOut == id) return;
        u->lastTimedOut = id;
        ++u->timeouts;
    }
    void DhcpReceived(int kind) {
        if (On) ++dhcpIn_[Kind(kind)];
    }
    void DhcpSent(int kind) {
        if (On) ++dhcpOut_[Kind(kind)];
    }

    // Clears every figure (the statistics window's Reset).
    void Reset();

    // Readers.
    [[nodiscard]] uint64_t Queries(size_t type, size_t rcode, Via via) const {
        return queries_[(type * kRcodes + rcode) * 2 + static_cast<size_t>(via)];
    }
    [[nodiscard]] uint64_t QueriesTotal() const;
    [[nodiscard]] uint64_t Answers(Source s) const { return answers_[static_cast<size_t>(s)]; }
    [[nodiscard]] uint64_t CacheHits() const { return cacheHits_; }
    [[nodiscard]] uint64_t CacheMisses() const { return cacheMisses_; }
    [[nodiscard]] uint64_t DhcpIn(size_t kind) const { return dhcpIn_[kind]; }
    [[nodiscard]] uint64_t DhcpOut(size_t kind) const { return dhcpOut_[kind]; }
    [[nodiscard]] std::vector<Upstream> Upstreams() const;
    [[nodiscard]] std::vector<TopEntry> TopNames(Timestamp now, size_t n = kTop) const {
        return names_.Top(n, Seconds(now) / 60);
    }
    [[nodiscard]] std::vector<TopEntry> TopClients(Timestamp now, size_t n = kTop) const {
        return clients_.Top(n, Seconds(now) / 60);
    }
    // Questions in the window of the busiest (the tables' shares are of it).
    [[nodiscard]] uint64_t WindowQuestions(Timestamp now) const { return names_.Total(Seconds(now) / 60); }
    [[nodiscard]] std::vector<Sample> LastSeconds(size_t n, Timestamp now) const {
        return ring_.Last(n, Seconds(now));
    }

    static int64_t Seconds(Timestamp t) {
        return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
    }

private:
    static size_t Kind(int kind) { return kind > 0 && static_cast<size_t>(kind) < kDhcpKinds ? static_cast<size_t>(kind) : 0; }
    // The slot of `ip`; a new server takes a free slot, or the least asked
    // one's when all are taken, so the table stays bounded.
    Upstream* UpstreamSlot(uint32_t ip);
    // The ring's sample of second `sec`, kept at hand while the second lasts.
    Sample& SampleAt(int64_t sec) {
        if (sec != currentSec_) NewSecond(sec);
        return *current_;
    }
    void NewSecond(int64_t sec);
    void Sampled(std::string_view name, std::string_view client, int64_t sec);
    [[nodiscard]] uint32_t NextGap();

    std::unique_ptr<uint64_t[]> queries_;
    std::array<uint64_t, kSources> answers_{};
    uint64_t cacheHits_ = 0, cacheMisses_ = 0;
    std::array<uint64_t, kDhcpKinds> dhcpIn_{}, dhcpOut_{};
    std::array<Upstream, kUpstreams> upstreams_{};
    WindowedTop names_, clients_;
    SecondRing ring_;
    Sample* current_ = nullptr;
    int64_t currentSec_ = INT64_MIN;
    uint32_t weight_ = 1;     // the questions a sampled one stands for
    uint32_t sampleGap_ = 1;  // questions until the next sampled one
    uint64_t random_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace stats
