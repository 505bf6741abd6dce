// DHCP intake: a server with one scope on socket 1 gets a few datagrams,
// each [control byte][2-byte length][bytes]. The control byte picks the
// sender's address and how far the clock moves before the datagram; the
// leases accumulate over the input. The receive buffer must stay bounded:
// it keeps an incomplete message for one further datagram only.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "dhcp/dhcp.h"
#include "base/ip.h"
#include "harness.h"

namespace {

constexpr const char* kSources[] = {"0.0.0.0", "192.168.1.12", "192.168.1.15", "10.1.1.1"};

void CheckReply(const SentDatagram& d) {
    if (d.data.size() < 241 || d.data[0] != 2) fuzz::Fail("DHCP reply without its fixed part");
    // A relayed message is answered to its relay agent's server port, any
    // other to the client port.
    const std::string relay = modIP::DataToIP(d.data.substr(24, 4));
    if (relay != "0.0.0.0") {
        if (d.port != 67 || d.ip != relay) fuzz::Fail("relayed DHCP reply not to its relay agent's port 67", d.ip);
    } else if (d.port != 68) {
        fuzz::Fail("DHCP reply not to port 68");
    }
    if (static_cast<unsigned char>(d.data.back()) != 255) fuzz::Fail("DHCP reply without the end option");
    if (d.data.substr(236, 4) != "\x63\x82\x53\x63") fuzz::Fail("DHCP reply without the magic cookie");
    // The options run whole up to the end option, which is the last byte.
    size_t pos = 240;
    while (pos < d.data.size() && static_cast<unsigned char>(d.data[pos]) != 255) {
        if (pos + 1 >= d.data.size()) fuzz::Fail("DHCP reply option cut off");
        if (d.data[pos + 1] == 0) fuzz::Fail("DHCP reply option without a value");
        pos += 2 + static_cast<unsigned char>(d.data[pos + 1]);
    }
    if (pos + 1 != d.data.size()) fuzz::Fail("DHCP reply options do not end at the end option");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);

    fuzz::FuzzServer s;
    Server& srv = s.srv;
    srv.Options.NAME = "ns1";
    srv.DHCPIfs.push_back(
        {"192.168.1.10", "192.168.1.10", "192.168.1.20", "255.255.255.0", "192.168.1.1", 3600, "lan.example."});
    if (s.net.BindDHCP(1, "192.168.1.10")) fuzz::Fail("bind");
    srv.DHCPSlots[1].Address = "192.168.1.10";
    srv.DHCPSockets = 1;

    size_t previous = 0;  // length of the datagram before this one
    for (int n = 0; n < 8 && in.size() >= 3; ++n) {
        const unsigned ctl = static_cast<unsigned char>(in[0]);
        size_t len = static_cast<size_t>(fuzz::U16At(in, 1));
        in.remove_prefix(3);
        len = std::min(len, in.size());
        std::string_view datagram = in.substr(0, len);
        in.remove_prefix(len);

        if (ctl & 0x10) s.clock.Advance(ctl & 0x20 ? 7200 : 30);
        const size_t sentBefore = s.net.dhcp[1].sent.size();
        modDHCP::Receive(srv, 1, datagram, kSources[ctl & 3]);
        fuzz::NoErrorReport(s, "Receive");

        if (srv.DHCPSlots[1].Buffer.size() > previous + datagram.size())
            fuzz::Fail("DHCP buffer keeps more than two datagrams", std::to_string(srv.DHCPSlots[1].Buffer.size()));
        previous = datagram.size();
        for (size_t i = 1; i < srv.DHCPSlots.size(); ++i)
            if (i != 1 && !srv.DHCPSlots[i].Buffer.empty()) fuzz::Fail("bytes in another socket's buffer");

        const auto& sent = s.net.dhcp[1].sent;
        if (sent.size() > sentBefore + 1) fuzz::Fail("more than one reply to one message");
        for (size_t i = sentBefore; i < sent.size(); ++i) CheckReply(sent[i]);

        // Each address is leased at most once, and only inside the scope.
        std::set<std::string> addresses;
        const uint32_t from = modIP::IPToNumber("192.168.1.10"), to = modIP::IPToNumber("192.168.1.20");
        for (const auto& l : srv.DHCPLeases) {
            uint32_t a = modIP::IPToNumber(l.IPaddr);
            if (a <= from || a > to) fuzz::Fail("lease outside the scope", l.IPaddr);
            if (!addresses.insert(l.IPaddr).second) fuzz::Fail("address leased twice", l.IPaddr);
        }
    }
    // The lease file gives back the leases it was written from.
    modDHCP::Save(srv);
    auto leases = srv.DHCPLeases;
    modDHCP::Load(srv);
    if (srv.DHCPLeases != leases) fuzz::Fail("lease file did not give back the leases");
    fuzz::NoErrorReport(s, "Save/Load");
    fuzz::DumpLog(s);
    return 0;
}
