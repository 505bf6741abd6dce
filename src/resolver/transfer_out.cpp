/*
 * Answers zone transfer questions (AXFR and IXFR) from the server's own records, and questions for
 * a zone that has expired. ProcTransfer passes a question through a series of checks, each of
 * which ends in a short reply built by Reply and sent by SendTo. Only a TCP question that passes
 * them all gets the zone, streamed message by message as the connection asks for more. Each
 * outcome is counted in the statistics before its reply is handed to the socket.
 */
#include "resolver/transfer_out.h"

#include <algorithm>
#include <memory>

#include "base/ip.h"
#include "base/text.h"
#include "dns/codec.h"
#include "dns/message_builder.h"
#include "dns/record_store.h"
#include "dns/zone_transfer.h"
#include "server/server.h"

namespace modDNS {

namespace {

// DNS response codes as they go into the header's low four bits.
constexpr int kFormErr = 1, kRefused = 5, kNotAuth = 9;

DatagramSender& SocketFor(Server& srv, Transport transport) {
    return transport == Transport::TCP ? srv.net.TCP() : srv.net.DNS();
}

// One reply of the transfer intake, counted as the question's reply.
void Counted(Server& srv, Transport transport, int qtype, int rcode, stats::Source source) {
    srv.Stats.Replied(qtype, rcode, transport == Transport::TCP ? stats::Via::TCP : stats::Via::UDP, source, srv.Now());
}

// A failed send is only logged: the caller is not told and nothing is tried again here.
void SendTo(Server& srv, const std::string& ip, int port, Transport transport, const std::string& msg) {
    if (auto err = SocketFor(srv, transport).Send(ip, port, msg, "XFR-OUT"))
        modMain::AddLine(srv, "XFR-OUT Error " + std::to_string(err->Number) + " " + err->Description);
}

// The question alone with `rcode`; `answer` (the SOA) when given.
std::string Reply(std::string_view query, const std::string& zone, int qtype, int rcode, const clDNSRecord* answer) {
    // The ID is big-endian: bytes 0x12 0x34 give 0x1234. The query must hold at least three bytes,
    // as the first three are read here without a length check.
    const int id = (static_cast<unsigned char>(query[0]) << 8) | static_cast<unsigned char>(query[1]);
    const uint8_t rd = static_cast<uint8_t>(query[2] & 0x01);
    std::string msg;
    MessageBuilder b(msg);
    // 0x80 marks a response and 0x04 an authoritative one, set only when a record is given; the
    // client's recursion-desired bit is echoed. An answer to a query with that bit set thus starts
    // its flags with 0x85.
    b.Header(id, static_cast<uint8_t>(0x80 | (answer ? 0x04 : 0) | rd), static_cast<uint8_t>(rcode & 0x0F), 1,
             answer ? 1 : 0, 0, 0);
    b.Question(zone, qtype);
    if (answer) b.Record(*answer, answer->StoredTTL());
    return msg;
}

}  // namespace

// Replies with code 2, server failure, rather than with records or a denial, so the asker does not
// take the expired zone's silence for a fact about the name. The question is repeated and no
// record goes with it.
void ProcExpiredZone(Server& srv, const std::string& fromIP, int fromPort, Transport transport, std::string_view query,
                     const std::string& name, int qtype) {
    modMain::AddLine(srv, "-> Error 2: the zone of " + modMain::CleanName(name) + " expired.");
    Counted(srv, transport, qtype, 2, stats::Source::Failure);
    SendTo(srv, fromIP, fromPort, transport, Reply(query, name, qtype, 2, nullptr));
}

bool IsTransfer(int qtype) { return qtype == xfrtype::AXFR || qtype == xfrtype::IXFR; }

// Loopback may always transfer; any other address must be among those ZoneServerAddresses gives
// for the zone. The comparison is of text, so both sides must write an address the same way.
bool MayTransfer(Server& srv, const std::string& ip, const std::string& zone) {
    if (text::StartsWith(ip, "127.") || ip == "::1") return true;
    const std::vector<std::string> servers = ZoneServerAddresses(srv.DNSRecords, zone);
    return std::find(servers.begin(), servers.end(), ip) != servers.end();
}

void ProcTransfer(Server& srv, const std::string& fromIP, int fromPort, Transport transport, std::string_view query,
                  const std::string& zone, int qtype) {
    const bool tcp = transport == Transport::TCP;
    const std::string shown = modMain::CleanName(zone);
    // Checked before the zone is looked up, so AXFR over UDP gets a format error whether or not
    // the zone is held here.
    if (!tcp && qtype == xfrtype::AXFR) {
        modMain::AddLine(srv, "-> Error 1: Zone transfers go over TCP.");
        Counted(srv, transport, qtype, kFormErr, stats::Source::Error);
        SendTo(srv, fromIP, fromPort, transport, Reply(query, zone, qtype, kFormErr, nullptr));
        return;
    }
    ZoneList records = ZoneOf(srv.DNSRecords, zone);
    // An empty list is taken to mean that the zone is not served here.
    if (records.empty()) {
        modMain::AddLine(srv, "-> Error 9: Not authoritative for " + shown + ".");
        Counted(srv, transport, qtype, kNotAuth, stats::Source::Refused);
        SendTo(srv, fromIP, fromPort, transport, Reply(query, zone, qtype, kNotAuth, nullptr));
        return;
    }
    if (!tcp) {
        // IXFR over UDP: the SOA alone tells the secondary whether to come over TCP.
        Counted(srv, transport, qtype, 0, stats::Source::Zone);
        clDNSRecord soa;
        // Record 0 of the list goes out as the SOA. Should Read give null, Reply sends the
        // question alone with code 0.
        SendTo(srv, fromIP, fromPort, transport, Reply(query, zone, qtype, 0, records.Read(0, soa)));
        return;
    }
    // Reached over TCP only, as both kinds of UDP question have returned by now.
    if (!MayTransfer(srv, fromIP, zone)) {
        modMain::AddLine(srv, "Zone transfer of " + shown + " refused to " + fromIP);
        Counted(srv, transport, qtype, kRefused, stats::Source::Refused);
        SendTo(srv, fromIP, fromPort, transport, Reply(query, zone, qtype, kRefused, nullptr));
        return;
    }
    const int id = (static_cast<unsigned char>(query[0]) << 8) | static_cast<unsigned char>(query[1]);
    // Counted as a success before the first message is made; a transfer broken off later is told
    // apart only in the log.
    Counted(srv, transport, qtype, 0, stats::Source::Zone);
    // Made as the connection takes them, so a large zone is never held as
    // messages, nor copied; the line says what went once the last one is made.
    auto stream = std::make_shared<TransferStream>(id, zone, qtype, std::move(records));
    // Copies of this callable share one stream and so one position in the zone. The name and
    // address are captured by value to outlast this call, while srv is held by reference and must
    // outlive the stream. True means msg holds another message; false ends the transfer, after one
    // log line.
    auto next = [&srv, stream, shown, fromIP](std::string& msg) {
        if (stream->Next(msg)) return true;
        if (stream->Broken())
            modMain::AddLine(srv, "Zone transfer of " + shown + " to " + fromIP + " broken off after " +
                                      std::to_string(stream->Sent()) + " records: the zone changed");
        else
            modMain::AddLine(srv, "Zone transfer of " + shown + " to " + fromIP + ": " +
                                      std::to_string(stream->Records()) + " records in " +
                                      std::to_string(stream->Messages()) + " messages");
        return false;
    };
    // Reports only an error that SendStream returns; how the transfer itself ended is logged by
    // next.
    if (auto err = SocketFor(srv, transport).SendStream(fromIP, fromPort, next, "XFR-OUT"))
        modMain::AddLine(srv, "XFR-OUT Error " + std::to_string(err->Number) + " " + err->Description);
}

}  // namespace modDNS
