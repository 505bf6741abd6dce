/*
 * Keeps DNS records in two forms and presents them to readers as one sequence. Permanent records
 * are packed into arrays and chained by owner through names_, while cached ones are shared objects
 * held in order_, in a list for their name and in an expiry index. Both kinds take their place
 * from nextSeq_, so readers merge them by comparing sequence numbers, decoding a packed record
 * into a borrowed scratch record as they reach it. Additions meet in AddImpl, which looks for an
 * equal record and ends negative markers before it stores anything. Expired records may move to a
 * second pair of indexes, by name and by expiry, from which StaleOf answers.
 */
#include "dns/record_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "dns/record_type.h"

namespace {
constexpr uint8_t kPrefMinus1 = 1;  // Pref -1: outside the zone data
// With this flag set the record's ttl field is not read; Decode takes the values from extras_,
// keyed by the record's index.
constexpr uint8_t kExtra = 2;       // TTL, Pref and LearnedFrom are in extras_
// How the data is held (bits 2-3): in the record, as a name, as bytes, in addresses_.
constexpr uint8_t kInline = 0, kName = 1, kBlob = 2, kAddress = 3;

// The data decides as much as the type: an A record whose data is not 4 bytes falls through to the
// later tests. Marker codes skip the type table, so a marker's zone can be shared as a name.
// PermDataIs also calls this, with type NS, just to learn whether some data could be held as a
// name.
uint8_t KindOf(int type, std::string_view data) {
    if (type == rtype::A && data.size() == 4) return kInline;
    if (type == rtype::AAAA && data.size() == 16) return kAddress;
    // Opaque data is bytes, whatever it looks like.
    if (type < rtype::NoData && modDNS::TypeOf(type).Opaque) return kBlob;
    // Names are shared with the owners; anything else is kept as bytes.
    if (!data.empty() && data.back() == '.' && data.size() <= 1024 && data.find('\0') == std::string_view::npos)
        return kName;
    return kBlob;
}

// A name's records are chained in store order; the last one names the
// owner instead, so a record of a name alone needs no word for either.
constexpr uint32_t kLast = 0x80000000u;     // link: the owner's id follows
// The top bit is set, so PermNext reads it as the end of a chain. It cannot be mistaken for kLast
// plus an owner, because AddPerm refuses ids from 0x7FFFFFFF up, which leaves 0xFFFFFFFE as the
// highest such link.
constexpr uint32_t kRemoved = 0xFFFFFFFFu;  // link of a record taken out
}  // namespace

// A record is known by its index in perm_. Removed entries keep their slot until ResetPerm, so the
// indexes held in links, extras_ and copies do not shift.
struct RecordStore::Perm {
    uint32_t link;  // the name's next record, or kLast and the owner, or kRemoved
    uint32_t data;  // A: the address; a name's id; or where its bytes are
    uint8_t type;   // into types_
    uint8_t flags;  // kPrefMinus1, kExtra, the data's kind, the source (bits 4-7)
    uint16_t ttl;   // into ttls_
};

// These are defaulted here, after Perm is complete, because the store's members hold Perm by
// value.
RecordStore::RecordStore() = default;
RecordStore::~RecordStore() = default;
RecordStore::RecordStore(RecordStore&&) noexcept = default;
RecordStore& RecordStore::operator=(RecordStore&&) noexcept = default;

const Clock& RecordStore::SystemClock() {
    struct System final : Clock {
        Timestamp Now() const override { return std::chrono::system_clock::now(); }
    };
    static const System clock;
    return clock;
}

// A type text that TypeFromText does not know gives 0, and then nothing is stored and null is
// returned.
RecordPtr RecordStore::CacheAdd(std::string_view name, std::string_view typeText, int32_t ttl, std::string_view data,
                                int pref, bool permanent) {
    const int type = modDNS::TypeFromText(typeText);
    if (type == 0) return nullptr;
    return CacheAdd(name, type, ttl, data, pref, permanent);
}

// ------------------------------------------------------------ the iteration

RecordStore::Records::Records(const RecordStore& store, std::string_view name, uint32_t head,
                              const std::vector<RecordPtr>* cached)
    : store_(store), name_(name), head_(head), cached_(cached), scratch_(store.TakeScratch()) {
    // Every permanent record met here has this owner: its name is written
    // once, not again for each record a reader passes over.
    if (head_ != kNoRecord) scratch_->Name.assign(name_);
}

// Pairs with TakeScratch in the constructor. Scratch records are handed out by depth, so nested
// readers must end in the reverse order of their start.
RecordStore::Records::~Records() { store_.GiveScratch(); }

// The permanent part is counted by walking the name's chain, so the cost grows with the number of
// records.
size_t RecordStore::Records::size() const {
    size_t n = cached_ ? cached_->size() : 0;
    for (uint32_t i = head_; i != kNoRecord; i = store_.PermNext(i)) ++n;
    return n;
}

// Walks the merged sequence from the start, counting i down. The result goes through Keep because
// a permanent record lives only in the scratch record, which the next step or reader overwrites.
// An index past the end gives null.
RecordPtr RecordStore::Records::operator[](size_t i) const {
    for (auto it = begin(); it != end(); ++it)
        if (i-- == 0) return Keep(*it);
    return nullptr;
}

// Picks the next record of the merge, the one with the lower sequence number of the two
// candidates. With permanent records at 3 and 9 and a cached one at 5, the reader sees 3, 5, 9. A
// null cur_ marks the end.
void RecordStore::Records::iterator::Settle() {
    cur_ = nullptr;
    if (!r_) return;
    const bool morePerm = perm_ != kNoRecord;
    const bool moreCached = r_->cached_ && at_ < r_->cached_->size();
    if (!morePerm && !moreCached) return;
    fromPerm_ = morePerm && (!moreCached || r_->store_.PermSeq(perm_) < (*r_->cached_)[at_]->seq_);
    if (fromPerm_) {
        clDNSRecord& s = *r_->scratch_;
        // The name is not decoded, since the Records constructor has already written the owner
        // into the scratch record.
        r_->store_.Decode(perm_, s, false);
        cur_ = &s;
    } else {
        cur_ = (*r_->cached_)[at_].get();
    }
}

// Only the side that supplied the current record moves on; the other candidate is compared again
// in Settle. A reference to a permanent record is stale after this, as the scratch record may be
// reused.
void RecordStore::Records::iterator::Next() {
    if (!cur_) return;
    if (fromPerm_)
        perm_ = r_->store_.PermNext(perm_);
    else
        ++at_;
    Settle();
}

// The pool grows to the deepest nesting reached. Holding the records by unique_ptr keeps their
// addresses fixed when the vector grows, so an outer reader's pointer survives an inner reader's
// start.
clDNSRecord* RecordStore::TakeScratch() const {
    if (scratchDepth_ == scratch_.size()) scratch_.push_back(std::make_unique<clDNSRecord>());
    return scratch_[scratchDepth_++].get();
}

// Permanent and cached owners are in separate name tables, so either look-up may fail alone. If
// both do, the range is empty.
RecordStore::Records RecordStore::ByName(std::string_view name) const {
    const NameTable::Id id = names_.Find(name);
    const uint32_t head = id == NameTable::kNone ? kNoRecord : names_.HeadOf(id);
    return Records(*this, name, head, CachedOf(name));
}

// orderPos_ may be followed only while inStore_ is set. A stored record is returned as the shared
// object itself, so later changes to it show; anything else, such as a scratch record, is copied.
RecordPtr RecordStore::Keep(const clDNSRecord& r) {
    if (r.inStore_) return *r.orderPos_;
    return std::make_shared<clDNSRecord>(r);
}

RecordPtr RecordStore::Keep(const clDNSRecord& r, std::vector<RecordPtr>& spares) {
    if (r.inStore_ || spares.empty()) return Keep(r);
    // The spare is overwritten whole, so the caller must hand over only records that nobody else
    // still reads.
    RecordPtr copy = std::move(spares.back());
    spares.pop_back();
    *copy = r;
    return copy;
}

// Visits both kinds in store order. The callback must not add or remove records, because the
// positions in both sequences are held across the call, and a permanent record's reference is good
// only until the callback returns.
void RecordStore::ForEach(const std::function<void(const clDNSRecord&)>& f) const {
    clDNSRecord* s = TakeScratch();
    // Returns the scratch record on every way out, including an exception thrown by the callback.
    struct Give {
        const RecordStore& st;
        ~Give() { st.GiveScratch(); }
    } give{*this};
    uint32_t i = 0;
    const auto n = static_cast<uint32_t>(perm_.size());
    auto c = order_.begin();
    // The owners of records still ahead, learnt from an earlier record of
    // theirs: a name of many records is not walked again for each.
    std::unordered_map<uint32_t, NameTable::Id> ahead;
    while (true) {
        while (i < n && perm_[i].link == kRemoved) ++i;
        const bool morePerm = i < n, moreCached = c != order_.end();
        if (!morePerm && !moreCached) return;
        if (morePerm && (!moreCached || PermSeq(i) < (*c)->seq_)) {
            NameTable::Id name;
            auto known = ahead.empty() ? ahead.end() : ahead.find(i);
            if (known != ahead.end()) {
                name = known->second;
                ahead.erase(known);
            } else {
                name = PermName(i);
            }
            // For a name with records at 3, 7 and 9, the chain is walked once at 3; that leaves 7
            // in the map, and 7 leaves 9. Links lead only to higher indexes, so an entry is met
            // after it was put in.
            if (const uint32_t next = PermNext(i); next != kNoRecord) ahead.emplace(next, name);
            s->Name.clear();
            names_.AppendText(name, s->Name);
            Decode(i, *s, false);
            f(static_cast<const clDNSRecord&>(*s));
            ++i;
        } else {
            f(static_cast<const clDNSRecord&>(**c));
            ++c;
        }
    }
}

// ------------------------------------------------------- permanent records

uint64_t RecordStore::PermSeq(uint32_t index) const {
    // A run is a first index and its sequence number, and numbers rise by one within it. With runs
    // (0, 0) and (5, 12), index 7 falls in the second and gives 12 + 2 = 14.
    if (runs_.size() == 1) return runs_[0].second + (index - runs_[0].first);
    auto it = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](uint32_t i, const std::pair<uint32_t, uint64_t>& r) { return i < r.first; });
    // Stepping back is valid because the first run starts at index 0: AddPerm opens one whenever
    // runs_ is empty, and ResetPerm clears runs_ and perm_ together.
    --it;
    return it->second + (index - it->first);
}

int RecordStore::PermType(const Perm& p) const { return types_[p.type]; }

uint32_t RecordStore::PermNext(uint32_t index) const {
    const uint32_t link = perm_[index].link;
    return (link & kLast) != 0 ? kNoRecord : link;
}

// Follows the chain to its last record, the only one that holds the owner's id. The record must
// not be removed, since its link would then yield a meaningless id.
NameTable::Id RecordStore::PermName(uint32_t index) const {
    uint32_t link = perm_[index].link;
    while ((link & kLast) == 0) link = perm_[link].link;
    return link & ~kLast;
}

// Compares according to how the record is held, so the caller must have matched the type first.
// dataId carries a name look-up across calls: kNone - 1 means not yet looked up, and kNone means
// the data is not a known name and matches nothing held as one.
bool RecordStore::PermDataIs(const Perm& p, std::string_view data, NameTable::Id& dataId) const {
    switch ((p.flags >> 2) & 3) {
        case kInline: return data.size() == 4 && std::memcmp(&p.data, data.data(), 4) == 0;
        case kName:
            if (dataId == NameTable::kNone - 1)
                dataId = KindOf(rtype::NS, data) == kName ? names_.Find(data) : NameTable::kNone;
            return dataId == p.data;
        case kAddress: return data.size() == 16 && addresses_.Is(p.data, data.data());
        default: {
            uint32_t len;
            // Copied out with memcpy because a length may start at any offset in blobs_, aligned
            // or not.
            std::memcpy(&len, &blobs_[p.data], 4);
            return data.size() == len && std::memcmp(&blobs_[p.data + 4], data.data(), len) == 0;
        }
    }
}

// Sets all fields but the two list positions, so a reused scratch record carries nothing over from
// the last one. Without withName, the caller must have filled in Name itself.
void RecordStore::Decode(uint32_t index, clDNSRecord& out, bool withName) const {
    const Perm& p = perm_[index];
    if (withName) {
        out.Name.clear();
        names_.AppendText(PermName(index), out.Name);
    }
    out.RecType = types_[p.type];
    switch ((p.flags >> 2) & 3) {
        case kInline: out.Data.assign(reinterpret_cast<const char*>(&p.data), 4); break;
        case kName:
            out.Data.clear();
            names_.AppendText(p.data, out.Data);
            break;
        case kAddress:
            out.Data.resize(16);
            addresses_.Get(p.data, out.Data.data());
            break;
        default: {
            uint32_t len;
            std::memcpy(&len, &blobs_[p.data], 4);
            out.Data.assign(&blobs_[p.data + 4], len);
        }
    }
    if (p.flags & kExtra) {
        const PermExtra& e = extras_.at(index);
        out.Pref = e.pref;
        out.LearnedFrom = e.from;
        out.storedTTL_ = e.ttl;
    } else {
        out.Pref = (p.flags & kPrefMinus1) ? -1 : 0;
        out.LearnedFrom = 0;
        out.storedTTL_ = ttls_[p.ttl];
    }
    out.Permanent = true;
    out.Source = static_cast<RecordSource>(p.flags >> 4);
    out.Collapsed = false;
    out.Stale = false;
    out.expiry_ = Timestamp{};
    out.seq_ = PermSeq(index);
    // Lets Remove find the packed record again from a copy.
    out.permIndex_ = index;
    out.inStore_ = false;
    out.inExpiry_ = false;
}

// A place is not reused while the epoch stands, as perm_ only grows between resets. An equal epoch
// and a link that is not kRemoved therefore mean the same record as before.
bool RecordStore::ReadPermanent(uint32_t place, uint64_t epoch, clDNSRecord& out) const {
    if (epoch != permEpoch_ || place >= perm_.size() || perm_[place].link == kRemoved) return false;
    Decode(place, out, true);
    return true;
}

// Appends without looking for duplicates, which AddImpl has done by then. The new link starts out
// as end of chain with the owner's id, right for a sole record and for the last of many.
uint32_t RecordStore::AddPerm(NameTable::Id name, int type, int32_t ttl, std::string_view data, int pref) {
    // Both a record's place and a name's id must leave the link's top bit free.
    if (perm_.size() >= kLast - 1 || name >= kLast - 1) throw std::length_error("record store full");
    const auto index = static_cast<uint32_t>(perm_.size());
    Perm p{kLast | name, 0, 0, 0, 0};

    auto t = std::find(types_.begin(), types_.end(), type);
    if (t == types_.end()) {
        // The record holds its type as a one-byte index into types_, hence the limit on distinct
        // types.
        if (types_.size() >= 255) throw std::length_error("too many record types");
        types_.push_back(type);
        t = types_.end() - 1;
    }
    p.type = static_cast<uint8_t>(t - types_.begin());

    uint8_t kind = KindOf(type, data);
    // When addresses_ gives no id, the 16 bytes go to blobs_ instead. Readers go by the stored
    // kind and not by the type, so both forms read back alike.
    if (kind == kAddress && (p.data = addresses_.Add(data.data())) == AddressTable::kNone) kind = kBlob;
    // A name (kind 1) from ZoneFile (source 2) gives 1 << 2 | 2 << 4, which is 0x24.
    p.flags = static_cast<uint8_t>(kind << 2 | (static_cast<unsigned>(source_) & 15) << 4);
    if (kind == kInline) {
        std::memcpy(&p.data, data.data(), 4);
    } else if (kind == kName) {
        p.data = names_.Intern(data);
    } else if (kind == kBlob) {
        // Offsets into blobs_ are 32 bits wide, so the size is checked before anything is
        // appended.
        if (blobs_.size() + data.size() + 4 >= kNoRecord) throw std::length_error("record store full");
        p.data = static_cast<uint32_t>(blobs_.size());
        const auto len = static_cast<uint32_t>(data.size());
        blobs_.append(reinterpret_cast<const char*>(&len), 4);
        blobs_.append(data);
    }

    auto known = ttlIndex_.find(ttl);
    // Records share TTL values through a 16-bit index. Once 0xFFFF distinct values are known, a
    // new one goes to extras_ with its record.
    if (known == ttlIndex_.end() && ttls_.size() < 0xFFFF) {
        known = ttlIndex_.emplace(ttl, static_cast<uint16_t>(ttls_.size())).first;
        ttls_.push_back(ttl);
    }
    // An MX record with preference 10 needs an entry in extras_, while one with 0 or -1 does not,
    // as long as no sender is set and its TTL has an index.
    if ((pref != 0 && pref != -1) || from_ != 0 || known == ttlIndex_.end()) {
        p.flags |= kExtra;
        extras_[index] = {ttl, pref, from_};
    } else {
        p.ttl = known->second;
        if (pref == -1) p.flags |= kPrefMinus1;
    }

    // A new run opens only when the numbering has a gap. If indexes 0 to 4 took numbers 0 to 4 and
    // three cached records took 5 to 7, index 5 gets 8 where the run predicts 5, so (5, 8) is
    // added.
    if (runs_.empty() || runs_.back().second + (index - runs_.back().first) != nextSeq_)
        runs_.emplace_back(index, nextSeq_);
    ++nextSeq_;

    // Last of its name, as it is last of all.
    uint32_t head = names_.HeadOf(name);
    if (head == kNoRecord) {
        names_.SetHead(name, index);
    } else {
        // Finds the name's last record, whose link gives up the owner's id for the new index. The
        // walk makes adding to a name of many records cost more with each one.
        for (uint32_t next; (next = PermNext(head)) != kNoRecord;) head = next;
        perm_[head].link = index;
    }
    perm_.push_back(p);
    ++permLive_;
    if (type == rtype::NS) names_.SetFlags(name, names_.Flags(name) | kNSOwner | kZoneOwner);
    if (type == rtype::SOA) names_.SetFlags(name, names_.Flags(name) | kZoneOwner | kSOAOwner);
    return index;
}

// Flags are worked out anew from the records that remain, because removing one NS record must not
// clear the flag while another is left.
void RecordStore::UpdateNameFlags(NameTable::Id name) {
    uint8_t flags = 0;
    for (uint32_t i = names_.HeadOf(name); i != kNoRecord; i = PermNext(i)) {
        const int t = PermType(perm_[i]);
        if (t == rtype::NS) flags |= kNSOwner | kZoneOwner;
        if (t == rtype::SOA) flags |= kZoneOwner | kSOAOwner;
    }
    names_.SetFlags(name, flags);
}

void RecordStore::RemovePermAt(uint32_t index) {
    Perm& p = perm_[index];
    if (p.link == kRemoved) return;
    // The owner must be read before the link is overwritten, as it is found by following that
    // link.
    const NameTable::Id name = PermName(index);
    uint32_t at = names_.HeadOf(name);
    if (at == index) {
        names_.SetHead(name, PermNext(index));
    } else {
        while (at != kNoRecord && PermNext(at) != index) at = PermNext(at);
        if (at != kNoRecord) perm_[at].link = p.link;  // the one before takes its place, or its end
    }
    p.link = kRemoved;
    extras_.erase(index);
    UpdateNameFlags(name);
    // Emptying the table also clears names_, so any name id a caller holds is void afterwards.
    // AddImpl interns its name again for this reason.
    if (--permLive_ == 0) ResetPerm();
}

void RecordStore::ResetPerm() {
    // Invalidates the places given out so far for ReadPermanent. types_ and the TTL tables are
    // kept, since their entries do not depend on any record.
    ++permEpoch_;
    names_.Clear();
    perm_.clear();
    perm_.shrink_to_fit();
    blobs_.clear();
    blobs_.shrink_to_fit();
    addresses_.Clear();
    extras_.clear();
    runs_.clear();
    permLive_ = 0;
}

// ---------------------------------------------------------- adding records

void RecordStore::CountNS(const clDNSRecord& r, int delta) {
    if (r.RecType != rtype::NS) return;
    // A new owner starts at 0, and the entry goes when its count falls back to 0, so being present
    // in the map is enough for HasNS.
    auto it = nsOwners_.try_emplace(r.Name, 0).first;
    if ((it->second += delta) <= 0) nsOwners_.erase(it);
}

void RecordStore::SetTTL(clDNSRecord& r, int32_t ttl, Timestamp now) {
    // The index is keyed by expiry, so the entry must leave before the expiry changes and be made
    // again under the new one.
    if (r.inExpiry_) byExpiry_.erase(r.expiryPos_);
    r.SetTTL(ttl, now);
    if (r.inExpiry_) r.expiryPos_ = byExpiry_.emplace(r.expiry_, &r);
}

RecordPtr RecordStore::Add(std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                           bool permanent, Timestamp now, int32_t minTTL) {
    return AddImpl(name, type, ttl, data, pref, permanent, now, minTTL, true);
}

// Same as Add without the returned record, which spares decoding a copy of a permanent one.
void RecordStore::Put(std::string_view name, int type, int32_t ttl, std::string_view data, int pref, bool permanent,
                      Timestamp now, int32_t minTTL) {
    AddImpl(name, type, ttl, data, pref, permanent, now, minTTL, false);
}

RecordPtr RecordStore::AddImpl(std::string_view name, int type, int32_t ttl, std::string_view data, int pref,
                               bool permanent, Timestamp now, int32_t minTTL, bool wanted) {
    // A TTL of 0 is kept as it is. With a minimum of 60, a TTL of 10 becomes 60, 300 stays 300 and
    // 0 stays 0.
    const int32_t chosen = (ttl > minTTL || ttl == 0) ? ttl : minTTL;
    auto copyOf = [&](uint32_t index) -> RecordPtr {
        if (!wanted) return nullptr;
        auto r = std::make_shared<clDNSRecord>();
        r->Name.assign(name);
        Decode(index, *r, false);
        return r;
    };

    // The name's records in store order: the first equal one is refreshed;
    // the markers a positive record ends, met before it, go.
    // A permanent record names its owner anyway: one look-up makes it.
    NameTable::Id id = permanent ? names_.Intern(name) : names_.Find(name);
    uint32_t pi = id == NameTable::kNone ? kNoRecord : names_.HeadOf(id);
    const std::vector<RecordPtr>* cached = CachedOf(name);
    NameTable::Id dataId = NameTable::kNone - 1;  // not looked up yet
    std::vector<uint32_t> permMarkers;
    std::vector<RecordPtr> cachedMarkers;
    uint32_t equalPerm = kNoRecord;
    RecordPtr equalCached;
    size_t ci = 0;
    while (pi != kNoRecord || (cached && ci < cached->size())) {
        const bool moreCached = cached && ci < cached->size();
        if (pi != kNoRecord && (!moreCached || PermSeq(pi) < (*cached)[ci]->seq_)) {
            const Perm& p = perm_[pi];
            const int t = PermType(p);
            if (t == type && PermDataIs(p, data, dataId)) {
                equalPerm = pi;
                break;
            }
            // Adding an A record (1) ends the marker 0x10001 but not the one for AAAA, 0x1001C. A
            // NoName marker ends whatever the type.
            if (t == type + rtype::NoData || t == rtype::NoName) permMarkers.push_back(pi);
            pi = PermNext(pi);
        } else {
            const RecordPtr& r = (*cached)[ci];
            if (r->RecType == type && r->Data == data) {
                equalCached = r;
                break;
            }
            if (r->RecType == type + rtype::NoData || r->RecType == rtype::NoName) cachedMarkers.push_back(r);
            ++ci;
        }
    }
    // Removal waits until the walk is over, since it changes the chain and the list being walked.
    // The cached pointer must not be used from here on. An equal permanent record keeps its index,
    // because the table cannot become empty while it lives.
    for (uint32_t m : permMarkers) RemovePermAt(m);
    for (const RecordPtr& m : cachedMarkers) RemoveCachedRecord(m);
    if (!stale_.empty()) ForgetStale(name, type);
    if (equalCached) {
        clDNSRecord& r = *equalCached;
        // A duplicate never shortens a record's life.
        if (r.TTL(now) < chosen) {
            // With 100 seconds left and 300 chosen, the record gets 300 and the new source; with
            // 500 left it stays untouched.
            SetTTL(r, chosen, now);
            r.Source = source_;  // the time left is now the new sender's
            r.LearnedFrom = from_;
        }
        return equalCached;
    }
    // An equal permanent record wins unchanged: the new TTL, preference and source are ignored,
    // and a cached addition is not stored beside it.
    if (equalPerm != kNoRecord) return copyOf(equalPerm);

    if (permanent) {
        // A removed marker may have emptied the table, and the name with it.
        if (permMarkers.size() > 0 && permLive_ == 0) id = names_.Intern(name);
        return copyOf(AddPerm(id, type, chosen, data, pref));
    }

    // Full: the expired records kept aside give way first, then the records
    // nearest their end, so no sender can grow the cache without bound.
    while (byExpiry_.size() + staleByExpiry_.size() >= cacheLimit_) {
        if (!staleByExpiry_.empty()) {
            DropStale(staleByExpiry_.begin());
            continue;
        }
        // Reached with nothing left to drop only when the limit is 0; without this the loop would
        // not end.
        if (byExpiry_.empty()) break;
        clDNSRecord* r = byExpiry_.begin()->second;
        if (r->Permanent) {  // marked permanent by a caller: not the cache's to drop
            byExpiry_.erase(byExpiry_.begin());
            r->inExpiry_ = false;
            continue;
        }
        RecordPtr hold = *r->orderPos_;
        RemoveCachedRecord(hold);
    }
    auto rec = std::make_shared<clDNSRecord>();
    rec->Name.assign(name);
    rec->RecType = type;
    rec->Data.assign(data);
    rec->Pref = pref;
    rec->Permanent = false;
    rec->Source = source_;
    rec->LearnedFrom = from_;
    // The expiry must be set before the record enters byExpiry_, which uses it as the key.
    rec->SetTTL(chosen, now);
    rec->seq_ = nextSeq_++;
    rec->inStore_ = true;
    rec->orderPos_ = order_.insert(order_.end(), rec);
    rec->expiryPos_ = byExpiry_.emplace(rec->expiry_, rec.get());
    rec->inExpiry_ = true;
    CountNS(*rec, +1);
    CachedListFor(name).push_back(rec);
    return rec;
}

// ------------------------------------------------------ the cache by name

const std::vector<RecordPtr>* RecordStore::CachedOf(std::string_view name) const {
    // The pointer returned is good only until a cached record is added or removed, as either can
    // move or clear the lists.
    if (liveLists_ == 0) return nullptr;
    const NameTable::Id id = cacheNames_.Find(name);
    if (id == NameTable::kNone) return nullptr;
    const uint32_t list = cacheNames_.HeadOf(id);
    return list == kNoRecord ? nullptr : &cacheLists_[list];
}

// The caller must put a record in the list at once: it already counts as live, and
// CompactCacheNames takes an empty list for a free one.
std::vector<RecordPtr>& RecordStore::CachedListFor(std::string_view name) {
    const NameTable::Id id = cacheNames_.Intern(name);
    uint32_t list = cacheNames_.HeadOf(id);
    if (list == kNoRecord) {
        if (freeLists_.empty()) {
            list = static_cast<uint32_t>(cacheLists_.size());
            cacheLists_.emplace_back();
        } else {
            list = freeLists_.back();
            freeLists_.pop_back();
        }
        cacheNames_.SetHead(id, list);
        ++liveLists_;
    }
    return cacheLists_[list];
}

void RecordStore::DropCachedFrom(const clDNSRecord& r) {
    const NameTable::Id id = cacheNames_.Find(r.Name);
    if (id == NameTable::kNone) return;
    const uint32_t list = cacheNames_.HeadOf(id);
    if (list == kNoRecord) return;
    auto& v = cacheLists_[list];
    auto pos = std::find_if(v.begin(), v.end(), [&](const RecordPtr& p) { return p.get() == &r; });
    if (pos != v.end()) v.erase(pos);
    if (!v.empty()) return;
    // The name stays in the table without a list, and the list's place is kept for reuse.
    cacheNames_.SetHead(id, kNoRecord);
    freeLists_.push_back(list);
    if (--liveLists_ == 0) {
        // Nothing cached: start afresh, memory and all.
        cacheNames_.Clear();
        cacheLists_.clear();
        cacheLists_.shrink_to_fit();
        freeLists_.clear();
        freeLists_.shrink_to_fit();
    } else if (cacheNames_.size() > 4 * liveLists_ + 4096) {
        // With 1000 live lists the table is rebuilt once its size passes 8096. The margin keeps
        // small caches from being rebuilt over and over.
        CompactCacheNames();
    }
}

// The names of records long gone are dropped by making the table anew from
// the lists that remain; they keep their places.
void RecordStore::CompactCacheNames() {
    cacheNames_.Clear();
    for (uint32_t list = 0; list < cacheLists_.size(); ++list)
        if (!cacheLists_[list].empty()) cacheNames_.SetHead(cacheNames_.Intern(cacheLists_[list].front()->Name), list);
}

// ---------------------------------------------------------------- removing

void RecordStore::Unlink(clDNSRecord& r) {
    // Takes the record out of everything but order_, which is left to the caller. Name must be the
    // same as when it was added, since both the NS count and the list are found by it.
    if (!r.inStore_) return;
    if (r.inExpiry_) byExpiry_.erase(r.expiryPos_);
    r.inExpiry_ = false;
    CountNS(r, -1);
    DropCachedFrom(r);
    r.inStore_ = false;
}

void RecordStore::RemoveCachedRecord(const RecordPtr& rp) {
    if (!rp || !rp->inStore_) return;
    RecordPtr hold = rp;  // the list may hold the last reference
    Unlink(*hold);
    order_.erase(hold->orderPos_);
}

void RecordStore::Remove(const RecordPtr& rp) {
    if (!rp) return;
    if (rp->inStore_) {
        RemoveCachedRecord(rp);
        return;
    }
    const uint32_t i = rp->permIndex_;
    // A cached record that has already been removed ends here, as does a copy whose place is gone.
    if (!rp->Permanent || i >= perm_.size() || perm_[i].link == kRemoved) return;
    // The place may hold another record since the copy was made.
    const Perm& p = perm_[i];
    NameTable::Id dataId = NameTable::kNone - 1;
    // Type, data and owner must all match before anything is removed; TTL and preference are not
    // compared.
    if (PermType(p) != rp->RecType || !PermDataIs(p, rp->Data, dataId) || names_.Text(PermName(i)) != rp->Name) return;
    RemovePermAt(i);
}

// Returns how many records left the live cache. Old records dropped from the stale set are not
// counted.
size_t RecordStore::CleanCache(Timestamp now) {
    const bool keep = *by_.keepStale;
    while (!staleByExpiry_.empty() && (!keep || now - staleByExpiry_.begin()->first >= kStaleKeep))
        DropStale(staleByExpiry_.begin());
    size_t removed = 0;
    while (!byExpiry_.empty()) {
        clDNSRecord* r = byExpiry_.begin()->second;
        if (r->Permanent) {  // marked permanent by a caller: never expires
            byExpiry_.erase(byExpiry_.begin());
            r->inExpiry_ = false;
            continue;
        }
        // Records come in order of expiry, so the first live one ends the work. One with 0 seconds
        // left still counts as live.
        if (r->TTL(now) >= 0) break;
        // Keeps the object alive after its removal, so that KeepExpired can file the same object
        // away.
        RecordPtr hold = *r->orderPos_;
        RemoveCachedRecord(hold);
        // Negative answers are not worth keeping: a stale one would only
        // hide a name that may have come back.
        if (keep && hold->RecType < rtype::NoData && now - hold->expiry_ < kStaleKeep) KeepExpired(hold);
        ++removed;
    }
    return removed;
}

void RecordStore::RemoveCached() {
    for (auto it = order_.begin(); it != order_.end();) {
        RecordPtr r = *it;
        // Moves on first, because removal invalidates the iterator to the erased entry only.
        ++it;
        if (!r->Permanent) RemoveCachedRecord(r);
    }
    stale_.clear();
    staleByExpiry_.clear();
}

// ------------------------------------------------ expired records kept aside

void RecordStore::KeepExpired(const RecordPtr& r) {
    // The name index serves StaleOf and the expiry index serves dropping the oldest. A record is
    // in both, so they must change together.
    stale_[r->Name].push_back(r);
    staleByExpiry_.emplace(r->expiry_, r);
}

void RecordStore::DropStale(std::multimap<Timestamp, RecordPtr>::iterator at) {
    // A copy of the pointer is taken because the next line destroys the entry it came from.
    const RecordPtr r = at->second;
    staleByExpiry_.erase(at);
    auto list = stale_.find(r->Name);
    if (list == stale_.end()) return;
    std::erase(list->second, r);
    if (list->second.empty()) stale_.erase(list);
}

void RecordStore::ForgetStale(std::string_view name, int type) {
    auto list = stale_.find(name);
    if (list == stale_.end()) return;
    // A marker for one type also ends the stale records of that type: 0x1001C drops stale AAAA
    // records (28). NoName drops all records of the name.
    const bool noData = type > rtype::NoData && type < rtype::NoName;
    auto& records = list->second;
    for (size_t i = 0; i < records.size();) {
        const RecordPtr r = records[i];
        if (type != rtype::NoName && r->RecType != type && !(noData && r->RecType == type - rtype::NoData)) {
            ++i;
            continue;
        }
        // Several records may share one expiry, so the right entry is found by comparing pointers
        // within that range.
        auto [at, last] = staleByExpiry_.equal_range(r->expiry_);
        while (at != last && at->second != r) ++at;
        if (at != last) staleByExpiry_.erase(at);
        records.erase(records.begin() + static_cast<long>(i));
    }
    if (records.empty()) stale_.erase(list);
}

std::vector<RecordPtr> RecordStore::StaleOf(std::string_view name, Timestamp now) const {
    std::vector<RecordPtr> out;
    if (stale_.empty()) return out;
    auto list = stale_.find(name);
    if (list == stale_.end()) return out;
    // Records past kStaleKeep may still be listed until CleanCache next runs, so age is checked
    // here too.
    for (const RecordPtr& r : list->second)
        if (now - r->expiry_ < kStaleKeep) out.push_back(r);
    return out;
}

void RecordStore::RemovePermanent() {
    ResetPerm();
    // Records a caller marked permanent after they were cached go too.
    for (auto it = order_.begin(); it != order_.end();) {
        RecordPtr r = *it;
        ++it;
        if (r->Permanent) RemoveCachedRecord(r);
    }
}

// Answers from the owner's flags, which AddPerm and UpdateNameFlags keep in step with its NS and
// SOA records, so no chain is walked.
bool RecordStore::HasPermanentZone(std::string_view name) const {
    const NameTable::Id id = names_.Find(name);
    return id != NameTable::kNone && (names_.Flags(id) & kZoneOwner) != 0;
}

// Looks at this exact name and not at its parents. Permanent records answer by flag, cached ones
// through the counts kept by CountNS.
bool RecordStore::HasNS(std::string_view name) const {
    const NameTable::Id id = names_.Find(name);
    if (id != NameTable::kNone && (names_.Flags(id) & kNSOwner) != 0) return true;
    return !nsOwners_.empty() && nsOwners_.find(name) != nsOwners_.end();
}

namespace modDNS {

// The whole text is tried as a type first, so a type whose own name starts with RE or PF is not
// split. If MX has the code 15, REMX gives 0x1000F and PFMX gives 0x3000F.
int TypeFromText(std::string_view t) {
    if (const int code = HeldTypeCode(t)) return code;
    if (t == "NE") return rtype::NoName;
    if (t.starts_with("RE"))
        if (const int code = HeldTypeCode(t.substr(2))) return rtype::NoData + code;
    if (t.starts_with("PF"))
        if (const int code = HeldTypeCode(t.substr(2))) return rtype::Proofs + code;
    return 0;
}

// The dot before the tail keeps the match to whole labels: b.c. encloses a.b.c. but not ab.c. The
// comparison is by byte, so both names must be in the same case.
bool Encloses(std::string_view zone, std::string_view name) {
    if (name == zone) return true;
    return name.size() > zone.size() && name.substr(name.size() - zone.size()) == zone &&
           name[name.size() - zone.size() - 1] == '.';
}

}  // namespace modDNS
