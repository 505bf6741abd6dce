/*
 * Says in words where the records of a reply came from. SourceWatch hooks the server's ReplySent
 * callback; once Expect has named a query, Sent recognises it and has Describe turn the request's
 * sections into source texts. SourceColumn lays those texts beside the lines of the decoded reply,
 * matching by section and position. Expect has to come before the query is answered, and each call
 * catches one reply at most.
 */
#include "lookup/sources.h"

#include <algorithm>

#include "dns/codec.h"
#include "base/ip.h"
#include "resolver/request.h"
#include "server/server.h"
#include "base/text.h"

namespace modLookup {

namespace {

std::string Left(const clDNSRecord& r, Timestamp now) {
    const int32_t left = r.TTL(now);
    return left < 0 ? "expired" : std::to_string(left) + " s left";
}

// Which server a cached record or marker was learned from.
std::string LearnedText(const clDNSRecord& r) {
    switch (r.Source) {
        case RecordSource::Reply: return "learned from " + modIP::DataToIP(modDNS::MakeLong(r.LearnedFrom));
        case RecordSource::CacheFile: return "from named.cache, server not known";
        default: return "server not known";
    }
}

std::string LeaseText(const Server& srv, const clDNSRecord& r, Timestamp now) {
    // The lease that made the record: the first current one, as the lookup takes it.
    const std::string ip = r.RecType == rtype::PTR ? modDNS::ArpaToIP(r.Name) : std::string();
    for (const auto& lease : srv.DHCPLeases) {
        if (lease.Expires <= now) continue;
        // A PTR record is matched by its address, other types by client name, which must equal the
        // record's name exactly. When no current lease fits, the text is the plain "DHCP lease".
        const bool match = r.RecType == rtype::PTR ? lease.IPaddr == ip : lease.ClientName == r.Name;
        if (match) return "DHCP lease of " + lease.ClientName + ", expires " + text::FormatDateTime(lease.Expires);
    }
    return "DHCP lease";
}

}  // namespace

std::string SourceText(const Server& srv, const clDNSRecord& r, Timestamp now) {
    std::string t;
    switch (r.Source) {
        case RecordSource::RootFile: t = "root servers (named.root)"; break;
        case RecordSource::ZoneFile: t = "zone data (named.perm)"; break;
        case RecordSource::Reverse: t = "zone data (named.perm), made for its A-record"; break;
        case RecordSource::HostsFile:
            t = srv.Options.HOSTS.empty() ? "hosts file" : "hosts file " + srv.Options.HOSTS;
            break;
        case RecordSource::LegacyFile: t = "legacy record file (perm.dat)"; break;
        case RecordSource::Lease: t = LeaseText(srv, r, now); break;
        case RecordSource::Transfer: t = "zone transfer from the primary"; break;
        case RecordSource::CacheFile:
        case RecordSource::Reply: t = "cache, " + Left(r, now) + ", " + LearnedText(r); break;
        case RecordSource::Unknown: t = r.Permanent ? "permanent record" : "cache, " + Left(r, now); break;
    }
    // Served from an expired record: the time left says nothing of it.
    if (r.Stale) t = r.Source == RecordSource::Unknown ? "cache (stale)" : "cache (stale), " + LearnedText(r);
    // Appended last, as the stale text above replaces whatever the switch wrote.
    if (r.Collapsed) t += "; alias collapsed (AUTOCNAME)";
    return t;
}

std::string MarkerText(const clDNSRecord& marker, Timestamp now) {
    // A marker's type is either NoName or NoData plus the type that is missing, so taking NoData
    // off gives back a type such as MX.
    std::string what = marker.RecType == rtype::NoName
                           ? "the name does not exist"
                           : "no " + modDNS::RTypeN(marker.RecType - rtype::NoData) + "-records";
    return "negative cache: " + what + ", " + Left(marker, now) + ", " + LearnedText(marker);
}

ReplySources Describe(const Server& srv, const clDNSRequest& req) {
    const Timestamp now = srv.Now();
    ReplySources out;
    out.ClientIP = req.FromIP;
    out.ClientPort = req.FromPort;
    out.Id = req.Id;
    out.Name = req.Name;
    out.RecType = req.RecType;
    // Texts are stored in the order of each section, because SourceColumn finds them by the
    // record's position.
    for (Section sec : kRecordSections)
        for (const auto& r : req.Section(sec))
            out.Sections[sec].push_back({r->Name, r->RecType, SourceText(srv, *r, now)});
    // A cached marker comes first. Without one only an authoritative reply gets a reason, and code
    // 3, the missing name, is tested ahead of the empty answer, since such a reply may be empty
    // too.
    if (req.NegativeMarker())
        out.Negative = MarkerText(*req.NegativeMarker(), now);
    else if (req.Authoritative() && req.RCode() == 3)
        out.Negative = "zone data: no such name in a zone this server holds";
    else if (req.Authoritative() && req.Section(Section::Answer).empty())
        out.Negative = "zone data: the name has no such records";
    return out;
}

std::vector<std::string> SourceColumn(const Decoded& decoded, const ReplySources& sources) {
    std::vector<std::string> column(decoded.Lines.size());
    for (const auto& rec : decoded.Records) {
        if (rec.Section == Section::Question || rec.Line >= column.size()) continue;
        const auto& sec = sources.Sections[rec.Section];
        if (rec.Index >= sec.size()) continue;
        const SourcedRecord& s = sec[rec.Index];
        // Position alone is not trusted: a name or type that differs leaves the line blank rather
        // than giving it another record's source. The stored name is lowered because decoded names
        // are lower case.
        if (text::Lower(s.Name) == rec.Name && s.RecType == rec.RecType) column[rec.Line] = s.Text;
    }
    if (decoded.NegativeLine && *decoded.NegativeLine < column.size())
        column[*decoded.NegativeLine] = sources.Negative;
    return column;
}

SourceWatch::SourceWatch(Server& srv) : srv_(srv) {
    // The callback holds `this`, so the destructor has to take it back, and the server must
    // outlive the watch.
    srv_.ReplySent = [this](const clDNSRequest& req) { Sent(req); };
}

SourceWatch::~SourceWatch() { srv_.ReplySent = nullptr; }

void SourceWatch::Expect(int port, int32_t id, const std::string& name, int type) {
    expecting_ = true;
    port_ = port;
    id_ = id;
    name_ = text::Lower(name);
    type_ = type;
    caught_.reset();
}

void SourceWatch::Clear() {
    expecting_ = false;
    caught_.reset();
}

void SourceWatch::Sent(const clDNSRequest& req) {
    if (!expecting_ || req.TCP || req.FromPort != port_ || req.Id != id_ || req.Name != name_ || req.RecType != type_) return;
    // The window asks over UDP from this machine: a client elsewhere, or a
    // TCP client, using the same port and ID is not it.
    const bool local = req.FromIP.rfind("127.", 0) == 0 ||
                       std::find(srv_.LocalIPs.begin(), srv_.LocalIPs.end(), req.FromIP) != srv_.LocalIPs.end();
    if (!local) return;
    caught_ = Describe(srv_, req);
    // The first match ends the watch, so a later request with the same port and ID leaves caught_
    // alone.
    expecting_ = false;
}

}  // namespace modLookup
