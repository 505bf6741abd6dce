/*
 * Does the slower work behind the inline counting calls. The first count in a new second goes
 * through NewSecond, which picks that second's sample in the ring and sets the sampling weight
 * from the second before. When sampleGap_ runs out, Sampled feeds the name and client tables and
 * draws the next gap. The readers copy figures out and change nothing.
 */
#include "stats/counters.h"

#include <algorithm>

namespace stats {

std::string_view SourceName(Source s) {
    switch (s) {
        case Source::Zone: return "zone";
        case Source::Hosts: return "hosts";
        case Source::Lease: return "lease";
        case Source::Cache: return "cache";
        case Source::Upstream: return "upstream";
        case Source::Stale: return "stale";
        case Source::Refused: return "refused";
        case Source::NotImp: return "notimp";
        case Source::Failure: return "servfail";
        case Source::Error: return "error";
        case Source::Other: return "other";
        case Source::Count: break;
    }
    return "other";
}

void SecondRing::Advance(int64_t sec) {
    // More than an hour later, every sample is old.
    const int64_t from = std::max(newest_ + 1, sec - static_cast<int64_t>(kSeconds) + 1);
    for (int64_t s = from; s <= sec; ++s) samples_[Slot(s)] = Sample{};
    newest_ = sec;
}

std::vector<Sample> SecondRing::Last(size_t n, int64_t sec) const {
    n = std::min(n, kSeconds);
    std::vector<Sample> out(n);
    for (size_t i = 0; i < n; ++i) {
        const int64_t s = sec - static_cast<int64_t>(n - 1 - i);
        // Only seconds the ring has reached and not yet overwritten.
        if (s <= newest_ && s > newest_ - static_cast<int64_t>(kSeconds)) out[i] = samples_[Slot(s)];
    }
    return out;
}

void SecondRing::Clear() {
    // newest_ stays, so the ring keeps its place in time and only the figures go.
    std::fill_n(samples_.get(), kSeconds, Sample{});
}

Counters::Counters() : queries_(new uint64_t[kTypes * kRcodes * 2]()) {}

void Counters::Reset() {
    std::fill_n(queries_.get(), kTypes * kRcodes * 2, uint64_t{0});
    answers_.fill(0);
    cacheHits_ = cacheMisses_ = 0;
    dhcpIn_.fill(0);
    dhcpOut_.fill(0);
    upstreams_.fill(Upstream{});
    names_.Clear();
    clients_.Clear();
    ring_.Clear();
    current_ = nullptr;
    // No real second equals this, so the next count passes through NewSecond before current_ is
    // used.
    currentSec_ = INT64_MIN;
    weight_ = sampleGap_ = 1;
}

void Counters::NewSecond(int64_t sec) {
    // The rate of the second just ended sets the sampling of this one.
    const uint32_t rate = current_ && sec == currentSec_ + 1 ? current_->questions : 0;
    // 5000 questions in the last second give weight 4, as 5000 exceeds 2048 * 2 but not 2048 * 4.
    // After a skipped second the rate is 0 and the weight falls back to 1.
    uint32_t weight = 1;
    while (weight < (1u << 20) && rate > kExactRate * weight) weight *= 2;
    if (weight != weight_) {
        weight_ = weight;
        sampleGap_ = NextGap();
    }
    current_ = &ring_.At(sec);
    currentSec_ = sec;
}

void Counters::Sampled(std::string_view name, std::string_view client, int64_t sec) {
    names_.Add(name, sec / 60, weight_);
    clients_.Add(client, sec / 60, weight_);
    sampleGap_ = NextGap();
}

uint32_t Counters::NextGap() {
    if (weight_ == 1) return 1;
    // Uniform in 1 .. 2*weight-1: on average one question in `weight_`.
    random_ ^= random_ << 13;
    random_ ^= random_ >> 7;
    random_ ^= random_ << 17;
    // For weight 4 this gives 1 to 7, averaging 4. It is never 0, which Question's decrement would
    // wrap past.
    return 1 + static_cast<uint32_t>(random_ % (2 * uint64_t{weight_} - 1));
}

uint64_t Counters::QueriesTotal() const {
    // Replied fills this table, so the sum is of replies, not of questions read.
    uint64_t t = 0;
    for (size_t i = 0; i < kTypes * kRcodes * 2; ++i) t += queries_[i];
    return t;
}

Upstream* Counters::UpstreamSlot(uint32_t ip) {
    if (!On || ip == 0) return nullptr;
    Upstream* least = &upstreams_[0];
    for (auto& u : upstreams_) {
        if (u.ip == ip) return &u;
        // Slots fill from the front and only Reset frees them, so ip cannot sit beyond the first
        // free one.
        if (u.ip == 0) {
            u.ip = ip;
            return &u;
        }
        if (u.queries < least->queries) least = &u;
    }
    *least = Upstream{};
    least->ip = ip;
    return least;
}

std::vector<Upstream> Counters::Upstreams() const {
    std::vector<Upstream> out;
    for (const auto& u : upstreams_)
        if (u.ip != 0) out.push_back(u);
    std::sort(out.begin(), out.end(), [](const Upstream& a, const Upstream& b) { return a.ip < b.ip; });
    return out;
}

}  // namespace stats
