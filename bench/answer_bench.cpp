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

}  // namespace

BENCHMARK_MAIN();
