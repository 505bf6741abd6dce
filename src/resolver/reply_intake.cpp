#include "resolver/reply_steps.h"

#include <algorithm>

#include "dns/codec.h"
#include "dns/edns.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "resolver/request.h"
#include "server/server.h"
#include "base/text.h"

namespace modDNS {

namespace {

// A wire name has at most 255 bytes, its text one fewer; pointers let a
// reply build longer ones, which strict clients reject when served.
bool FitsWire(const std::string& name) { return name.size() <= 254; }

// Removes the requests for which `asked` holds and whose Check() finishes them.
template <class Asked>
void CheckRequests(Server& srv, Asked asked) {
    auto& reqs = srv.DNSRequests;
    for (size_t i = 0; i < reqs.size();) {
        clDNSRequest& r = *reqs[i];
        if (asked(r) && r.Check()) {
            reqs.erase(reqs.begin() + static_cast<long>(i));
            continue;
        }
        ++i;
    }
}

// One record of the reply: its log line, and into the cache when `store`.
// A record of a type not held, or whose data does not fit its RDLENGTH, is
// logged without data and not stored: padding a short one would cache
// wrong data.
void TakeRecord(Server& srv, std::string_view msg, const WireRecord& r, const std::string& owner, bool store,
                NegativeSource& negative) {
    const RecordType& described = TypeOf(r.Type);
    std::optional<StoredData> read;
    if (described.Held()) read = ReadWireData(described, msg, r.RData);
    std::string line = "-> " + SectionName(r.Section) + ": " + RTypeN(r.Type) + "-record for " + text::ShowName(owner);
    if (!read) {
        modMain::AddLine(srv, line);
        return;
    }
    line += " = ";
    AppendLogText(line, r.Type, LogData(r.Type, read->Data));
    modMain::AddLine(srv, line);
    if (!store) return;
    if (r.Type == rtype::SOA) {
        // Its MINIMUM, the last of its numbers, bounds the negative answers of the zone.
        std::string_view minimum = std::string_view(read->Data).substr(read->Data.size() - 4);
        negative.ttl = std::min(r.TTL, ExtractLong(minimum));
        negative.zone = owner;
    }
    if (read->Storable) srv.DNSRecords.CachePut(owner, r.Type, r.TTL, read->Data, read->Pref, false);
}

}  // namespace

std::optional<ReplyRead> ReadReply(Server& srv, std::string_view data) {
    if (data.size() < 12) return std::nullopt;
    ReplyRead reply{MessageReader(data), 0, false, false, 0, {}, 0};
    reply.id = (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
    reply.aa = (data[2] & 0x04) != 0;
    reply.truncated = (data[2] & 0x02) != 0;
    reply.rcode = data[3] & 0x0F;
    if (reply.reader.Count(Section::Question) == 0) {
        for (const auto& r : srv.DNSRequests) {
            if (r->LastQID == reply.id) {
                reply.name = r->LastQ;
                reply.type = r->LastQType;
                break;
            }
        }
        return reply;
    }
    // The first question is the one answered; the others are only passed.
    std::string name;
    WireQuestion q;
    if (!reply.reader.NextQuestion(q, &name)) return std::nullopt;
    if (q.Class == 1) {
        reply.name = std::move(name);
        reply.type = q.Type;
    }
    while (reply.reader.NextQuestion(q, &name)) {
    }
    if (reply.reader.Cut()) return std::nullopt;
    return reply;
}

clDNSRequest* AcceptReply(Server& srv, const ReplyRead& reply, const std::string& fromIP, Transport transport) {
    auto asker = std::find_if(srv.DNSRequests.begin(), srv.DNSRequests.end(), [&](const auto& r) {
        return r->LastQID == reply.id && r->LastQ == reply.name && r->LastQType == reply.type && r->LastQIP == fromIP;
    });
    if (asker == srv.DNSRequests.end()) {
        modMain::AddLine(srv, "Reply from " + fromIP + " (about nothing ?):");
        return nullptr;
    }
    srv.Stats.UpstreamAnswer(modIP::IPToNumber(fromIP));
    const std::string shownQ = text::ShowName(reply.name);
    modMain::AddLine(srv, "Reply from " + fromIP + " about " + RTypeN(reply.type) + "-record for " + shownQ + ":");
    (*asker)->ReplyCame();
    // Part of a reply would be cached as if it were all of it: ask the
    // same server again over TCP, where the whole reply fits.
    if (reply.truncated && transport == Transport::UDP) {
        modMain::AddLine(srv, "-> Header: Truncated - asking again over TCP.");
        (*asker)->AskAgainOverTCP();
        return nullptr;
    }
    if (reply.rcode != 0)
        modMain::AddLine(srv, "-> Header: " + RCodeN(reply.rcode));
    else if (reply.reader.Count(Section::Answer) == 0 && (reply.aa || srv.Options.RECURSIONOUT))
        modMain::AddLine(srv, "-> Answer: There are no " + RTypeN(reply.type) + "-Records for " + shownQ);
    return asker->get();
}

NegativeSource CacheRecords(Server& srv, ReplyRead& reply, const clDNSRequest& asker) {
    // Iterating, the server asked speaks for its own zone only: records
    // about names outside it would let any server plant answers for zones
    // it does not serve. External servers resolve for us and are believed
    // for every name.
    const std::string& zoneAsked = asker.NSZone();
    const bool forwarded = asker.Forwarding();
    auto believed = [&](const std::string& owner) {
        return forwarded || zoneAsked.empty() || zoneAsked == "." || Encloses(zoneAsked, owner);
    };
    NegativeSource negative;
    std::string owner;
    for (WireRecord r; reply.reader.NextRecord(r, &owner);) {
        // The OPT record of EDNS is no record of the answer.
        if (r.Class != 1 || r.Type == kOptType) continue;
        TakeRecord(srv, reply.reader.Message(), r, owner, believed(owner) && FitsWire(owner), negative);
    }
    return negative;
}

void CacheNegative(Server& srv, const ReplyRead& reply, const NegativeSource& negative) {
    if (reply.name.empty() || !(reply.aa || srv.Options.RECURSIONOUT)) return;
    const int32_t ttl = negative.ttl.value_or(600);
    if (reply.rcode == 3)
        srv.DNSRecords.CachePut(reply.name, rtype::NoName, ttl, negative.zone, 0, false);
    else if (reply.reader.Count(Section::Answer) == 0)
        srv.DNSRecords.CachePut(reply.name, reply.type + rtype::NoData, ttl, negative.zone, 0, false);
}

void WakeWaiting(Server& srv, const ReplyRead& reply) {
    CheckRequests(srv, [&](const clDNSRequest& r) { return r.LastQ == reply.name && r.LastQType == reply.type; });
}

void AskNextServer(Server& srv, const ReplyRead& reply, const std::string& fromIP) {
    // Only the requests that asked this server move on; the others still
    // wait for their own.
    CheckRequests(srv, [&](const clDNSRequest& r) {
        return r.LastQID == reply.id && r.LastQIP == fromIP && r.LastQ == reply.name && r.LastQType == reply.type;
    });
}

void QueryNotSent(Server& srv, const std::string& ip) {
    try {
        std::vector<const clDNSRequest*> unsent;
        for (const auto& r : srv.DNSRequests) {
            if (!r->Awaiting() || r->LastQIP != ip) continue;
            r->QueryNotSent();
            unsent.push_back(r.get());
        }
        CheckRequests(srv, [&](const clDNSRequest& r) {
            return std::find(unsent.begin(), unsent.end(), &r) != unsent.end();
        });
    } catch (...) {
        modMain::ReportError(srv, "modDNS QueryNotSent");
    }
}

void ProcAns(Server& srv, const std::string& fromIP, std::string_view data, Transport transport) {
    try {
        std::optional<ReplyRead> reply = ReadReply(srv, data);
        if (!reply) return;
        clDNSRequest* asker = AcceptReply(srv, *reply, fromIP, transport);
        if (!asker) return;
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber(fromIP));
        const NegativeSource negative = CacheRecords(srv, *reply, *asker);
        // A server that failed or refused says nothing about the name: ask
        // the next one, as after a time-out.
        if (reply->rcode == 2 || reply->rcode == 5) return AskNextServer(srv, *reply, fromIP);
        CacheNegative(srv, *reply, negative);
        WakeWaiting(srv, *reply);
    } catch (...) {
        modMain::ReportError(srv, "modDNS ProcAns");
    }
}

}  // namespace modDNS
