// A failed DNS bind tells the operator the address, the port, the reason
// and who holds the port, read from a socket table laid out as the kernel
// writes it.
#include "base/port_holder.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakes.h"
#include "server/services.h"

namespace {

namespace fs = std::filesystem;

// One table line: the kernel prints each 32-bit word of the address as the
// machine stores it, and the port in hexadecimal.
std::string Word(const unsigned char* bytes) {
    uint32_t v = 0;
    std::memcpy(&v, bytes, 4);
    char text[9];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Builds one row of the table. The uid and inode columns are what the search starts from: the uid
// leads to the user, and the inode to the process that has the socket open.
std::string Line(int slot, const std::string& address, int port, unsigned uid, unsigned long inode) {
    std::string hex;
    unsigned char b[16] = {};
    // Text that is not plain IPv4 must be IPv6, including the mapped form ::ffff:192.168.1.1. It
    // gives four words, so 32 digits where IPv4 has 8.
    if (inet_pton(AF_INET, address.c_str(), b) == 1) {
        hex = Word(b);
    } else {
        EXPECT_EQ(inet_pton(AF_INET6, address.c_str(), b), 1) << address;
        for (int w = 0; w < 4; ++w) hex += Word(b + w * 4);
    }
    // Four digits and the NUL are enough up to port 65535, FFFF; port 53 is written 0035.
    char portText[5];
    std::snprintf(portText, sizeof portText, "%04X", port);
    // The remote address is all zeros, as wide as the local one, so the columns of both tables
    // keep their shape.
    return "  " + std::to_string(slot) + ": " + hex + ":" + portText + " " +
           std::string(hex.size(), '0') + ":0000 07 00000000:00000000 00:00000000 00000000 " + std::to_string(uid) +
           "        0 " + std::to_string(inode) + " 2 0000000000000000 0\n";
}

// A small /proc: two sockets of one resolver process on port 53, one of a
// process whose descriptors cannot be read, a dual-stack wildcard of
// another, and sockets that hold other ports or only IPv6 addresses.
class FakeProc {
public:
    FakeProc() {
        // An array and not a pointer to a literal, because mkdtemp writes the final name over the
        // X characters.
        char tmpl[] = "/tmp/orvanel-proc-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "net");
        // The stream is a temporary that closes at the end of the statement, so the table is
        // complete on disk before a test reads it.
        std::ofstream(root / "net" / "udp")
            << "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref "
               "pointer drops\n"
            << Line(0, "127.0.0.53", 53, 65534, 1001) << Line(1, "127.0.0.54", 53, 65534, 1002)
            << Line(2, "0.0.0.0", 5353, 0, 1003) << Line(3, "10.0.0.1", 53, 0, 1004) << "  garbage line\n";
        std::ofstream(root / "net" / "udp6")
            << "  sl  local_address                         remote_address                        st tx_queue "
               "rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
            << Line(0, "::", 53, 0, 2001) << Line(1, "::ffff:192.168.1.1", 53, 0, 2002)
            << Line(2, "fe80::1", 53, 0, 2003);
        // Inodes 1004 and 2002 are given to no process, so their holders come out without a
        // program and with pid 0.
        Process(412, "resolver", {1001, 1002, 1003});
        Process(90, "dnsmasq", {2001, 2003});
        fs::create_directories(root / "77");  // its fd folder is not readable
        // A folder whose name is not a number, which the search for processes has to pass over.
        fs::create_directories(root / "self");
    }
    // The descriptor links are removed themselves; remove_all does not follow them to /dev/null.
    ~FakeProc() { fs::remove_all(root); }
    // A copy would remove the same folder a second time, or while the other object still uses it.
    FakeProc(const FakeProc&) = delete;
    FakeProc& operator=(const FakeProc&) = delete;

    fs::path root;

private:
    void Process(int pid, const std::string& comm, const std::vector<unsigned long>& inodes) {
        const fs::path dir = root / std::to_string(pid);
        fs::create_directories(dir / "fd");
        std::ofstream(dir / "comm") << comm << "\n";
        // Descriptors 0 and 1 are a device and a pipe, so the search must tell socket links from
        // others.
        fs::create_symlink("/dev/null", dir / "fd" / "0");
        fs::create_symlink("pipe:[5]", dir / "fd" / "1");
        int fd = 3;
        // The link leads to no real file, as under the kernel's /proc; the inode is read from the
        // link's text.
        for (auto inode : inodes) fs::create_symlink("socket:[" + std::to_string(inode) + "]", dir / "fd" / std::to_string(fd++));
    }
};

// One line for each holder in the order found, so the comparison checks the order too. A question
// mark stands for a program that could not be named.
std::string Show(const std::vector<PortHolder>& holders) {
    std::string out;
    for (const auto& h : holders)
        out += h.Address + " " + (h.Program.empty() ? "?" : h.Program) + " " + std::to_string(h.Pid) + " " + h.User + "\n";
    return out;
}

TEST(PortHolder, FindsTheSocketsThatKeepTheBindFromSucceeding) {
    FakeProc proc;
    const struct Case {
        const char* address;
        int port;
        const char* expected;
    } cases[] = {
        // Every address collides with every holder of the port; the
        // IPv6 wildcard is named only when nothing else explains it.
        {"", 53,
         "127.0.0.53 resolver 412 nobody\n127.0.0.54 resolver 412 nobody\n10.0.0.1 ? 0 root\n"
         "192.168.1.1 ? 0 root\n"},
        {"0.0.0.0", 53,
         "127.0.0.53 resolver 412 nobody\n127.0.0.54 resolver 412 nobody\n10.0.0.1 ? 0 root\n"
         "192.168.1.1 ? 0 root\n"},
        {"127.0.0.53", 53, "127.0.0.53 resolver 412 nobody\n"},
        {"192.168.1.1", 53, "192.168.1.1 ? 0 root\n"},
        {"127.0.0.1", 53, ":: dnsmasq 90 root\n"},
        {"127.0.0.1", 5353, "0.0.0.0 resolver 412 root\n"},
        {"127.0.0.1", 54, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Show(UdpPortHolders(proc.root.string(), c.address, c.port)), c.expected)
            << c.address << " port " << c.port;
}

TEST(PortHolder, NoTablesMeansNoHolders) {
    // A missing table gives an empty list and no exception, so a failed bind can still be reported
    // without holders.
    EXPECT_TRUE(UdpPortHolders("/nonexistent-proc", "", 53).empty());
}

TEST(PortHolder, TheLineNamesAddressPortReasonAndHolders) {
    const SocketError inUse{EADDRINUSE, "Address already in use"};
    const struct Case {
        const char* address;
        SocketError error;
        std::vector<PortHolder> holders;
        const char* expected;
    } cases[] = {
        {"", inUse, {}, "UDP port 53 on every address (0.0.0.0): Address already in use."},
        {"", {EACCES, "Permission denied"}, {},
         "UDP port 53 on every address (0.0.0.0): Permission denied. Ports below 1024 need root or the "
         "capability CAP_NET_BIND_SERVICE."},
        {"10.9.9.9",
         {EADDRNOTAVAIL, "Cannot assign requested address"},
         {},
         "UDP port 53 on 10.9.9.9: Cannot assign requested address."},
        {"",
         inUse,
         {{"127.0.0.53", "nobody", "resolver", 412},
          {"127.0.0.54", "nobody", "resolver", 412},
          {"127.0.0.54", "nobody", "resolver", 412},
          {"10.0.0.1", "root", "", 0},
          {"192.168.1.1", "root", "", 0}},
         "UDP port 53 on every address (0.0.0.0): Address already in use. Held by resolver (process 412, user "
         "nobody) on 127.0.0.53, 127.0.0.54; a program of user root on 10.0.0.1, 192.168.1.1."},
    };
    for (const auto& c : cases) EXPECT_EQ(DescribeBindFailure(c.address, 53, c.error, c.holders), c.expected);
    // A high port refused is not about privileges.
    EXPECT_EQ(DescribeBindFailure("127.0.0.1", 5353, {EACCES, "Permission denied"}, {}),
              "UDP port 5353 on 127.0.0.1: Permission denied.");
}

// Only a port in use is another server's doing; a refusal for want of
// privileges says how to give them.
TEST(PortHolder, TheHeadlineNamesTheCause) {
    // Built at run time because the number of ENOBUFS differs between systems. It must outlive the
    // table, whose last row points into it.
    const std::string noText = "Error " + std::to_string(ENOBUFS) + ".";
    // The command is meant to be pasted into a shell, so a path with blanks or quotes is put in
    // single quotes. A quote inside closes the string, adds an escaped quote and opens it again.
    // An empty path falls back to the bare program name, and an error without a description shows
    // its number.
    const struct Case {
        int number;
        const char* description;
        const char* program;
        const char* expected;
    } cases[] = {
        {EADDRINUSE, "Address already in use", "/usr/bin/orvanel", "Port used by other DNS server."},
        {EACCES, "Permission denied", "/usr/bin/orvanel",
         "Ports below 1024 need root or the capability to bind them:\n"
         "sudo setcap cap_net_bind_service,cap_net_raw+ep /usr/bin/orvanel"},
        {EACCES, "Permission denied", "/home/ann/my build/it's/orvanel",
         "Ports below 1024 need root or the capability to bind them:\n"
         "sudo setcap cap_net_bind_service,cap_net_raw+ep '/home/ann/my build/it'\\''s/orvanel'"},
        {EACCES, "Permission denied", "",
         "Ports below 1024 need root or the capability to bind them:\n"
         "sudo setcap cap_net_bind_service,cap_net_raw+ep orvanel"},
        {EADDRNOTAVAIL, "Cannot assign requested address", "/usr/bin/orvanel", "Cannot assign requested address."},
        {ENOBUFS, "", "/usr/bin/orvanel", noText.c_str()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BindFailureHeadline(SocketError{c.number, c.description}, c.program), c.expected) << c.description;
}

TEST(PortHolder, TheBindMessageGainsTheDetailAsItsOwnParagraph) {
    const struct Case {
        const char* bind;
        const char* message;
    } cases[] = {
        {"", "Could not start DNS service!\n\nPort used by other DNS server.\n\nheld by someone"},
        {"10.9.9.9", "Could not start DNS service on 10.9.9.9\n\nheld by someone"},
    };
    for (const auto& c : cases) {
        // A new server for each row, so the message count starts at zero.
        TestServer t;
        t.srv.Options.DNSBIND = c.bind;
        // The fake network must know its failure and its detail before StartServices runs, which
        // is when the bind is tried.
        t.net.dnsBindFailure = SocketError{EADDRINUSE, "Address already in use"};
        t.net.dnsBindDetail = "held by someone";
        modMain::StartServices(t.srv);
        // Ends the test when there is no message, as the next line reads the first one.
        ASSERT_EQ(t.op.messages.size(), 1u);
        EXPECT_EQ(t.op.messages[0].text, c.message);
        // The detail must be asked for the address that was bound, or it would name holders of
        // another one.
        EXPECT_EQ(t.net.dnsBindDetailAsked, c.bind);
        EXPECT_FALSE(t.srv.ServerRunning);
    }
}

}  // namespace
