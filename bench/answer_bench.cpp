// Answering a query from a store of a thousand to a million names: the
// whole road of a question, from the datagram to the reply written to the
// fake sender, should cost the same at every size.
#include <benchmark/benchmark.h>

#include <random>

#include "bench_store.h"
#include "dns/record_store.h"
#include "fakes.h"
#include "resolver/intake.h"

namespace {

using bench::Fill;
using bench::HostName;

class QuietOperator : public FakeOperator {
public:
    bool WantsLogLines() const override { return false; }
};

struct BenchServer {
    FakeClock clock;
    QuietOperator op;
    FakeServices net;
    Server srv{"/tmp", clock, op, net};
};

std::string Query(const std::string& name, int type) {
    std::string q = std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12);
    size_t start = 0;
    while (start < name.size()) {
        size_t dot = name.find('.', start);
        q += static_cast<char>(dot - start);
        q += name.substr(start, dot - start);
        start = dot + 1;
    }
    q += '\0';
    q += '\0';
    q += static_cast<char>(type);
    q += '\0';
    q += '\1';
    return q;
}

void BM_Answer(benchmark::State& state) {
    BenchServer b;
    const auto n = static_cast<size_t>(state.range(0));
    Fill(b.srv.DNSRecords, n);
    std::vector<std::string> queries;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) queries.push_back(Query(HostName(rng() % n), rtype::A));
    size_t i = 0;
    for (auto _ : state) {
        modDNS::ProcReq(b.srv, "127.0.0.1", 5353, queries[i++ % queries.size()]);
        if (b.net.dns.sent.size() > 1024) b.net.dns.sent.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Answer)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// An A or an AAAA question (the second argument) of names that own both,
// from the hosts file's records or (third argument 1) from the cache: the
// two types should cost the same from either.
void BM_AnswerType(benchmark::State& state) {
    BenchServer b;
    const auto n = static_cast<size_t>(state.range(0));
    const int type = static_cast<int>(state.range(1));
    const bool cached = state.range(2) != 0;
    RecordStore& store = b.srv.DNSRecords;
    store.SetCacheLimit(4 * n);
    for (size_t i = 0; i < n; ++i) {
        const std::string name = HostName(i);
        const char low[] = {static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        std::string v6("\xfd\0\0\0\0\0\0\0\0\0\0\0\0", 13);
        v6.append(low, 3);
        store.CacheAdd(name, rtype::A, 86400, std::string{10, low[0], low[1], low[2]}, cached ? 0 : -1, !cached);
        store.CacheAdd(name, rtype::AAAA, 86400, v6, cached ? 0 : -1, !cached);
    }
    std::vector<std::string> queries;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) queries.push_back(Query(HostName(rng() % n), type));
    size_t i = 0;
    for (auto _ : state) {
        modDNS::ProcReq(b.srv, "127.0.0.1", 5353, queries[i++ % queries.size()]);
        auto& sent = b.net.dns.sent;
        // One answer each, or the figure is of something else.
        if (sent.empty() || sent.back().data.size() < 8 || sent.back().data[7] != 1) {
            state.SkipWithError("no answer");
            break;
        }
        if (sent.size() > 1024) sent.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AnswerType)
    ->ArgNames({"names", "type", "cached"})
    ->ArgsProduct({{100000}, {rtype::A, rtype::AAAA}, {0, 1}})
    ->Args({1000000, rtype::A, 0})
    ->Args({1000000, rtype::AAAA, 0})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
