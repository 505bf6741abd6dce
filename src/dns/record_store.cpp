#include "dns/record_store.h"

#include <algorithm>

namespace {
const std::vector<RecordPtr> kNone;
}

void RecordStore::Index(const clDNSRecord& r, int delta) {
    auto count = [&](std::unordered_map<std::string, int>& m) {
        auto it = m.try_emplace(r.Name, 0).first;
        if ((it->second += delta) <= 0) m.erase(it);
    };
    if (r.RecType == rtype::NS) count(nsOwners_);
    if (r.inZones_) count(zones_);
}

void RecordStore::SetTTL(clDNSRecord& r, int32_t ttl, Timestamp now) {
    if (r.inExpiry_) byExpiry_.erase(r.expiryPos_);
    r.SetTTL(ttl, now);
    if (r.inExpiry_) r.expiryPos_ = byExpiry_.emplace(r.expiry_, &r);
}

RecordPtr RecordStore::Add(std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                           bool permanent, Timestamp now, int32_t minTTL) {
    const int32_t chosen = (ttl > minTTL || ttl == 0) ? ttl : minTTL;
    std::string key(name);
    auto it = byName_.find(key);
    if (it != byName_.end()) {
        auto& recs = it->second;
        for (size_t i = 0; i < recs.size();) {
            clDNSRecord& r = *recs[i];
            if (r.RecType == type && r.Data == data) {
                // A duplicate never shortens a record's life.
                if (!r.Permanent && r.TTL(now) < chosen) {
                    SetTTL(r, chosen, now);
                    r.Source = source_;  // the time left is now the new sender's
                    r.LearnedFrom = from_;
                }
                return recs[i];
            }
            if (r.RecType == type + rtype::NoData || r.RecType == rtype::NoName) {
                RecordPtr keep = recs[i];
                Remove(keep);
                it = byName_.find(key);
                if (it == byName_.end()) break;
                continue;  // the next record moved into this position
            }
            ++i;
        }
    }
    if (!permanent) {
        // Full: the records nearest their end give way, so no sender can
        // grow the cache without bound.
        while (!byExpiry_.empty() && byExpiry_.size() >= cacheLimit_) {
            clDNSRecord* r = byExpiry_.begin()->second;
            if (r->Permanent) {  // made permanent after it was added: not the cache's to drop
                byExpiry_.erase(byExpiry_.begin());
                r->inExpiry_ = false;
                continue;
            }
            RecordPtr hold = *r->orderPos_;
            Remove(hold);
        }
    }
    auto rec = std::make_shared<clDNSRecord>();
    rec->Name = key;
    rec->RecType = type;
    rec->Data = std::string(data);
    rec->Pref = pref;
    rec->Permanent = permanent;
    rec->Source = source_;
    rec->LearnedFrom = from_;
    rec->SetTTL(chosen, now);
    rec->inStore_ = true;
    rec->orderPos_ = order_.insert(order_.end(), rec);
    if (!permanent) {
        rec->expiryPos_ = byExpiry_.emplace(rec->expiry_, rec.get());
        rec->inExpiry_ = true;
    }
    rec->inZones_ = permanent && (type == rtype::NS || type == rtype::SOA);
    Index(*rec, +1);
    byName_[std::move(key)].push_back(rec);
    return rec;
}

const std::vector<RecordPtr>& RecordStore::ByName(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? kNone : it->second;
}

void RecordStore::Unlink(clDNSRecord& r) {
    if (!r.inStore_) return;
    // By the index itself, not by Permanent: the field is public and a
    // caller may have changed it since the record was added.
    if (r.inExpiry_) byExpiry_.erase(r.expiryPos_);
    r.inExpiry_ = false;
    Index(r, -1);
    r.inZones_ = false;
    auto it = byName_.find(r.Name);
    if (it != byName_.end()) {
        auto& v = it->second;
        auto pos = std::find_if(v.begin(), v.end(), [&](const RecordPtr& p) { return p.get() == &r; });
        if (pos != v.end()) v.erase(pos);
        if (v.empty()) byName_.erase(it);
    }
    r.inStore_ = false;
}

void RecordStore::Remove(const RecordPtr& rp) {
    if (!rp || !rp->inStore_) return;
    RecordPtr hold = rp;  // the list may hold the last reference
    Unlink(*hold);
    order_.erase(hold->orderPos_);
}

size_t RecordStore::CleanCache(Timestamp now) {
    size_t removed = 0;
    while (!byExpiry_.empty()) {
        clDNSRecord* r = byExpiry_.begin()->second;
        if (r->Permanent) {  // made permanent after it was added: never expires
            byExpiry_.erase(byExpiry_.begin());
            r->inExpiry_ = false;
            continue;
        }
        if (r->TTL(now) >= 0) break;
        RecordPtr hold = *r->orderPos_;
        Remove(hold);
        ++removed;
    }
    return removed;
}

void RecordStore::RemoveCached() {
    for (auto it = order_.begin(); it != order_.end();) {
        RecordPtr r = *it;
        ++it;
        if (!r->Permanent) Remove(r);
    }
}

void RecordStore::RemovePermanent() {
    for (auto it = order_.begin(); it != order_.end();) {
        RecordPtr r = *it;
        ++it;
        if (r->Permanent) Remove(r);
    }
}

namespace modDNS {

int TypeFromText(std::string_view t) {
    static const std::pair<std::string_view, int> table[] = {
        {"A", 1},       {"NS", 2},     {"CNAME", 5},    {"SOA", 6},      {"PTR", 12},
        {"MX", 15},     {"REA", 1001}, {"RENS", 1002},  {"RECNAME", 1005}, {"RESOA", 1006},
        {"REPTR", 1012}, {"REMX", 1015}, {"NE", 2000},
    };
    for (const auto& [name, code] : table)
        if (name == t) return code;
    return 0;
}

bool Encloses(std::string_view zone, std::string_view name) {
    if (name == zone) return true;
    return name.size() > zone.size() && name.substr(name.size() - zone.size()) == zone &&
           name[name.size() - zone.size() - 1] == '.';
}

}  // namespace modDNS
