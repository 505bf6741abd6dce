#include "resolver/request.h"

#include <algorithm>

#include "dns/codec.h"
#include "base/ip.h"
#include "dns/record_store.h"
#include "dns/record_type.h"
#include "server/server.h"

namespace {
// A chain of aliases longer than this is a loop or an attack; real ones
// are a handful of names.
constexpr size_t kMaxAliases = 32;
}  // namespace

RecordPtr clDNSRequest::MakeRecord(const std::string& name, int type, std::string data, int32_t ttl) const {
    auto r = std::make_shared<clDNSRecord>();
    r->Name = name;
    r->RecType = type;
    r->Data = std::move(data);
    r->SetTTL(ttl, srv_.Now());
    return r;
}

void clDNSRequest::Reset() {
    FromIP.clear();
    FromPort = 0;
    TCP = false;
    EDNS = false;
    MaxReply = 512;
    Id = 0;
    RD = false;
    Name.clear();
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
    waitingSub_ = false;
    retried_ = false;
    done_ = false;
    cacheOpen_ = true;
    negative_.reset();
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
    done_ = true;
    if (FromIP == "SUB") return;  // those waiting for it go on by themselves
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

bool clDNSRequest::CheckImpl() {
    if (done_) return true;
    const Timestamp now = srv_.Now();
    if (waitingSub_) {
        // A sub-request that was given up never wakes its waiters: end them
        // once their day has passed.
        if (TimeOut < now) GiveUp();
        return done_;
    }
    if (curName_.empty()) curName_ = Name;
    cacheOpen_ = FromIP == "SUB" || modIP::OnHostNets(srv_.LocalNets, FromIP);

    bool answered = false;
    bool apexIsSOA = false;
    bool nameExists = false;
    size_t zoneAt = 0;  // where the zone's name starts in curName_
    std::vector<std::string> followed;  // names reached through aliases
    const RecordStore& store = srv_.DNSRecords;

    for (bool again = true; again;) {
        again = false;
        apexIsSOA = false;
        nameExists = false;

        // The longest enclosing permanent NS or SOA owner; at equal length
        // an SOA wins, and of several SOA records the last one.
        // Its records are read only when the reply needs the SOA.
        store.ForEachPermanentZone(curName_, [&](std::string_view zone, bool hasSOA) {
            zoneAt = curName_.size() - zone.size();
            apexIsSOA = hasSOA;
            return true;
        });
        if (Name == curName_ && apexIsSOA) authoritative_ = true;

        if (RecType == rtype::A) {
            bool hit = false;
            for (const auto& lease : srv_.DHCPLeases) {
                if (lease.ClientName == curName_ && lease.Expires > now) {
                    RecordPtr rec = MakeRecord(curName_, rtype::A, modIP::IPToData(lease.IPaddr), 300);
                    rec->Source = RecordSource::Lease;
                    SectionAdd(::Section::Answer, rec);
                    hit = true;
                    break;
                }
            }
            if (hit) {
                answered = true;
                break;
            }
        }
        if (RecType == rtype::PTR) {
            const std::string ip = modDNS::ArpaToIP(curName_);
            bool hit = false;
            for (const auto& lease : srv_.DHCPLeases) {
                if (lease.IPaddr == ip && lease.Expires > now) {
                    RecordPtr rec = MakeRecord(curName_, rtype::PTR, lease.ClientName, 300);
                    rec->Source = RecordSource::Lease;
                    SectionAdd(::Section::Answer, rec);
                    hit = true;
                    break;
                }
            }
            if (hit) {
                answered = true;
                break;
            }
        }

        // A lease's name has its address and nothing else: a question of
        // another type finds the name, without data.
        bool leaseName = false;
        if (modDNS::TypeOf(RecType).Opaque && RecType != rtype::ANY) {
            leaseName = std::any_of(srv_.DHCPLeases.begin(), srv_.DHCPLeases.end(), [&](const auto& lease) {
                return lease.ClientName == curName_ && lease.Expires > now;
            });
            nameExists = nameExists || leaseName;
        }

        std::string next;  // the alias followed, once the look-up ends
        for (const auto& r : store.ByName(curName_)) {
            if (!cacheOpen_ && !r.Permanent) continue;
            nameExists = true;
            if (r.RecType < rtype::NoData && RecType == rtype::ANY) {
                SectionAdd(::Section::Answer, r);
                answered = true;
            } else if (r.RecType == RecType) {
                SectionAdd(::Section::Answer, r);
                if (RecType == rtype::MX) AddAddl(r.Data);
                answered = true;
            } else if (r.RecType == rtype::CNAME) {
                SectionAdd(::Section::Answer, r);
                // Follow the alias unless it leads back to a name already seen.
                const bool seen = r.Data == Name || std::find(followed.begin(), followed.end(), r.Data) != followed.end();
                if (!seen && followed.size() < kMaxAliases) {
                    followed.push_back(r.Data);
                    next = r.Data;
                    again = true;
                }
                break;
            } else if (r.RecType == RecType + rtype::NoData || r.RecType == rtype::NoName) {
                if (r.RecType == rtype::NoName) rcode_ = 3;
                negative_ = RecordStore::Keep(r);
                answered = true;
                for (const auto& soa : store.ByName(r.Data)) {
                    if (soa.RecType == rtype::SOA) {
                        SectionAdd(::Section::Authority, soa);
                        break;
                    }
                }
            }
        }
        if (again) curName_ = std::move(next);
        if (leaseName && !again && !apexIsSOA) answered = true;
    }

    if (apexIsSOA) {
        // No such name carries the zone's SOA as no such data does, so a
        // resolver in front can keep the negative answer.
        const bool noName = !nameExists && sections_[::Section::Answer].empty();
        if (noName) rcode_ = 3;
        if ((nameExists && !answered) || noName) {
            RecordPtr soa;
            for (const auto& r : store.ByName(std::string_view(curName_).substr(zoneAt)))
                if (r.Permanent && r.RecType == rtype::SOA) soa = RecordStore::Keep(r);
            if (soa) SectionAdd(::Section::Authority, soa);
        }
        answered = true;
    }

    if (!answered && !cacheOpen_ && sections_[::Section::Answer].empty()) {
        // Only the cache or another server could answer: not for a sender
        // outside the host's networks (an open resolver serves reflection
        // attacks and shows what the cache holds).
        rcode_ = 5;
        answered = true;
    }
    if (answered || !RD || !cacheOpen_) {
        SendAnswer();
        done_ = true;
        return true;
    }

    if (ExtResolve()) {
        retried_ = false;
        return false;
    }
    bool finished = false;
    if (retried_) {
        GiveUp();
        finished = true;
    }
    TimeOut = now + std::chrono::seconds(10);
    retried_ = true;
    // Nothing was sent, so only the timer looks at this request again.
    if (!finished) srv_.EnableTimer();
    return finished;
}
