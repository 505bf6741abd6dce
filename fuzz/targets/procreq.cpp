// Query intake: the input is one client datagram, asked of a server that
// holds a zone, hosts entries, aliases, MX and a root set. The first byte
// of the input picks settings; the rest is the datagram. The timer then
// runs a few seconds so waiting requests time out and retry.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resolver/intake.h"
#include "dns_world.h"
#include "resolver/request.h"
#include "server/services.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 1024) return 0;
    const unsigned mode = data[0];
    std::string_view query(reinterpret_cast<const char*>(data) + 1, size - 1);

    fuzz::FuzzServer s;
    fuzz::LoadWorld(s);
    Server& srv = s.srv;
    srv.Options.RECURSIONOUT = (mode & 1) != 0;
    srv.Options.AUTOCNAME = (mode & 2) != 0;
    if (mode & 4) srv.Options.ExtServers = {"10.0.0.53", "10.0.0.54"};
    if (mode & 8) srv.Options.CACHETTL = 60;

    modDNS::ProcReq(srv, fuzz::kClientIP, fuzz::kClientPort, query);
    fuzz::NoErrorReport(s, "ProcReq");
    if (query.size() >= 12) fuzz::CheckClientReplies(s, query, 0);
    if (srv.DNSRequests.size() > 16) fuzz::Fail("one query left many requests waiting");

    const int ticks = (mode >> 4) & 7;
    for (int i = 0; i < ticks; ++i) {
        s.clock.Advance(1);
        if (s.net.timer) modMain::TimerTick(srv);
    }
    fuzz::NoErrorReport(s, "TimerTick");
    if (query.size() >= 12) fuzz::CheckClientReplies(s, query, 0);
    if (s.net.query.sent.size() > 64) fuzz::Fail("one query sent many upstream queries");
    fuzz::DumpLog(s);
    return 0;
}
