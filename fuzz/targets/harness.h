// What every fuzz target shares: a fresh server per input on the test
// fakes, a check that nothing reached the error report, and wire helpers.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "dns_text.h"
#include "fakes.h"
#include "fuzz_files.h"
#include "server/server.h"

namespace fuzz {

// A server with nothing in it, on fakes, in the shared folder.
struct FuzzServer {
    FakeClock clock;
    FakeOperator op;
    FakeServices net;
    Server srv{Dir(), clock, op, net};
};

// With FUZZ_VERBOSE set, the activity log of each input goes to stderr,
// to see how far a seed gets.
inline void DumpLog(const FuzzServer& s) {
    static const bool verbose = std::getenv("FUZZ_VERBOSE") != nullptr;
    if (!verbose) return;
    for (const auto& l : s.srv.Log.Lines()) std::fprintf(stderr, "  | %s\n", l.c_str());
    std::fprintf(stderr, "  = %zu records, %zu requests, %zu leases, %zu replies, %zu upstream\n",
                 s.srv.DNSRecords.size(), s.srv.DNSRequests.size(), s.srv.DHCPLeases.size(), s.net.dns.sent.size(),
                 s.net.query.sent.size());
}

// An error report means an exception escaped the code under test: a
// fault as real as a crash, only caught. Abort so that libFuzzer keeps it.
inline void NoErrorReport(const FuzzServer& s, const char* where) {
    for (const auto& m : s.op.messages) {
        if (m.icon == MsgIcon::Error) {
            DumpLog(s);
            std::fprintf(stderr, "error report from %s:\n%s\n", where, m.text.c_str());
            std::abort();
        }
    }
}

using dnstext::Labels;  // "a.example.com." as plain labels

inline void Put16(std::string& s, int v) {
    s += static_cast<char>((v >> 8) & 0xFF);
    s += static_cast<char>(v & 0xFF);
}

inline std::string Query(int id, std::string_view name, int type, bool rd = true) {
    std::string q;
    Put16(q, id);
    q += static_cast<char>(rd ? 1 : 0);
    q += '\0';
    Put16(q, 1);
    Put16(q, 0);
    Put16(q, 0);
    Put16(q, 0);
    q += Labels(name);
    Put16(q, type);
    Put16(q, 1);
    return q;
}

}  // namespace fuzz
