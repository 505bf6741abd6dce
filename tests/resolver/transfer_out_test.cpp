// Zone transfers out: which records a zone carries (down to its cuts, with
// glue), how they fill the messages, who may have them, and the answers to
// transfer queries Orvanel cannot or will not serve.
#include "resolver/transfer_out.h"

#include <gtest/gtest.h>

#include <functional>

#include "dns/zone_transfer.h"
#include "dns_text.h"

namespace {

using dnstext::Parse;
using dnstext::Query;
using Lines = std::vector<std::string>;

const std::string kZone =
    "example.com. 3600 SOA ns.example.com. hostmaster.example.com. 7 3600 600 1209600 300\r\n"
    "example.com. 3600 NS ns.example.com.\r\nexample.com. 3600 NS ns2.example.com.\r\n"
    "ns.example.com. 3600 A 10.0.0.1\r\nns2.example.com. 3600 A 10.0.0.2\r\n"
    "www.example.com. 600 A 10.0.0.5\r\nexample.com. 3600 MX 10 mail.example.com.\r\n"
    "lab.example.com. 3600 NS ns.lab.example.com.\r\nns.lab.example.com. 3600 A 10.0.5.1\r\n"
    "pc.lab.example.com. 3600 A 10.0.5.9\r\n"
    "sub.example.com. 3600 SOA ns.example.com. hostmaster.example.com. 3 3600 600 1209600 60\r\n"
    "sub.example.com. 3600 NS ns.example.com.\r\nwww.sub.example.com. 60 A 10.0.6.1\r\n"
    "other.org. 3600 A 10.0.7.1\r\n";

// The same SOA as Parse prints it, with the class written out.
const std::string kSOA = "example.com. 3600 IN SOA ns.example.com. hostmaster.example.com. 7 3600 600 1209600 300";

// The zone is loaded anew for each test, so records that one test adds do not reach the next.
struct TransferOut : ::testing::Test {
    TestServer t;
    TransferOut() { dnstext::LoadZone(t, kZone); }

    // Every answer record of the messages sent over TCP, in order.
    Lines Transferred(std::vector<dnstext::Reply>* replies = nullptr) {
        Lines out;
        for (const auto& d : t.net.tcp.sent) {
            dnstext::Reply r = Parse(d.data);
            EXPECT_TRUE(r.ok) << r.Text();
            out.insert(out.end(), r.answer.begin(), r.answer.end());
            if (replies) replies->push_back(r);
        }
        return out;
    }
};

TEST_F(TransferOut, TheZoneGoesDownToItsCutsWithGlueAndTheSOAAtBothEnds) {
    modDNS::ProcReq(t.srv, "10.0.0.2", 40000, Query(0x4242, "example.com.", 252, false), modDNS::Transport::TCP);
    std::vector<dnstext::Reply> replies;
    // The glue of lab comes after the other records and before the closing SOA. ns.example.com.,
    // the server of sub, lies inside the zone and is sent just once, as an ordinary record.
    EXPECT_EQ(Transferred(&replies),
              (Lines{kSOA, "example.com. 3600 IN NS ns.example.com.", "example.com. 3600 IN NS ns2.example.com.",
                     "ns.example.com. 3600 IN A 10.0.0.1", "ns2.example.com. 3600 IN A 10.0.0.2",
                     "www.example.com. 600 IN A 10.0.0.5", "example.com. 3600 IN MX 10 mail.example.com.",
                     "lab.example.com. 3600 IN NS ns.lab.example.com.", "sub.example.com. 3600 IN NS ns.example.com.",
                     "ns.lab.example.com. 3600 IN A 10.0.5.1", kSOA}));
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].id, 0x4242);
    EXPECT_TRUE(replies[0].AA());
    EXPECT_EQ(replies[0].RCode(), 0);
    EXPECT_EQ(replies[0].question, Lines{"example.com. IN AXFR"});
    EXPECT_EQ(t.net.tcp.sent[0].ip, "10.0.0.2");
    EXPECT_EQ(t.net.tcp.sent[0].port, 40000);
    EXPECT_EQ(t.LogTexts(), (Lines{"Request from 10.0.0.2 for AXFR-record for example.com.",
                                   "Zone transfer of example.com to 10.0.0.2: 11 records in 1 messages"}));
}

TEST_F(TransferOut, WhoGetsWhat) {
    const struct Case {
        const char* what;
        std::string from;
        modDNS::Transport transport;
        std::string zone;
        int qtype;
        int rcode;
        // The SOA counts at both ends: sub.example.com. gives 4, its SOA, its NS, www and the SOA
        // again. The address that lets its name server in comes from the parent zone's records.
        size_t records;  // answer records over all messages
        std::string logLine;  // the line after the request's
    } cases[] = {
        {"a name server of the zone", "10.0.0.1", modDNS::Transport::TCP, "example.com.", 252, 0, 11,
         "Zone transfer of example.com to 10.0.0.1: 11 records in 1 messages"},
        {"loopback", "127.0.0.1", modDNS::Transport::TCP, "example.com.", 252, 0, 11,
         "Zone transfer of example.com to 127.0.0.1: 11 records in 1 messages"},
        {"IXFR over TCP: the whole zone", "10.0.0.1", modDNS::Transport::TCP, "example.com.", 251, 0, 11,
         "Zone transfer of example.com to 10.0.0.1: 11 records in 1 messages"},
        {"any other address", "10.0.0.9", modDNS::Transport::TCP, "example.com.", 252, 5, 0,
         "Zone transfer of example.com refused to 10.0.0.9"},
        {"the glue of a delegation is no name server of the zone", "10.0.5.1", modDNS::Transport::TCP,
         "example.com.", 252, 5, 0, "Zone transfer of example.com refused to 10.0.5.1"},
        {"a sub-zone of its own, to its name server", "10.0.0.1", modDNS::Transport::TCP, "sub.example.com.", 252,
         0, 4, "Zone transfer of sub.example.com to 10.0.0.1: 4 records in 1 messages"},
        {"a zone not held", "127.0.0.1", modDNS::Transport::TCP, "other.org.", 252, 9, 0,
         "-> Error 9: Not authoritative for other.org."},
        {"a delegation is no zone held", "127.0.0.1", modDNS::Transport::TCP, "lab.example.com.", 252, 9, 0,
         "-> Error 9: Not authoritative for lab.example.com."},
        {"AXFR over UDP", "127.0.0.1", modDNS::Transport::UDP, "example.com.", 252, 1, 0,
         "-> Error 1: Zone transfers go over TCP."},
        {"IXFR over UDP of a zone not held", "10.0.0.9", modDNS::Transport::UDP, "www.example.com.", 251, 9, 0,
         "-> Error 9: Not authoritative for www.example.com."},
        {"IXFR over UDP: the SOA alone", "10.0.0.9", modDNS::Transport::UDP, "example.com.", 251, 0, 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one server, so what it sent and logged for the case before is cleared,
        // or the counts below would add up.
        t.net.tcp.sent.clear();
        t.net.dns.sent.clear();
        t.srv.Log.Clear();
        modDNS::ProcReq(t.srv, c.from, 40000, Query(0x77, c.zone, c.qtype, true), c.transport);
        const auto& sent = c.transport == modDNS::Transport::TCP ? t.net.tcp.sent : t.net.dns.sent;
        ASSERT_FALSE(sent.empty());
        size_t records = 0;
        for (const auto& d : sent) {
            dnstext::Reply r = Parse(d.data);
            ASSERT_TRUE(r.ok) << r.Text();
            EXPECT_EQ(r.id, 0x77);
            EXPECT_TRUE(r.QR());
            EXPECT_EQ(r.RCode(), c.rcode) << r.Text();
            // The authoritative bit is set exactly when the query is served.
            EXPECT_EQ(r.AA(), c.rcode == 0) << r.Text();
            records += r.answer.size();
        }
        EXPECT_EQ(Parse(sent[0].data).question, Lines{c.zone + " IN " + (c.qtype == 252 ? "AXFR" : "IXFR")});
        EXPECT_EQ(records, c.records);
        if (c.records == 1) {
            EXPECT_EQ(Parse(sent[0].data).answer, Lines{kSOA});
        }
        const Lines log = t.LogTexts();
        ASSERT_FALSE(log.empty());
        // The first line logs the request, and an empty logLine means that nothing may follow it.
        // The check before keeps begin() + 1 within the list.
        EXPECT_EQ(Lines(log.begin() + 1, log.end()), c.logLine.empty() ? Lines{} : Lines{c.logLine});
        // Each case is answered at once; none may leave a request waiting.
        EXPECT_TRUE(t.srv.DNSRequests.empty());
    }
}

TEST_F(TransferOut, TheIPv6AddressesOfTheNameServersMayTransfer) {
    // LoadZone adds to the records already there, so ns2 has both an A and an AAAA record. The
    // glue of ns.lab gives its address no right, as it serves lab and not example.com.
    dnstext::LoadZone(t, "ns2.example.com. 3600 AAAA 2001:db8::2\r\nns.lab.example.com. 3600 AAAA 2001:db8:5::1\r\n");
    const struct Case {
        const char* what;
        std::string from;
        bool may;
    } cases[] = {
        {"a name server's AAAA record", "2001:db8::2", true},
        {"its A record still", "10.0.0.2", true},
        {"IPv6 loopback", "::1", true},
        {"another IPv6 address", "2001:db8::3", false},
        {"the AAAA glue of a delegation", "2001:db8:5::1", false},
    };
    for (const auto& c : cases) EXPECT_EQ(modDNS::MayTransfer(t.srv, c.from, "example.com."), c.may) << c.what;
    EXPECT_EQ(modDNS::ZoneServerAddresses(t.srv.DNSRecords, "example.com.", "ns.example.com."),
              (Lines{"10.0.0.2", "2001:db8::2"}));
}

TEST_F(TransferOut, ALargeZoneFillsMessagesUpToTheBound) {
    std::string big = "big.test. 60 SOA ns.big.test. admin.big.test. 1 3600 600 1209600 60\r\n";
    // i / 250 and i % 250 keep the octets in range: 2999 gives 10.1.11.249. With the SOA that
    // makes 3001 records, and 3002 in a transfer.
    for (int i = 0; i < 3000; ++i)
        big += "host-with-a-longer-name-" + std::to_string(i) + ".big.test. 60 A 10.1." + std::to_string(i / 250) +
               "." + std::to_string(i % 250) + "\r\n";
    dnstext::LoadZone(t, big);
    const std::vector<RecordPtr> zone = modDNS::ZoneRecords(t.srv.DNSRecords, "big.test.");
    ASSERT_EQ(zone.size(), 3001u);
    for (size_t max : {size_t{512}, size_t{4096}, modDNS::kTransferMessageMax}) {
        SCOPED_TRACE(max);
        const Lines messages = modDNS::TransferMessages(9, "big.test.", 252, zone, max);
        ASSERT_GT(messages.size(), 1u);
        size_t records = 0;
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_LE(messages[i].size(), max);
            // Each message but the last is full: the next record would not have fitted.
            if (i + 1 < messages.size()) {
                // 50 bytes is a little more than the next record takes. With the zone name
                // compressed to a pointer, host-with-a-longer-name-2999 needs 31 bytes, the fixed
                // fields 10 and the address 4, together 45.
                EXPECT_GT(messages[i].size() + 50, max);
            }
            dnstext::Reply r = Parse(messages[i]);
            ASSERT_TRUE(r.ok) << r.Text();
            // The question goes in the first message alone.
            EXPECT_EQ(r.qd, i == 0 ? 1 : 0);
            records += r.answer.size();
        }
        EXPECT_EQ(records, 3002u);
        EXPECT_EQ(Parse(messages.back()).answer.back(), Parse(messages.front()).answer.front());
    }
}

// The zone is held by its records' places in the store: a record dropped
// before its turn (a reload, a secondary's new copy) ends the messages
// there, without the closing SOA, rather than send a zone that never was.
TEST_F(TransferOut, AZoneChangedWhileItGoesOutEndsTheMessagesWithoutTheClosingSOA) {
    std::string big = "big.test. 60 SOA ns.big.test. admin.big.test. 1 3600 600 1209600 60\r\n";
    for (int i = 0; i < 300; ++i) big += "h" + std::to_string(i) + ".big.test. 60 A 10.2.0." + std::to_string(i % 250) + "\r\n";
    const struct Case {
        const char* what;
        std::function<void(TestServer&)> change;
        bool broken;
    } cases[] = {
        {"nothing changes", [](TestServer&) {}, false},
        {"a record still to go is removed",
         [](TestServer& t) { t.srv.DNSRecords.Remove(t.srv.DNSRecords.ByName("h299.big.test.").front()); }, true},
        {"every permanent record goes, and the zone is loaded again",
         [&big](TestServer& t) {
             // The reload brings back the same text, but the stream holds the places of the
             // records that were there before, so it must still end broken.
             t.srv.DNSRecords.RemovePermanent();
             dnstext::LoadZone(t, big);
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A server of its own for each case, since the changes would carry over; inside the
        // lambdas t is this one, not the fixture's.
        TestServer fresh;
        dnstext::LoadZone(fresh, big);
        // The yardstick: the messages of the untouched zone, made before the change with the same
        // id and the same bound of 512 as the stream.
        const std::vector<std::string> whole =
            modDNS::TransferMessages(5, "big.test.", 252, modDNS::ZoneRecords(fresh.srv.DNSRecords, "big.test."), 512);
        modDNS::TransferStream stream(5, "big.test.", 252, modDNS::ZoneOf(fresh.srv.DNSRecords, "big.test."), 512);
        std::vector<std::string> made;
        // Next fills m and returns false at the end, whether complete or broken; Broken tells the
        // two apart.
        for (std::string m; stream.Next(m);) {
            made.push_back(m);
            // After the first message the later records are still to be read, so the change meets
            // the stream half way.
            if (made.size() == 1) c.change(fresh);
        }
        EXPECT_EQ(stream.Broken(), c.broken);
        if (!c.broken) {
            EXPECT_EQ(made, whole);
            continue;
        }
        ASSERT_FALSE(made.empty());
        EXPECT_LT(made.size(), whole.size());
        // What went is what would have gone, up to where it stopped.
        EXPECT_EQ(made, std::vector<std::string>(whole.begin(), whole.begin() + static_cast<long>(made.size())));
        size_t sent = 0;
        for (const auto& m : made) sent += Parse(m).answer.size();
        // Sent counts just the records in messages handed out, not those gathered for one that was
        // given up.
        EXPECT_EQ(stream.Sent(), sent);
    }
}

}  // namespace
