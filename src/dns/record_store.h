// DNSRecords: the one store of permanent records, cached records and
// negative markers. It keeps store order (first match wins, as readers
// expect) and indexes it by name and, for cached records, by expiry, so a
// lookup costs the same for a thousand records or a million.
#pragma once

#include <functional>
#include <type_traits>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dns/record.h"

class RecordStore {
public:
    // The most cached records (and negative markers) held at once: about
    // half a gigabyte. When a new one would pass it, the cached records
    // that expire soonest make room; permanent records never count.
    static constexpr size_t DefaultCacheLimit = 1000000;

    // While a Stamp lives, the records the store adds remember `source` and
    // `from`; so does a cached record whose life a new copy lengthens.
    // Stamps nest; the outer one applies again when the inner one ends.
    class Stamp {
    public:
        Stamp(RecordStore& store, RecordSource source, uint32_t from = 0)
            : store_(store), source_(store.source_), from_(store.from_) {
            store.source_ = source;
            store.from_ = from;
        }
        ~Stamp() {
            store_.source_ = source_;
            store_.from_ = from_;
        }
        Stamp(const Stamp&) = delete;
        Stamp& operator=(const Stamp&) = delete;

    private:
        RecordStore& store_;
        RecordSource source_;
        uint32_t from_;
    };

    // Adds a record, or refreshes an equal one (same name, type and data).
    // A TTL above 0 is raised to `minTTL`. A positive record removes the
    // name's markers for its type and its no-such-name marker; returns the
    // record stored or refreshed.
    RecordPtr Add(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent,
                  Timestamp now, int32_t minTTL);

    // The records of one name in store order; empty when none. Invalidated
    // by any change to the store.
    [[nodiscard]] const std::vector<RecordPtr>& ByName(const std::string& name) const;

    // Every record in store order. `f` must not change the store.
    template <class F>
    void ForEach(F&& f) const {
        for (const auto& r : order_) f(*r);
    }

    // Owners of permanent NS or SOA records, and of NS records of any kind:
    // the zone searches ask these small indexes before the store.
    [[nodiscard]] bool HasPermanentZone(const std::string& name) const { return zones_.count(name) != 0; }
    [[nodiscard]] bool HasNS(const std::string& name) const { return nsOwners_.count(name) != 0; }

    void Remove(const RecordPtr& r);
    // Removes every record whose TTL reads below 0; returns how many.
    size_t CleanCache(Timestamp now);
    void RemoveCached();
    void RemovePermanent();

    [[nodiscard]] size_t size() const { return order_.size(); }
    [[nodiscard]] size_t CachedCount() const { return byExpiry_.size(); }
    void SetCacheLimit(size_t limit) { cacheLimit_ = limit; }
    [[nodiscard]] bool empty() const { return order_.empty(); }

private:
    void SetTTL(clDNSRecord& r, int32_t ttl, Timestamp now);
    void Unlink(clDNSRecord& r);
    void Index(const clDNSRecord& r, int delta);

    RecordSource source_ = RecordSource::Unknown;
    uint32_t from_ = 0;
    std::list<RecordPtr> order_;
    std::unordered_map<std::string, std::vector<RecordPtr>> byName_;
    std::multimap<Timestamp, clDNSRecord*> byExpiry_;  // cached records only
    std::unordered_map<std::string, int> zones_;       // counts per owner
    std::unordered_map<std::string, int> nsOwners_;
    size_t cacheLimit_ = DefaultCacheLimit;
};

namespace modDNS {

// Maps a type text of the files ("A", "NS", ..., "REA", "NE") to its code;
// 0 when the text is not one of them.
[[nodiscard]] int TypeFromText(std::string_view text);

// Calls `f` with the names that enclose `name` (itself, then each parent),
// longest first. The root "." is included only when `withRoot` is set or
// `name` is ".". When `f` returns bool, true stops the walk.
template <class F>
void ForEachEnclosing(const std::string& name, bool withRoot, F&& f) {
    auto call = [&f](const std::string& zone) -> bool {
        if constexpr (std::is_same_v<std::invoke_result_t<F&, const std::string&>, bool>)
            return f(zone);
        else
            return f(zone), false;
    };
    if (name == ".") {
        call(name);
        return;
    }
    bool rootSeen = false;
    if (!name.empty() && call(name)) return;
    std::string zone;
    zone.reserve(name.size());
    for (size_t i = 0; i + 1 < name.size(); ++i) {
        if (name[i] != '.') continue;
        zone.assign(name, i + 1);
        if (zone == ".") {
            // Only a doubled dot gets here: the root still comes only when asked for.
            if (!withRoot || rootSeen) continue;
            rootSeen = true;
        }
        if (call(zone)) return;
    }
    if (withRoot && !rootSeen) call(std::string("."));
}

// Zone encloses name: equal, or name ends with "." + zone.
[[nodiscard]] bool Encloses(std::string_view zone, std::string_view name);

}  // namespace modDNS
