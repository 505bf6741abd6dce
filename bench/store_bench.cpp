// The record store at sizes from a thousand to a million records: looking
// a name up, loading a hosts file or named.perm, and cleaning the cache
// should cost what the work needs, not what the store holds. The store and
// its loaders alone: no server.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "dns/hosts_file.h"
#include "dns/master_file.h"
#include "bench_store.h"
#include "dns/record_store.h"

namespace {

using bench::Fill;
using bench::HostName;

class BenchClock : public Clock {
public:
    Timestamp now = Timestamp(std::chrono::seconds(1773489600));
    Timestamp Now() const override { return now; }
    void Advance(int seconds) { now += std::chrono::seconds(seconds); }
};

// What the loaders report goes nowhere; a failure ends the run.
class QuietSink : public modDNS::LoadSink {
public:
    void Line(std::string_view) override {}
    void Meter(int) override {}
    void Scope(const modDNS::ScopeLine&, bool) override {}
    void Error(std::string_view label) override { Error(label, {}); }
    void Error(std::string_view label, const Failure&) override {
        std::fprintf(stderr, "%.*s failed\n", static_cast<int>(label.size()), label.data());
        std::abort();
    }
};

struct BenchStore {
    BenchClock clock;
    int32_t minTTL = 0;
    QuietSink sink;
    RecordStore store;
    BenchStore() { store.GoBy(clock, minTTL); }
};

// The store's own lookup, without parsing the question or writing a reply.
void BM_ByName(benchmark::State& state) {
    BenchStore b;
    const auto n = static_cast<size_t>(state.range(0));
    Fill(b.store, n);
    std::vector<std::string> names;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) names.push_back(HostName(rng() % n));
    size_t i = 0;
    for (auto _ : state) {
        // Walked as a reader does: every record of the name, in order.
        size_t seen = 0;
        for (const auto& r : b.store.ByName(names[i++ % names.size()])) {
            benchmark::DoNotOptimize(&r);
            ++seen;
        }
        benchmark::DoNotOptimize(seen);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ByName)->Arg(1000)->Arg(1000000)->Unit(benchmark::kNanosecond);

// A hosts file of n lines through the loader the server uses at start: an A
// and a PTR record per line.
void BM_LoadHosts(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const std::string path = "/tmp/orvanel-bench-hosts";
    {
        std::ofstream out(path, std::ios::binary);
        for (size_t i = 0; i < n; ++i)
            out << "10." << ((i >> 16) & 255) << '.' << ((i >> 8) & 255) << '.' << (i & 255) << ' '
                << HostName(i).substr(0, HostName(i).size() - 1) << '\n';
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchStore>();
        state.ResumeTiming();
        modDNS::LoadHosts(b->store, b->sink, path, 3600);
        state.PauseTiming();
        const size_t loaded = b->store.size();
        b.reset();  // tearing a million records down is not loading them
        state.ResumeTiming();
        if (loaded != 2 * n) {
            state.SkipWithError("hosts file not loaded");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_LoadHosts)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LoadPerm(benchmark::State& state) {
    const auto n = static_cast<size_t>(state.range(0));
    const std::string path = "/tmp/orvanel-bench-named.perm";
    {
        std::ofstream out(path, std::ios::binary);
        out << "bench.example. 86400 SOA ns.bench.example. admin.bench.example. 1 0 0 0 86400\r\n";
        for (size_t i = 0; i < n; ++i)
            out << HostName(i) << " 3600 A 10." << ((i >> 16) & 255) << '.' << ((i >> 8) & 255) << '.' << (i & 255)
                << "\r\n";
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto b = std::make_unique<BenchStore>();
        state.ResumeTiming();
        modDNS::LoadFile(b->store, b->sink, path, true, false);
        state.PauseTiming();
        const size_t loaded = b->store.size();
        b.reset();
        state.ResumeTiming();
        if (loaded <= n) {  // each A brings its PTR too
            state.SkipWithError("named.perm not loaded");
            break;
        }
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(n));
}
BENCHMARK(BM_LoadPerm)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);

// A store of n cached records of which only a handful expire per clean.
void BM_CleanCache(benchmark::State& state) {
    BenchStore b;
    const auto n = static_cast<size_t>(state.range(0));
    for (size_t i = 0; i < n; ++i) b.store.CacheAdd(HostName(i), rtype::A, 86400, "\1\2\3\4", 0, false);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 8; ++k)
            b.store.CacheAdd("gone" + std::to_string(next++) + ".example.", rtype::A, 1, "\1\2\3\4", 0, false);
        b.clock.Advance(2);
        state.ResumeTiming();
        b.store.CleanCache();
    }
}
BENCHMARK(BM_CleanCache)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
