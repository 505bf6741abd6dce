// The services: binding and its failures, DHCP sockets per scope, pausing,
// the one-second timer, datagram dispatch, and the close.
#include "server/services.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "dhcp/lease_file.h"
#include "dns/codec.h"
#include "server/record_files.h"
#include "dns_text.h"
#include "fakes.h"
#include "resolver/request.h"

namespace {

using Lines = std::vector<std::string>;
using namespace std::chrono_literals;

void AddScopes(TestServer& t) {
    t.srv.DHCPIfs.push_back({"192.168.0.2", "192.168.0.100", "192.168.0.199", "255.255.255.0", "0.0.0.0", 3600, "lan."});
    t.srv.DHCPIfs.push_back({"10.0.0.2", "10.0.0.100", "10.0.0.199", "255.255.255.0", "0.0.0.0", 3600, "lab."});
}

// The log order shows the order of work: the DNS socket comes first, then the scopes in the order
// of DHCPIfs. DNSBIND is left empty in the first half, so an empty address reaches the network and
// the log line names none.
TEST(StartServices, BindsDNSThenOneSocketPerScope) {
    TestServer t;
    AddScopes(t);
    modMain::StartServices(t.srv);
    EXPECT_EQ(t.LogTexts(), (Lines{"DNS service started.", "DHCP service started on 192.168.0.2",
                                   "DHCP service started on 10.0.0.2"}));
    EXPECT_TRUE(t.net.dnsBound);
    EXPECT_EQ(t.net.dnsAddress, "");
    // The key is the socket number, the value its address. Numbers start at 1, and the dispatch
    // test below relies on 0 belonging to no scope.
    EXPECT_EQ(t.net.dhcpBound, (std::map<int, std::string>{{1, "192.168.0.2"}, {2, "10.0.0.2"}}));
    EXPECT_TRUE(t.srv.ServerRunning);
    EXPECT_EQ(t.op.states, std::vector<bool>{true});  // the pause entry now reads "&Pause Server"
    EXPECT_TRUE(t.op.messages.empty());

    // A second server without scopes, so its whole log is the single DNS line. With DNSBIND set,
    // the address must appear both in the bind call and in that line.
    TestServer bound;
    bound.srv.Options.DNSBIND = "192.168.0.2";
    modMain::StartServices(bound.srv);
    EXPECT_EQ(bound.LogTexts(), Lines{"DNS service started on 192.168.0.2"});
    EXPECT_EQ(bound.net.dnsAddress, "192.168.0.2");
}

// The DNS socket is the condition for everything else: when its bind fails, no DHCP socket is
// opened although two scopes are waiting, and the server does not count as running. The message
// depends on two things. With no bind address it explains the error code, a port in use or a
// missing permission; the case with an address names that address instead, even though its error
// is also EADDRINUSE.
TEST(StartServices, DNSBindFailureStartsNothing) {
    const SocketError inUse{EADDRINUSE, "Address already in use"}, denied{EACCES, "Permission denied"};
    const struct Case {
        const char* bind;
        SocketError error;
        const char* line;
        const char* message;
    } cases[] = {
        {"", inUse, "Binding DNS service failed - DNS service not started!",
         "Could not start DNS service!\n\nPort used by other DNS server."},
        {"", denied, "Binding DNS service failed - DNS service not started!",
         "Could not start DNS service!\n\nPorts below 1024 need root or the capability to bind them:\n"
         "sudo setcap cap_net_bind_service,cap_net_raw+ep /usr/bin/orvanel"},
        {"10.9.9.9", inUse, "Binding DNS service to 10.9.9.9 failed - DNS service not started!",
         "Could not start DNS service on 10.9.9.9"},
    };
    for (const auto& c : cases) {
        TestServer t;
        AddScopes(t);
        // The permission message quotes this path in its setcap command, so the expected text in
        // the second case ends in the same /usr/bin/orvanel.
        t.srv.ProgramPath = "/usr/bin/orvanel";
        t.srv.Options.DNSBIND = c.bind;
        t.net.dnsBindFailure = c.error;
        modMain::StartServices(t.srv);
        EXPECT_EQ(t.LogTexts(), Lines{c.line});
        // This one has to be an ASSERT, because the lines after it index messages[0] and would
        // read past the end of an empty list.
        ASSERT_EQ(t.op.messages.size(), 1u);
        EXPECT_EQ(t.op.messages[0].text, c.message);
        EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Warning);
        EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::OK);
        EXPECT_TRUE(t.net.dhcpBound.empty());
        EXPECT_FALSE(t.srv.ServerRunning);
        EXPECT_TRUE(t.op.states.empty());  // the entry still reads "&Start Server"

        // "&Start Server" later retries the whole start.
        t.net.dnsBindFailure.reset();
        // ServerRunning is still false after the failed start, so StartStop takes its start
        // branch. The fake no longer refuses the DNS bind, and both scopes, untouched by the
        // failure, now get their sockets.
        modMain::StartStop(t.srv);
        EXPECT_TRUE(t.srv.ServerRunning);
        EXPECT_EQ(t.net.dhcpBound.size(), 2u);
    }
}

// Unlike a DNS bind failure, a refused scope costs only itself: it leaves one log line, the next
// scope is still tried, and the server counts as running.
TEST(StartServices, AScopeThatCannotBindIsSkipped) {
    TestServer t;
    AddScopes(t);
    t.net.dhcpRefused = {"192.168.0.2"};
    modMain::StartServices(t.srv);
    EXPECT_EQ(t.LogTexts(), (Lines{"DNS service started.", "Binding DHCP service to 192.168.0.2 failed!",
                                   "DHCP service started on 10.0.0.2"}));
    // The second scope keeps number 2 although socket 1 was never bound. A number follows the
    // scope's place in DHCPIfs, not the count of successful binds, so a datagram's socket number
    // still leads to the right scope.
    EXPECT_EQ(t.net.dhcpBound, (std::map<int, std::string>{{2, "10.0.0.2"}}));
    EXPECT_TRUE(t.srv.ServerRunning);
}

TEST(StartServices, AnEleventhScopeIsRefusedNotCrashed) {
    TestServer t;
    for (int i = 1; i <= 11; ++i)
        t.srv.DHCPIfs.push_back({"10.0." + std::to_string(i) + ".2", "", "", "255.255.255.0", "", 0, "x."});
    modMain::StartServices(t.srv);
    EXPECT_EQ(t.net.dhcpBound.size(), 10u);
    EXPECT_EQ(t.LogTexts().back(), "Binding DHCP service to 10.0.11.2 failed!");
}

// Two scopes on one address would give two sockets hearing the same
// broadcasts, and every client would be answered twice.
TEST(StartServices, ASecondScopeOnTheSameAddressGetsNoSocket) {
    TestServer t;
    AddScopes(t);
    // Same server address as the first scope but another range and lease time, which shows that
    // the address alone decides. The scope that comes first in the list keeps the socket.
    t.srv.DHCPIfs.push_back({"192.168.0.2", "192.168.0.200", "192.168.0.220", "255.255.255.0", "0.0.0.0", 60, "x."});
    modMain::StartServices(t.srv);
    EXPECT_EQ(t.net.dhcpBound, (std::map<int, std::string>{{1, "192.168.0.2"}, {2, "10.0.0.2"}}));
    EXPECT_EQ(t.LogTexts().back(), "Binding DHCP service to 192.168.0.2 failed!");
}

// One server goes through start, pause and start again. The pending request and the running timer
// are set up by hand so that the pause has something to drop and something to stop.
TEST(StartStop, PauseDropsPendingRequestsAndRestartRebindsTheSameSockets) {
    TestServer t;
    AddScopes(t);
    dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
    modMain::StartServices(t.srv);
    auto pending = std::make_unique<clDNSRequest>(t.srv);
    pending->FromIP = "10.0.0.9";
    pending->Name = "www.other.org.";
    pending->RecType = rtype::A;
    t.srv.DNSRequests.push_back(std::move(pending));
    // Pushing a request into the list by hand does not start the timer, so it is switched on here;
    // otherwise the later check that the timer is off would prove nothing.
    t.srv.EnableTimer();
    t.srv.Log.Clear();

    modMain::StartStop(t.srv);
    EXPECT_EQ(t.LogTexts(), Lines{"Server paused."});
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    // The waiting client gets no reply, not even an error: a pause forgets its requests in
    // silence.
    EXPECT_TRUE(t.net.dns.sent.empty());
    EXPECT_FALSE(t.net.timer);
    EXPECT_FALSE(t.net.dnsBound);
    EXPECT_TRUE(t.net.dhcpBound.empty());
    EXPECT_FALSE(t.srv.ServerRunning);
    // The first entry comes from StartServices, the second from the pause. StartStop picks its
    // direction from ServerRunning, so the same call that pauses here starts the server again
    // further down.
    EXPECT_EQ(t.op.states, (std::vector<bool>{true, false}));

    // Nothing is taken while paused.
    modMain::OnDNSDatagram(t.srv, "10.0.0.9", 5353, dnstext::Query(1, "www.example.com.", rtype::A));
    EXPECT_TRUE(t.net.dns.sent.empty());

    modMain::StartStop(t.srv);
    // The restart gives each scope its old number again, since the numbers come from the unchanged
    // order of DHCPIfs.
    EXPECT_EQ(t.net.dhcpBound, (std::map<int, std::string>{{1, "192.168.0.2"}, {2, "10.0.0.2"}}));
    EXPECT_TRUE(t.srv.ServerRunning);
    modMain::OnDNSDatagram(t.srv, "10.0.0.9", 5353, dnstext::Query(1, "www.example.com.", rtype::A));
    ASSERT_EQ(t.net.dns.sent.size(), 1u);
    // The zone was loaded before the pause and not again afterwards, so this answer also shows
    // that pausing leaves the records in the store.
    EXPECT_EQ(dnstext::Parse(t.net.dns.sent[0].data).answer, Lines{"www.example.com. 3600 IN A 10.0.0.2"});
}

// ---------------------------------------------------------------- timer

// A request that its next Check finishes at once (a non-recursive question).
std::unique_ptr<clDNSRequest> Finishing(TestServer& t, Timestamp timeOut) {
    // The callers vary only TimeOut. A moment in the past makes the next tick check the request,
    // one in the future leaves it waiting. The request is not in the server's list until the
    // caller pushes it there.
    auto r = std::make_unique<clDNSRequest>(t.srv);
    r->FromIP = "10.0.0.9";
    r->Name = "x.other.org.";
    r->RecType = rtype::A;
    r->TimeOut = timeOut;
    return r;
}

// Finished requests are removed while the list is being walked. Of the four entries (past, past,
// later, past) the first is erased, and the second slides into index 0; stepping on to index 1
// without looking at 0 again would skip it until the next tick.
TEST(TimerTick, ChecksRequestsWhoseTimeHasComeAndDropsTheFinished) {
    TestServer t;
    const Timestamp past = t.clock.now - 1s, later = t.clock.now + 1h;
    t.srv.DNSRequests.push_back(Finishing(t, past));
    t.srv.DNSRequests.push_back(Finishing(t, past));  // moves into the freed place: checked too
    t.srv.DNSRequests.push_back(Finishing(t, later));
    t.srv.DNSRequests.push_back(Finishing(t, past));
    // A plain pointer to the request itself. The unique_ptr that owns it moves from index 2 to
    // index 0 as others are erased, but the object stays where it is, so the pointer can still
    // identify the survivor.
    clDNSRequest* waiting = t.srv.DNSRequests[2].get();
    modMain::TimerTick(t.srv);
    ASSERT_EQ(t.srv.DNSRequests.size(), 1u);
    EXPECT_EQ(t.srv.DNSRequests[0].get(), waiting);
    EXPECT_FALSE(waiting->Done());
    // One datagram for each of the three finished requests, none for the one still waiting.
    EXPECT_EQ(t.net.dns.sent.size(), 3u);
}

TEST(TimerTick, CleansTheCacheAfterSixtyTicksWithRequestsPending) {
    TestServer t;
    // This request outlives the test's sixty seconds and is there to keep the timer busy. With an
    // empty list the first tick would switch the timer off and set TimerMs to 0, and the minute
    // would never fill.
    t.srv.DNSRequests.push_back(Finishing(t, t.clock.now + 24h));
    // The record lives 30 seconds, so it is long expired by tick 59 yet still in the store. Expiry
    // alone does not remove it here; the cleaning run at the sixtieth tick does.
    t.srv.DNSRecords.CacheAdd("stale.other.org.", rtype::A, 30, modIP::IPToData("10.3.3.3"), 0, false);
    for (int i = 0; i < 59; ++i) {
        t.clock.Advance(1);
        modMain::TimerTick(t.srv);
    }
    EXPECT_EQ(t.srv.DNSRecords.size(), 1u) << "cleaned before the minute was full";
    t.clock.Advance(1);
    modMain::TimerTick(t.srv);
    EXPECT_TRUE(t.srv.DNSRecords.empty());
    // The count starts again from 0 once the cleaning has run, so the next cleaning is another
    // full minute away.
    EXPECT_EQ(t.srv.TimerMs, 0);
}

TEST(TimerTick, SwitchesItselfOffWhenNothingIsPending) {
    TestServer t;
    t.srv.EnableTimer();
    // A minute that is partly over. Starting from a value other than 0 makes the final check
    // meaningful, because the 0 can then only come from the tick itself.
    t.srv.TimerMs = 45000;
    t.srv.DNSRequests.push_back(Finishing(t, t.clock.now - 1s));
    modMain::TimerTick(t.srv);
    // The request is finished and removed within this tick, and the same tick already sees the
    // empty list and stops the timer; it does not wait for one more.
    EXPECT_TRUE(t.srv.DNSRequests.empty());
    // The network's timer and the server's own flag have to change together, so both are checked.
    EXPECT_FALSE(t.net.timer);
    EXPECT_FALSE(t.srv.TimerEnabled);
    EXPECT_EQ(t.srv.TimerMs, 0);
}

// ---------------------------------------------------------------- dispatch

TEST(Dispatch, DatagramsGoByLengthAndQRBit) {
    // The other datagrams are cut or altered from this one. A DNS header is 12 bytes long: with 11
    // the datagram is dropped without a log line, with exactly 12 it reaches query intake, which
    // then reports that the question is missing.
    const std::string query = dnstext::Query(5, "www.example.com.", rtype::A);
    std::string reply = query;
    // Byte 2 of the header carries the QR bit on top. 0x81 is binary 1000 0001, which sets QR,
    // marking a reply, and the recursion-desired bit at the bottom. The cast is needed because
    // 0x81 does not fit a signed char.
    reply[2] = static_cast<char>(0x81);
    const struct Case {
        const char* what;
        // Chooses the entry point: true for OnQueryDatagram, false for OnDNSDatagram. The server
        // socket takes both queries and replies, while the query socket takes replies only.
        bool querySocket;
        std::string data;
        Lines log;
        size_t sent;
    } cases[] = {
        {"11 bytes", false, query.substr(0, 11), {}, 0},
        {"12 bytes go to query intake", false, query.substr(0, 12), {"Incomplete DNS Request from 10.0.0.9"}, 0},
        {"a query", false, query,
         {"Request from 10.0.0.9 for A-record for www.example.com.",
          "Sending reply to 10.0.0.9 about A-record for www.example.com.:",
          "-> Answer: A-record for www.example.com. = 10.0.0.2"},
         1},
        {"QR set on the server socket goes to reply intake", false, reply, {"Reply from 10.0.0.9 (about nothing ?):"}, 0},
        {"a query on the query socket is dropped", true, query, {}, 0},
        {"11 bytes on the query socket", true, reply.substr(0, 11), {}, 0},
        {"a reply on the query socket", true, reply, {"Reply from 10.0.0.9 (about nothing ?):"}, 0},
    };
    for (const auto& c : cases) {
        TestServer t;
        dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
        // Nothing is bound in this test. The flag by itself is what lets the dispatch functions
        // take datagrams, so it is set directly in place of a full start.
        t.srv.ServerRunning = true;
        if (c.querySocket)
            modMain::OnQueryDatagram(t.srv, "10.0.0.9", 53, c.data);
        else
            modMain::OnDNSDatagram(t.srv, "10.0.0.9", 5353, c.data);
        EXPECT_EQ(t.LogTexts(), c.log) << c.what;
        EXPECT_EQ(t.net.dns.sent.size(), c.sent) << c.what;

        // While paused every datagram is dropped.
        TestServer paused;
        // This server's flag stays false. The zone is loaded all the same, so that the silence
        // comes from the pause and not from a missing record.
        dnstext::LoadZone(paused, "www.example.com. 3600 A 10.0.0.2\r\n");
        modMain::OnDNSDatagram(paused.srv, "10.0.0.9", 5353, c.data);
        modMain::OnQueryDatagram(paused.srv, "10.0.0.9", 53, c.data);
        EXPECT_TRUE(paused.LogTexts().empty()) << c.what;
        EXPECT_TRUE(paused.net.dns.sent.empty()) << c.what;
    }
}

// Valid socket numbers run from 1 to 10, and 0 and 11 are the nearest values outside. Both must be
// turned away before they are used to pick a slot.
TEST(Dispatch, DHCPSocketZeroIsIgnored) {
    TestServer t;
    modMain::OnDHCPDatagram(t.srv, 0, "10.0.0.9", std::string(300, '\1'));
    modMain::OnDHCPDatagram(t.srv, 11, "10.0.0.9", std::string(300, '\1'));
    // Had one of the calls been taken, its 300 bytes could show up in a slot's Buffer, so every
    // slot is looked at and not just the first and the last.
    for (const auto& s : t.srv.DHCPSlots) EXPECT_TRUE(s.Buffer.empty());
}

// ---------------------------------------------------------------- close

TEST(QueryUnload, AsksOnlyWhenTheUserCloses) {
    // The return value says whether closing may go on. Only a close by the user can be stopped,
    // and a No leaves no log line; the other reasons go through without a question.
    // CloseReason::Other is let through as well but writes nothing.
    const struct Case {
        modMain::CloseReason reason;
        std::deque<MsgAnswer> answers;
        bool closes;
        bool asks;
        Lines log;
    } cases[] = {
        {modMain::CloseReason::User, {MsgAnswer::No}, false, true, {}},
        {modMain::CloseReason::User, {MsgAnswer::Yes}, true, true, {"Program was closed by user."}},
        {modMain::CloseReason::SessionEnd, {}, true, false, {"Program was closed because the system is shutting down."}},
        {modMain::CloseReason::TaskManager, {}, true, false, {"Program was closed through the task manager."}},
        {modMain::CloseReason::DesktopSessionEnd, {}, true, false, {"Program was closed because the desktop session ended."}},
        {modMain::CloseReason::Other, {}, true, false, {}},
    };
    for (const auto& c : cases) {
        TestServer t;
        t.op.answers = c.answers;
        EXPECT_EQ(modMain::QueryUnload(t.srv, c.reason), c.closes);
        EXPECT_EQ(t.LogTexts(), c.log);
        // The count is exact in both directions: a question at session end would hold up the
        // shutdown, and a second one would annoy the user.
        ASSERT_EQ(t.op.messages.size(), c.asks ? 1u : 0u);
        if (c.asks) {
            EXPECT_EQ(t.op.messages[0].text, "Exit Orvanel ?");
            EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Question);
            EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::YesNo);
        }
    }
}

TEST(Unload, WritesCacheAndLeasesAndClosesTheSockets) {
    TestServer t;
    AddScopes(t);
    modMain::StartServices(t.srv);
    // The last argument is false, so this is a cached record and not a permanent one, the kind
    // that belongs in named.cache. The lease below goes to dhcp.dat.
    t.srv.DNSRecords.CacheAdd("www.other.org.", rtype::A, 300, modIP::IPToData("10.1.2.3"), 0, false);
    t.srv.DHCPLeases.push_back({"192.168.0.100", "", "pc7.lan.", t.clock.now + 1h});
    modMain::Unload(t.srv);
    // The files are searched for the one entry and not compared whole, so other content in them
    // does not matter to this test.
    EXPECT_NE(t.ReadFile("named.cache").find("www.other.org. 300 A 10.1.2.3\r\n"), std::string::npos);
    EXPECT_NE(t.ReadFile("dhcp.dat").find("192.168.0.100"), std::string::npos);
    EXPECT_FALSE(t.net.dnsBound);
    EXPECT_TRUE(t.net.dhcpBound.empty());
    EXPECT_TRUE(t.op.messages.empty());
}

}  // namespace

namespace {

using dnstext::AData;

// Lists the store in its own order, marking each record as permanent or cached. Returning true
// from the callback keeps the walk going to the end.
std::vector<std::string> CacheNames(TestServer& t) {
    std::vector<std::string> out;
    t.srv.DNSRecords.ForEach([&out](const clDNSRecord& r) {
        out.push_back(r.Name + (r.Permanent ? " permanent" : " cached"));
        return true;
    });
    return out;
}

}  // namespace

TEST(ClearCache, OnlyAYesRemovesTheCachedRecordsAndKeepsThePermanentOnes) {
    const struct Case {
        const char* name;
        std::vector<MsgAnswer> answers;  // empty: the fake's unscripted No
        bool cleared;
    } cases[] = {{"yes", {MsgAnswer::Yes}, true}, {"no", {MsgAnswer::No}, false}, {"unanswered", {}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestServer t;
        // The last argument marks a record as permanent. Permanent and cached ones alternate, so
        // clearing has to remove entries between others without losing a neighbour or changing the
        // order of those that stay.
        t.srv.DNSRecords.CacheAdd("www.example.com.", rtype::A, 3600, AData("10.0.0.2"), 0, true);
        t.srv.DNSRecords.CacheAdd("cached.other.org.", rtype::A, 600, AData("10.9.9.9"), 0, false);
        t.srv.DNSRecords.CacheAdd("mail.example.com.", rtype::A, 3600, AData("10.0.0.3"), 0, true);
        t.srv.DNSRecords.CacheAdd("late.other.org.", rtype::A, 600, AData("10.9.9.8"), 0, false);
        t.op.answers.assign(c.answers.begin(), c.answers.end());
        modMain::ClearCache(t.srv);

        ASSERT_EQ(t.op.messages.size(), 1u);
        EXPECT_EQ(t.op.messages[0].text, "Are you sure you want to clear the cached records ?");
        EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Question);
        EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::YesNo);
        // No is the preselected answer, which fits the unanswered case: only an explicit Yes may
        // empty the cache.
        EXPECT_EQ(t.op.messages[0].defaultAnswer, MsgAnswer::No);
        if (c.cleared) {
            EXPECT_EQ(CacheNames(t), (Lines{"www.example.com. permanent", "mail.example.com. permanent"}));
            EXPECT_EQ(t.LogTexts(), Lines{"Cache cleared by operator"});
        } else {
            EXPECT_EQ(CacheNames(t).size(), 4u);
            EXPECT_TRUE(t.LogTexts().empty());
        }
    }
}

TEST(ViewCache, WritesTheCacheFileThenOpensItAndSaysWhenTheEditorWillNotStart) {
    for (bool editorStarts : {true, false}) {
        SCOPED_TRACE(editorStarts);
        TestServer t;
        t.srv.DNSRecords.CacheAdd("cached.other.org.", rtype::A, 600, AData("10.9.9.9"), 0, false);
        t.op.openWorks = editorStarts;
        modMain::ViewCache(t.srv);
        // The file is written before the editor is started, so it is there in both cases and the
        // operator can still open it by hand.
        EXPECT_NE(t.ReadFile("named.cache").find("cached.other.org."), std::string::npos);
        // The path is recorded even when the editor does not start, so this shows the attempt and
        // not its success.
        EXPECT_EQ(t.op.opened, Lines{t.dir + "/named.cache"});
        if (editorStarts) {
            EXPECT_TRUE(t.op.messages.empty());
        } else {
            ASSERT_EQ(t.op.messages.size(), 1u);
            EXPECT_EQ(t.op.messages[0].text, "Could not open the text editor !");
            EXPECT_EQ(t.op.messages[0].icon, MsgIcon::Warning);
            EXPECT_EQ(t.op.messages[0].buttons, MsgButtons::OK);
        }
    }
}

TEST(ViewCache, AFileThatCannotBeWrittenIsReportedAndNotOpened) {
    TestServer t;
    std::filesystem::create_directory(t.dir + "/named.cache");  // no file can take its place
    modMain::ViewCache(t.srv);
    // A failed write ends the call: the editor is not started on something that is not the current
    // cache.
    EXPECT_TRUE(t.op.opened.empty());
    ASSERT_FALSE(t.op.messages.empty());
    EXPECT_NE(t.op.messages[0].text.find("frmMain mnuViewCache"), std::string::npos) << t.op.messages[0].text;
}

TEST(RestartServices, PausesARunningServerReloadsTheRecordsAndStartsAgain) {
    TestServer t;
    t.srv.LocalIPs = {"192.168.0.2"};
    t.WriteFile("named.perm", "www.example.com. 3600 A 10.0.0.2\r\n");
    modDNS::LoadPerm(t.srv);
    modMain::StartServices(t.srv);
    t.srv.DNSRecords.CacheAdd("cached.other.org.", rtype::A, 600, AData("10.9.9.9"), 0, false);
    t.WriteFile("named.perm",
                "www.example.com. 3600 A 10.0.0.5\r\n"
                "lan. 3600 DHCP 192.168.0.100 192.168.0.199 255.255.255.0 0.0.0.0\r\n");
    t.srv.Log.Clear();
    // The start above has already left a state and log lines. Clearing both means the checks below
    // see only what RestartServices did.
    t.op.states.clear();
    modMain::RestartServices(t.srv);

    const Lines log = t.LogTexts();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "Server paused.");
    EXPECT_NE(std::find(log.begin(), log.end(), "DNS service started."), log.end());
    EXPECT_EQ(log.back(), "DHCP service started on 192.168.0.2");  // the new scope has its socket
    // False for the pause, then true for the new start.
    EXPECT_EQ(t.op.states, (std::vector<bool>{false, true}));
    EXPECT_TRUE(t.srv.ServerRunning);
    EXPECT_TRUE(t.net.dnsBound);
    EXPECT_EQ(dnstext::Ask(t, "www.example.com.", rtype::A).answer, Lines{"www.example.com. 3600 IN A 10.0.0.5"});
    const Lines kept = CacheNames(t);
    EXPECT_NE(std::find(kept.begin(), kept.end(), "cached.other.org. cached"), kept.end()) << "the cache stays";
}

// The counterpart of the test above: the reload happens either way, but the pause and the start
// belong only to a server that was running. Here no socket is bound, the menu entry is not touched
// and no pause is logged.
TEST(RestartServices, APausedServerReloadsAndStaysPaused) {
    TestServer t;
    t.WriteFile("named.perm", "www.example.com. 3600 A 10.0.0.2\r\n");
    modDNS::LoadPerm(t.srv);
    t.WriteFile("named.perm", "www.example.com. 3600 A 10.0.0.5\r\n");
    modMain::RestartServices(t.srv);
    EXPECT_FALSE(t.srv.ServerRunning);
    EXPECT_FALSE(t.net.dnsBound);
    EXPECT_TRUE(t.op.states.empty());
    const Lines log = t.LogTexts();
    EXPECT_EQ(std::count(log.begin(), log.end(), "Server paused."), 0);
    t.srv.ServerRunning = true;  // ask the store directly
    EXPECT_EQ(dnstext::Ask(t, "www.example.com.", rtype::A).answer, Lines{"www.example.com. 3600 IN A 10.0.0.5"});
}

// Datagrams go out at the end of the batch; one that fails then is logged
// with the label of the sender that queued it, not of the socket.
TEST(EndBatch, ASendThatFailsAtTheBatchEndIsLoggedWithItsSendersLabel) {
    // Each case queues one datagram through a different sender. The upstream flag tells which of
    // the two sockets is to fail at the flush, the server's own or the one for upstream queries.
    const struct Case {
        const char* kind;
        std::function<void(TestServer&)> send;
        bool upstream;
        const char* line;
    } cases[] = {
        {"reply",
         [](TestServer& t) {
             dnstext::LoadZone(t, "www.example.com. 3600 A 10.0.0.2\r\n");
             modDNS::ProcReq(t.srv, "127.0.0.1", 5353, dnstext::Query(1, "www.example.com.", rtype::A));
         },
         false, "SA-WS Error 90 Message too long"},
        {"error reply",
         [](TestServer& t) {
             // Opcode 0 is the standard query; any other leads to an error reply here, which is
             // sent from another place than a normal answer and so carries its own label.
             modDNS::ProcReq(t.srv, "127.0.0.1", 5353,
                             dnstext::Query(1, "www.example.com.", rtype::A, true, 1, /*opcode=*/2));
         },
         false, "PRCREQ-WS Error 90 Message too long"},
        {"upstream query",
         [](TestServer& t) {
             // Both settings are needed for the question to leave the server: recursion allowed
             // and a server to ask. The name lies outside any loaded zone.
             t.srv.Options.RECURSIONOUT = true;
             t.srv.Options.ExtServers = {"10.0.1.1"};
             modDNS::ProcReq(t.srv, "127.0.0.1", 5353, dnstext::Query(1, "www.other.org.", rtype::A));
         },
         true, "XR-WS Error 90 Message too long"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        TestServer t;
        t.srv.ServerRunning = true;
        const SocketError tooLong{90, "Message too long"};
        (c.upstream ? t.net.query : t.net.dns).failAtFlush = tooLong;
        c.send(t);
        // Queuing already writes log lines of its own. Remembering their number makes log[before]
        // the first line that EndBatch adds, which must be the failure.
        const size_t before = t.LogTexts().size();
        modMain::EndBatch(t.srv);
        const Lines log = t.LogTexts();
        // An upstream query that could not go ends its question: the
        // client's SERVFAIL is logged after the failure.
        ASSERT_GT(log.size(), before);
        EXPECT_EQ(log[before], c.line);
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("WS Error") != l.npos; }),
                  1)
            << "one line per failed datagram";
        if (!c.upstream) {
            EXPECT_EQ(log.size(), before + 1);
        }
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.find("MAIN-WS") == 0; }),
                  0);
    }
}

TEST(EndBatch, LeasesReachTheDiskBeforeTheRepliesAndTheLogFollows) {
    TestServer t;
    // Puts the fake into batch mode: changed leases and log lines are then held back until
    // EndBatch instead of going out at once.
    t.net.batching = true;
    t.srv.DHCPLeases = {{"192.168.1.11", "A", "a.", t.clock.now + 1h}};
    (void)modDHCP::DeleteClientLeases(t.srv, "A");
    modMain::AddLine(t.srv, "one");
    modMain::AddLine(t.srv, "two");
    EXPECT_FALSE(std::filesystem::exists(t.dir + "/dhcp.dat")) << "written at the batch's end, not before";
    EXPECT_TRUE(t.op.lines.empty());
    modMain::EndBatch(t.srv);
    // The only lease was deleted above, so the file must hold exactly what the writer gives for an
    // empty list. Calling the writer for the expected text keeps the file format out of this test.
    EXPECT_EQ(t.ReadFile("dhcp.dat"), modDHCP::LeaseFileText({}));
    EXPECT_TRUE(std::filesystem::exists(t.dir + "/dhcp.dat"));
    EXPECT_EQ(t.op.batches, std::vector<size_t>{2}) << "the lines go to the operator in one batch";
}
