// The TCP stream reader: the input after its first byte is a stream of
// length-prefixed messages, fed once whole and once in pieces whose sizes
// the first byte picks (down to one byte). Both must give the messages a
// plain walk of the stream finds, end in the same state, and every message
// asked over TCP of a server with a zone must be answered on the connection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "resolver/intake.h"
#include "dns/tcp_stream.h"
#include "dns_world.h"

namespace {

struct Walked {
    std::vector<std::string> messages;
    bool malformed = false;
    size_t left = 0;  // bytes of a message not yet whole
};

Walked Reference(std::string_view s) {
    Walked w;
    while (s.size() >= 2) {
        const size_t length = (static_cast<size_t>(static_cast<unsigned char>(s[0])) << 8) |
                              static_cast<unsigned char>(s[1]);
        if (length < 12) {
            w.malformed = true;
            return w;
        }
        if (s.size() - 2 < length) break;
        w.messages.emplace_back(s.substr(2, length));
        s.remove_prefix(2 + length);
    }
    w.left = s.size();
    return w;
}

void Drain(modDNS::TcpStreamReader& r, std::vector<std::string>& out) {
    for (int i = 0; i < 100000; ++i) {
        auto m = r.Next();
        if (!m) return;
        out.push_back(*m);
    }
    fuzz::Fail("the reader never ran dry");
}

void Compare(const modDNS::TcpStreamReader& r, const std::vector<std::string>& got, const Walked& want,
             const char* how) {
    if (got != want.messages) fuzz::Fail(how, "messages differ from the plain walk");
    if (r.Malformed() != want.malformed) fuzz::Fail(how, "malformed state differs");
    if (!want.malformed && r.Buffered() != want.left) fuzz::Fail(how, "bytes left differ");
    if (!want.malformed && r.Partial() != (want.left > 0)) fuzz::Fail(how, "partial state differs");
    for (const auto& m : got)
        if (m.size() < 12 || m.size() > 65535) fuzz::Fail(how, "message of " + std::to_string(m.size()) + " bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 200000) return 0;
    const unsigned mode = data[0];
    std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    const Walked want = Reference(stream);

    modDNS::TcpStreamReader whole;
    std::vector<std::string> got;
    whole.Feed(stream);
    Drain(whole, got);
    Compare(whole, got, want, "fed whole:");

    // Pieces of 1 to 16 bytes (mode & 15 + 1), growing by the high bits.
    modDNS::TcpStreamReader pieces;
    got.clear();
    size_t piece = (mode & 15) + 1;
    for (size_t at = 0; at < stream.size();) {
        const size_t n = std::min(piece, stream.size() - at);
        const bool fed = pieces.Feed(stream.substr(at, n));
        if (!fed && !pieces.Malformed()) fuzz::Fail("Feed refused a stream that is not malformed");
        Drain(pieces, got);
        at += n;
        piece += mode >> 4;
    }
    Compare(pieces, got, want, "fed in pieces:");

    // What came over the connection, asked of a server: every reply goes back
    // on the connection, framed, and none to the UDP socket.
    if (got.empty()) return 0;
    fuzz::FuzzServer s;
    fuzz::LoadWorld(s);
    const size_t asked = std::min<size_t>(got.size(), 8);
    for (size_t i = 0; i < asked; ++i)
        modDNS::ProcReq(s.srv, fuzz::kClientIP, fuzz::kClientPort, got[i], modDNS::Transport::TCP);
    fuzz::NoErrorReport(s, "ProcReq over TCP");
    if (!s.net.dns.sent.empty()) fuzz::Fail("a TCP question answered over UDP");
    for (const auto& d : s.net.tcp.sent) {
        if (d.ip != fuzz::kClientIP || d.port != fuzz::kClientPort) fuzz::Fail("TCP reply to a stranger", d.ip);
        if (modDNS::TcpFrame(d.data).empty()) fuzz::Fail("TCP reply too long to frame");
    }
    if (s.net.tcp.sent.size() > asked) fuzz::Fail("more replies than questions");
    fuzz::DumpLog(s);
    return 0;
}
