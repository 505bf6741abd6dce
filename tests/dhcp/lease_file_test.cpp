/*
 * Checks the text form of leases and the saving and loading of the lease file. The first tests
 * turn single leases into lines and lines into leases without a server; the fixture tests then run
 * Save, Load and the delete functions on a TestServer and compare its list with the file on disk.
 * A lease must come back from the file unchanged, including empty fields, expired entries and
 * duplicates, because the list is rebuilt from that file alone.
 */
#include "dhcp/lease_file.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sstream>

#include "dhcp/message.h"
#include "fakes.h"
#include "base/text.h"

// Readable failures: a lease as its file line, identifier in hex.
static void PrintTo(const clLease& l, std::ostream* os) {
    *os << "[" << l.ClientName << "] [" << l.IPaddr << "] [" << modDHCP::HWToHex(l.ClientID) << "] "
        << text::FormatDateTime(l.Expires);
}

namespace {

// Reads a local date and time. Text that doesn't parse makes value() throw, so a mistyped constant
// fails the test.
Timestamp At(const char* local) { return text::ParseDateTime(local).value(); }

// Opened as binary so that line endings arrive as they are in the file. A file that can't be
// opened gives an empty string, not an error.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/" + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The length is given because the second byte is zero; without it the string would end after the
// first byte. In the file these seven bytes are the 14 hex digits 01004F4E12AB3C.
const std::string ID = std::string("\x01\x00\x4f\x4e\x12\xab\x3c", 7);

TEST(LeaseLine, DocumentedFormat) {
    clLease l{"192.168.1.11", ID, "pc9.lan.example.", At("2000-01-15 17:30:00")};
    EXPECT_EQ(modDHCP::LeaseLine(l), "pc9.lan.example. 192.168.1.11 01004F4E12AB3C 2000-01-15 17:30:00\r\n");
    // Each line brings its own line ending, so the file is the header followed by the lines with
    // nothing between them. An empty list still gives the header.
    EXPECT_EQ(modDHCP::LeaseFileText({l, l}), "; Orvanel - DHCP Leases\r\n" + modDHCP::LeaseLine(l) +
                                                  modDHCP::LeaseLine(l));
    EXPECT_EQ(modDHCP::LeaseFileText({}), "; Orvanel - DHCP Leases\r\n");
}

TEST(ParseLeaseLine, Lines) {
    struct Case {
        const char* what;
        std::string line;
        std::optional<clLease> lease;
    };
    const Timestamp t = At("2000-01-15 17:30:00");
    const std::array cases{
        Case{"written form", "pc9.lan.example. 192.168.1.11 01004F4E12AB3C 2000-01-15 17:30:00",
             clLease{"192.168.1.11", ID, "pc9.lan.example.", t}},
        Case{"spaces and a comment", "   pc9.lan.example.  192.168.1.11   01004F4E12AB3C  2000-01-15 17:30:00  ; x",
             clLease{"192.168.1.11", ID, "pc9.lan.example.", t}},
        Case{"name without its dot", "PC9.Lan.Example 192.168.1.11 01004F4E12AB3C 2000-01-15 17:30:00",
             clLease{"192.168.1.11", ID, "pc9.lan.example.", t}},
        Case{"empty name and identifier", "* 192.168.1.11 * 2000-01-15 17:30:00", clLease{"192.168.1.11", "", "", t}},
        Case{"a name of a dash is a name", "- 192.168.1.11 * 2000-01-15 17:30:00",
             clLease{"192.168.1.11", "", "-.", t}},
        Case{"address 0.0.0.0", "pc. 0.0.0.0 00 2000-01-15 17:30:00",
             clLease{"", std::string(1, '\0'), "pc.", t}},
        Case{"minutes only", "pc. 10.0.0.1 00 2000-01-15 17:30", clLease{"10.0.0.1", std::string(1, '\0'), "pc.", t}},
        Case{"no date and time", "pc. 10.0.0.1 00 yesterday", std::nullopt},
        Case{"date out of range", "pc. 10.0.0.1 00 2000-13-45 99:00:00", std::nullopt},
        Case{"three fields", "pc. 10.0.0.1 00", std::nullopt},
        Case{"one field", "pc.", std::nullopt},
        Case{"comment", "; Orvanel - DHCP Leases", std::nullopt},
        Case{"blank", "   ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(modDHCP::ParseLeaseLine(c.line), c.lease) << c.what;
}

class LeaseFileTest : public ::testing::Test {
protected:
    TestServer t;
    Server& srv = t.srv;
};

TEST_F(LeaseFileTest, SaveAndLoadGiveTheSameLeases) {
    const Timestamp now = t.clock.now;
    const std::vector<clLease> leases{
        {"192.168.1.11", ID, "pc9.lan.example.", now + std::chrono::hours(72)},
        {"192.168.1.12", "", "pc2.lan.example.", now + std::chrono::seconds(5)},
        {"192.168.1.13", "\x0a", "", now - std::chrono::hours(24)},  // an offer, already expired
        {"192.168.1.14", "", "", now},
        {"192.168.1.11", ID, "pc9.lan.example.", now - std::chrono::hours(1000)},  // duplicates are kept
    };
    srv.DHCPLeases = leases;
    modDHCP::Save(srv);
    std::vector<std::string> lines = text::Lines(t.ReadFile("dhcp.dat"));
    // The header and five leases: expired ones and duplicates are written too.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[1], "pc9.lan.example. 192.168.1.11 01004F4E12AB3C " + text::FormatDateTime(now + std::chrono::hours(72)));

    // Emptied first, so that the leases compared below can only have come from the file.
    srv.DHCPLeases.clear();
    modDHCP::Load(srv);
    EXPECT_EQ(srv.DHCPLeases, leases);
    // Saving and loading together give one refresh.
    EXPECT_EQ(t.op.refreshes, 1);
    EXPECT_TRUE(t.op.messages.empty());

    // The expired ones stay in the file but not in the list.
    std::vector<modDHCP::LeaseRow> rows = modDHCP::CurrentLeases(srv);
    // Only the leases ending in 72 hours and in 5 seconds are listed. The one that ends exactly
    // now already counts as expired.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].ClientName, "pc9.lan.example.");
    EXPECT_EQ(rows[0].IPaddr, "192.168.1.11");
    EXPECT_EQ(rows[0].Expires, text::FormatDateTime(now + std::chrono::hours(72)));
    // Key holds the raw identifier bytes, not their hex form.
    EXPECT_EQ(rows[0].Key, ID);
    EXPECT_EQ(rows[1].IPaddr, "192.168.1.12");
}

TEST_F(LeaseFileTest, LoadSkipsBadLines) {
    t.WriteFile("dhcp.dat", Fixture("dhcp_leases.dat"));
    // This lease must be gone afterwards, since loading replaces the list and does not add to it.
    srv.DHCPLeases.push_back({"10.0.0.1", "old", "old.", t.clock.now});
    modDHCP::Load(srv);
    const std::vector<clLease> want{
        {"192.168.1.11", ID, "pc9.lan.example.", At("2000-01-15 17:30:00")},
        {"192.168.1.12", "\x0a\x0b", "pc2.lan.example.", At("2000-01-15 17:31:00")},
        {"192.168.1.13", "", "", At("2000-01-16 08:00:00")},
        {"192.168.1.16", "\x0e", "pc6.lan.example.", At("2000-01-17 09:00:00")},
    };
    EXPECT_EQ(srv.DHCPLeases, want);
    EXPECT_TRUE(t.op.messages.empty());
}

TEST_F(LeaseFileTest, MissingOrEmptyFile) {
    srv.DHCPLeases.push_back({"10.0.0.1", "old", "old.", t.clock.now});
    modDHCP::Load(srv);
    // The old list is dropped even though there was no file to read. A file holding only the
    // header also leaves the list empty, but it counts as loaded and causes a refresh.
    EXPECT_TRUE(srv.DHCPLeases.empty());
    EXPECT_EQ(t.op.refreshes, 0) << "a file that cannot be opened is passed over silently";
    EXPECT_TRUE(t.op.messages.empty());

    t.WriteFile("dhcp.dat", "; Orvanel - DHCP Leases\r\n");
    modDHCP::Load(srv);
    EXPECT_TRUE(srv.DHCPLeases.empty());
    EXPECT_EQ(t.op.refreshes, 1);
}

TEST_F(LeaseFileTest, SaveFailureIsReported) {
    srv.DHCPLeases.push_back({"10.0.0.1", "id", "pc.", t.clock.now});
    // Points at a directory that does not exist, so the write fails. The failure reaches the
    // operator as one message naming the module and routine.
    srv.Dir = t.dir + "/missing";
    modDHCP::Save(srv);
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Module: modDHCP Save"), std::string::npos);
}

TEST_F(LeaseFileTest, DeleteRemovesEveryLeaseOfTheClient) {
    const Timestamp now = t.clock.now;
    srv.DHCPLeases = {
        {"192.168.1.11", "A", "a.", now + std::chrono::hours(1)},
        {"192.168.1.12", "B", "b.", now + std::chrono::hours(1)},
        {"192.168.1.13", "A", "a2.", now - std::chrono::hours(1)},  // expired, not shown
    };
    // The expired lease is removed and counted as well, although it is not shown among the current
    // ones.
    EXPECT_EQ(modDHCP::DeleteClientLeases(srv, "A"), 2u);
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    EXPECT_EQ(srv.DHCPLeases[0].ClientID, "B");
    EXPECT_EQ(t.ReadFile("dhcp.dat"), modDHCP::LeaseFileText(srv.DHCPLeases));
    EXPECT_EQ(modDHCP::DeleteClientLeases(srv, "nobody"), 0u);
}

// The socket layer batches replies: the file is written once per batch,
// before any reply of the batch leaves, and never skipped.
TEST_F(LeaseFileTest, DeferredWritesWaitForTheBatchEnd) {
    // While batching is on, a change sets leaseWriteWaiting and leaves the file alone, here still
    // absent and read as empty. SaveIfChanged then writes the list as it stands and clears the
    // mark.
    t.net.batching = true;
    const Timestamp now = t.clock.now;
    srv.DHCPLeases = {{"192.168.1.11", "A", "a.", now + std::chrono::hours(1)},
                      {"192.168.1.12", "B", "b.", now + std::chrono::hours(1)}};
    EXPECT_EQ(modDHCP::DeleteClientLeases(srv, "A"), 1u);
    EXPECT_EQ(t.ReadFile("dhcp.dat"), "");
    EXPECT_TRUE(t.net.leaseWriteWaiting);
    modDHCP::SaveIfChanged(srv);
    EXPECT_EQ(t.ReadFile("dhcp.dat"), modDHCP::LeaseFileText(srv.DHCPLeases));
    EXPECT_FALSE(t.net.leaseWriteWaiting);

    // Marker text that a further write would overwrite, which shows that SaveIfChanged does
    // nothing when no change is waiting.
    t.WriteFile("dhcp.dat", "untouched");
    modDHCP::SaveIfChanged(srv);  // nothing changed since
    EXPECT_EQ(t.ReadFile("dhcp.dat"), "untouched");
}

}  // namespace
