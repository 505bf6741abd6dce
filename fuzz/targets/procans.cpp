// Reply intake. A fresh server gets a few client queries that it cannot
// answer, so they wait with upstream queries out (forwarding to external
// servers, or iterating from the root). The input is then a list of
// replies: each is [control byte][2-byte length][bytes]. The control byte
// picks a waiting request and whether its ID, question and server address
// are patched in, so most replies get past acceptance.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "resolver/intake.h"
#include "dns_world.h"
#include "resolver/request.h"
#include "server/services.h"

namespace {

constexpr const char* kAsked[] = {"www.example.net.", "example.net.", "mail.example.org.", "x.y.test."};
constexpr int kAskedType[] = {rtype::A, rtype::MX, rtype::A, rtype::NS};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 4096) return 0;
    std::string_view in(reinterpret_cast<const char*>(data), size);
    const unsigned mode = static_cast<unsigned char>(in[0]);
    in.remove_prefix(1);

    fuzz::FuzzServer s;
    fuzz::LoadWorld(s);
    Server& srv = s.srv;
    if (mode & 1) {
        srv.Options.RECURSIONOUT = true;
        srv.Options.ExtServers = {"10.0.0.53", "10.0.0.54"};
    }
    srv.Options.AUTOCNAME = (mode & 2) != 0;

    std::string queries[4];
    for (int i = 0; i < 4; ++i) {
        queries[i] = fuzz::Query(0x1000 + i, kAsked[i], kAskedType[i]);
        if (mode & 4) {
            // Asked with DO: the signatures and proofs go into the replies.
            queries[i][11] = 1;
            queries[i] += std::string("\0\0\x29\x04\xd0\0\0\x80\0\0\0", 11);
        }
        modDNS::ProcReq(srv, fuzz::kClientIP, fuzz::kClientPort, queries[i]);
    }
    fuzz::NoErrorReport(s, "ProcReq");

    for (int n = 0; n < 8 && in.size() >= 3; ++n) {
        const unsigned ctl = static_cast<unsigned char>(in[0]);
        size_t len = static_cast<size_t>(fuzz::U16At(in, 1));
        in.remove_prefix(3);
        len = std::min(len, in.size());
        std::string msg(in.substr(0, len));
        in.remove_prefix(len);
        if (msg.size() < 12) msg.resize(12, '\0');
        msg[2] = static_cast<char>(static_cast<unsigned char>(msg[2]) | 0x80);  // QR, as the socket layer routes it

        std::string from = "10.0.0.53";
        if (!srv.DNSRequests.empty()) {
            const clDNSRequest& r = *srv.DNSRequests[(ctl >> 4) % srv.DNSRequests.size()];
            if (ctl & 1) {
                msg[0] = static_cast<char>((r.LastQID >> 8) & 0xFF);
                msg[1] = static_cast<char>(r.LastQID & 0xFF);
            }
            if (ctl & 2) {
                // The waiting question goes in front of the input's records.
                std::string q = fuzz::Labels(r.LastQ);
                fuzz::Put16(q, r.LastQType);
                fuzz::Put16(q, 1);
                msg[4] = 0;
                msg[5] = 1;
                msg.insert(12, q);
            }
            if (ctl & 4) from = r.LastQIP;
        }
        const size_t before = s.net.dns.sent.size();
        modDNS::ProcAns(srv, from, msg);
        fuzz::NoErrorReport(s, "ProcAns");
        if (ctl & 8) {
            s.clock.Advance(1 + (ctl >> 6));
            if (s.net.timer) modMain::TimerTick(srv);
            fuzz::NoErrorReport(s, "TimerTick");
        }
        // Replies to the clients, from any of the four queries.
        for (size_t i = before; i < s.net.dns.sent.size(); ++i) {
            const std::string& reply = s.net.dns.sent[i].data;
            if (reply.size() < 2) fuzz::Fail("reply shorter than its ID");
            const int id = fuzz::U16At(reply, 0) - 0x1000;
            if (id < 0 || id > 3) fuzz::Fail("reply with an ID no client asked");
            fuzz::CheckClientReply(s.net.dns.sent[i], queries[id]);
        }
        if (srv.DNSRequests.size() > 64) fuzz::Fail("requests pile up", std::to_string(srv.DNSRequests.size()));
        if (srv.DNSRecords.size() > 10000) fuzz::Fail("store grows without bound");
    }
    fuzz::DumpLog(s);
    return 0;
}
