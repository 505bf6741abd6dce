// The record store at sizes from a thousand to a million records: answering
// a query, looking a name up, loading a hosts file or named.perm, and
// cleaning the cache should cost what the work needs, not what the store
// holds.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>

#include "dns/hosts_file.h"
#include "resolver/intake.h"
#include "dns/master_file.h"
#include "dns/record_store.h"
#include "fakes.h"

namespace {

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

std::string HostName(size_t i) { return "host" + std::to_string(i) + ".bench.example."; }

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

void Fill(Server& srv, size_t n) {
    modDNS::CacheAdd(srv, "bench.example.", rtype::SOA, 86400,
                     std::string("ns.bench.example.\0admin.bench.example.\0", 39) + std::string(20, '\1'), 0, true);
    for (size_t i = 0; i < n; ++i) {
        std::string ip = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8), static_cast<char>(i)};
        modDNS::CacheAdd(srv, HostName(i), rtype::A, 3600, ip, -1, true);
    }
}

void BM_Answer(benchmark::State& state) {
    BenchServer b;
    const auto n = static_cast<size_t>(state.range(0));
    Fill(b.srv, n);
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

// The store's own lookup, without parsing the question or writing a reply.
void BM_ByName(benchmark::State& state) {
    BenchServer b;
    const auto n = static_cast<size_t>(state.range(0));
    Fill(b.srv, n);
    std::vector<std::string> names;
    std::mt19937 rng(7);
    for (int i = 0; i < 4096; ++i) names.push_back(HostName(rng() % n));
    size_t i = 0;
    for (auto _ : state) {
        // Walked as a reader does: every record of the name, in order.
        size_t seen = 0;
        for (const auto& r : b.srv.DNSRecords.ByName(names[i++ % names.size()])) {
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
        auto b = std::make_unique<BenchServer>();
        b->srv.Options.HOSTS = path;
        state.ResumeTiming();
        modDNS::LoadHosts(b->srv);
        state.PauseTiming();
        const size_t loaded = b->srv.DNSRecords.size();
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
        auto b = std::make_unique<BenchServer>();
        state.ResumeTiming();
        modDNS::LoadFile(b->srv, path, true, false);
        state.PauseTiming();
        const size_t loaded = b->srv.DNSRecords.size();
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
    BenchServer b;
    const auto n = static_cast<size_t>(state.range(0));
    for (size_t i = 0; i < n; ++i) modDNS::CacheAdd(b.srv, HostName(i), rtype::A, 86400, "\1\2\3\4", 0, false);
    size_t next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (int k = 0; k < 8; ++k)
            modDNS::CacheAdd(b.srv, "gone" + std::to_string(next++) + ".example.", rtype::A, 1, "\1\2\3\4", 0, false);
        b.clock.Advance(2);
        state.ResumeTiming();
        modDNS::CleanCache(b.srv);
    }
}
BENCHMARK(BM_CleanCache)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
