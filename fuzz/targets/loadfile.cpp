// The record files: the first byte picks the reader; the rest is the file:
// a master file (permanent, root or cached), the legacy perm.dat or a hosts
// file, each read into a store of its own. The cache file must read back
// what its writer wrote from what was read. The wire and store layer alone;
// the server's own files are the serverfiles target's.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/ip.h"
#include "dns/hosts_file.h"
#include "dns/master_file.h"
#include "dns/record_store.h"
#include "fuzz_files.h"

namespace {

class FuzzClock : public Clock {
public:
    Timestamp now = Timestamp(std::chrono::seconds(1773489600));
    Timestamp Now() const override { return now; }
};

// A failure a loader reports means an exception escaped it: a fault as real
// as a crash, only caught. Abort so that libFuzzer keeps it.
class FuzzSink : public modDNS::LoadSink {
public:
    explicit FuzzSink(const char* where) : where_(where) {}
    void Line(std::string_view) override {}
    void Meter(int percent) override {
        if (percent > 100) fuzz::Fail("meter past 100", std::to_string(percent));
    }
    void Scope(const modDNS::ScopeLine& s, bool) override {
        // As the server does with it: matched against this host's networks.
        for (const char* ip : {"192.168.1.10", "10.0.0.10"}) (void)modIP::SameNet(s.From, ip, s.Mask);
    }
    void Error(std::string_view label) override { Error(label, {}); }
    void Error(std::string_view label, const Failure& f) override {
        fuzz::Fail(where_, std::string(label) + ": " + std::to_string(f.Number) + " " + f.Description);
    }

private:
    const char* where_;
};

struct FuzzStore {
    FuzzClock clock;
    int32_t minTTL = 0;
    RecordStore store;
    FuzzStore() { store.GoBy(clock, minTTL); }
};

// The clock set to the file's time, so that a cached file's age is known.
void ClockAtFile(FuzzStore& s, const std::string& path, int ageSeconds) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) fuzz::Fail("stat", path);
    s.clock.now = std::chrono::system_clock::from_time_t(st.st_mtime) + std::chrono::seconds(ageSeconds);
}

// The cache text without its CACHE-TIME line, which tells when it was written.
std::string WithoutTime(std::string text) {
    size_t at = text.find("; CACHE-TIME ");
    if (at != std::string::npos) text.erase(at, text.find('\n', at) + 1 - at);
    return text;
}

void MasterFile(std::string_view text, bool permanent, bool root, int age) {
    FuzzStore s;
    fuzz::WriteFile("fuzz.zone", text);
    const std::string path = fuzz::PathOf("fuzz.zone");
    ClockAtFile(s, path, age);
    FuzzSink sink("LoadFile");
    modDNS::LoadFile(s.store, sink, path, permanent, root);
    if (permanent) return;

    // named.cache read back at once gives the same cache.
    const std::string first = WithoutTime(modDNS::CacheText(s.store));
    FuzzStore again;
    fuzz::WriteFile("fuzz.cache", modDNS::CacheText(s.store));
    const std::string cachePath = fuzz::PathOf("fuzz.cache");
    ClockAtFile(again, cachePath, 0);
    FuzzSink againSink("LoadFile of the written cache");
    modDNS::LoadFile(again.store, againSink, cachePath, false, false);
    const std::string second = WithoutTime(modDNS::CacheText(again.store));
    if (second != first) fuzz::Fail("named.cache did not read back", "\n--- written\n" + first + "--- read\n" + second);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 16384) return 0;
    const unsigned mode = data[0];
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (mode % 7) {
        case 0: MasterFile(text, true, false, 0); break;
        case 1: MasterFile(text, true, true, 0); break;
        case 2: MasterFile(text, false, false, static_cast<int>(mode >> 3) * 60); break;
        case 3: {
            FuzzStore s;
            fuzz::WriteFile("perm.dat", text);
            FuzzSink sink("LoadPermOld");
            modDNS::LoadPermOld(s.store, sink, fuzz::PathOf("perm.dat"), "ns1.example.com");
            break;
        }
        case 4: {
            FuzzStore s;
            fuzz::WriteFile("fuzz.hosts", text);
            FuzzSink sink("LoadHosts");
            modDNS::LoadHosts(s.store, sink, fuzz::PathOf("fuzz.hosts"), 3600);
            break;
        }
        default: break;  // the server's own files: the serverfiles target
    }
    return 0;
}
