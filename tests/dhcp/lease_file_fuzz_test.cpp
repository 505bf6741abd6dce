// Lease files found by fuzzing the lease file reader.
#include <gtest/gtest.h>

#include "dhcp/lease_file.h"
#include "fakes.h"

namespace {

// A hand-edited lease "for ever" is still current once read, and the file
// written from it reads back as the same lease.
TEST(LeaseFileFuzz, ExpiryInAFarYearStaysCurrent) {
    TestServer t;
    t.WriteFile("dhcp.dat", "; Orvanel - DHCP Leases\r\npc9.lan.example. 192.168.1.11 0A0B 9020-01-15 17:30:00\r\n");
    modDHCP::Load(t.srv);
    ASSERT_EQ(t.srv.DHCPLeases.size(), 1u);
    const auto rows = modDHCP::CurrentLeases(t.srv);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].IPaddr, "192.168.1.11");

    const auto leases = t.srv.DHCPLeases;
    modDHCP::Save(t.srv);
    modDHCP::Load(t.srv);
    EXPECT_EQ(t.srv.DHCPLeases, leases);
}

}  // namespace
