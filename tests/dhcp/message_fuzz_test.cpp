// DHCP messages found by fuzzing message intake.
#include <gtest/gtest.h>

#include <string>

#include "dhcp/dhcp.h"
#include "fakes.h"

namespace {

// A client without an identifier is known by its hardware type and
// address; with the largest hardware length that key has 256 bytes. It is
// never sent back, so it must not stop the reply, nor reach the operator
// as an error.
TEST(MessageFuzz, LongestHardwareAddressWithoutIdentifierIsOffered) {
    TestServer t;
    t.srv.DHCPIfs.push_back(
        {"192.168.1.10", "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", 3600, "lan.example."});
    ASSERT_FALSE(t.net.BindDHCP(1, "192.168.1.10"));
    t.srv.DHCPSlots[1].Address = "192.168.1.10";

    std::string m(240, '\0');
    m[0] = 1;
    m[1] = 1;
    m[2] = static_cast<char>(255);  // hlen: runs on into sname, file and the options
    m.replace(4, 4, "\x11\x22\x33\x44");
    m.replace(28, 6, "\x00\x1a\x2b\x3c\x4d\x5e", 6);
    m.replace(236, 4, "\x63\x82\x53\x63");
    m += std::string("\x35\x01\x01", 3);           // DISCOVER
    m += std::string("\x0c\x03PC2", 5);             // host name
    m += "\xfa\x28" + std::string(40, 'x');         // an unknown option, so 255 bytes follow offset 28
    m += '\xff';
    ASSERT_GE(m.size(), 28u + 255u);

    modDHCP::Receive(t.srv, 1, m, "0.0.0.0");
    EXPECT_TRUE(t.op.messages.empty()) << t.op.messages.front().text;
    ASSERT_EQ(t.net.dhcp[1].sent.size(), 1u);
    const std::string& reply = t.net.dhcp[1].sent[0].data;
    ASSERT_GT(reply.size(), 242u);
    EXPECT_EQ(reply.substr(240, 3), std::string("\x35\x01\x02", 3));  // an OFFER
}

}  // namespace
