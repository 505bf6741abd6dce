// The records a DNS target starts from: a root set, a zone the server
// holds, hosts-file entries, aliases (one looping), MX, a few cached
// records and negative markers, and one DHCP lease.
#pragma once

#include <algorithm>
#include <chrono>
#include <string>

#include "dns/codec.h"
#include "dns/edns.h"
#include "server/record_files.h"
#include "base/ip.h"
#include "dns/record.h"
#include "dns_text.h"
#include "harness.h"

namespace fuzz {

inline constexpr const char* kRootFile =
    ". 3600000 NS a.root.test.\r\n"
    "a.root.test. 3600000 A 10.0.1.1\r\n"
    ". 3600000 NS b.root.test.\r\n";  // no address: found by a sub-request

inline constexpr const char* kZoneFile =
    "example.com. 3600 IN SOA ns1.example.com. admin.example.com. 1 3600 600 86400 300\r\n"
    "example.com. 3600 IN NS ns1.example.com.\r\n"
    "example.com. 3600 IN MX 10 mail.example.com.\r\n"
    "example.com. 3600 IN MX 20 mail.elsewhere.net.\r\n"
    "ns1.example.com. 3600 IN A 10.0.0.1\r\n"
    "www.example.com. 3600 IN A 10.0.0.2\r\n"
    "mail.example.com. 3600 IN A 10.0.0.3\r\n"
    "alias.example.com. 3600 IN CNAME www.example.com.\r\n"
    "far.example.com. 3600 IN CNAME www.elsewhere.net.\r\n"
    "loop1.example.com. 3600 IN CNAME loop2.example.com.\r\n"
    "loop2.example.com. 3600 IN CNAME loop1.example.com.\r\n"
    "sub.example.com. 3600 IN NS ns.sub.example.com.\r\n"
    "ns.sub.example.com. 3600 IN A 10.0.2.1\r\n"
    "gone.example.com. 3600 IN NS ns.nowhere.example.com.\r\n";

inline constexpr const char* kHostsFile =
    "127.0.0.1 localhost\n"
    "192.168.1.5 printer.lan.example. printer lp\n"
    "192.168.1.6 nas.lan.example. files\n";

inline constexpr const char* kClientIP = "127.0.0.1";
inline constexpr int kClientPort = 5353;

// Written once per process; each input loads them into a fresh server.
inline void WriteWorldFiles() {
    static const bool written = [] {
        WriteFile("world.root", kRootFile);
        WriteFile("world.perm", kZoneFile);
        WriteFile("world.hosts", kHostsFile);
        return true;
    }();
    (void)written;
}

inline void LoadWorld(FuzzServer& s) {
    WriteWorldFiles();
    Server& srv = s.srv;
    srv.Options.NAME = "ns1.example.com";
    modDNS::LoadFile(srv, PathOf("world.root"), true, true);
    modDNS::LoadFile(srv, PathOf("world.perm"), true, false);
    srv.Options.HOSTS = PathOf("world.hosts");
    modDNS::LoadHosts(srv);
    srv.DNSRecords.CacheAdd("www.elsewhere.net.", rtype::A, 600, modIP::IPToData("10.9.9.9"), 0, false);
    srv.DNSRecords.CacheAdd("mail.elsewhere.net.", rtype::A, 30, modIP::IPToData("10.9.9.10"), 0, false);
    srv.DNSRecords.CacheAdd("out.other.org.", rtype::CNAME, 300, "www.example.com.", 0, false);
    srv.DNSRecords.CacheAdd("gone.other.org.", rtype::NoName, 300, "other.org.", 0, false);
    srv.DNSRecords.CacheAdd("nodata.other.org.", rtype::NoData + rtype::A, 300, "other.org.", 0, false);
    srv.DNSRecords.CacheAdd("ns.nowhere.example.com.", rtype::NoName, 300, "example.com.", 0, false);
    srv.DHCPLeases.push_back({"192.168.1.15", std::string("\x01\x00\x1a\x2b\x3c\x4d\x5e", 7), "pc7.lan.example.",
                              srv.Now() + std::chrono::hours(1)});
    s.op.messages.clear();
    s.op.lines.clear();
}

// A reply to a client must decode strictly, echo the query's ID and have
// QR set. `query` is the client's datagram.
inline void CheckClientReply(const SentDatagram& d, std::string_view query) {
    const std::string& r = d.data;
    if (d.ip != kClientIP || d.port != kClientPort) Fail("reply to a stranger", d.ip);
    if (r.size() < 12) Fail("reply shorter than a header");
    if (r.size() > 65535) Fail("reply longer than a datagram");
    if (U16At(r, 0) != U16At(query, 0)) Fail("reply ID is not the query's");
    if ((static_cast<unsigned char>(r[2]) & 0x80) == 0) Fail("reply without QR");
    // The "not implemented" reply is the query itself, flagged, its OPT
    // record and what follows replaced by the server's own, and cut to the
    // client's size. What the client sent malformed comes back malformed:
    // such a reply must decode only when the query does.
    if (static_cast<unsigned char>(r[3]) == 0x84) {
        const std::string_view reply(r);
        if (reply.size() == query.size() && reply.substr(4) == query.substr(4)) return;
        const modDNS::EdnsQuery e = modDNS::FindOpt(query);
        const size_t kept = std::min(reply.size(), e.count > 0 ? e.offset : query.size());
        const bool echo = kept >= 12 && reply.substr(12, kept - 12) == query.substr(12, kept - 12) &&
                          (reply.size() == kept || reply.substr(kept) == modDNS::ServerOpt(0, e.dnssecOK));
        if (echo && !dnstext::Parse(query).ok) return;
    }
    // A question longer than a wire name comes back as asked: the client's own fault.
    std::string_view rest = query.substr(12);
    if (modDNS::ExtractName(query, rest).size() > 254) return;
    dnstext::Reply p = dnstext::Parse(r);
    if (!p.ok) Fail("reply does not decode", p.Text());
}

inline void CheckClientReplies(const FuzzServer& s, std::string_view query, size_t from) {
    for (size_t i = from; i < s.net.dns.sent.size(); ++i) CheckClientReply(s.net.dns.sent[i], query);
}

}  // namespace fuzz
