#include "resolver/request.h"

#include <algorithm>

#include "dns/codec.h"
#include "dns/dnssec.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "server/server.h"

RecordPtr clDNSRequest::MakeRecord(const std::string& name, int type, std::string data, int32_t ttl) const {
    auto r = std::make_shared<clDNSRecord>();
    r->Name = name;
    r->RecType = type;
    r->Data = std::move(data);
    r->SetTTL(ttl, srv_.Now());
    return r;
}

void clDNSRequest::Reset() {
    From = Origin::Client;
    FromIP.clear();
    FromPort = 0;
    TCP = false;
    EDNS = false;
    MaxReply = 512;
    DO = false;
    CD = false;
    Id = 0;
    RD = false;
    Name.clear();
    QCase.clear();
    RecType = 0;
    TimeOut = Timestamp{};
    LastQ.clear();
    LastQType = 0;
    LastQID = 0;
    LastQIP.clear();
    SubRequest.clear();
    curName_.clear();
    authoritative_ = false;
    rcode_ = 0;
    for (auto& section : sections_) {
        for (auto& r : section)
            if (spares_.size() < kMaxSpares && RecordStore::Spare(r)) spares_.push_back(std::move(r));
        section.clear();
    }
    nsList_.clear();
    nsZone_.clear();
    forwarding_ = false;
    waitingSub_ = false;
    retried_ = false;
    lastServer_ = {};
    lastEDNS_ = false;
    done_ = false;
    inFlight_ = false;
    sendFailed_ = false;
    sentAt_ = Timestamp{};
    cacheOpen_ = true;
    negative_.reset();
    staleAt_ = Timestamp{};
    staleLooked_ = false;
    answered_ = false;
    stale_ = false;
}

bool clDNSRequest::Check() {
    try {
        return CheckImpl();
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq Check");
        return false;
    }
}

void clDNSRequest::CheckSub() {
    try {
        waitingSub_ = false;
        SubRequest.clear();
        // Finished now, it is still listed with the day-long time-out of its
        // wait: let the next tick drop it.
        if (Check()) {
            TimeOut = Timestamp{};
            srv_.EnableTimer();
        }
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq CheckSub");
    }
}

void clDNSRequest::GiveUp() {
    if (!IsSubRequest() && AnswerStale()) {
        done_ = true;
        return;
    }
    done_ = true;
    if (IsSubRequest()) return;  // those waiting for it go on by themselves
    if (answered_) return;       // its one reply has gone
    // Without an answer the client would wait out its own time-outs and ask
    // again: tell it at once that this server failed, with nothing else.
    for (auto& section : sections_) {
        for (auto& r : section)
            if (spares_.size() < kMaxSpares && RecordStore::Spare(r)) spares_.push_back(std::move(r));
        section.clear();
    }
    authoritative_ = false;
    rcode_ = 2;
    SendAnswer();
}

RecordPtr clDNSRequest::FromLeases(const std::string& name, int type) const {
    if ((type != rtype::A && type != rtype::PTR) || srv_.DHCPLeases.empty()) return nullptr;
    const Timestamp now = srv_.Now();
    const std::string ip = type == rtype::PTR ? modDNS::ArpaToIP(name) : std::string();
    for (const auto& lease : srv_.DHCPLeases) {
        const bool match = type == rtype::A ? lease.ClientName == name : lease.IPaddr == ip;
        if (!match || lease.Expires <= now) continue;
        RecordPtr rec =
            MakeRecord(name, type, type == rtype::A ? modIP::IPToData(lease.IPaddr) : lease.ClientName, 300);
        rec->Source = RecordSource::Lease;
        return rec;
    }
    return nullptr;
}

bool clDNSRequest::IsLeaseName(const std::string& name) const {
    const Timestamp now = srv_.Now();
    return std::any_of(srv_.DHCPLeases.begin(), srv_.DHCPLeases.end(),
                       [&](const auto& lease) { return lease.ClientName == name && lease.Expires > now; });
}

void clDNSRequest::FindZone(Finding& found) {
    // The longest enclosing permanent NS or SOA owner; at equal length an
    // SOA wins, and of several SOA records the last one. Its records are
    // read only when the reply needs the SOA.
    srv_.DNSRecords.ForEachPermanentZone(curName_, [&](std::string_view zone, bool hasSOA) {
        found.zoneAt = curName_.size() - zone.size();
        found.apexIsSOA = hasSOA;
        return true;
    });
    if (Name == curName_ && found.apexIsSOA) authoritative_ = true;
}

void clDNSRequest::AddNegative(const clDNSRecord& marker) {
    if (marker.RecType == rtype::NoName) rcode_ = 3;
    negative_ = RecordStore::Keep(marker);
    for (const auto& soa : srv_.DNSRecords.ByName(modDNS::MarkerZone(marker.Data))) {
        if (soa.RecType == rtype::SOA) {
            SectionAdd(::Section::Authority, soa);
            break;
        }
    }
    if (!DO) return;
    for (std::string_view owner : modDNS::MarkerProofs(negative_->Data))
        for (const auto& r : srv_.DNSRecords.ByName(owner))
            if (r.RecType == modDNS::dnssec::NSEC || r.RecType == modDNS::dnssec::NSEC3)
                SectionAdd(::Section::Authority, r);
}

bool clDNSRequest::Withheld(const clDNSRecord& r) const {
    return !DO && modDNS::IsDnssecOnly(r.RecType) && r.RecType != RecType;
}

bool clDNSRequest::FromStore(Finding& found, std::vector<std::string>& followed) {
    for (const auto& r : srv_.DNSRecords.ByName(curName_)) {
        if (!cacheOpen_ && !r.Permanent) continue;
        found.nameExists = true;
        if (r.RecType < rtype::NoData && RecType == rtype::ANY) {
            if (Withheld(r)) continue;
            SectionAdd(::Section::Answer, r);
            found.answered = true;
        } else if (r.RecType == RecType) {
            SectionAdd(::Section::Answer, r);
            if (RecType == rtype::MX) AddAddl(r.Data);
            found.answered = true;
        } else if (r.RecType == rtype::CNAME) {
            SectionAdd(::Section::Answer, r);
            // Follow the alias unless it leads back to a name already seen.
            const bool seen = r.Data == Name || std::find(followed.begin(), followed.end(), r.Data) != followed.end();
            if (seen || followed.size() >= kMaxAliases) return false;
            followed.push_back(r.Data);
            return true;
        } else if (r.RecType == RecType + rtype::NoData || r.RecType == rtype::NoName) {
            AddNegative(r);
            found.answered = true;
        }
    }
    return false;
}

clDNSRequest::Finding clDNSRequest::LookUp() {
    Finding found;
    std::vector<std::string> followed;  // names reached through aliases
    while (true) {
        found.apexIsSOA = false;
        found.nameExists = false;
        FindZone(found);
        // Most servers hold no lease: then there is nothing to look through.
        const bool leases = !srv_.DHCPLeases.empty();
        if (leases) {
            if (RecordPtr lease = FromLeases(curName_, RecType)) {
                SectionAdd(::Section::Answer, lease);
                found.answered = true;
                return found;
            }
        }
        // A lease's name has its address and nothing else: a question of
        // another type finds the name, without data.
        const bool leaseName =
            leases && modDNS::TypeOf(RecType).Opaque && RecType != rtype::ANY && IsLeaseName(curName_);
        found.nameExists = leaseName;
        const bool alias = FromStore(found, followed);
        if (leaseName && !alias && !found.apexIsSOA) found.answered = true;
        if (!alias) return found;
        curName_ = followed.back();
    }
}

void clDNSRequest::AddApexAnswer(const Finding& found) {
    // No such name carries the zone's SOA as no such data does, so a
    // resolver in front can keep the negative answer.
    const bool noName = !found.nameExists && sections_[::Section::Answer].empty();
    if (noName) rcode_ = 3;
    if (!noName && (!found.nameExists || found.answered)) return;
    RecordPtr soa;
    for (const auto& r : srv_.DNSRecords.ByName(std::string_view(curName_).substr(found.zoneAt)))
        if (r.Permanent && r.RecType == rtype::SOA) soa = RecordStore::Keep(r);
    if (soa) SectionAdd(::Section::Authority, soa);
}

bool clDNSRequest::AnswerLocally() {
    Finding found = LookUp();
    if (found.apexIsSOA) {
        AddApexAnswer(found);
        found.answered = true;
    }
    // Names of the machine itself and of private networks are answered
    // here or nowhere.
    if (!found.answered && AnswerLocalOnly()) found.answered = true;
    if (!found.answered && !cacheOpen_ && sections_[::Section::Answer].empty()) {
        // Only the cache or another server could answer: not for a sender
        // outside the host's networks (an open resolver serves reflection
        // attacks and shows what the cache holds).
        rcode_ = 5;
        found.answered = true;
    }
    return found.answered || !RD || !cacheOpen_;
}

bool clDNSRequest::AskElsewhere() {
    if (ExtResolve()) {
        retried_ = false;
        ArmStale();
        return false;
    }
    // Every server asked has failed: expired records are better than none.
    if (AnswerStale()) {
        done_ = true;
        return true;
    }
    bool finished = false;
    // After a send that failed no reply can come: waiting would only keep
    // the client from its answer.
    if (retried_ || sendFailed_) {
        GiveUp();
        finished = true;
    }
    TimeOut = srv_.Now() + std::chrono::seconds(10);
    retried_ = true;
    // Nothing was sent, so only the timer looks at this request again.
    if (!finished) srv_.EnableTimer();
    return finished;
}

bool clDNSRequest::CheckImpl() {
    if (done_) return true;
    if (waitingSub_) {
        // A sub-request that was given up never wakes its waiters: end them
        // once their day has passed.
        if (TimeOut < srv_.Now()) GiveUp();
        return done_;
    }
    if (inFlight_ && TimeOut < srv_.Now()) {
        inFlight_ = false;
        srv_.Servers.Failed(LastQIP, srv_.Now());
        // The second EDNS query in a row without an answer: perhaps the
        // EDNS is what goes unanswered.
        const ServerTable::Entry* asked = srv_.Servers.Find(LastQIP);
        if (lastEDNS_ && asked && asked->RecentTimeOuts >= 2) srv_.Servers.MarkPlain(LastQIP, srv_.Now());
    }
    if (curName_.empty()) curName_ = Name;
    cacheOpen_ = IsSubRequest() || modIP::OnHostNets(srv_.LocalNets, FromIP);
    if (!AnswerLocally()) return AskElsewhere();
    if (!answered_) SendAnswer();
    done_ = true;
    return true;
}

void clDNSRequest::ArmStale() {
    if (staleLooked_) return;
    staleLooked_ = true;
    if (IsSubRequest() || !srv_.Options.SERVESTALE || !cacheOpen_ || !srv_.DNSRecords.HasStale(curName_)) return;
    staleAt_ = srv_.Now() + kStaleAfter;
    srv_.net.WakeAt(staleAt_);
}

bool clDNSRequest::FromStale() {
    const Timestamp now = srv_.Now();
    auto wanted = [&](const clDNSRecord& r) {
        return r.RecType == RecType || (RecType == rtype::ANY && r.RecType < rtype::NoData && !Withheld(r));
    };
    auto staleCopy = [&](const clDNSRecord& r) {
        auto copy = std::make_shared<clDNSRecord>(r);
        copy->SetTTL(kStaleTTL, now);
        copy->Stale = true;
        return copy;
    };
    std::vector<RecordPtr> found;
    std::vector<std::string> followed;
    std::string name = curName_;
    for (size_t step = 0; step <= kMaxAliases; ++step) {
        // Where an expired alias leads, live records may answer.
        if (step > 0) {
            const size_t before = found.size();
            for (const auto& r : srv_.DNSRecords.ByName(name))
                if (wanted(r) && (cacheOpen_ || r.Permanent)) found.push_back(RecordStore::Keep(r));
            if (found.size() > before) break;
        }
        const std::vector<RecordPtr> expired = srv_.DNSRecords.StaleOf(name, now);
        RecordPtr alias;
        const size_t before = found.size();
        for (const RecordPtr& r : expired) {
            if (wanted(*r))
                found.push_back(staleCopy(*r));
            else if (r->RecType == rtype::CNAME && !alias)
                alias = r;
        }
        if (found.size() > before) break;
        if (!alias) return false;
        const bool seen = alias->Data == Name ||
                          std::find(followed.begin(), followed.end(), alias->Data) != followed.end();
        if (seen || step == kMaxAliases) return false;
        found.push_back(staleCopy(*alias));
        followed.push_back(alias->Data);
        name = alias->Data;
    }
    for (const RecordPtr& r : found) SectionAdd(::Section::Answer, r);
    return true;
}

bool clDNSRequest::AnswerStale() {
    try {
        staleAt_ = Timestamp{};
        if (answered_ || done_ || IsSubRequest() || !RD || !cacheOpen_ || !srv_.Options.SERVESTALE) return false;
        if (!FromStale()) return false;
        stale_ = true;
        SendAnswer();
        answered_ = true;
        return true;
    } catch (...) {
        modMain::ReportError(srv_, "clDNSReq AnswerStale");
    }
    return false;
}
