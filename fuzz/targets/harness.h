// What every fuzz target shares: a fresh server per input on the test
// fakes, a check that nothing reached the error report, and wire helpers.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "dns_text.h"
#include "fakes.h"
#include "server/server.h"

namespace fuzz {

// One data folder for the whole run: a folder per input would cost more
// than most inputs. Removed when the process exits normally.
inline const std::string& Dir() {
    // Never freed: the exit handler that removes the folder still reads it.
    static const std::string* dir = [] {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanel-fuzz-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        auto* d = new std::string(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Dir(), ec);
        });
        return d;
    }();
    return *dir;
}

inline std::string PathOf(const std::string& name) { return Dir() + "/" + name; }

inline void WriteFile(const std::string& name, std::string_view content) {
    std::ofstream(PathOf(name), std::ios::binary | std::ios::trunc) << content;
}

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

// Bytes outside printable ASCII as \xNN, so names with odd bytes show whole.
inline std::string Printable(std::string_view s) {
    std::string out;
    for (char c : s) {
        auto b = static_cast<unsigned char>(c);
        if ((b >= 32 && b < 127 && b != '\\') || b == '\n') {
            out += c;
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02x", b);
            out += buf;
        }
    }
    return out;
}

[[noreturn]] inline void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "fuzz check failed: %s %s\n", what, Printable(detail).c_str());
    std::abort();
}

inline int U16At(std::string_view s, size_t at) {
    return (static_cast<unsigned char>(s[at]) << 8) | static_cast<unsigned char>(s[at + 1]);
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
