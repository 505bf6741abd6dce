#include "resolver/reply_steps.h"

#include <algorithm>

#include "dns/codec.h"
#include "dns/dnssec.h"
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

// The record sets of a reply (owner and type, signatures aside) with the
// least TTL of each: a signature is kept only beside a set it covers, and
// no longer than that set.
class ReplySets {
public:
    explicit ReplySets(MessageReader reader) {
        std::string owner;
        for (WireRecord r; reader.NextRecord(r, &owner);) {
            if (r.Class != 1 || r.Type == kOptType || r.Type == dnssec::RRSIG) continue;
            auto it = std::find_if(sets_.begin(), sets_.end(),
                                   [&](const Set& s) { return s.type == r.Type && s.owner == owner; });
            if (it == sets_.end())
                sets_.push_back({owner, r.Type, r.TTL});
            else
                it->ttl = std::min(it->ttl, r.TTL);
        }
    }
    [[nodiscard]] std::optional<int32_t> TTLOf(const std::string& owner, int type) const {
        for (const Set& s : sets_)
            if (s.type == type && s.owner == owner) return s.ttl;
        return std::nullopt;
    }

private:
    struct Set {
        std::string owner;
        int type;
        int32_t ttl;
    };
    std::vector<Set> sets_;
};

// What the reply around a record says of it, and what of it is cached.
struct RecordContext {
    const ReplySets& sets;
    int question;     // the type asked
    int64_t unixNow;  // for the signatures' expiration
    std::vector<std::pair<std::string, int>> stored;  // the sets cached, by owner and type
    // Signatures wait for the end of the reply: each is cached only beside
    // a set that was, or as an answer to a question for signatures.
    struct Signature {
        std::string owner, data;
        int32_t ttl;
        bool asked;
    };
    std::vector<Signature> signatures;
    void CacheSignatures(RecordStore& store) const {
        for (const Signature& s : signatures) {
            const std::pair<std::string, int> set{s.owner, SignatureCovers(s.data)};
            if (!s.asked && std::find(stored.begin(), stored.end(), set) == stored.end()) continue;
            // The least cache TTL raises a signature as it does its set, but
            // never past its expiration.
            const int32_t ttl = std::min(std::max(s.ttl, store.MinTTL()), SignatureLeft(s.data, unixNow));
            store.Put(s.owner, dnssec::RRSIG, ttl, s.data, 0, false, store.Now(), 0);
        }
    }
};

// The TTL a DNSSEC record is cached with, negative for an expired
// signature; nothing for one to be dropped: ill formed, or a signature of no
// set of the reply (unless it answers a question for signatures).
std::optional<int32_t> DnssecTTL(const WireRecord& r, const std::string& owner, const RecordContext& in) {
    if (!DnssecWellFormed(r.Type, r.RData)) return std::nullopt;
    if (r.Type != dnssec::RRSIG) return r.TTL;
    std::optional<int32_t> setTTL = in.sets.TTLOf(owner, SignatureCovers(r.RData));
    if (!setTTL && r.Section == Section::Answer && (in.question == dnssec::RRSIG || in.question == rtype::ANY))
        setTTL = r.TTL;
    if (!setTTL) return std::nullopt;
    return SignatureTTL(r.RData, std::min(r.TTL, *setTTL), in.unixNow);
}

// One record of the reply: its log line, and into the cache when `store`.
// A record of a type not held, or whose data does not fit its RDLENGTH, is
// logged without data and not stored: padding a short one would cache
// wrong data. So is a DNSSEC record out of shape, or a signature of
// nothing the reply holds.
void TakeRecord(Server& srv, std::string_view msg, const WireRecord& r, const std::string& owner, bool store,
                NegativeSource& negative, RecordContext& in) {
    const RecordType& described = TypeOf(r.Type);
    std::optional<StoredData> read;
    if (described.Held()) read = ReadWireData(described, msg, r.RData);
    int32_t ttl = r.TTL;
    if (read && IsDnssecOnly(r.Type)) {
        const std::optional<int32_t> kept = DnssecTTL(r, owner, in);
        if (kept)
            ttl = *kept;
        else
            read.reset();
    }
    std::string line = "-> " + SectionName(r.Section) + ": " + RTypeN(r.Type) + "-record for " + text::ShowName(owner);
    if (!read) {
        modMain::AddLine(srv, line);
        return;
    }
    line += " = ";
    AppendLogText(line, r.Type, LogData(r.Type, read->Data));
    modMain::AddLine(srv, line);
    if (!store || ttl < 0) return;  // an expired signature is only shown
    if (r.Type == rtype::SOA) {
        // Its MINIMUM, the last of its numbers, bounds the negative answers of the zone.
        std::string_view minimum = std::string_view(read->Data).substr(read->Data.size() - 4);
        negative.ttl = std::min(r.TTL, ExtractLong(minimum));
        negative.zone = owner;
    }
    if (!read->Storable) return;
    if (r.Type == dnssec::RRSIG) {
        const bool asked = !in.sets.TTLOf(owner, SignatureCovers(r.RData));
        in.signatures.push_back({owner, std::move(read->Data), ttl, asked});
        return;
    }
    srv.DNSRecords.CachePut(owner, r.Type, ttl, read->Data, read->Pref, false);
    if (std::find(in.stored.begin(), in.stored.end(), std::pair<std::string, int>{owner, r.Type}) == in.stored.end())
        in.stored.emplace_back(owner, r.Type);
    const bool proof = r.Type == dnssec::NSEC || r.Type == dnssec::NSEC3;
    if (!proof || r.Section != Section::Authority) return;
    negative.proofTTL = negative.proofs.empty() ? ttl : std::min(negative.proofTTL, ttl);
    if (std::find(negative.proofs.begin(), negative.proofs.end(), owner) == negative.proofs.end())
        negative.proofs.push_back(owner);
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
    const ReplySets sets(reply.reader);
    RecordContext context{sets, reply.type,
                          std::chrono::duration_cast<std::chrono::seconds>(srv.Now().time_since_epoch()).count(), {}, {}};
    std::string owner;
    for (WireRecord r; reply.reader.NextRecord(r, &owner);) {
        // The OPT record of EDNS is no record of the answer.
        if (r.Class != 1 || r.Type == kOptType) continue;
        TakeRecord(srv, reply.reader.Message(), r, owner, believed(owner) && FitsWire(owner), negative, context);
    }
    context.CacheSignatures(srv.DNSRecords);
    return negative;
}

void CacheNegative(Server& srv, const ReplyRead& reply, const NegativeSource& negative) {
    if (reply.name.empty() || !(reply.aa || srv.Options.RECURSIONOUT)) return;
    const int32_t ttl = negative.ttl.value_or(600);
    // The proofs go with the marker, so a validator asking later gets them.
    const std::string data = MarkerData(negative.zone, negative.proofs);
    if (reply.rcode == 3)
        srv.DNSRecords.CachePut(reply.name, rtype::NoName, ttl, data, 0, false);
    else if (reply.reader.Count(Section::Answer) == 0)
        srv.DNSRecords.CachePut(reply.name, reply.type + rtype::NoData, ttl, data, 0, false);
}

void CacheProofs(Server& srv, const ReplyRead& reply, const NegativeSource& negative) {
    if (reply.name.empty() || reply.rcode != 0 || reply.reader.Count(Section::Answer) == 0 || negative.proofs.empty())
        return;
    // No SOA names their zone: the root stands in for it.
    srv.DNSRecords.CachePut(reply.name, rtype::Proofs + reply.type, negative.proofTTL, MarkerData(".", negative.proofs),
                            0, false);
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
        // A server that cannot take EDNS says nothing about the name: ask
        // it again plainly.
        if ((reply->rcode == 1 || reply->rcode == 4) && asker->AskAgainPlain()) return;
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber(fromIP));
        const NegativeSource negative = CacheRecords(srv, *reply, *asker);
        // A server that failed or refused says nothing about the name: ask
        // the next one, as after a time-out.
        if (reply->rcode == 2 || reply->rcode == 5) return AskNextServer(srv, *reply, fromIP);
        CacheNegative(srv, *reply, negative);
        CacheProofs(srv, *reply, negative);
        WakeWaiting(srv, *reply);
    } catch (...) {
        modMain::ReportError(srv, "modDNS ProcAns");
    }
}

}  // namespace modDNS
