// NOTIFY to the secondaries: who is told (the zone's name servers but this
// one), when (a serial new or changed at a load), how often (every two
// seconds, five times, until the one told answers with its ID), and what
// the message carries.
#include "server/notify_out.h"

#include <gtest/gtest.h>

#include "dns_text.h"
#include "server/services.h"

namespace {

using dnstext::Parse;
using Lines = std::vector<std::string>;

std::string Perm(uint32_t serial, const std::string& primary = "ns.example.com.") {
    return "example.com. 3600 SOA " + primary + " hostmaster.example.com. " + std::to_string(serial) +
           " 3600 600 1209600 300\r\n"
           "example.com. 3600 NS ns.example.com.\r\nexample.com. 3600 NS ns2.example.com.\r\n"
           "example.com. 3600 NS ns3.example.com.\r\nexample.com. 3600 NS self-by-address.example.com.\r\n"
           "ns.example.com. 3600 A 10.0.0.50\r\nns2.example.com. 3600 A 10.0.0.2\r\n"
           "ns3.example.com. 3600 A 10.0.0.3\r\nself-by-address.example.com. 3600 A 192.168.1.1\r\n"
           "lab.example.com. 3600 NS ns.lab.example.com.\r\nns.lab.example.com. 3600 A 10.0.0.9\r\n";
}

struct NotifyOut : ::testing::Test {
    TestServer t;
    NotifyOut() {
        t.srv.Options.NAME = "ns.example.com";
        t.srv.LocalIPs = {"192.168.1.1"};
    }
    void Load(const std::string& perm) {
        t.WriteFile("named.perm", perm);
        modDNS::LoadPerm(t.srv);
    }
    // Where the notifications went since the last look: "ip:port".
    Lines Sent() {
        Lines out;
        for (const auto& d : t.net.query.sent) out.push_back(d.ip + ":" + std::to_string(d.port));
        // Emptying the list lets a bare Sent() discard what went before. A test that needs a
        // message's bytes must copy them first.
        t.net.query.sent.clear();
        return out;
    }
    Lines NotifyLines() {
        Lines out;
        for (const auto& l : t.LogTexts())
            if (l.rfind("Sending NOTIFY", 0) == 0) out.push_back(l);
        // The whole log goes, not just the lines returned, so other log checks have to come before
        // this call.
        t.srv.Log.Clear();
        return out;
    }
    // However far the clock moves, the timer runs once, so Tick(2) gives one round of retries at
    // most.
    void Tick(double seconds) {
        t.clock.Advance(seconds);
        modMain::TimerTick(t.srv);
    }
};

TEST_F(NotifyOut, AtStartUpEachOtherNameServerIsToldWithTheNewSOA) {
    Load(Perm(7));
    EXPECT_EQ(Sent(), Lines{});  // nothing while the service is not running
    modMain::StartServices(t.srv);
    ASSERT_EQ(t.net.query.sent.size(), 2u);
    const dnstext::Reply m = Parse(t.net.query.sent[0].data);
    ASSERT_TRUE(m.ok) << m.Text();
    // The opcode is in bits 3 to 6 of the first flags byte: 0x20 for opcode 4 with 0x04 for AA
    // makes 0x24, and 0x24 >> 3 is 4.
    EXPECT_EQ((m.flags1 >> 3) & 0x0F, 4);  // NOTIFY
    EXPECT_TRUE(m.AA());
    EXPECT_FALSE(m.QR());
    EXPECT_EQ(m.question, Lines{"example.com. IN SOA"});
    EXPECT_EQ(m.answer, Lines{"example.com. 3600 IN SOA ns.example.com. hostmaster.example.com. 7 3600 600 1209600 300"});
    // Separate IDs let an answer end the retries of one server only. This has to precede Sent(),
    // which empties the list.
    EXPECT_NE(dnstext::IdOf(t.net.query.sent[0].data), dnstext::IdOf(t.net.query.sent[1].data));
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "10.0.0.3:53"}));
    EXPECT_EQ(NotifyLines(), (Lines{"Sending NOTIFY to 10.0.0.2 for example.com",
                                    "Sending NOTIFY to 10.0.0.3 for example.com"}));
    EXPECT_TRUE(t.srv.TimerEnabled);
}

// ns3 never gives a valid answer, so its sends count up to the limit: one at the start, one after
// two seconds, one after the false answers, then two alone.
TEST_F(NotifyOut, AgainEveryTwoSecondsUntilAnsweredFiveTimesAtMost) {
    Load(Perm(7));
    modMain::StartServices(t.srv);
    const std::string toNs2 = t.net.query.sent.at(0).data;
    Sent();
    Tick(1);
    EXPECT_EQ(Sent(), Lines{});  // not yet due
    Tick(1);
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "10.0.0.3:53"}));

    // Answers that end nothing: the wrong ID, the wrong sender, a plain reply.
    std::string wrongId = toNs2;
    // XOR with a nonzero value changes the ID whatever it was, so this cannot match by chance.
    wrongId[0] = static_cast<char>(wrongId[0] ^ 0x55);
    std::string plain = toNs2;
    // ID and sender are right here; 0x80 sets QR but leaves opcode 0, so only the opcode makes it
    // the wrong answer.
    plain[2] = static_cast<char>(0x80);
    for (auto [from, data] : {std::pair{"10.0.0.2", wrongId}, {"10.0.0.3", toNs2}}) {
        std::string answer = data;
        answer[2] = static_cast<char>(answer[2] | 0x80);
        modMain::OnQueryDatagram(t.srv, from, 53, answer);
    }
    modMain::OnQueryDatagram(t.srv, "10.0.0.2", 53, plain);
    Tick(2);
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "10.0.0.3:53"}));

    // ns2 answers with its ID: only ns3 is told again, until its fifth try.
    std::string answer = toNs2;
    // Only QR is added and the opcode stays NOTIFY: 0x24 becomes 0xA4. The ID comes from the first
    // send and still counts after two retries.
    answer[2] = static_cast<char>(answer[2] | 0x80);
    modMain::OnQueryDatagram(t.srv, "10.0.0.2", 53, answer);
    Tick(2);
    EXPECT_EQ(Sent(), Lines{"10.0.0.3:53"});
    Tick(2);
    EXPECT_EQ(Sent(), Lines{"10.0.0.3:53"});
    for (int i = 0; i < 5; ++i) Tick(2);
    EXPECT_EQ(Sent(), Lines{});
    EXPECT_FALSE(modDNS::NotifyPending(t.srv));
    Tick(1);
    EXPECT_FALSE(t.srv.TimerEnabled);  // nothing left to wait for
}

// The cases build on each other: each load is compared with what the one before left. Serial 0
// after 8 is lower but still a change, and the last case repeats serial 9, yet tells because the
// zone was not primary in between.
TEST_F(NotifyOut, OnlyAChangedSerialOfAPrimaryZoneTellsAgain) {
    const struct Case {
        const char* what;
        std::string perm;
        Lines sent;
    } cases[] = {
        {"the same serial", Perm(7), {}},
        {"a new serial", Perm(8), {"10.0.0.2:53", "10.0.0.3:53"}},
        {"the wrap is a change too", Perm(0), {"10.0.0.2:53", "10.0.0.3:53"}},
        {"a zone whose primary is another server", Perm(9, "ns.elsewhere.net."), {}},
        {"primary again: it is new", Perm(9), {"10.0.0.2:53", "10.0.0.3:53"}},
    };
    Load(Perm(7));
    modMain::StartServices(t.srv);
    Sent();
    for (const auto& c : cases) {
        Load(c.perm);
        EXPECT_EQ(Sent(), c.sent) << c.what;
    }
}

TEST_F(NotifyOut, OwnAddressesAreThoseItAnswersOn) {
    const std::string perm = Perm(7) + "example.com. 3600 NS lo.example.com.\r\nlo.example.com. 3600 A 127.0.53.9\r\n";
    const struct Case {
        const char* what;
        std::string bind;
        Lines sent;
    } cases[] = {
        {"bound to none: the host's addresses and loopback", "", {"10.0.0.2:53", "10.0.0.3:53"}},
        {"bound to one: every other address is another server's", "10.0.0.2",
         {"10.0.0.3:53", "192.168.1.1:53", "127.0.53.9:53"}},
    };
    for (const auto& c : cases) {
        // Both rounds load serial 7; without this reset the second would find nothing new to tell.
        t.srv.Notifies = {};
        t.srv.Options.DNSBIND = c.bind;
        Load(perm);
        modMain::StartServices(t.srv);
        Lines sent = Sent();
        std::sort(sent.begin(), sent.end());
        Lines want = c.sent;
        std::sort(want.begin(), want.end());
        EXPECT_EQ(sent, want) << c.what;
        // Pauses the services, so the next round loads its zone while stopped and starts on its
        // own binding.
        modMain::StartStop(t.srv);
    }
}

TEST_F(NotifyOut, TheIPv6AddressesOfTheNameServersAreToldToo) {
    Load(Perm(7) +
         "ns2.example.com. 3600 AAAA 2001:db8::2\r\nexample.com. 3600 NS v6.example.com.\r\n"
         "v6.example.com. 3600 AAAA 2001:DB8:0:0:0:0:0:6\r\nns.example.com. 3600 AAAA 2001:db8::50\r\n"
         "example.com. 3600 NS lo6.example.com.\r\nlo6.example.com. 3600 AAAA ::1\r\n");
    modMain::StartServices(t.srv);
    // Not this server's own, by name or on loopback; each address once, in RFC 5952 text.
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "2001:db8::2:53", "10.0.0.3:53", "2001:db8::6:53"}));
    EXPECT_EQ(NotifyLines(), (Lines{"Sending NOTIFY to 10.0.0.2 for example.com",
                                    "Sending NOTIFY to 2001:db8::2 for example.com",
                                    "Sending NOTIFY to 10.0.0.3 for example.com",
                                    "Sending NOTIFY to 2001:db8::6 for example.com"}));
    // An answer from an IPv6 address ends that one's retries alone.
    const auto told = t.srv.Notifies.Pending;
    // The loop walks a copy, because handling an answer can change Pending itself.
    for (const auto& n : told) {
        if (n.IP != "2001:db8::6") continue;
        std::string answer = dnstext::Query(n.Id, "example.com.", rtype::SOA, false, 1, 4);
        answer[2] = static_cast<char>(answer[2] | 0x80);
        modMain::OnQueryDatagram(t.srv, n.IP, 53, answer);
    }
    Tick(2);
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "2001:db8::2:53", "10.0.0.3:53"}));
}

TEST_F(NotifyOut, APausedServerTellsWhenItStartsAgain) {
    Load(Perm(7));
    modMain::StartServices(t.srv);
    Sent();
    modMain::StartStop(t.srv);  // pause
    Load(Perm(8));
    EXPECT_EQ(Sent(), Lines{});
    // StartStop toggles, so this second call starts the services and sends what the load during
    // the pause held back.
    modMain::StartStop(t.srv);
    EXPECT_EQ(Sent(), (Lines{"10.0.0.2:53", "10.0.0.3:53"}));
}

}  // namespace
