#include <algorithm>
#include <optional>

#include "dns/codec.h"
#include "dns/edns.h"
#include "resolver/intake.h"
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

struct Question {
    std::string name;
    int type = 0;
};

// The question of the reply; nothing when the reply is to be ignored.
std::optional<Question> ReadQuestion(Server& srv, std::string_view msg, std::string_view& rest, int id, int qdcount) {
    Question q;
    if (qdcount == 0) {
        for (const auto& r : srv.DNSRequests) {
            if (r->LastQID == id) {
                q.name = r->LastQ;
                q.type = r->LastQType;
                break;
            }
        }
        return q;
    }
    q.name = ExtractName(msg, rest);
    if (rest.size() <= 3) return std::nullopt;
    q.type = ExtractShort(rest);
    if (ExtractShort(rest) != 1) q = Question{};
    for (int i = 1; i < qdcount; ++i) {
        (void)ExtractName(msg, rest);
        if (rest.size() < 4) return std::nullopt;
        rest.remove_prefix(4);
    }
    return q;
}

}  // namespace

void ProcAns(Server& srv, const std::string& fromIP, std::string_view data, Transport transport) {
    try {
        if (data.size() < 12) return;
        const int id = (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
        const bool aa = (data[2] & 0x04) != 0;
        const int rcode = data[3] & 0x0F;
        std::string_view rest = data.substr(4);
        const int qdcount = ExtractShort(rest);
        const int counts[5] = {0, 0, ExtractShort(rest), ExtractShort(rest), ExtractShort(rest)};
        const int ancount = counts[2];

        auto q = ReadQuestion(srv, data, rest, id, qdcount);
        if (!q) return;

        auto asker = std::find_if(srv.DNSRequests.begin(), srv.DNSRequests.end(), [&](const auto& r) {
            return r->LastQID == id && r->LastQ == q->name && r->LastQType == q->type && r->LastQIP == fromIP;
        });
        if (asker == srv.DNSRequests.end()) {
            modMain::AddLine(srv, "Reply from " + fromIP + " (about nothing ?):");
            return;
        }
        // Iterating, the server asked speaks for its own zone only: records
        // about names outside it would let any server plant answers for
        // zones it does not serve. External servers resolve for us and are
        // believed for every name.
        const std::string zoneAsked = (*asker)->NSZone();
        auto believed = [&](const std::string& owner) {
            return zoneAsked.empty() || zoneAsked == "0" || zoneAsked == "." || Encloses(zoneAsked, owner);
        };
        const bool trusted = aa || srv.Options.RECURSIONOUT;
        RecordStore::Stamp stamp(srv.DNSRecords, RecordSource::Reply, modIP::IPToNumber(fromIP));
        const std::string shownQ = text::ShowName(q->name);
        modMain::AddLine(srv, "Reply from " + fromIP + " about " + RTypeN(q->type) + "-record for " + shownQ + ":");
        // Part of a reply would be cached as if it were all of it: ask the
        // same server again over TCP, where the whole reply fits.
        if ((data[2] & 0x02) != 0 && transport == Transport::UDP) {
            modMain::AddLine(srv, "-> Header: Truncated - asking again over TCP.");
            (*asker)->AskAgainOverTCP();
            return;
        }
        if (rcode != 0)
            modMain::AddLine(srv, "-> Header: " + RCodeN(rcode));
        else if (ancount == 0 && trusted)
            modMain::AddLine(srv, "-> Answer: There are no " + RTypeN(q->type) + "-Records for " + shownQ);

        std::optional<int32_t> negativeTTL;
        std::string zone;
        bool cut = false;
        for (Section sec : kRecordSections) {
            if (cut) break;
            const std::string prefix = "-> " + SectionName(sec) + ": ";
            for (int i = 0; i < counts[static_cast<size_t>(sec)]; ++i) {
                const std::string owner = ExtractName(data, rest);
                const std::string shownOwner = text::ShowName(owner);
                if (rest.size() <= 9) {
                    cut = true;
                    break;
                }
                const int type = ExtractShort(rest);
                const int cls = ExtractShort(rest);
                const int32_t ttl = ExtractLong(rest);
                const size_t rdlength = ExtractShort(rest);
                if (rest.size() < rdlength) {
                    cut = true;
                    break;
                }
                // A name in RDATA may point anywhere in the message, but its own
                // labels and the numbers after it end with the record.
                std::string_view rdata = rest.substr(0, rdlength);
                rest.remove_prefix(rdlength);
                // The OPT record of EDNS is no record of the answer.
                if (cls != 1 || type == kOptType) continue;
                const bool store = believed(owner) && FitsWire(owner);
                // A record of a type not held, or whose data does not fit its
                // RDLENGTH, is logged without data and not stored: padding a
                // short one would cache wrong data.
                const RecordType* described = FindType(type);
                std::optional<StoredData> read;
                if (described != nullptr && described->Held()) read = ReadWireData(*described, data, rdata);
                std::string line = prefix + RTypeN(type) + "-record for " + shownOwner;
                if (!read) {
                    modMain::AddLine(srv, line);
                    continue;
                }
                line += " = ";
                AppendLogText(line, type, LogData(type, read->Data));
                modMain::AddLine(srv, line);
                if (!store) continue;
                if (type == rtype::SOA) {
                    // Its MINIMUM, the last of its numbers, bounds the negative answers of the zone.
                    std::string_view minimum = std::string_view(read->Data).substr(read->Data.size() - 4);
                    negativeTTL = std::min(ttl, ExtractLong(minimum));
                    zone = owner;
                }
                if (read->Storable) srv.DNSRecords.CachePut(owner, type, ttl, read->Data, read->Pref, false);
            }
        }

        // A server that failed or refused says nothing about the name: ask
        // the next one, as after a time-out. Only the requests that asked
        // this server move on; the others still wait for their own.
        if (rcode == 2 || rcode == 5) {
            auto& reqs = srv.DNSRequests;
            for (size_t i = 0; i < reqs.size();) {
                clDNSRequest& r = *reqs[i];
                if (r.LastQID == id && r.LastQIP == fromIP && r.LastQ == q->name && r.LastQType == q->type &&
                    r.Check()) {
                    reqs.erase(reqs.begin() + static_cast<long>(i));
                    continue;
                }
                ++i;
            }
            return;
        }

        if (!q->name.empty() && trusted) {
            const int32_t ttl = negativeTTL.value_or(600);
            if (rcode == 3)
                srv.DNSRecords.CachePut(q->name, rtype::NoName, ttl, zone, 0, false);
            else if (ancount == 0)
                srv.DNSRecords.CachePut(q->name, q->type + rtype::NoData, ttl, zone, 0, false);
        }

        auto& reqs = srv.DNSRequests;
        for (size_t i = 0; i < reqs.size();) {
            clDNSRequest& r = *reqs[i];
            if (r.LastQ == q->name && r.LastQType == q->type && r.Check()) {
                reqs.erase(reqs.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
    } catch (...) {
        modMain::ReportError(srv, "modDNS ProcAns");
    }
}

}  // namespace modDNS
