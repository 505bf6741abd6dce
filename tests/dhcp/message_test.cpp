/*
 * Tests the DHCP server from raw client bytes to the reply and log lines that come out. ClientMsg
 * builds a request, ReadMessage is checked on its own, and the ArrivalTest cases push the bytes
 * through Receive on a fake network, where split, truncated and unwanted datagrams must leave the
 * slot's buffer ready for the next client. Replies are checked as bytes from BuildReply and as
 * sent datagrams, with ReplyOptions taking the option list apart again. Offsets used throughout
 * are those of the DHCP message: options start at byte 240, and as option 53 comes first in a
 * reply, its value, the message type, is byte 242.
 */
#include "dhcp/message.h"

#include <gtest/gtest.h>

#include <array>
#include <utility>
#include <vector>

#include "dhcp/dhcp.h"
#include "base/ip.h"
#include "fakes.h"

namespace {

using Options = std::vector<std::pair<int, std::string>>;

// A client message as a client would put it on the wire.
struct ClientMsg {
    // 1 marks a request from a client. Tests set 2, a server's reply, to see that the server does
    // not act on it.
    int op = 1;
    std::string chaddr = std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6);
    std::string ciaddr = "0.0.0.0";
    std::string giaddr = "0.0.0.0";
    // Host order here; Bytes() splits it high byte first. 0x8000 is the broadcast flag.
    uint16_t flags = 0;
    std::string cookie = "\x63\x82\x53\x63";
    Options options;
    // When false, the end option (255) is left out. Such a message counts as incomplete even if
    // its last value is whole.
    bool end = true;

    // The fixed part starts as zeros and the fields are written over it at their wire offsets, so
    // whatever is not set here (secs, yiaddr, siaddr, sname, file) stays zero. The options follow
    // in the order of the vector, duplicates included, which lets a test send the same code twice.
    [[nodiscard]] std::string Bytes() const {
        std::string b(240, '\0');
        b[0] = static_cast<char>(op);
        b[1] = 1;
        b[2] = static_cast<char>(chaddr.size());
        b.replace(4, 4, "\x11\x22\x33\x44");
        b[10] = static_cast<char>(flags >> 8);
        b[11] = static_cast<char>(flags & 0xFF);
        b.replace(12, 4, modIP::IPToData(ciaddr));
        b.replace(24, 4, modIP::IPToData(giaddr));
        b.replace(28, chaddr.size(), chaddr);
        b.replace(236, 4, cookie);
        for (const auto& [code, value] : options) {
            b += static_cast<char>(code);
            // The length is a single byte, so an option value given to this builder must not
            // exceed 255 bytes.
            b += static_cast<char>(value.size());
            b += value;
        }
        if (end) b += '\xFF';
        return b;
    }
};

// The one-byte value of option 53, used both to build requests and to compare replies: 1 DISCOVER,
// 2 OFFER, 3 REQUEST, 4 DECLINE, 5 ACK, 6 NAK, 7 RELEASE, 8 INFORM.
std::string Type(int t) { return std::string(1, static_cast<char>(t)); }
// An address as its four bytes on the wire, the form of options such as 50 and 54 and of the
// address fields in the fixed part.
std::string Addr(const char* ip) { return modIP::IPToData(ip); }

// An empty host leaves option 12 out altogether, which is not the same as sending it with no
// value. Tests that need the empty option set the list themselves.
ClientMsg Discover(std::string host = "PC7", std::string id = "\x01\x00\x1a\x2b\x3c\x4d\x5e") {
    ClientMsg m;
    m.options = {{53, Type(1)}, {61, id}};
    if (!host.empty()) m.options.push_back({12, host});
    return m;
}

// The options of a reply in order, as code and value.
Options ReplyOptions(const std::string& reply) {
    Options out;
    size_t pos = 240;
    // Each step skips code, length and value: option 53 at 240 has length 1, so the next one is
    // read at 243. A zero byte gets no special treatment and would be taken for a code with a
    // length, so this reads only replies without pad bytes.
    while (pos < reply.size() && static_cast<unsigned char>(reply[pos]) != 255) {
        int code = static_cast<unsigned char>(reply[pos]);
        size_t len = static_cast<unsigned char>(reply[pos + 1]);
        out.push_back({code, reply.substr(pos + 2, len)});
        pos += 2 + len;
    }
    // The loop stops on the end option without stepping over it, so pos + 1 equals the size only
    // if that option is the very last byte. A reply without an end option fails here too.
    EXPECT_EQ(pos + 1, reply.size()) << "the end option closes the reply, without padding";
    return out;
}

// Only the codes, in order, so that a test can compare which options are present and their
// sequence in one check.
std::vector<int> Codes(const Options& o) {
    std::vector<int> c;
    for (const auto& [code, v] : o) c.push_back(code);
    return c;
}

// ---------------------------------------------------------------- reading

TEST(ReadMessage, StatusAndFields) {
    std::string full = Discover().Bytes();
    ClientMsg overrun = Discover();
    std::string overrunBytes = overrun.Bytes();
    overrunBytes.pop_back();          // no end option ...
    overrunBytes.back() = '\x7F';     // ... and the last option claims more bytes than follow

    // Running out of bytes exactly after a value is not an end: more options could still arrive in
    // the next datagram, so the status has to be Incomplete and not Complete.
    ClientMsg valueToEnd = Discover();
    valueToEnd.end = false;           // the last value ends exactly at the end of the bytes

    // Pad bytes are stepped over one at a time and do not close the list, so three of them at the
    // end still leave the message waiting for its end option.
    ClientMsg padsOnly = Discover();
    padsOnly.end = false;
    std::string padsBytes = padsOnly.Bytes() + std::string(3, '\0');

    ClientMsg reply = Discover();
    reply.op = 2;

    // A message without option 53 is still well formed. It reads as Complete with type 0, and it
    // is up to the caller to drop it.
    ClientMsg noType;
    noType.options = {{61, "x"}};

    ClientMsg typeNoValue;
    typeNoValue.options = {{53, ""}};

    // The empty first copy alone would make the message Malformed. The second one, with value 3,
    // must clear that state as well as set the type.
    ClientMsg typeRepaired;  // a later copy overrides an earlier one
    typeRepaired.options = {{53, ""}, {53, Type(3)}};

    auto withCookie = [](std::string cookie) {
        ClientMsg m = Discover();
        m.cookie = std::move(cookie);
        return m.Bytes();
    };

    struct Case {
        const char* what;
        std::string bytes;
        modDHCP::ReadStatus status;
        int type;
    };
    const std::array cases{
        Case{"240 bytes", full.substr(0, 240), modDHCP::ReadStatus::Incomplete, 0},
        Case{"241 bytes, no end option", full.substr(0, 241), modDHCP::ReadStatus::Incomplete, 0},
        Case{"whole DISCOVER", full, modDHCP::ReadStatus::Complete, 1},
        Case{"option runs past the end", overrunBytes, modDHCP::ReadStatus::Incomplete, 0},
        Case{"value ends at the last byte", valueToEnd.Bytes(), modDHCP::ReadStatus::Incomplete, 0},
        Case{"pad bytes, no end option", padsBytes, modDHCP::ReadStatus::Incomplete, 0},
        Case{"op 2", reply.Bytes(), modDHCP::ReadStatus::NotRequest, 0},
        Case{"no option 53", noType.Bytes(), modDHCP::ReadStatus::Complete, 0},
        Case{"option 53 without value", typeNoValue.Bytes(), modDHCP::ReadStatus::Malformed, 0},
        Case{"option 53 given again", typeRepaired.Bytes(), modDHCP::ReadStatus::Complete, 3},
        // The options mean something only after the magic cookie.
        Case{"BOOTP: zero cookie", withCookie(std::string(4, '\0')), modDHCP::ReadStatus::NoCookie, 0},
        Case{"cookie reversed", withCookie("\x63\x53\x82\x63"), modDHCP::ReadStatus::NoCookie, 0},
        Case{"cookie one bit off", withCookie("\x63\x82\x53\x62"), modDHCP::ReadStatus::NoCookie, 0},
        Case{"a reply without cookie is still no request", [] {
                 // Both checks would refuse this message. NotRequest is expected, so op has to be
                 // looked at before the cookie; in the other order the status would be NoCookie,
                 // which intake logs, while a reply from another server is dropped without a line.
                 ClientMsg m = Discover();
                 m.op = 2;
                 m.cookie = std::string(4, '\0');
                 return m.Bytes();
             }(), modDHCP::ReadStatus::NotRequest, 0},
    };
    // Type 0 goes with every status other than Complete here, but also with a Complete message
    // that has no option 53, so callers cannot tell failure from the type alone.
    for (const auto& c : cases) {
        modDHCP::DHCPMessage m = modDHCP::ReadMessage(c.bytes);
        EXPECT_EQ(m.Status, c.status) << c.what;
        EXPECT_EQ(m.MsgType, c.type) << c.what;
    }
}

// The name ends at the first dot or zero byte, is put in lower case, and loses characters such as
// the underscore, space, CR and LF: "my_pc 2\r\n" becomes "mypc2". If nothing is left, the name is
// empty but HostNameSent stays true, because the option was there.
TEST(ReadMessage, HostNameIsCutAndCleaned) {
    struct Case {
        std::string value;
        std::string clientName;
    };
    const std::array cases{
        Case{"PC7.corp.example", "pc7"},
        Case{std::string("Box\0.more", 9), "box"},
        Case{std::string("\0Box", 4), ""},
        Case{"my_pc 2\r\n", "mypc2"},  // would otherwise break the lease file's fields and lines
        Case{".hidden", ""},
        Case{"", ""},
    };
    for (const auto& c : cases) {
        ClientMsg msg = Discover(c.value);
        // The list is set again because Discover omits option 12 for an empty host, and the last
        // case needs the option present with length 0.
        msg.options = {{53, Type(1)}, {12, c.value}};
        modDHCP::DHCPMessage m = modDHCP::ReadMessage(msg.Bytes());
        ASSERT_EQ(m.Status, modDHCP::ReadStatus::Complete);
        EXPECT_TRUE(m.HostNameSent);
        EXPECT_EQ(m.Req.ClientName, c.clientName) << "host name [" << c.value << "]";
    }
}

TEST(ReadMessage, FixedFieldsAndAddressOptions) {
    ClientMsg msg;
    msg.ciaddr = "192.168.1.20";
    msg.options = {{53, Type(3)}, {50, "\x0a\x01"}, {54, Addr("192.168.1.10")}, {61, std::string("\x01\x00", 2)}};
    modDHCP::DHCPMessage m = modDHCP::ReadMessage(msg.Bytes());
    ASSERT_EQ(m.Status, modDHCP::ReadStatus::Complete);
    EXPECT_EQ(m.Req.txID, "\x11\x22\x33\x44");
    EXPECT_EQ(m.Req.HWType, 1);
    EXPECT_EQ(m.Req.HWAddr, msg.chaddr);
    EXPECT_EQ(m.Req.ClientIP, "192.168.1.20");
    EXPECT_EQ(m.Req.ReqIP, "10.1.0.0");  // a short value reads zero-filled
    EXPECT_EQ(m.ServerID, "192.168.1.10");
    EXPECT_EQ(m.Req.ClientID, std::string("\x01\x00", 2));
    EXPECT_FALSE(m.HostNameSent);
    EXPECT_EQ(m.Req.ClientName, "");
}

TEST(FullName, JoinsHostAndDomain) {
    EXPECT_EQ(modDHCP::FullName("pc7", "lan.example."), "pc7.lan.example.");
    // Without a host there is no name at all; the domain alone must not be taken for the client's
    // full name.
    EXPECT_EQ(modDHCP::FullName("", "lan.example."), "");
    EXPECT_EQ(modDHCP::FullName("pc7", "."), "pc7.");  // not "pc7..", which the lease file would read back changed
}

// ---------------------------------------------------------------- intake

class ArrivalTest : public ::testing::Test {
protected:
    // Must stay above srv: members are initialised in the order they are declared, and srv refers
    // into t.
    TestServer t;
    Server& srv = t.srv;

    void SetUp() override {
        srv.DHCPIfs.push_back(
            {"192.168.1.10", "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", 259200, "lan.example."});
        ASSERT_FALSE(t.net.BindDHCP(1, "192.168.1.10"));
        srv.DHCPSlots[1].Address = "192.168.1.10";
    }
    // Hands over one datagram as if it had just come in on the given socket. The sender address
    // matters, because kept bytes are joined only with a datagram from the same sender.
    void Deliver(const std::string& bytes, const std::string& from = "0.0.0.0", int index = 1) {
        modDHCP::Receive(srv, index, bytes, from);
    }
    // Replies sent on socket 1 since the start of the test. Nothing clears this list, so tests
    // that deliver more than once compare against the size taken before.
    const std::vector<SentDatagram>& Sent() { return t.net.dhcp[1].sent; }
};

TEST_F(ArrivalTest, MessageSplitOverTwoDatagramsIsReadWhole) {
    std::string whole = Discover().Bytes();
    // The 240 bytes hold the whole fixed part and the cookie but no option yet, so they are kept.
    // The remainder starts with option 53 and means nothing on its own; only the joined bytes give
    // a message.
    Deliver(whole.substr(0, 240));
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(srv.DHCPSlots[1].Buffer.size(), 240u);
    Deliver(whole.substr(240));
    ASSERT_EQ(Sent().size(), 1u);
    EXPECT_TRUE(srv.DHCPSlots[1].Buffer.empty());
    EXPECT_EQ(t.LogTexts().front(), "DHCP Discovery from pc7");
}

TEST_F(ArrivalTest, IncompleteBytesAreGivenUpAfterOneMoreDatagram) {
    // 100 bytes are too short for a message and are kept. With the second datagram there are 200,
    // still under 240, and the slot gives up on both, leaving neither bytes nor the Kept mark
    // behind.
    Deliver(std::string(100, '\x01'));
    EXPECT_TRUE(srv.DHCPSlots[1].Kept);
    Deliver(std::string(100, '\x01'));  // still no message: both are dropped
    EXPECT_TRUE(srv.DHCPSlots[1].Buffer.empty());
    EXPECT_FALSE(srv.DHCPSlots[1].Kept);
    Deliver(Discover().Bytes());
    EXPECT_EQ(Sent().size(), 1u) << "a good message after junk is answered";

    // Junk of a message's length with no end option is bounded the same way.
    ClientMsg open = Discover();
    open.end = false;
    // If each datagram were simply added, five would pile up. The limit checked below is two
    // message lengths: the kept bytes and the one datagram they may be joined with.
    for (int i = 0; i < 5; ++i) Deliver(open.Bytes());
    EXPECT_LE(srv.DHCPSlots[1].Buffer.size(), 2 * open.Bytes().size());
}

// Truncated datagrams of every shape a broken or hostile host sends; none
// may cost the next client its answer.
std::vector<std::pair<const char*, std::string>> TruncatedDatagrams() {
    std::string whole = Discover().Bytes();
    ClientMsg noEnd = Discover();
    noEnd.end = false;
    // 245 is 240 plus the three bytes of option 53 plus the code and length of option 61, so the
    // cut falls just before that option's value.
    std::string cutInOption = whole.substr(0, 245);
    return {
        {"12 zero bytes", std::string(12, '\0')},
        {"12 bytes of a request", whole.substr(0, 12)},
        {"the fixed fields only", whole.substr(0, 240)},
        {"options without end", noEnd.Bytes()},
        {"cut inside an option", cutInOption},
    };
}

TEST_F(ArrivalTest, TruncatedDatagramDoesNotSwallowTheNextClientsMessage) {
    std::string other = Discover("pc8", "\x01\x02").Bytes();
    for (const auto& [what, junk] : TruncatedDatagrams()) {
        for (const char* junkFrom : {"192.168.1.66", "0.0.0.0"}) {
            SCOPED_TRACE(std::string(what) + " from " + junkFrom);
            size_t sent = Sent().size();
            Deliver(junk, junkFrom);
            // The junk alone must not cause a reply, or the count after the good message would
            // prove nothing.
            EXPECT_EQ(Sent().size(), sent);
            // A datagram that is a whole message on its own is read on its own,
            // whoever sent the kept bytes.
            Deliver(other, "0.0.0.0");
            ASSERT_EQ(Sent().size(), sent + 1);
            EXPECT_EQ(Sent().back().data[242], '\x02') << "an OFFER";
            EXPECT_EQ(Sent().back().data.substr(4, 4), "\x11\x22\x33\x44");
            EXPECT_TRUE(srv.DHCPSlots[1].Buffer.empty());
        }
    }
}

TEST_F(ArrivalTest, KeptBytesAreJoinedOnlyWithTheSameSendersNextDatagram) {
    std::string whole = Discover().Bytes();
    for (const auto& [what, junk] : TruncatedDatagrams()) {
        SCOPED_TRACE(what);
        // Another sender's bytes are given up when this sender's split message starts.
        size_t sent = Sent().size();
        Deliver(junk, "192.168.1.66");
        // 200 bytes end inside the fixed part, so this is again an incomplete datagram. The buffer
        // must then hold these bytes only, with the other sender's junk gone and not put in front
        // of them.
        Deliver(whole.substr(0, 200), "192.168.1.20");
        EXPECT_EQ(srv.DHCPSlots[1].Buffer, whole.substr(0, 200));
        Deliver(whole.substr(200), "192.168.1.20");
        ASSERT_EQ(Sent().size(), sent + 1) << "the split message is read whole";
        EXPECT_EQ(Sent().back().data[242], '\x02');
        EXPECT_TRUE(srv.DHCPSlots[1].Buffer.empty());
    }

    // A split message whose second half comes after another sender's
    // datagram is lost, but that sender's message is not.
    size_t sent = Sent().size();
    Deliver(whole.substr(0, 200), "192.168.1.20");
    Deliver(std::string(30, '\x01'), "192.168.1.66");
    EXPECT_EQ(srv.DHCPSlots[1].Buffer, std::string(30, '\x01'));
    // The second half now finds another sender's bytes in the buffer, so it is not joined and
    // gives no reply.
    Deliver(whole.substr(200), "192.168.1.20");
    EXPECT_EQ(Sent().size(), sent);
    // The datagram before this one came from the same address, yet a whole message must still be
    // read by itself and answered.
    Deliver(Discover().Bytes(), "192.168.1.20");
    EXPECT_EQ(Sent().size(), sent + 1);
}

TEST_F(ArrivalTest, DroppedMessagesEmptyTheBuffer) {
    ClientMsg reply = Discover();
    reply.op = 2;
    ClientMsg noType;
    noType.options = {{61, "x"}, {12, "pc"}};
    ClientMsg typeNoValue;
    typeNoValue.options = {{53, ""}, {12, "pc"}};
    ClientMsg noCookie = Discover();
    noCookie.cookie = "\x63\x82\x53\x00";
    struct Case {
        const char* what;
        std::string bytes;
        bool logged;
    };
    const std::array cases{
        Case{"op 2", reply.Bytes(), false},
        Case{"no option 53", noType.Bytes(), false},
        Case{"option 53 without value", typeNoValue.Bytes(), true},
        Case{"a DISCOVER without the magic cookie", noCookie.Bytes(), true},
    };
    for (const auto& c : cases) {
        // Counts are taken on each pass because the good DISCOVER at the end of the previous one
        // has added log lines and a reply of its own.
        size_t lines = t.LogTexts().size();
        size_t sent = Sent().size();
        Deliver(c.bytes);
        EXPECT_TRUE(srv.DHCPSlots[1].Buffer.empty()) << c.what;
        EXPECT_EQ(t.LogTexts().size(), lines + (c.logged ? 1 : 0)) << c.what;
        // A dropped message must leave nothing that would be put in front of the next one; the
        // answer to a normal DISCOVER shows it.
        Deliver(Discover().Bytes());
        EXPECT_EQ(Sent().size(), sent + 1) << "the next request after " << c.what;
    }
    EXPECT_TRUE(t.op.messages.empty()) << "bytes from the network never raise a message box";
}

TEST_F(ArrivalTest, RequestKinds) {
    struct Case {
        const char* what;
        std::string from, ciaddr;
        std::optional<std::string> opt50, opt54;
        std::string log;     // "" for none
        std::string sentTo;  // "" for no reply
    };
    const std::array cases{
        Case{"renewal ignores option 50", "192.168.1.20", "192.168.1.20", "192.168.1.15", std::nullopt,
             "DHCP Renewal Request from pc7 for 192.168.1.20", "192.168.1.20"},
        Case{"lease request for this server", "0.0.0.0", "0.0.0.0", "192.168.1.11", "192.168.1.10",
             "DHCP Lease Request from pc7 for 192.168.1.11", "255.255.255.255"},
        Case{"another server's offer", "0.0.0.0", "0.0.0.0", "192.168.1.11", "192.168.1.99", "", ""},
        Case{"no server identifier", "0.0.0.0", "0.0.0.0", "192.168.1.11", std::nullopt, "", ""},
        Case{"from 0.0.0.0 is no renewal", "0.0.0.0", "0.0.0.0", std::nullopt, std::nullopt, "", ""},
    };
    for (const auto& c : cases) {
        // Each case starts without leases. That is also why the one without a server identifier
        // gets no answer: the same request for an address the client already holds is a reboot
        // request, which RebootRequestIsToldFromTheOtherRequests covers.
        t.srv.DHCPLeases.clear();
        ClientMsg m;
        m.ciaddr = c.ciaddr;
        m.options = {{53, Type(3)}, {61, "id"}, {12, "PC7"}};
        if (c.opt50) m.options.push_back({50, Addr(c.opt50->c_str())});
        if (c.opt54) m.options.push_back({54, Addr(c.opt54->c_str())});
        size_t lines = t.LogTexts().size();
        size_t sent = Sent().size();
        Deliver(m.Bytes(), c.from);
        std::vector<std::string> log = t.LogTexts();
        if (c.log.empty()) {
            EXPECT_EQ(log.size(), lines) << c.what;
            EXPECT_EQ(Sent().size(), sent) << c.what;
            continue;
        }
        ASSERT_GT(log.size(), lines) << c.what;
        // Only the first new line is compared; a line about the reply being sent follows it.
        EXPECT_EQ(log[lines], c.log) << c.what;
        ASSERT_EQ(Sent().size(), sent + 1) << c.what;
        EXPECT_EQ(Sent().back().ip, c.sentTo) << c.what;
        EXPECT_EQ(Sent().back().port, 68) << c.what;
        EXPECT_EQ(Sent().back().data[242], '\x05') << c.what << ": an ACK";
    }
}

// A rebooting client asks for its old address without naming a server. With ciaddr zero, option 50
// present and option 54 missing, the request is answered from the existing lease. Option 54 turns
// it into a lease request or, if it names another server, into one to ignore, and without option
// 50 there is no address to confirm.
TEST_F(ArrivalTest, RebootRequestIsToldFromTheOtherRequests) {
    struct Case {
        const char* what;
        std::string ciaddr;
        std::optional<std::string> opt50, opt54;
        std::string log;  // "" for none, and then no reply
    };
    const std::array cases{
        Case{"requested address, no server identifier", "0.0.0.0", "192.168.1.11", std::nullopt,
             "DHCP Reboot Request from pc7 for 192.168.1.11"},
        Case{"this server's identifier", "0.0.0.0", "192.168.1.11", "192.168.1.10",
             "DHCP Lease Request from pc7 for 192.168.1.11"},
        Case{"another server's identifier", "0.0.0.0", "192.168.1.11", "192.168.1.99", ""},
        Case{"no requested address", "0.0.0.0", std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The lease belongs to "id", the identifier the request sends, and has an hour to run. It
        // is set anew for each case so that an ACK in one pass cannot change the start of the
        // next.
        srv.DHCPLeases = {{"192.168.1.11", "id", "pc7.lan.example.", t.clock.now + std::chrono::hours(1)}};
        ClientMsg m;
        m.ciaddr = c.ciaddr;
        m.options = {{53, Type(3)}, {61, "id"}, {12, "PC7"}};
        if (c.opt50) m.options.push_back({50, Addr(c.opt50->c_str())});
        if (c.opt54) m.options.push_back({54, Addr(c.opt54->c_str())});
        size_t lines = t.LogTexts().size();
        size_t sent = Sent().size();
        Deliver(m.Bytes(), "0.0.0.0");
        std::vector<std::string> log = t.LogTexts();
        if (c.log.empty()) {
            EXPECT_EQ(log.size(), lines);
            EXPECT_EQ(Sent().size(), sent);
            continue;
        }
        ASSERT_GT(log.size(), lines);
        EXPECT_EQ(log[lines], c.log);
        ASSERT_EQ(Sent().size(), sent + 1);
        EXPECT_EQ(Sent().back().ip, "255.255.255.255");
        EXPECT_EQ(Sent().back().data[242], '\x05') << "an ACK";
    }
}

TEST_F(ArrivalTest, RelayedMessagesAreAnsweredToTheRelayAgent) {
    ClientMsg discover = Discover();
    discover.giaddr = "192.168.1.2";
    // Only the DISCOVER asks for broadcast. Its offer must carry the flag back, so that the relay
    // agent knows how to deliver it to the client.
    discover.flags = 0x8000;
    Deliver(discover.Bytes(), "192.168.1.2");
    ClientMsg request;
    request.giaddr = "192.168.1.2";
    request.options = {{53, Type(3)}, {61, "\x01\x00\x1a\x2b\x3c\x4d\x5e"}, {12, "PC7"},
                       {50, Addr("192.168.1.11")}, {54, Addr("192.168.1.10")}};
    Deliver(request.Bytes(), "192.168.1.2");
    ASSERT_EQ(Sent().size(), 2u);
    for (const auto& d : Sent()) {
        EXPECT_EQ(d.ip, "192.168.1.2");
        // Relay agents listen on the server port, 67; a reply to port 68 would miss them.
        EXPECT_EQ(d.port, 67);
        EXPECT_EQ(d.data.substr(24, 4), Addr("192.168.1.2"));
    }
    EXPECT_EQ(Sent()[0].data[242], '\x02');
    EXPECT_EQ(Sent()[0].data.substr(10, 2), std::string("\x80\x00", 2)) << "the client's broadcast flag";
    EXPECT_EQ(Sent()[1].data[242], '\x05');
    // Bytes 16 to 19 are yiaddr, the address given to the client.
    EXPECT_EQ(Sent()[1].data.substr(16, 4), Addr("192.168.1.11"));
}

// Follows one client through offer, decline and release. The lease made by the offer is not
// removed at the end: the release only sets its expiry to the present time.
TEST_F(ArrivalTest, DiscoveryDeclineAndReleaseLines) {
    ClientMsg looking = Discover();
    looking.options.push_back({50, Addr("192.168.1.11")});
    Deliver(looking.Bytes());
    ClientMsg decline;
    decline.options = {{53, Type(4)}, {12, "pc7"}};
    Deliver(decline.Bytes());
    ClientMsg release;
    release.ciaddr = "192.168.1.11";
    release.options = {{53, Type(7)}, {61, "\x01\x00\x1a\x2b\x3c\x4d\x5e"}};
    // Taken just before the release, so that the check below counts the one refresh the release
    // causes and none from the offer.
    int refreshes = t.op.refreshes;
    // Moves time on from the offer, so that an expiry equal to the clock can only come from the
    // release.
    t.clock.Advance(5);
    Deliver(release.Bytes(), "192.168.1.11");

    std::vector<std::string> want{"DHCP Discovery from pc7 (Looking for 192.168.1.11)",
                                  "Sending DHCP Offer to pc7 for 192.168.1.11", "DHCP Decline from pc7",
                                  "DHCP Release from 192.168.1.11"};
    EXPECT_EQ(t.LogTexts(), want);
    EXPECT_EQ(t.op.refreshes, refreshes + 1);
    ASSERT_EQ(srv.DHCPLeases.size(), 1u);
    EXPECT_EQ(srv.DHCPLeases[0].Expires, t.clock.now);
}

// The line names the sender, so an operator can find the host. No lease may come from such a
// message, although its options would read as a normal DISCOVER.
TEST_F(ArrivalTest, AMessageWithoutTheMagicCookieIsDroppedWithALine) {
    ClientMsg m = Discover();
    m.cookie = std::string(4, '\0');
    Deliver(m.Bytes(), "192.168.1.66");
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(t.LogTexts(), std::vector<std::string>{"DHCP message from 192.168.1.66 dropped: no DHCP magic cookie."});
    EXPECT_TRUE(srv.DHCPLeases.empty());
}

TEST_F(ArrivalTest, InformIsAnsweredWithTheScopesOptionsAndNoLease) {
    struct Case {
        const char* what;
        std::string ciaddr, giaddr;
        std::string sentTo;  // "" for no reply
        int port;
        std::vector<std::string> log;
    };
    const std::array cases{
        Case{"a client with its address", "192.168.1.77", "0.0.0.0", "192.168.1.77", 68,
             {"DHCP Inform from 192.168.1.77", "Sending DHCP Acknowledgement to pc7 for 192.168.1.77"}},
        Case{"through a relay agent", "192.168.5.7", "192.168.5.1", "192.168.5.1", 67,
             {"DHCP Inform from 192.168.5.7", "Sending DHCP Acknowledgement to pc7 for 192.168.5.7"}},
        Case{"no address to answer to", "0.0.0.0", "0.0.0.0", "", 0,
             {"DHCP Inform from 0.0.0.0",
              "DHCP message from 0.0.0.0 dropped: an inform without the client's address."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t lines = t.LogTexts().size();
        ClientMsg m;
        m.ciaddr = c.ciaddr;
        m.giaddr = c.giaddr;
        m.options = {{53, Type(8)}, {61, "id"}, {12, "PC7"}};
        const size_t sent = Sent().size();
        Deliver(m.Bytes(), c.ciaddr);
        const std::vector<std::string> log = t.LogTexts();
        // Compares just the lines this case added, in full, so an extra line fails as well as a
        // missing one.
        EXPECT_EQ(std::vector<std::string>(log.begin() + static_cast<long>(lines), log.end()), c.log);
        EXPECT_TRUE(srv.DHCPLeases.empty()) << "the lease table is not touched";
        if (c.sentTo.empty()) {
            EXPECT_EQ(Sent().size(), sent);
            continue;
        }
        ASSERT_EQ(Sent().size(), sent + 1);
        const SentDatagram& d = Sent().back();
        EXPECT_EQ(d.ip, c.sentTo);
        EXPECT_EQ(d.port, c.port);
        EXPECT_EQ(d.data.substr(12, 4), Addr(c.ciaddr.c_str())) << "ciaddr echoed";
        EXPECT_EQ(d.data.substr(16, 4), std::string(4, '\0')) << "no address offered";
        const Options o = ReplyOptions(d.data);
        // The checks below index into this order: o[2] is the subnet mask, o[4] the DNS server,
        // o[5] the router and o[7] the domain, which is sent without its trailing dot.
        EXPECT_EQ(Codes(o), (std::vector<int>{53, 61, 1, 54, 6, 3, 12, 15})) << "no lease time (51)";
        EXPECT_EQ(o[0].second, Type(5));
        EXPECT_EQ(o[2].second, Addr("255.255.255.0"));
        EXPECT_EQ(o[4].second, Addr("192.168.1.10"));
        EXPECT_EQ(o[5].second, Addr("192.168.1.1"));
        EXPECT_EQ(o[7].second, "lan.example");
    }
}

TEST_F(ArrivalTest, MessagesAreCountedByKind) {
    Deliver(Discover().Bytes());
    ClientMsg decline;
    decline.options = {{53, Type(4)}, {12, "pc7"}};
    Deliver(decline.Bytes());
    // Type 99 is no known kind and is counted under 0, so unknown types cannot reach outside the
    // counters.
    ClientMsg odd;
    odd.options = {{53, Type(99)}};
    Deliver(odd.Bytes());
    Deliver(Discover().Bytes().substr(0, 200));  // not a whole message: not counted
    EXPECT_EQ(srv.Stats.DhcpIn(modDHCP::DHCPDISCOVER), 1u);
    EXPECT_EQ(srv.Stats.DhcpIn(modDHCP::DHCPDECLINE), 1u);
    // Exactly 1: the message of type 99 is here, and the 200-byte piece must not be added as a
    // message of no type.
    EXPECT_EQ(srv.Stats.DhcpIn(0), 1u);
    EXPECT_EQ(srv.Stats.DhcpOut(modDHCP::DHCPOFFER), 1u);
    EXPECT_EQ(srv.Stats.DhcpOut(modDHCP::DHCPACK), 0u);
}

// A bound socket can outlive its scope; its message is then dropped with a line naming the
// address, and the buffer is emptied. Indexes with no usable slot, such as 0, 11 and -1, must lead
// to no reply, no lease and no message box.
TEST_F(ArrivalTest, SocketsWithoutScopeOrBufferAreDroppedSafely) {
    ASSERT_FALSE(t.net.BindDHCP(2, "10.9.9.9"));
    srv.DHCPSlots[2].Address = "10.9.9.9";  // its scope went away with a reload
    Deliver(Discover().Bytes(), "0.0.0.0", 2);
    EXPECT_TRUE(srv.DHCPSlots[2].Buffer.empty());
    EXPECT_TRUE(t.net.dhcp[2].sent.empty());
    EXPECT_EQ(t.LogTexts(), std::vector<std::string>{"DHCP message from 0.0.0.0 dropped: no DHCP scope for 10.9.9.9."});

    Deliver(Discover().Bytes(), "0.0.0.0", 0);
    Deliver(Discover().Bytes(), "0.0.0.0", 11);
    // Called directly, as Receive is the entry that brings bytes along; the index has to be
    // checked here as well before it picks a slot.
    modDHCP::Arrival(srv, -1, "0.0.0.0");
    EXPECT_TRUE(srv.DHCPSlots[0].Buffer.empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(srv.DHCPLeases.empty());
    EXPECT_TRUE(t.op.messages.empty());
}

// ---------------------------------------------------------------- replies

clDHCPif Scope() {
    return {"192.168.1.10", "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", 259200, "lan.example."};
}

// A request as intake would hand it on, from a client without an address that was not relayed, so
// by default its replies are broadcast to port 68. Each call returns a fresh copy that a test may
// change freely.
clDHCPRequest Req() {
    clDHCPRequest r;
    r.WSIndex = 1;
    // Send has no scope parameter and works from this one, while BuildReply is given its scope as
    // an argument. A test of Send has to change the scope here.
    r.Interface = Scope();
    r.txID = "\x11\x22\x33\x44";
    r.HWType = 1;
    r.HWAddr = std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6);
    r.ClientIP = "0.0.0.0";
    r.ClientID = "\x01\xAA\xBB";
    r.ClientName = "pc7";
    r.DomainName = "pc7.lan.example.";
    return r;
}

// Pins the whole layout, so any change in field order, option order or padding shows up. The parts
// before the options add up to 240 bytes: 4 + 4 + 8 + 4 + 8 + 16 + 192 + 4.
TEST(BuildReply, OfferByteByByte) {
    std::optional<std::string> reply = modDHCP::BuildReply(Req(), Scope(), 2, "192.168.1.11", "");
    ASSERT_TRUE(reply);
    std::string want;
    // Pieces that contain a zero byte are given with their length, since a plain literal would end
    // at that byte.
    want += std::string("\x02\x01\x06\x00", 4);
    want += "\x11\x22\x33\x44";
    want += std::string(8, '\0');                        // secs, flags, ciaddr
    want += "\xC0\xA8\x01\x0B";                          // yiaddr 192.168.1.11
    want += std::string(8, '\0');                        // siaddr, giaddr
    want += std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6) + std::string(10, '\0');
    want += std::string(192, '\0');
    want += "\x63\x82\x53\x63";
    want += std::string("\x35\x01\x02", 3);              // 53: OFFER
    want += "\x3D\x03\x01\xAA\xBB";                      // 61
    want += std::string("\x01\x04\xFF\xFF\xFF\x00", 6);  // 1: subnet
    want += "\x36\x04\xC0\xA8\x01\x0A";                  // 54: server identifier
    // 259200 is 0x0003F480, written high byte first.
    want += std::string("\x33\x04\x00\x03\xF4\x80", 6);  // 51: 259200 seconds
    want += "\x06\x04\xC0\xA8\x01\x0A";                  // 6: this server
    want += "\x03\x04\xC0\xA8\x01\x01";                  // 3: router
    want += "\x0C\x03pc7";                               // 12
    want += "\x0F\x0Blan.example";                       // 15, without the trailing dot
    want += '\xFF';
    EXPECT_EQ(*reply, want);
}

TEST(BuildReply, Variations) {
    struct Case {
        const char* what;
        int type;
        std::string gateway, dnsBind, clientID, clientName, hwAddr, ciaddr;
        std::vector<int> codes;
        std::string yiaddr, dns, chaddr;
    };
    const std::string mac(std::string("\x00\x1a\x2b\x3c\x4d\x5e", 6));
    const std::string mac16 = mac + std::string(10, '\0');
    const std::string long20 = "ABCDEFGHIJKLMNOPQRST";
    const std::vector<int> all{53, 61, 1, 54, 51, 6, 3, 12, 15};
    const std::vector<int> noRouter{53, 61, 1, 54, 51, 6, 12, 15};
    const std::array cases{
        Case{"ACK", 5, "192.168.1.1", "", "id", "pc7", mac, "0.0.0.0", all, Addr("192.168.1.11"),
             Addr("192.168.1.10"), mac16},
        Case{"NAK keeps every option", 6, "192.168.1.1", "", "id", "pc7", mac, "0.0.0.0", all, Addr("0.0.0.0"),
             Addr("192.168.1.10"), mac16},
        Case{"no gateway", 2, "0.0.0.0", "", "id", "pc7", mac, "0.0.0.0", noRouter, Addr("192.168.1.11"),
             Addr("192.168.1.10"), mac16},
        Case{"DNSBIND names the server", 2, "192.168.1.1", "192.168.1.2", "id", "pc7", mac, "0.0.0.0", all,
             Addr("192.168.1.11"), Addr("192.168.1.2"), mac16},
        // Empty 61 and 12 options are invalid, and clients drop such replies.
        Case{"no identifier, no name: options left out", 2, "192.168.1.1", "", "", "", mac, "0.0.0.0",
             {53, 1, 54, 51, 6, 3, 15}, Addr("192.168.1.11"), Addr("192.168.1.10"), mac16},
        Case{"long hardware address is cut", 2, "192.168.1.1", "", "id", "pc7", long20, "192.168.1.20", all,
             Addr("192.168.1.11"), Addr("192.168.1.10"), long20.substr(0, 16)},
    };
    for (const auto& c : cases) {
        clDHCPRequest r = Req();
        clDHCPif s = Scope();
        s.Gateway = c.gateway;
        r.ClientID = c.clientID;
        r.ClientName = c.clientName;
        r.HWAddr = c.hwAddr;
        r.ClientIP = c.ciaddr;
        std::optional<std::string> reply = modDHCP::BuildReply(r, s, c.type, "192.168.1.11", c.dnsBind);
        ASSERT_TRUE(reply) << c.what;
        // The length byte repeats what the client sent, even when the address itself is cut: 20
        // for the long one, of which only the 16 bytes that fit chaddr are copied.
        EXPECT_EQ(static_cast<unsigned char>((*reply)[2]), c.hwAddr.size()) << c.what;
        EXPECT_EQ(reply->substr(12, 4), Addr(c.ciaddr.c_str())) << c.what;
        EXPECT_EQ(reply->substr(16, 4), c.yiaddr) << c.what;
        EXPECT_EQ(reply->substr(28, 16), c.chaddr) << c.what;
        Options opts = ReplyOptions(*reply);
        EXPECT_EQ(Codes(opts), c.codes) << c.what;
        // A missing option gives "absent" and not an empty string, so an option sent with no value
        // is not mistaken for one left out.
        auto value = [&](int code) {
            for (const auto& o : opts)
                if (o.first == code) return o.second;
            return std::string("absent");
        };
        EXPECT_EQ(value(53), std::string(1, static_cast<char>(c.type))) << c.what;
        EXPECT_EQ(value(61), c.clientID.empty() ? "absent" : c.clientID) << c.what;
        EXPECT_EQ(value(6), c.dns) << c.what;
        EXPECT_EQ(value(12), c.clientName.empty() ? "absent" : c.clientName) << c.what;
    }
}

// An option's length is one byte. The domain has 300 characters after its dot is dropped, so there
// is no valid way to write it, and the result is empty instead of a reply with a wrapped length.
TEST(BuildReply, ValueLongerThan255BytesIsRefused) {
    clDHCPif s = Scope();
    s.Domain = std::string(300, 'a') + ".";
    EXPECT_FALSE(modDHCP::BuildReply(Req(), s, 2, "192.168.1.11", ""));
}

TEST(ReplyDestination, CiaddrOrBroadcast) {
    clDHCPRequest r = Req();
    EXPECT_EQ(modDHCP::ReplyDestination(r), "255.255.255.255");
    r.ClientIP = "192.168.1.20";
    EXPECT_EQ(modDHCP::ReplyDestination(r), "192.168.1.20");
}

// A message passed on by a relay agent (giaddr set) is answered to the
// agent's server port, whatever the client's own address.
TEST(ReplyDestination, RelayAgentFirst) {
    struct Case {
        const char* ciaddr;
        const char* giaddr;
        const char* ip;
        int port;
    };
    const std::array cases{
        Case{"0.0.0.0", "0.0.0.0", "255.255.255.255", 68},
        Case{"192.168.1.20", "0.0.0.0", "192.168.1.20", 68},
        Case{"0.0.0.0", "10.5.0.1", "10.5.0.1", 67},
        Case{"10.5.0.77", "10.5.0.1", "10.5.0.1", 67},
    };
    for (const auto& c : cases) {
        clDHCPRequest r = Req();
        r.ClientIP = c.ciaddr;
        r.RelayIP = c.giaddr;
        EXPECT_EQ(modDHCP::ReplyDestination(r), c.ip) << c.ciaddr << " via " << c.giaddr;
        EXPECT_EQ(modDHCP::ReplyPort(r), c.port) << c.ciaddr << " via " << c.giaddr;
    }
}

// Flags are passed back only through a relay agent: a direct reply has them zero even if the
// client asked for broadcast. A relayed NAK sets the broadcast flag by itself, because the client
// has no valid address at which the agent could reach it.
TEST(BuildReply, RelayedRepliesCarryTheAgentAndTheClientsFlags) {
    const std::string broadcast("\x80\x00", 2);
    struct Case {
        const char* what;
        const char* giaddr;
        uint16_t flags;
        int type;
        std::string wantFlags, wantGiaddr;
    };
    const std::array cases{
        Case{"direct, broadcast asked", "0.0.0.0", 0x8000, 2, std::string(2, '\0'), std::string(4, '\0')},
        Case{"relayed OFFER, unicast", "10.5.0.1", 0x0000, 2, std::string(2, '\0'), Addr("10.5.0.1")},
        Case{"relayed OFFER, broadcast asked", "10.5.0.1", 0x8000, 2, broadcast, Addr("10.5.0.1")},
        Case{"relayed ACK", "10.5.0.1", 0x8000, 5, broadcast, Addr("10.5.0.1")},
        Case{"relayed NAK is broadcast", "10.5.0.1", 0x0000, 6, broadcast, Addr("10.5.0.1")},
    };
    for (const auto& c : cases) {
        clDHCPRequest r = Req();
        r.RelayIP = c.giaddr;
        r.Flags = c.flags;
        auto reply = modDHCP::BuildReply(r, Scope(), c.type, "192.168.1.11", "");
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->substr(10, 2), c.wantFlags) << c.what;
        EXPECT_EQ(reply->substr(24, 4), c.wantGiaddr) << c.what;
        EXPECT_EQ(reply->substr(20, 4), std::string(4, '\0')) << c.what << ": siaddr";
    }
}

TEST(Send, LogsAndSendsToPort68) {
    TestServer t;
    ASSERT_FALSE(t.net.BindDHCP(1, "192.168.1.10"));
    clDHCPRequest r = Req();
    modDHCP::Send(t.srv, r, 6, "192.168.1.11");
    r.ClientIP = "192.168.1.20";
    modDHCP::Send(t.srv, r, 5, "192.168.1.20");
    modDHCP::Send(t.srv, r, 2, "192.168.1.21");
    EXPECT_EQ(t.LogTexts(), (std::vector<std::string>{"Sending DHCP Negative to pc7 for 192.168.1.11",
                                                      "Sending DHCP Acknowledgement to pc7 for 192.168.1.20",
                                                      "Sending DHCP Offer to pc7 for 192.168.1.21"}));
    const auto& sent = t.net.dhcp[1].sent;
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].ip, "255.255.255.255");
    EXPECT_EQ(sent[1].ip, "192.168.1.20");
    for (const auto& d : sent) EXPECT_EQ(d.port, 68);
}

// Two kinds of failure are kept apart. A socket error comes from the network and gives a log line
// only, while a reply that cannot be built points to the configuration and goes to the operator as
// a message.
TEST(Send, FailuresAreLoggedOrReported) {
    TestServer t;
    ASSERT_FALSE(t.net.BindDHCP(1, "192.168.1.10"));
    t.net.dhcp[1].fail = SocketError{10051, "Network is unreachable"};
    modDHCP::Send(t.srv, Req(), 2, "192.168.1.11");
    clDHCPRequest closed = Req();
    // Nothing was bound at index 3, so the send must end in the same log line as a socket error.
    closed.WSIndex = 3;  // no such socket
    modDHCP::Send(t.srv, closed, 2, "192.168.1.11");
    EXPECT_EQ(t.LogTexts(), (std::vector<std::string>{"Sending DHCP Offer to pc7 for 192.168.1.11",
                                                      "Winsock Error sending DHCP messages.",
                                                      "Sending DHCP Offer to pc7 for 192.168.1.11",
                                                      "Winsock Error sending DHCP messages."}));
    EXPECT_TRUE(t.op.messages.empty()) << "a failed send is logged, not reported";

    // The socket works again from here on, so that the missing datagram below is due to the
    // refused reply and not to the network.
    t.net.dhcp[1].fail.reset();
    clDHCPRequest tooLong = Req();
    tooLong.Interface->Domain = std::string(300, 'a') + ".";
    modDHCP::Send(t.srv, tooLong, 2, "192.168.1.11");
    EXPECT_TRUE(t.net.dhcp[1].sent.empty());
    ASSERT_EQ(t.op.messages.size(), 1u);
    EXPECT_NE(t.op.messages[0].text.find("Module: modDHCP Send"), std::string::npos);
}

// ---------------------------------------------------------------- hex text

TEST(HardwareAddressText, BothDirections) {
    struct Case {
        std::string bytes, hex;
    };
    const std::array both{
        Case{std::string("\x00\x1a\xff", 3), "001AFF"},
        Case{"", ""},
        Case{std::string("\x01\x00\x4f\x4e\x12\xab\x3c", 7), "01004F4E12AB3C"},
    };
    for (const auto& c : both) {
        EXPECT_EQ(modDHCP::HWToHex(c.bytes), c.hex);
        EXPECT_EQ(modDHCP::HexToHW(c.hex), c.bytes);
    }
    // Text that HexToHW accepts but HWToHex would not write, so it is checked in one direction
    // only. Pairs are read from the left: "001AF" gives 00 and 1A and drops the F, "1G" gives 01,
    // and "G1" gives 00. A single character such as "*" makes no pair and gives no bytes.
    const std::array readOnly{
        Case{std::string("\x00\x1a", 2), "001AF"},  // a last odd character is ignored
        Case{"\xab", "ab"},
        Case{"\x01", "1G"},                          // read as far as the digits go
        Case{std::string("\x00", 1), "G1"},          // a pair not starting with a digit is 0
        Case{"", "*"},
    };
    for (const auto& c : readOnly) EXPECT_EQ(modDHCP::HexToHW(c.hex), c.bytes) << c.hex;
}

}  // namespace
