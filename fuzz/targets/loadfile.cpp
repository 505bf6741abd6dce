// The text file readers. The first byte picks the reader; the rest is the
// file: a master file (permanent, root or cached), the legacy perm.dat,
// a hosts file, the settings file or the lease file. Readers that have a
// writer must read back what that writer wrote from what they read.
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "dhcp/dhcp.h"
#include "dns/hosts_file.h"
#include "dns/master_file.h"
#include "harness.h"
#include "server/settings.h"

namespace {

// The clock set to the file's time, so that a cached file's age is known.
void ClockAtFile(fuzz::FuzzServer& s, const std::string& path, int ageSeconds) {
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
    fuzz::FuzzServer s;
    s.srv.LocalIPs = {"192.168.1.10", "10.0.0.10"};
    fuzz::WriteFile("fuzz.zone", text);
    const std::string path = fuzz::PathOf("fuzz.zone");
    ClockAtFile(s, path, age);
    modDNS::LoadFile(s.srv, path, permanent, root);
    fuzz::NoErrorReport(s, "LoadFile");
    if (permanent) return;

    // named.cache read back at once gives the same cache.
    const std::string first = WithoutTime(modDNS::CacheText(s.srv));
    fuzz::FuzzServer again;
    fuzz::WriteFile("fuzz.cache", modDNS::CacheText(s.srv));
    const std::string cachePath = fuzz::PathOf("fuzz.cache");
    ClockAtFile(again, cachePath, 0);
    modDNS::LoadFile(again.srv, cachePath, false, false);
    fuzz::NoErrorReport(again, "LoadFile of the written cache");
    const std::string second = WithoutTime(modDNS::CacheText(again.srv));
    if (second != first) fuzz::Fail("named.cache did not read back", "\n--- written\n" + first + "--- read\n" + second);
}

void SettingsFile(std::string_view text) {
    std::istringstream in{std::string(text)};
    modMain::OptionsRead r = modMain::ParseOptions(in);
    if (r.Failure) return;
    std::istringstream back(modMain::OptionsText(r.Values));
    modMain::OptionsRead r2 = modMain::ParseOptions(back);
    if (r2.Failure) fuzz::Fail("written settings failed to read", *r2.Failure);
    // A minimum cache time below 0 means none, and is written as none.
    Settings expected = r.Values;
    if (expected.CACHETTL < 0) expected.CACHETTL = 0;
    if (!(r2.Values == expected)) fuzz::Fail("settings did not read back", modMain::OptionsText(r.Values));
}

void Leases(std::string_view text) {
    fuzz::FuzzServer s;
    fuzz::WriteFile("dhcp.dat", text);
    modDHCP::Load(s.srv);
    fuzz::NoErrorReport(s, "modDHCP::Load");
    auto leases = s.srv.DHCPLeases;
    modDHCP::Save(s.srv);
    modDHCP::Load(s.srv);
    fuzz::NoErrorReport(s, "modDHCP::Save");
    if (s.srv.DHCPLeases != leases) fuzz::Fail("dhcp.dat did not read back", modDHCP::LeaseFileText(leases));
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
            fuzz::FuzzServer s;
            s.srv.Options.NAME = "ns1.example.com";
            fuzz::WriteFile("perm.dat", text);
            modDNS::LoadPermOld(s.srv);
            fuzz::NoErrorReport(s, "LoadPermOld");
            break;
        }
        case 4: {
            fuzz::FuzzServer s;
            fuzz::WriteFile("fuzz.hosts", text);
            s.srv.Options.HOSTS = fuzz::PathOf("fuzz.hosts");
            modDNS::LoadHosts(s.srv);
            fuzz::NoErrorReport(s, "LoadHosts");
            break;
        }
        case 5: SettingsFile(text); break;
        case 6: Leases(text); break;
    }
    return 0;
}
