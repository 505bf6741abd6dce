// The server's own text files: the first byte picks the reader (odd the
// settings file, even the lease file); the rest is the file. Each must read
// back what its writer wrote from what it read.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <string_view>

#include "dhcp/dhcp.h"
#include "harness.h"
#include "server/settings.h"

namespace {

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
    // Odd: the settings file; even: the lease file.
    if (mode % 2 == 1)
        SettingsFile(text);
    else
        Leases(text);
    return 0;
}
