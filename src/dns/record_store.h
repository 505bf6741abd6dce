// DNSRecords: the one store of permanent records, cached records and
// negative markers. It keeps store order (first match wins, as readers
// expect) and indexes it by name and, for cached records, by expiry, so a
// lookup costs the same for a thousand records or a million.
#pragma once

#include <chrono>
#include <functional>
#include <type_traits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dns/address_table.h"
#include "dns/name_table.h"
#include "dns/record.h"

class RecordStore {
    struct Perm;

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

    // The records of one name in store order, seen through the store: each
    // is valid until the iteration moves on, and all until the store
    // changes. Keep() turns one into a record that outlives them.
    class Records {
    public:
        class iterator {
        public:
            using value_type = clDNSRecord;
            const clDNSRecord& operator*() const { return *cur_; }
            const clDNSRecord* operator->() const { return cur_; }
            iterator& operator++() {
                Next();
                return *this;
            }
            bool operator==(const iterator& o) const {
                if (!cur_ || !o.cur_) return cur_ == o.cur_;  // the end is wherever the records run out
                return perm_ == o.perm_ && at_ == o.at_ && fromPerm_ == o.fromPerm_;
            }
            bool operator!=(const iterator& o) const { return !(*this == o); }

        private:
            friend class Records;
            iterator(const Records* r, uint32_t perm, size_t at) : r_(r), perm_(perm), at_(at) { Settle(); }
            void Settle();
            void Next();
            const Records* r_ = nullptr;
            uint32_t perm_;  // the next permanent record, or none
            size_t at_;      // the next cached record
            bool fromPerm_ = false;
            const clDNSRecord* cur_ = nullptr;
        };

        ~Records();
        Records(const Records&) = delete;
        Records& operator=(const Records&) = delete;

        [[nodiscard]] iterator begin() const { return iterator(this, head_, 0); }
        [[nodiscard]] iterator end() const { return iterator(nullptr, kNoRecord, 0); }
        [[nodiscard]] size_t size() const;
        [[nodiscard]] bool empty() const { return head_ == kNoRecord && (!cached_ || cached_->empty()); }
        // The i-th record, kept (see Keep); null past the end.
        [[nodiscard]] RecordPtr operator[](size_t i) const;
        [[nodiscard]] RecordPtr front() const { return (*this)[0]; }

    private:
        friend class RecordStore;
        Records(const RecordStore& store, std::string_view name, uint32_t head, const std::vector<RecordPtr>* cached);
        const RecordStore& store_;
        std::string_view name_;
        uint32_t head_;
        const std::vector<RecordPtr>* cached_;
        clDNSRecord* scratch_;
    };

    RecordStore();
    ~RecordStore();
    RecordStore(RecordStore&&) noexcept;
    // Takes the other store's records; the clock and setting it goes by
    // (GoBy) stay its own, as they are its owner's.
    RecordStore& operator=(RecordStore&&) noexcept;

    // The time and the least cache TTL that CacheAdd, CachePut and
    // CleanCache go by: both read at each call, so the owner may change the
    // setting at any time. Both must outlive the store. Until told, the
    // system clock and no least TTL.
    void GoBy(const Clock& clock, const int32_t& minTTL) {
        by_.clock = &clock;
        by_.minTTL = &minTTL;
    }
    [[nodiscard]] Timestamp Now() const { return by_.clock->Now(); }
    [[nodiscard]] int32_t MinTTL() const { return *by_.minTTL; }

    // Expired cached records are kept this long past their expiry, out of
    // every normal look-up, to answer from when no server does.
    static constexpr std::chrono::hours kStaleKeep{24};
    // Whether CleanCache keeps them: read at each call, so the owner may
    // change the setting at any time; off, the kept ones go at the next
    // call. Must outlive the store. Until told, none are kept.
    void KeepStale(const bool& wanted) { by_.keepStale = &wanted; }
    // The kept expired records of `name` (positive ones only) that are
    // still within kStaleKeep of their expiry at `now`, in the order they
    // expired.
    [[nodiscard]] std::vector<RecordPtr> StaleOf(std::string_view name, Timestamp now) const;
    [[nodiscard]] bool HasStale(std::string_view name) const {
        return !stale_.empty() && stale_.find(name) != stale_.end();
    }
    [[nodiscard]] size_t StaleCount() const { return staleByExpiry_.size(); }

    // Adds a record, or refreshes an equal one (same name, type and data).
    // A TTL above 0 is raised to `minTTL`. A positive record removes the
    // name's markers for its type and its no-such-name marker; returns the
    // record stored or refreshed (for a permanent one, a copy).
    RecordPtr Add(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent,
                  Timestamp now, int32_t minTTL);
    // Add for callers that do not look at the record: loading a million
    // names makes no copies.
    void Put(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent,
             Timestamp now, int32_t minTTL);
    // Add and Put at the time and least TTL the store goes by.
    RecordPtr CacheAdd(std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                       bool permanent) {
        return Add(name, type, ttl, data, pref, permanent, Now(), MinTTL());
    }
    // With a type text of the files; adds nothing for a text not in the table.
    RecordPtr CacheAdd(std::string_view name, std::string_view typeText, int32_t ttl, std::string_view data, int pref,
                       bool permanent);
    void CachePut(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent) {
        Put(name, type, ttl, data, pref, permanent, Now(), MinTTL());
    }

    // The records of one name in store order; empty when none.
    [[nodiscard]] Records ByName(std::string_view name) const;
    // A record seen through ByName or ForEach as one that outlives the
    // iteration: the cached record itself, a copy of a permanent one.
    [[nodiscard]] static RecordPtr Keep(const clDNSRecord& r);
    // The same, a copy made in one of `spares` when there is one: a
    // request that answers question after question reuses its copies.
    [[nodiscard]] static RecordPtr Keep(const clDNSRecord& r, std::vector<RecordPtr>& spares);
    // A kept copy that nothing else holds any more, free to be a spare.
    [[nodiscard]] static bool Spare(const RecordPtr& r) { return r && r.use_count() == 1 && !r->inStore_; }
    // Where a permanent record seen through ByName or ForEach lies in the
    // store, to be read again later with ReadPermanent (a place is four
    // bytes, a kept copy a whole record); nothing for any other record.
    [[nodiscard]] static std::optional<uint32_t> PermanentPlace(const clDNSRecord& r) {
        if (r.inStore_ || r.permIndex_ == 0xFFFFFFFFu) return std::nullopt;
        return r.permIndex_;
    }
    // The permanent record at `place` into `out`, as ForEach shows it;
    // false when it has been removed since, or all permanent records have
    // (PermanentEpoch is no longer `epoch`).
    [[nodiscard]] bool ReadPermanent(uint32_t place, uint64_t epoch, clDNSRecord& out) const;
    // Changes each time every permanent record goes, after which places
    // taken before name other records.
    [[nodiscard]] uint64_t PermanentEpoch() const { return permEpoch_; }

    // Every record in store order. `f` must not change the store; the
    // record it gets is valid for that call only.
    void ForEach(const std::function<void(const clDNSRecord&)>& f) const;
    // The cached records (and markers) in store order, the same way.
    template <class F>
    void ForEachCached(F&& f) const {
        for (const auto& r : order_) f(*r);
    }

    // Owners of permanent NS or SOA records, and of NS records of any kind:
    // the zone searches ask these before the records.
    [[nodiscard]] bool HasPermanentZone(std::string_view name) const;
    [[nodiscard]] bool HasNS(std::string_view name) const;
    // The names enclosing `name` (itself, then each parent; "." only when
    // it is `name`) that own permanent NS or SOA records, longest first,
    // found by one look-up of the name and its parents' links: f(zone,
    // whether it owns a permanent SOA record). True from `f` stops the walk.
    template <class F>
    void ForEachPermanentZone(std::string_view name, F&& f) const {
        auto visit = [&](NameTable::Id id, std::string_view zone) -> bool {
            const uint8_t flags = names_.Flags(id);
            return (flags & kZoneOwner) != 0 && f(zone, (flags & kSOAOwner) != 0);
        };
        if (name == ".") {
            visit(NameTable::Root, name);
            return;
        }
        names_.ForEachHeld(name, [&](NameTable::Id id, size_t offset) { return visit(id, name.substr(offset)); });
    }

    // Removes the record itself, or for a copy of a permanent one the
    // stored record it copies; nothing when it is gone already.
    void Remove(const RecordPtr& r);
    // Removes every record whose TTL reads below 0; returns how many. While
    // KeepStale says so, the positive ones are kept aside (see StaleOf).
    size_t CleanCache(Timestamp now);
    size_t CleanCache() { return CleanCache(Now()); }
    // Removes the cached records, the kept expired ones too.
    void RemoveCached();
    void RemovePermanent();

    [[nodiscard]] size_t size() const { return permLive_ + order_.size(); }
    [[nodiscard]] size_t CachedCount() const { return byExpiry_.size(); }
    // Room for about `names` more permanent names (a loader's estimate).
    void ReserveNames(size_t names) { names_.Reserve(names_.size() + names); }
    // A loader about to store under `name` soon: its place is fetched meanwhile.
    void PrefetchName(std::string_view name) const { names_.Prefetch(name); }
    void SetCacheLimit(size_t limit) { cacheLimit_ = limit; }
    [[nodiscard]] bool empty() const { return size() == 0; }

private:
    static constexpr uint32_t kNoRecord = 0xFFFFFFFFu;
    static constexpr uint8_t kZoneOwner = 1;  // name flags: owns a permanent NS or SOA record
    static constexpr uint8_t kNSOwner = 2;    // owns a permanent NS record
    static constexpr uint8_t kSOAOwner = 4;   // owns a permanent SOA record

    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    RecordPtr AddImpl(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent,
                      Timestamp now, int32_t minTTL, bool wanted);
    void SetTTL(clDNSRecord& r, int32_t ttl, Timestamp now);
    void Unlink(clDNSRecord& r);
    void CountNS(const clDNSRecord& r, int delta);
    void RemoveCachedRecord(const RecordPtr& r);
    // The cached records of one name, null when none; the list a new one
    // joins, made when the name has none.
    [[nodiscard]] const std::vector<RecordPtr>* CachedOf(std::string_view name) const;
    std::vector<RecordPtr>& CachedListFor(std::string_view name);
    void DropCachedFrom(const clDNSRecord& r);
    void CompactCacheNames();
    // The expired records kept aside.
    void KeepExpired(const RecordPtr& r);
    void DropStale(std::multimap<Timestamp, RecordPtr>::iterator at);
    // A new record or marker of `type` for `name` ends the kept ones it
    // replaces: of that type, or all of the name for no such name.
    void ForgetStale(std::string_view name, int type);

    // The permanent records: small values in one array, names shared.
    uint32_t AddPerm(NameTable::Id name, int type, int32_t ttl, std::string_view data, int pref);
    void RemovePermAt(uint32_t index);
    void ResetPerm();
    void UpdateNameFlags(NameTable::Id name);
    [[nodiscard]] uint64_t PermSeq(uint32_t index) const;
    [[nodiscard]] int PermType(const Perm& p) const;
    // The name's next record after `index`, or kNoRecord; the record's owner.
    [[nodiscard]] uint32_t PermNext(uint32_t index) const;
    [[nodiscard]] NameTable::Id PermName(uint32_t index) const;
    [[nodiscard]] bool PermDataIs(const Perm& p, std::string_view data, NameTable::Id& dataId) const;
    void Decode(uint32_t index, clDNSRecord& out, bool withName) const;
    clDNSRecord* TakeScratch() const;
    void GiveScratch() const { --scratchDepth_; }

    static const Clock& SystemClock();
    static constexpr int32_t kNoMinTTL = 0;
    static constexpr bool kNoStale = false;
    // What GoBy and KeepStale set; an assignment leaves it as it was.
    struct GoneBy {
        const Clock* clock = &SystemClock();
        const int32_t* minTTL = &kNoMinTTL;
        const bool* keepStale = &kNoStale;
        GoneBy() = default;
        GoneBy(const GoneBy&) = default;
        GoneBy& operator=(const GoneBy&) noexcept { return *this; }
    } by_;

    RecordSource source_ = RecordSource::Unknown;
    uint32_t from_ = 0;
    uint64_t nextSeq_ = 0;

    std::list<RecordPtr> order_;  // cached records
    // Cached records by name: the cache's names in a table of their own,
    // each name's head word the index of its list. Names stay in the table
    // when their records go, until the dead outnumber the live.
    NameTable cacheNames_;
    std::vector<std::vector<RecordPtr>> cacheLists_;
    std::vector<uint32_t> freeLists_;
    size_t liveLists_ = 0;
    std::multimap<Timestamp, clDNSRecord*> byExpiry_;
    std::unordered_map<std::string, int, NameHash, std::equal_to<>> nsOwners_;  // cached NS records per owner
    size_t cacheLimit_ = DefaultCacheLimit;
    // Expired records kept aside, by name and by expiry; they count
    // against cacheLimit_ and are the first to give way.
    std::unordered_map<std::string, std::vector<RecordPtr>, NameHash, std::equal_to<>> stale_;
    std::multimap<Timestamp, RecordPtr> staleByExpiry_;

    NameTable names_;
    std::vector<Perm> perm_;
    size_t permLive_ = 0;
    uint64_t permEpoch_ = 0;
    std::vector<std::pair<uint32_t, uint64_t>> runs_;  // (first index, its seq): adds in a row
    std::string blobs_;
    AddressTable addresses_;  // AAAA data
    std::vector<int> types_;
    std::vector<int32_t> ttls_;
    std::unordered_map<int32_t, uint16_t> ttlIndex_;
    struct PermExtra {
        int32_t ttl;
        int pref;
        uint32_t from;
    };
    std::unordered_map<uint32_t, PermExtra> extras_;
    mutable std::vector<std::unique_ptr<clDNSRecord>> scratch_;
    mutable size_t scratchDepth_ = 0;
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
