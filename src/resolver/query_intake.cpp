#include <memory>

#include "dns/codec.h"
#include "dns/edns.h"
#include "dns/message_reader.h"
#include "resolver/intake.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "resolver/request.h"
#include "resolver/transfer_out.h"
#include "server/server.h"
#include "base/text.h"

namespace modDNS {

namespace {

std::string OpcodeText(int opcode) {
    switch (opcode) {
        case 1: return "Inverse Query Request";
        case 2: return "Server Status Request";
        default: return "Unknown Query Type";
    }
}

std::string ClassText(int qclass) {
    switch (qclass) {
        case 2: return "CSNET class record";
        case 3: return "CHAOS class record";
        case 4: return "Hesiod [Dyer 87] class record";
        default: return "Unknown class";
    }
}

// Every type that can be held, and ANY, is answered; the other meta types
// (zone transfers, MAILB, MAILA) are not implemented.
bool Supported(int type) { return type == rtype::ANY || TypeOf(type).Held(); }

// Where a reply to this client goes, and how large it may be.
struct Client {
    const std::string& ip;
    int port;
    Transport transport;
    EdnsQuery edns;
    [[nodiscard]] ReplyLimit Limit() const { return LimitFor(edns, transport == Transport::TCP); }
    [[nodiscard]] stats::Via Via() const { return transport == Transport::TCP ? stats::Via::TCP : stats::Via::UDP; }
    [[nodiscard]] DatagramSender& Socket(Server& srv) const {
        return transport == Transport::TCP ? srv.net.TCP() : srv.net.DNS();
    }
};

void Send(Server& srv, const Client& to, std::string& reply, int extendedRcode = 0) {
    FitReply(reply, to.Limit(), extendedRcode);
    if (auto err = to.Socket(srv).Send(to.ip, to.port, reply, "PRCREQ-WS"))
        modMain::AddLine(srv, "PRCREQ-WS Error " + std::to_string(err->Number) + " " + err->Description);
}

// The query itself with QR set and RCODE 4: "not implemented". Its OPT
// record, and whatever follows it, gives way to the server's own.
void ErrorReply(Server& srv, const Client& to, std::string_view data, const std::string& subject, int type = 0) {
    modMain::AddLine(srv, "Sending answer to " + to.ip + " about " + subject);
    modMain::AddLine(srv, "-> Error 4: Not implemented.");
    std::string reply(data);
    reply[2] = static_cast<char>(static_cast<unsigned char>(reply[2]) | 0x80);
    reply[3] = static_cast<char>(0x84);
    if (to.edns.count > 0) {
        reply.resize(to.edns.offset);
        reply[10] = static_cast<char>((to.edns.additionalBefore >> 8) & 0xFF);
        reply[11] = static_cast<char>(to.edns.additionalBefore & 0xFF);
    }
    srv.Stats.Replied(type, 4, to.Via(), stats::Source::NotImp, srv.Now());
    Send(srv, to, reply);
}

// A reply of the question alone with an error code: FORMERR for a query of
// several OPT records, BADVERS for an EDNS version the server does not speak.
void EdnsErrorReply(Server& srv, const Client& to, std::string_view data, const clDNSRequest& req, int rcode,
                    const std::string& subject) {
    modMain::AddLine(srv, "Sending answer to " + to.ip + " about " + subject);
    modMain::AddLine(srv, rcode == 1 ? "-> Error 1: " + RCodeN(1)
                                     : "-> Error 16: Bad EDNS version - only version 0 is spoken here.");
    std::string reply(data.substr(0, 4));
    reply[2] = static_cast<char>((static_cast<unsigned char>(reply[2]) & 0x79) | 0x80);
    reply[3] = static_cast<char>(0x80 | (rcode & 0x0F));
    reply += std::string("\0\1\0\0\0\0\0\0", 8);
    reply += ZipName(reply, req.Name);
    (void)RestoreCase(reply, 12, req.QCase);
    AppendShort(reply, req.RecType);
    AppendShort(reply, 1);
    Client plain = to;
    if (rcode == 1) plain.edns.count = 0;  // which of its OPT records would it be?
    srv.Stats.Replied(req.RecType, rcode, to.Via(), stats::Source::Error, srv.Now());
    Send(srv, plain, reply, rcode);
}

// The length of the name at `at` with its zero byte when it is all labels,
// 0 when it holds a pointer (its bytes alone are not the name).
size_t PlainNameLength(std::string_view data, size_t at) {
    for (size_t p = at; p < data.size();) {
        const unsigned n = static_cast<unsigned char>(data[p]);
        if (n == 0) return p + 1 - at;
        if (n >= 64) return 0;
        p += n + 1;
    }
    return 0;
}

}  // namespace

void ProcReq(Server& srv, const std::string& fromIP, int fromPort, std::string_view data, Transport transport) {
    try {
        // Datagrams are handled one at a time, in arrival order; intake never
        // lets other events run first.
        if (data.size() < 13 || (data[4] == 0 && data[5] == 0)) {
            modMain::AddLine(srv, "Incomplete DNS Request from " + fromIP);
            return;
        }
        const Client client{fromIP, fromPort, transport, FindOpt(data)};
        const int opcode = (static_cast<unsigned char>(data[2]) >> 3) & 0x0F;
        if (opcode != 0) {
            const std::string op = OpcodeText(opcode);
            modMain::AddLine(srv, "DNS Request from " + fromIP + "(" + op + ")");
            ErrorReply(srv, client, data, op);
            return;
        }
        // A request answered at once leaves its buffers to the next question.
        struct Lease {
            Server& srv;
            std::unique_ptr<clDNSRequest> req;
            ~Lease() {
                if (!req) return;
                req->Reset();
                srv.SpareRequest = std::move(req);
            }
        } lease{srv, srv.SpareRequest ? std::move(srv.SpareRequest) : std::make_unique<clDNSRequest>(srv)};
        auto& req = lease.req;
        req->FromIP = fromIP;
        req->FromPort = fromPort;
        req->TCP = transport == Transport::TCP;
        const ReplyLimit limit = client.Limit();
        req->EDNS = limit.edns;
        req->MaxReply = limit.size;
        req->DO = limit.dnssecOK;
        req->CD = (data[3] & 0x10) != 0;
        req->Id = (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
        req->RD = (data[2] & 0x01) != 0;
        std::string_view rest = data.substr(12);
        const bool upper = ExtractNameInto(data, rest, req->Name);
        if (rest.size() < 4 || !NameComplete(data, 12)) {
            modMain::AddLine(srv, "Incomplete DNS Request from " + fromIP);
            return;
        }
        // A question in lower case is repeated as it came without a copy.
        if (upper) req->QCase.assign(data.substr(12, PlainNameLength(data, 12)));
        req->RecType = ExtractShort(rest);
        const int qclass = ExtractShort(rest);
        if (qclass != 1) {
            const std::string cls = ClassText(qclass);
            modMain::AddLine(srv, "DNS Request from " + fromIP + " for " + cls);
            ErrorReply(srv, client, data, cls, req->RecType);
            return;
        }
        modMain::LogRequest(srv, fromIP, req->RecType, req->Name);
        srv.Stats.Question(req->Name, fromIP, srv.Now());
        // Only the refusals below name the question again.
        auto subject = [&req] { return RTypeN(req->RecType) + "-record for " + text::ShowName(req->Name); };
        if (client.edns.count > 1) {
            EdnsErrorReply(srv, client, data, *req, 1, subject());
            return;
        }
        if (client.edns.count == 1 && client.edns.version > 0) {
            EdnsErrorReply(srv, client, data, *req, kBadVers, subject());
            return;
        }
        if (!srv.Secondaries.Zones.empty() && srv.Secondaries.InExpiredZone(req->Name)) {
            ProcExpiredZone(srv, fromIP, fromPort, transport, data, req->Name, req->RecType);
            return;
        }
        if (IsTransfer(req->RecType)) {
            ProcTransfer(srv, fromIP, fromPort, transport, data, req->Name, req->RecType);
            return;
        }
        if (!Supported(req->RecType)) {
            ErrorReply(srv, client, data, subject(), req->RecType);
            return;
        }
        if (srv.DNSRequests.empty()) srv.DNSRecords.CleanCache();
        if (!req->Check()) srv.DNSRequests.push_back(std::move(req));
    } catch (...) {
        modMain::ReportError(srv, "modDNS ProcReq");
    }
}

}  // namespace modDNS
