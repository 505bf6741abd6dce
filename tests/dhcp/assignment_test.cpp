/*
 * Checks how the DHCP code offers, confirms, refuses, releases and removes leases, by calling
 * modDHCP directly on a TestServer whose clock, network and operator calls can be read back. A
 * test seeds srv.DHCPLeases, builds a request with Req, passes it to Discover, Request or Reboot,
 * and then compares the reply bytes, the lease list, the log and the refresh count. The lease list
 * is the shared state that links the steps: an offer leaves a record there that a later request
 * replaces. Expiry times are compared exactly, which works because the clock moves only when a
 * test advances it.
 */
#include "dhcp/assignment.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "dhcp/dhcp.h"
#include "base/ip.h"
#include "dns/record.h"
#include "fakes.h"
#include "base/text.h"

// Readable failures: a lease as its file line, identifier in hex.
static void PrintTo(const clLease& l, std::ostream* os) {
    *os << "[" << l.ClientName << "] [" << l.IPaddr << "] [" << modDHCP::HWToHex(l.ClientID) << "] "
        << text::FormatDateTime(l.Expires);
}

namespace {

using std::chrono::hours;
using std::chrono::seconds;

// Lease time in seconds. It goes into the scope, so an acknowledged lease is expected to end at
// exactly now + 3600.
constexpr int32_t TTL = 3600;

// Googletest builds a new fixture for each test, so leases, replies and counters start afresh
// there. Cases looped over inside one test share them, unless the loop clears them itself.
class AssignmentTest : public ::testing::Test {
protected:
    TestServer t;
    Server& srv = t.srv;
    // The interface's own address is also the lowest bound, so the range .10 to .20 leaves ten
    // addresses to lease, .11 to .20. That is why .11 is the first offer on an empty list.
    clDHCPif scope{"192.168.1.10", "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", TTL, "lan.example."};

    // Index 1 has to agree in three places: the bound socket, DHCPSlots and the WSIndex set by
    // Req. Replies reads what was sent on that same index. A bind that succeeds gives a false
    // value, hence ASSERT_FALSE.
    void SetUp() override {
        srv.DHCPIfs.push_back(scope);
        ASSERT_FALSE(t.net.BindDHCP(1, "192.168.1.10"));
        srv.DHCPSlots[1].Address = "192.168.1.10";
    }

    // Builds a request as if already parsed. Two clients made here share the same hardware address
    // and transaction, so the identifier alone tells them apart. DomainName is the host joined to
    // the scope's domain, "pc1" giving "pc1.lan.example.", and that full form is what leases hold.
    // The current value of scope is used, so a test may change scope first.
    [[nodiscard]] clDHCPRequest Req(const std::string& id, const std::string& host, const std::string& reqIP = "") const {
        clDHCPRequest r;
        r.WSIndex = 1;
        r.Interface = scope;
        r.txID = "abcd";
        r.HWType = 1;
        r.HWAddr = "\x01\x02\x03\x04\x05\x06";
        r.ClientIP = "0.0.0.0";
        r.ClientID = id;
        r.ClientName = host;
        r.DomainName = modDHCP::FullName(host, scope.Domain);
        r.ReqIP = reqIP;
        return r;
    }

    // The type and address of every reply sent so far, e.g. "OFFER 192.168.1.11".
    [[nodiscard]] std::vector<std::string> Replies() {
        std::vector<std::string> out;
        for (const auto& d : t.net.dhcp[1].sent) {
            int type = static_cast<unsigned char>(d.data[242]);
            std::string name = type == 2 ? "OFFER" : type == 5 ? "ACK" : type == 6 ? "NAK" : "?";
            out.push_back(name + " " + modIP::DataToIP(d.data.substr(16, 4)));
        }
        return out;
    }
    // Gives "none" only when nothing has been sent since the list was last cleared. A loop that
    // expects silence must therefore clear the sent list before each case, or compare counts as
    // the reboot test does.
    std::string LastReply() {
        auto r = Replies();
        return r.empty() ? "none" : r.back();
    }

    // Puts a lease straight into the list, without writing the file or counting a refresh. A
    // negative offset makes a lease that has already expired. Nothing is checked, so tests can set
    // up duplicate addresses and names.
    void Lease(const std::string& ip, const std::string& id, const std::string& name, double secondsFromNow) {
        srv.DHCPLeases.push_back({ip, id, name, t.clock.now + std::chrono::duration_cast<Timestamp::duration>(
                                                                  std::chrono::duration<double>(secondsFromNow))});
    }
    // Returns the first match, as a pointer into the lease list itself. Fetch it after the call
    // under test, since a change to the list can leave an earlier pointer dangling.
    [[nodiscard]] const clLease* LeaseOf(const std::string& id) const {
        for (const auto& l : srv.DHCPLeases)
            if (l.ClientID == id) return &l;
        return nullptr;
    }
};

TEST_F(AssignmentTest, OfferThenAcknowledge) {
    modDHCP::Discover(srv, Req("A", "pc1"));
    EXPECT_EQ(LastReply(), "OFFER 192.168.1.11") << "the scope's own address is never leased";
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    // An offer is recorded as a lease that ended 24 hours ago. It remembers the address for the
    // client but does not count as current, so an offer that is never taken up blocks nobody for
    // long.
    EXPECT_EQ(srv.DHCPLeases[0], (clLease{"192.168.1.11", "A", "pc1.lan.example.", t.clock.now - hours(24)}));

    modDHCP::Request(srv, Req("A", "pc1", "192.168.1.11"));
    EXPECT_EQ(LastReply(), "ACK 192.168.1.11");
    ASSERT_EQ(srv.DHCPLeases.size(), 1u) << "the offered lease is replaced";
    EXPECT_EQ(srv.DHCPLeases[0].Expires, t.clock.now + seconds(TTL));
    // One refresh for the offer and one for the acknowledgement.
    EXPECT_EQ(t.op.refreshes, 2);

    // Asking for the address again offers it, dated the present time.
    modDHCP::Discover(srv, Req("A", "pc1", "192.168.1.11"));
    EXPECT_EQ(LastReply(), "OFFER 192.168.1.11");
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    // The acknowledged lease, which had 3600 seconds left, is replaced by an offer ending now. The
    // client has to send a request again to make it current.
    EXPECT_EQ(srv.DHCPLeases[0].Expires, t.clock.now);
}

TEST_F(AssignmentTest, DiscoverEdgeCases) {
    struct Case {
        const char* what;
        std::vector<clLease> leases;  // Expires as seconds from now, in the count
        std::string host, reqIP;
        std::string reply;
    };
    // The table is built before any case runs, so Expires holds an offset counted from the epoch.
    // The loop below adds it to the clock.
    auto L = [](const char* ip, const char* id, const char* name, int fromNow) {
        return clLease{ip, id, name, Timestamp(seconds(fromNow))};
    };
    // Fills the ten leasable addresses, .11 to .20, with .14 and .17 expired and the others
    // current. No address is without a record, so an offer has to reuse an expired one, and the
    // lower of the two, .14, is expected.
    std::vector<clLease> full;
    for (int i = 11; i <= 20; ++i)
        full.push_back(L(("192.168.1." + std::to_string(i)).c_str(), ("o" + std::to_string(i)).c_str(),
                         ("h" + std::to_string(i) + ".lan.example.").c_str(), i == 17 || i == 14 ? -10 : 100));
    // The same ten leases with none expired, so nothing is left to offer and the server stays
    // silent.
    std::vector<clLease> allCurrent = full;
    for (auto& l : allCurrent) l.Expires = Timestamp(seconds(100));

    // A requested address that can't be given is not refused; the search simply starts from the
    // bottom of the scope. That search first wants an address without any record: with .11 current
    // and .12 expired it offers .13. Expired addresses are reused only when no such address is
    // left. A name in use stops the offer altogether, whatever addresses are free, while an empty
    // name never conflicts.
    const std::array cases{
        Case{"requested address held by a current lease", {L("192.168.1.11", "B", "pc2.lan.example.", 100)}, "pc1",
             "192.168.1.11", "OFFER 192.168.1.12"},
        Case{"requested address outside the scope", {}, "pc1", "192.168.1.50", "OFFER 192.168.1.11"},
        Case{"requested address is the scope's own", {}, "pc1", "192.168.1.10", "OFFER 192.168.1.11"},
        Case{"requested address held only by an expired lease", {L("192.168.1.15", "B", "pc2.lan.example.", -1)},
             "pc1", "192.168.1.15", "OFFER 192.168.1.15"},
        Case{"first pass skips expired leases",
             {L("192.168.1.11", "B", "pc2.lan.example.", 100), L("192.168.1.12", "C", "pc3.lan.example.", -1)}, "pc1",
             "", "OFFER 192.168.1.13"},
        Case{"second pass takes the lowest expired", full, "pc1", "", "OFFER 192.168.1.14"},
        Case{"every address current", allCurrent, "pc1", "", "none"},
        Case{"name of this server", {}, "ns", "", "none"},
        Case{"name of a permanent record", {}, "www", "", "none"},
        Case{"name held by a current lease", {L("192.168.1.11", "B", "pc1.lan.example.", 100)}, "pc1", "", "none"},
        Case{"name held by an expired lease, first pass", {L("192.168.1.11", "B", "pc1.lan.example.", -1)}, "pc1", "",
             "OFFER 192.168.1.12"},
        Case{"empty name is never held, even by a current lease", {L("192.168.1.11", "B", "", 100)}, "", "",
             "OFFER 192.168.1.12"},
        Case{"empty name, all such leases expired", {L("192.168.1.11", "B", "", -1)}, "", "", "OFFER 192.168.1.12"},
    };
    for (const auto& c : cases) {
        // Without this, a case expecting "none" would see the previous case's reply.
        t.net.dhcp[1].sent.clear();
        // NAME has no final dot while full names do, yet host "ns", which becomes
        // "ns.lan.example.", must still be recognised as this server.
        srv.Options.NAME = "ns.lan.example";
        srv.DNSRecords = RecordStore();
        // The last argument makes the record permanent, which is what reserves the name. The store
        // is replaced for each case so that the record is added to an empty one.
        srv.DNSRecords.CacheAdd("www.lan.example.", rtype::A, 3600, modIP::IPToData("192.168.1.2"), 0, true);
        srv.DHCPLeases.clear();
        for (clLease l : c.leases) {
            // Turns the offset from the epoch into a time relative to the clock: an offset of -10
            // becomes ten seconds ago. The loop variable is a copy because the case table is
            // const.
            l.Expires = t.clock.now + (l.Expires - Timestamp());
            srv.DHCPLeases.push_back(l);
        }
        int refreshes = t.op.refreshes;
        size_t lines = t.LogTexts().size();
        modDHCP::Discover(srv, Req("A", c.host, c.reqIP));
        EXPECT_EQ(LastReply(), c.reply) << c.what;
        // The display is refreshed once whether or not an offer was made.
        EXPECT_EQ(t.op.refreshes, refreshes + 1) << c.what;
        if (c.reply == "none") {
            EXPECT_EQ(t.LogTexts().size(), lines) << c.what << ": nothing is logged";
            continue;
        }
        const clLease* mine = LeaseOf("A");
        ASSERT_NE(mine, nullptr) << c.what;
        EXPECT_EQ("OFFER " + mine->IPaddr, c.reply) << c.what;
        for (const auto& l : srv.DHCPLeases) {
            if (&l == mine) continue;
            // After an offer, no other lease may keep the same address, nor the same name unless
            // it is empty. In the case where B's expired lease on .11 has the name pc1, A is
            // offered .12 and B's record has to go because of its name.
            EXPECT_TRUE(l.IPaddr != mine->IPaddr && (mine->ClientName.empty() || l.ClientName != mine->ClientName))
                << c.what;
        }
    }
}

TEST_F(AssignmentTest, TwoClientsAskForTheSameAddress) {
    modDHCP::Discover(srv, Req("A", "pc1", "192.168.1.15"));
    modDHCP::Discover(srv, Req("B", "pc2", "192.168.1.15"));
    // An offer does not reserve its address. A's record is already expired when B asks for .15, so
    // B is offered it too, and B's record takes the place of A's.
    EXPECT_EQ(Replies(), (std::vector<std::string>{"OFFER 192.168.1.15", "OFFER 192.168.1.15"}));
    ASSERT_EQ(srv.DHCPLeases.size(), 1u) << "the later offer replaces the earlier one";
    modDHCP::Request(srv, Req("A", "pc1", "192.168.1.15"));
    modDHCP::Request(srv, Req("B", "pc2", "192.168.1.15"));
    // A no longer has a record here, yet it wins by asking first. Its acknowledged lease is
    // current, so B's request for the same address is then refused.
    EXPECT_EQ(Replies()[2], "ACK 192.168.1.15");
    EXPECT_EQ(Replies()[3], "NAK 0.0.0.0");
    EXPECT_EQ(t.LogTexts().back(), "Sending DHCP Negative to pc2 for 192.168.1.15");
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    EXPECT_EQ(srv.DHCPLeases[0].ClientID, "A");
}

// The cases run on one list without a reset, each starting from what the one before it left. A's
// lease must survive them all, since a request from B may not push out a current lease, whether it
// clashes by name or by address.
TEST_F(AssignmentTest, RequestChecksTheFullName) {
    Lease("192.168.1.11", "A", "pc1.lan.example.", 600);
    srv.Options.NAME = "ns.lan.example";
    srv.DNSRecords.CacheAdd("www.lan.example.", rtype::A, 3600, modIP::IPToData("192.168.1.2"), 0, true);
    struct Case {
        const char* what;
        std::string host, reqIP, reply;
    };
    const std::array cases{
        Case{"name of another client's current lease", "pc1", "192.168.1.12", "NAK 0.0.0.0"},
        Case{"name of this server", "ns", "192.168.1.12", "NAK 0.0.0.0"},
        Case{"name of a permanent record", "www", "192.168.1.12", "NAK 0.0.0.0"},
        Case{"outside the scope", "pc9", "192.168.1.50", "NAK 0.0.0.0"},
        Case{"address of a current lease", "pc9", "192.168.1.11", "NAK 0.0.0.0"},
        Case{"free name and address", "pc9", "192.168.1.12", "ACK 192.168.1.12"},
    };
    for (const auto& c : cases) {
        modDHCP::Request(srv, Req("B", c.host, c.reqIP));
        EXPECT_EQ(LastReply(), c.reply) << c.what;
        EXPECT_NE(LeaseOf("A"), nullptr) << c.what;
    }
}

// The client's own current lease must not count against it. The same address asked for by another
// client is refused, as the test above shows, but the holder gets a full new lease time under the
// same name.
TEST_F(AssignmentTest, RenewalKeepsTheClientsOwnAddressAndName) {
    Lease("192.168.1.11", "A", "pc1.lan.example.", 600);
    modDHCP::Request(srv, Req("A", "pc1", "192.168.1.11"));
    EXPECT_EQ(LastReply(), "ACK 192.168.1.11");
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    EXPECT_EQ(srv.DHCPLeases[0].Expires, t.clock.now + seconds(TTL));
}

// A restarted client asks for the address it remembers, without a server
// identifier: confirmed when it is this client's lease, refused when the
// client cannot have it, left to other servers when this one has no record.
TEST_F(AssignmentTest, RebootRequestIsAnsweredFromTheClientsRecord) {
    srv.DNSRecords.CacheAdd("www.lan.example.", rtype::A, 3600, modIP::IPToData("192.168.1.2"), 0, true);
    // Keeps the expiry as an offset in seconds, which Lease turns into a time when the case is set
    // up.
    struct Held {
        std::string ip, id, name;
        double secondsFromNow;
    };
    struct Case {
        const char* what;
        std::vector<Held> leases;
        std::string host, reqIP;
        std::string reply;  // "none" for silence
    };
    // With a record of its own, the client is confirmed if it asks for that address, even when the
    // lease has expired or was just an offer (-86400 seconds is the 24 hours that Discover uses).
    // It is refused if it asks for another address, if another client now holds the address, or if
    // the name is reserved. Without a record, an address outside the scope, the server's own or
    // one currently leased to another client is refused; one that is free or whose lease has
    // expired gets silence.
    const std::vector<Case> cases{
        {"its current lease", {{"192.168.1.11", "A", "pc1.lan.example.", 600}}, "pc1", "192.168.1.11",
         "ACK 192.168.1.11"},
        {"its expired lease, free", {{"192.168.1.11", "A", "pc1.lan.example.", -600}}, "pc1", "192.168.1.11",
         "ACK 192.168.1.11"},
        {"its offered lease", {{"192.168.1.11", "A", "pc1.lan.example.", -86400}}, "pc1", "192.168.1.11",
         "ACK 192.168.1.11"},
        {"its lease after another client's expired one",
         {{"192.168.1.11", "B", "pc2.lan.example.", -60}, {"192.168.1.11", "A", "pc1.lan.example.", 600}}, "pc1",
         "192.168.1.11", "ACK 192.168.1.11"},
        {"another address than its lease", {{"192.168.1.11", "A", "pc1.lan.example.", 600}}, "pc1",
         "192.168.1.12", "NAK 0.0.0.0"},
        {"its address now another client's",
         {{"192.168.1.11", "A", "pc1.lan.example.", 600}, {"192.168.1.11", "B", "pc2.lan.example.", 600}}, "pc1",
         "192.168.1.11", "NAK 0.0.0.0"},
        {"its lease, but the name is a permanent record's", {{"192.168.1.11", "A", "www.lan.example.", 600}},
         "www", "192.168.1.11", "NAK 0.0.0.0"},
        {"outside the scope, with a record", {{"192.168.1.11", "A", "pc1.lan.example.", 600}}, "pc1",
         "192.168.1.30", "NAK 0.0.0.0"},
        {"outside the scope, no record", {}, "pc1", "192.168.1.30", "NAK 0.0.0.0"},
        {"another network", {}, "pc1", "10.1.2.3", "NAK 0.0.0.0"},
        {"the server's own address", {}, "pc1", "192.168.1.10", "NAK 0.0.0.0"},
        {"another client's current lease, no record", {{"192.168.1.11", "B", "pc2.lan.example.", 600}}, "pc1",
         "192.168.1.11", "NAK 0.0.0.0"},
        {"a free address, no record", {{"192.168.1.12", "B", "pc2.lan.example.", 600}}, "pc1", "192.168.1.11",
         "none"},
        {"another client's expired lease, no record", {{"192.168.1.11", "B", "pc2.lan.example.", -60}}, "pc1",
         "192.168.1.11", "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        srv.DHCPLeases.clear();
        for (const auto& h : c.leases) Lease(h.ip, h.id, h.name, h.secondsFromNow);
        const std::vector<clLease> before = srv.DHCPLeases;
        // Replies and log lines pile up over the cases, so the counts taken here show what this
        // one call added.
        size_t sent = t.net.dhcp[1].sent.size();
        size_t lines = t.LogTexts().size();
        modDHCP::Reboot(srv, Req("A", c.host, c.reqIP));

        std::vector<std::string> log = t.LogTexts();
        // Drops the lines of earlier cases, so that front() is the first line logged by this call.
        log.erase(log.begin(), log.begin() + static_cast<long>(lines));
        if (c.reply == "none") {
            EXPECT_EQ(t.net.dhcp[1].sent.size(), sent);
            EXPECT_EQ(log, std::vector<std::string>{});
            EXPECT_EQ(srv.DHCPLeases, before) << "silence changes nothing";
            continue;
        }
        ASSERT_EQ(t.net.dhcp[1].sent.size(), sent + 1);
        EXPECT_EQ(LastReply(), c.reply);
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), "DHCP Reboot Request from " + c.host + " for " + c.reqIP);
        const clLease* own = LeaseOf("A");
        if (c.reply.starts_with("ACK")) {
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->IPaddr, c.reqIP);
            EXPECT_EQ(own->Expires, t.clock.now + seconds(TTL));
            // Once confirmed, the address has a single holder. In the case where B's expired lease
            // on .11 comes first in the list, that record must be gone.
            for (const auto& l : srv.DHCPLeases) EXPECT_TRUE(&l == own || l.IPaddr != c.reqIP);
        }
    }
}

TEST_F(AssignmentTest, NakLeavesThePreviousLeaseRemoved) {
    Lease("192.168.1.11", "A", "pc1.lan.example.", 600);
    modDHCP::Request(srv, Req("A", "pc1", "192.168.1.99"));
    EXPECT_EQ(LastReply(), "NAK 0.0.0.0");
    EXPECT_TRUE(srv.DHCPLeases.empty());
    EXPECT_EQ(t.ReadFile("dhcp.dat"), "; Orvanel - DHCP Leases\r\n") << "the removal reaches the file too";
}

// A release keeps the record and moves its end to the present, so the address can still be found
// as an expired one. Of two leases with the same identifier, the second is left running.
TEST_F(AssignmentTest, ReleaseExpiresTheFirstLeaseOfTheClient) {
    Lease("192.168.1.11", "A", "pc1.lan.example.", 600);
    Lease("192.168.1.12", "A", "pc1b.lan.example.", 600);
    // Moves the clock so that the release time differs from the time the leases were set up.
    t.clock.Advance(30);
    modDHCP::Release(srv, "A");
    EXPECT_EQ(srv.DHCPLeases[0].Expires, t.clock.now);
    EXPECT_GT(srv.DHCPLeases[1].Expires, t.clock.now) << "only the first";
    EXPECT_EQ(t.op.refreshes, 1);
    // A lease that ends exactly now is no longer current.
    ASSERT_EQ(modDHCP::CurrentLeases(srv).size(), 1u);
    EXPECT_EQ(modDHCP::CurrentLeases(srv)[0].IPaddr, "192.168.1.12");

    // An unknown identifier changes no lease and reports no error, yet it still counts as a
    // refresh.
    modDHCP::Release(srv, "nobody");
    EXPECT_EQ(t.op.refreshes, 2);
    EXPECT_TRUE(t.op.messages.empty());

    // The released address is free for the second pass once the rest is held.
    for (int i = 13; i <= 20; ++i) Lease("192.168.1." + std::to_string(i), "o" + std::to_string(i), "", 600);
    modDHCP::Discover(srv, Req("C", "pc3"));
    EXPECT_EQ(LastReply(), "OFFER 192.168.1.11");
}

// An empty identifier is matched like any other, so clients that send none look like one client.
// Discover removes a single earlier lease of that identifier, which leaves the count at two: pc1's
// goes, pc2's stays and pc3's is added.
TEST_F(AssignmentTest, EmptyIdentifiersAreShared) {
    Lease("192.168.1.11", "", "pc1.lan.example.", 600);
    Lease("192.168.1.12", "", "pc2.lan.example.", 600);
    modDHCP::Discover(srv, Req("", "pc3"));
    ASSERT_EQ(srv.DHCPLeases.size(), 2u);
    EXPECT_EQ(srv.DHCPLeases[0].ClientName, "pc2.lan.example.") << "the first empty identifier's lease went";
    EXPECT_EQ(srv.DHCPLeases[1].ClientName, "pc3.lan.example.");
}

TEST_F(AssignmentTest, ScopeBoundsAreComparedAsNumbers) {
    struct Case {
        const char* what;
        std::string from, to, ip;
        std::vector<std::string> held;  // addresses with current leases
        std::string reply;
    };
    const std::array cases{
        Case{"leading zeros", "192.168.1.010", "192.168.1.012", "192.168.1.10", {"192.168.1.11", "192.168.1.12"},
             "none"},
        Case{"leading zeros, a free address", "192.168.1.010", "192.168.1.012", "192.168.1.10", {"192.168.1.11"},
             "OFFER 192.168.1.12"},
        Case{"reversed bounds", "192.168.1.20", "192.168.1.10", "192.168.1.1", {}, "none"},
        Case{"across a byte boundary", "192.168.1.254", "192.168.2.1", "192.168.2.2", {"192.168.1.254",
             "192.168.1.255"}, "OFFER 192.168.2.0"},
        Case{"top of the address space", "255.255.255.254", "255.255.255.255", "10.0.0.1",
             {"255.255.255.254", "255.255.255.255"}, "none"},
        Case{"from 0.0.0.0", "0.0.0.0", "0.0.0.1", "10.0.0.1", {}, "OFFER 0.0.0.1"},
        Case{"held out of order, the scope's own address between them", "10.0.0.1", "10.0.0.9", "10.0.0.3",
             {"10.0.0.4", "10.0.0.9", "10.0.0.1", "10.0.0.2", "10.0.0.4"}, "OFFER 10.0.0.5"},
    };
    for (const auto& c : cases) {
        // Req puts the fixture's scope into the request, so these changes reach Discover through
        // the request and not through the entry that SetUp added to the server.
        scope.ScopeFrom = c.from;
        scope.ScopeTo = c.to;
        scope.IPaddr = c.ip;
        srv.DHCPLeases.clear();
        t.net.dhcp[1].sent.clear();
        // The prefix keeps these identifiers different from "A", so Discover does not take the
        // leases for the client's own.
        for (const auto& ip : c.held) Lease(ip, "other" + ip, "", 600);
        modDHCP::Discover(srv, Req("A", "pc1"));
        EXPECT_EQ(LastReply(), c.reply) << c.what;
    }
}

TEST_F(AssignmentTest, ValidLeaseConditions) {
    srv.Options.NAME = "ns.lan.example";
    srv.DNSRecords.CacheAdd("www.lan.example.", rtype::A, 3600, modIP::IPToData("192.168.1.2"), 0, true);
    // Added as not permanent, so unlike www this name stays free for clients.
    srv.DNSRecords.CacheAdd("cached.lan.example.", rtype::A, 3600, modIP::IPToData("192.168.1.3"), 0, false);
    Lease("192.168.1.12", "B", "cur.lan.example.", 600);
    Lease("192.168.1.13", "C", "old.lan.example.", -600);
    struct Case {
        const char* what;
        std::string ip, name;
        bool clear, set;  // the answer with the flag clear, and set
    };
    // The flag changes how expired leases count, and in opposite directions for address and name.
    // Clear, an expired lease still blocks its address but not its name; set, it frees the address
    // but blocks the name. Current leases, permanent records, the server's name and addresses
    // outside the scope are refused either way.
    const std::array cases{
        Case{"free", "192.168.1.11", "pc.lan.example.", true, true},
        Case{"empty address", "", "pc.lan.example.", false, false},
        Case{"0.0.0.0", "0.0.0.0", "pc.lan.example.", false, false},
        Case{"scope's own address", "192.168.1.10", "pc.lan.example.", false, false},
        Case{"highest bound", "192.168.1.20", "pc.lan.example.", true, true},
        Case{"below the scope", "192.168.1.9", "pc.lan.example.", false, false},
        Case{"above the scope", "192.168.1.21", "pc.lan.example.", false, false},
        Case{"address of a current lease", "192.168.1.12", "pc.lan.example.", false, false},
        Case{"address of an expired lease", "192.168.1.13", "pc.lan.example.", false, true},
        Case{"this server's name", "192.168.1.11", "ns.lan.example.", false, false},
        Case{"name of a current lease", "192.168.1.11", "cur.lan.example.", false, false},
        Case{"name of an expired lease", "192.168.1.11", "old.lan.example.", true, false},
        Case{"name of a permanent record", "192.168.1.11", "www.lan.example.", false, false},
        Case{"name of a cached record", "192.168.1.11", "cached.lan.example.", true, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(modDHCP::ValidLease(srv, scope, c.ip, c.name, false), c.clear) << c.what << ", flag clear";
        EXPECT_EQ(modDHCP::ValidLease(srv, scope, c.ip, c.name, true), c.set) << c.what << ", flag set";
    }
    // Moves the scope's own address out of the range, so that the lower bound, .10, can be tested
    // as an ordinary address.
    scope.IPaddr = "192.168.1.1";
    EXPECT_TRUE(modDHCP::ValidLease(srv, scope, "192.168.1.10", "pc.lan.example.", true)) << "both bounds belong";
}

TEST_F(AssignmentTest, RemoveByAddressOrName) {
    Lease("192.168.1.11", "A", "a.lan.example.", 600);
    Lease("192.168.1.12", "B", "b.lan.example.", 600);
    Lease("192.168.1.13", "C", "a.lan.example.", -600);
    Lease("192.168.1.11", "D", "d.lan.example.", 600);
    Lease("192.168.1.14", "E", "e.lan.example.", 600);
    // Matching either the address or the name is enough. A matches both and counts once, C matches
    // by name although it has expired, and D matches by address. The survivors keep their order.
    EXPECT_EQ(modDHCP::Remove(srv, "192.168.1.11", "a.lan.example."), 3u);
    ASSERT_EQ(srv.DHCPLeases.size(), 2u);
    EXPECT_EQ(srv.DHCPLeases[0].ClientID, "B");
    EXPECT_EQ(srv.DHCPLeases[1].ClientID, "E");
    EXPECT_EQ(modDHCP::Remove(srv, "10.0.0.1", "none."), 0u);
}

TEST_F(AssignmentTest, EveryChangeReachesTheLeaseFile) {
    // Reads the file back through a second server, so the comparison covers both writing and
    // parsing while the refreshes and messages of the first stay untouched. The file holds times
    // to the second, so equality needs a clock without a fraction.
    auto fileLeases = [&] {
        TestServer other;
        other.WriteFile("dhcp.dat", t.ReadFile("dhcp.dat"));
        modDHCP::Load(other.srv);
        return other.srv.DHCPLeases;
    };
    modDHCP::Discover(srv, Req("A", "pc1"));
    EXPECT_EQ(fileLeases(), srv.DHCPLeases) << "after an offer";
    modDHCP::Request(srv, Req("A", "pc1", "192.168.1.11"));
    EXPECT_EQ(fileLeases(), srv.DHCPLeases) << "after an acknowledgement";
    t.clock.Advance(60);
    modDHCP::Release(srv, "A");
    EXPECT_EQ(fileLeases(), srv.DHCPLeases) << "after a release";
    modDHCP::Discover(srv, Req("", ""));
    ASSERT_EQ(srv.DHCPLeases.size(), 2u);
    EXPECT_EQ(fileLeases(), srv.DHCPLeases) << "a lease without identifier or name";
    // The released lease is still on record, so the delete finds it.
    EXPECT_EQ(modDHCP::DeleteClientLeases(srv, "A"), 1u);
    EXPECT_EQ(fileLeases(), srv.DHCPLeases) << "after a delete";
    EXPECT_TRUE(t.op.messages.empty());
}

}  // namespace
