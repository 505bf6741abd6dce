// RecordStore: CacheAdd's duplicate, TTL and marker rules,
// permanent records, CleanCache, the removals, the name index, and the
// enclosing-name helpers.
#include "dns/record_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dns/master_file.h"
#include "fakes.h"

namespace {

using rtype::NoData;
using rtype::NoName;

// Dump prints a four-byte A record as "addr" and its first byte, so this one reads addr1 and
// kAddr2 reads addr5.
const std::string kAddr1("\x01\x02\x03\x04", 4);
const std::string kAddr2("\x05\x06\x07\x08", 4);
// IPv6 addresses: two of one network, one of another.
const std::string kNet1Host1("\xfd\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x01", 16);
// Same first eight bytes as kNet1Host1, other last byte. The lengths are given since these
// addresses contain zero bytes.
const std::string kNet1Host2("\xfd\0\0\0\0\0\0\0\0\0\0\0\0\0\0\x02", 16);
const std::string kNet2Host1("\x20\x01\x0d\xb8\0\0\0\x07\0\0\0\0\0\0\0\x01", 16);

// A store on a clock moved by hand, with the minimum cache time of the test.
struct Store {
    FakeClock clock;
    RecordStore recs;
    // Read at each Add, as is the clock, so a test changes either one between two adds by plain
    // assignment.
    int32_t minTTL = 0;

    RecordPtr Add(std::string_view name, int type, int32_t ttl, std::string_view data, bool permanent = false,
                  int pref = 0) {
        // The order changes here: this helper takes permanent before pref, the store takes pref
        // first.
        return recs.Add(name, type, ttl, data, pref, permanent, clock.now, minTTL);
    }
    size_t Clean() { return recs.CleanCache(clock.now); }
    // Asks the record rather than the store, so it also works for a record that has been removed
    // but is still held.
    int32_t TTLOf(const RecordPtr& r) const { return r->TTL(clock.now); }

    // "name type data" of every record, in store order.
    [[nodiscard]] std::vector<std::string> Dump() const {
        std::vector<std::string> out;
        recs.ForEach([&](const clDNSRecord& r) {
            // Other data is printed as it is, A records of another length included.
            std::string d = r.Data.size() == 4 && r.RecType == rtype::A ? "addr" + std::to_string(r.Data[0]) : r.Data;
            out.push_back(r.Name + " " + std::to_string(r.RecType) + " " + d);
        });
        return out;
    }
};

using Lines = std::vector<std::string>;

// ---------------------------------------------------------------- the bound

TEST(RecordStoreBound, FullCacheDropsTheSoonestExpiringCachedRecords) {
    Store s;
    // The bound is on cached records alone. The two permanent ones below do not use it up, so
    // three addresses and one marker fill it.
    s.recs.SetCacheLimit(4);
    s.Add(".", rtype::NS, 60, "a.root.", true);      // permanent, and soonest of all: never counts
    s.Add("perm.", rtype::A, 1, kAddr1, true);
    s.Add("c300.", rtype::A, 300, kAddr1);
    s.Add("c100.", rtype::A, 100, kAddr1);
    s.Add("c900.", rtype::A, 900, kAddr1);
    s.Add("c200.", NoName, 200, "zone.");           // markers count as cached records
    EXPECT_EQ(s.recs.CachedCount(), 4u);

    const struct {
        const char* name;
        int32_t ttl;
        Lines left;  // the cached owners afterwards, in store order
    } steps[] = {
        {"c500.", 500, {"c300.", "c900.", "c200.", "c500."}},      // c100. expires soonest
        {"c50.", 50, {"c300.", "c900.", "c500.", "c50."}},         // then c200.
        {"c1000.", 1000, {"c300.", "c900.", "c500.", "c1000."}},   // the newest, if it ends first
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Room is made among the records already held before the new one goes in: c50. ends sooner
        // than all of them, yet it is c200. that goes. Only the next add drops c50.
        s.Add(step.name, rtype::A, step.ttl, kAddr2);
        Lines cached;
        s.recs.ForEach([&](const clDNSRecord& r) {
            if (!r.Permanent) cached.push_back(r.Name);
        });
        EXPECT_EQ(cached, step.left);
        EXPECT_EQ(s.recs.CachedCount(), 4u);
        EXPECT_EQ(s.recs.ByName(".").size(), 1u);
        EXPECT_EQ(s.recs.ByName("perm.").size(), 1u);
    }

    // A refresh is no new record, and permanent records are added beyond the bound.
    s.Add("c300.", rtype::A, 300, kAddr1);
    for (int i = 0; i < 10; ++i) s.Add("p" + std::to_string(i) + ".", rtype::A, 1, kAddr1, true);
    EXPECT_EQ(s.recs.CachedCount(), 4u);
    // Four cached, the first two permanent and the ten new permanent ones.
    EXPECT_EQ(s.recs.size(), 16u);
    EXPECT_EQ(s.recs.ByName("c300.").size(), 1u);

    // What has expired but is still listed (until CleanCache) goes first.
    s.clock.Advance(700);
    s.Add("c250.", rtype::A, 250, kAddr1);
    Lines cached;
    s.recs.ForEach([&](const clDNSRecord& r) {
        if (!r.Permanent) cached.push_back(r.Name);
    });
    // After 700 seconds c300. and c500. have both expired, but one place is enough, so only c300.
    // goes, the one that ended first. c500. stays listed although it is expired.
    EXPECT_EQ(cached, (Lines{"c900.", "c500.", "c1000.", "c250."}));
}

// ------------------------------------------------ expired records kept aside

// A store that keeps expired records aside while `keep` is set.
struct StaleStore : Store {
    // Tests change this member without calling KeepStale again and expect the store to follow, so
    // the store has to see the member itself and not the value it had at construction.
    bool keep = true;
    StaleStore() { recs.KeepStale(keep); }
    [[nodiscard]] Lines StaleNames(std::string_view name) const {
        Lines out;
        // StaleOf is given the time because it leaves out what has been kept too long, even before
        // CleanCache drops it.
        for (const auto& r : recs.StaleOf(name, clock.now)) out.push_back(r->Name + " " + std::to_string(r->RecType));
        return out;
    }
};

// Out of every normal look-up, and only the positive ones.
TEST(RecordStoreStale, CleanCacheKeepsExpiredPositiveRecordsOutOfSight) {
    StaleStore s;
    // CacheText below is passed no time, so the store has to know the clock by itself.
    s.recs.GoBy(s.clock, s.minTTL);
    s.Add("gone.", rtype::A, 60, kAddr1);
    s.Add("gone.", rtype::MX, 60, "mail.gone.", false, 10);
    s.Add("none.", NoName, 60, "zone.");
    s.Add("empty.", NoData + rtype::A, 60, "zone.");
    // Long enough to outlive the day and more that the clock moves on in this test.
    s.Add("live.", rtype::A, 200000, kAddr2);
    s.clock.Advance(61);
    // The count is of all records that leave the normal look-ups: the two kept aside and the two
    // markers that are dropped.
    EXPECT_EQ(s.Clean(), 4u);
    EXPECT_EQ(s.Dump(), (Lines{"live. 1 addr5"}));
    EXPECT_TRUE(s.recs.ByName("gone.").empty());
    EXPECT_EQ(s.recs.CachedCount(), 1u);
    EXPECT_EQ(s.recs.StaleCount(), 2u);
    EXPECT_EQ(s.StaleNames("gone."), (Lines{"gone. 1", "gone. 15"}));
    EXPECT_TRUE(s.StaleNames("none.").empty());
    EXPECT_TRUE(s.StaleNames("empty.").empty());
    EXPECT_TRUE(s.recs.HasStale("gone."));
    EXPECT_FALSE(s.recs.HasStale("live."));
    // The cache file holds the live ones alone.
    const std::string file = modDNS::CacheText(s.recs);
    EXPECT_EQ(file.find("gone."), std::string::npos) << file;
    EXPECT_NE(file.find("live."), std::string::npos) << file;

    // For a day past their expiry, not a moment longer.
    s.clock.Advance(86400 - 2);
    // The records ended at second 60 and the clock stands at 61 + 86398 = 86459, which is 86399
    // past the end and one second short of a day.
    EXPECT_EQ(s.StaleNames("gone.").size(), 2u);
    s.Clean();
    EXPECT_EQ(s.recs.StaleCount(), 2u);
    s.clock.Advance(2);
    // Now 86401 seconds past the end. The look-up hides them at once, while StaleCount goes down
    // only with the Clean that follows.
    EXPECT_TRUE(s.StaleNames("gone.").empty());
    s.Clean();
    EXPECT_EQ(s.recs.StaleCount(), 0u);
    EXPECT_FALSE(s.recs.HasStale("gone."));
}

TEST(RecordStoreStale, NoneKeptWhileOffAndTheKeptGoWhenTurnedOff) {
    StaleStore s;
    s.keep = false;
    s.Add("a.", rtype::A, 10, kAddr1);
    s.clock.Advance(11);
    s.Clean();
    EXPECT_EQ(s.recs.StaleCount(), 0u);

    s.keep = true;
    s.Add("b.", rtype::A, 10, kAddr1);
    s.clock.Advance(11);
    s.Clean();
    EXPECT_EQ(s.recs.StaleCount(), 1u);
    s.keep = false;
    s.Clean();
    // The switch itself is only a variable; the records kept so far go with the next Clean.
    EXPECT_EQ(s.recs.StaleCount(), 0u);
    EXPECT_TRUE(s.StaleNames("b.").empty());

    RecordStore unset;  // never told: keeps nothing
    FakeClock clock;
    unset.Add("c.", rtype::A, 10, kAddr1, 0, false, clock.now, 0);
    clock.Advance(11);
    unset.CleanCache(clock.now);
    EXPECT_EQ(unset.StaleCount(), 0u);
}

// What the name's servers say now ends what the kept records said.
TEST(RecordStoreStale, NewRecordsAndMarkersEndTheKeptOnesTheyReplace) {
    const struct {
        const char* what;
        int type;
        std::string data;
        Lines left;
    } cases[] = {
        {"a new address", rtype::A, kAddr2, {"n. 15"}},
        {"a new mail server", rtype::MX, "other.", {"n. 1", "n. 1"}},
        {"no address records", NoData + rtype::A, "zone.", {"n. 15"}},
        {"no such name", NoName, "zone.", {}},
        {"another type", rtype::TXT, "x", {"n. 1", "n. 1", "n. 15"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StaleStore s;
        s.Add("n.", rtype::A, 10, kAddr1);
        s.Add("n.", rtype::A, 10, kAddr2);
        s.Add("n.", rtype::MX, 10, "mail.", false, 5);
        s.Add("other.", rtype::A, 10, kAddr1);
        s.clock.Advance(11);
        s.Clean();
        ASSERT_EQ(s.recs.StaleCount(), 4u);
        // A new record ends the kept ones of its type whatever their data: kAddr2 as a new address
        // drops both kept addresses. A no-data marker does the same for the type it denies, NoName
        // for every type, and TXT finds none of its own here.
        s.Add("n.", c.type, 300, c.data);
        EXPECT_EQ(s.StaleNames("n."), c.left);
        // The one added is the record of other., which no case may touch.
        EXPECT_EQ(s.recs.StaleCount(), c.left.size() + 1);
        EXPECT_EQ(s.StaleNames("other.").size(), 1u);
    }
    // RemoveCached takes the records kept aside along with the live ones.
    StaleStore s;
    s.Add("n.", rtype::A, 10, kAddr1);
    s.clock.Advance(11);
    s.Clean();
    s.recs.RemoveCached();
    EXPECT_EQ(s.recs.StaleCount(), 0u);
    EXPECT_TRUE(s.StaleNames("n.").empty());
}

// The kept records count against the bound and give way first, the
// longest expired first; then the live ones nearest their end.
TEST(RecordStoreStale, FullCacheDropsTheKeptExpiredRecordsFirst) {
    StaleStore s;
    s.recs.SetCacheLimit(4);
    s.Add("old1.", rtype::A, 10, kAddr1);
    s.Add("old2.", rtype::A, 20, kAddr1);
    s.Add("live1.", rtype::A, 100, kAddr1);
    // At second 21 old1. is 11 past its end and old2. only 1, so old1. has to go first. live1. has
    // 79 seconds left.
    s.clock.Advance(21);
    s.Clean();
    ASSERT_EQ(s.recs.StaleCount(), 2u);
    s.Add("live2.", rtype::A, 50, kAddr1);
    // Two live and two kept records fill the bound of 4 exactly, so each step below has to drop
    // one.
    EXPECT_EQ(s.recs.CachedCount() + s.recs.StaleCount(), 4u);
    auto owners = [&] {
        Lines out;
        s.recs.ForEach([&](const clDNSRecord& r) { out.push_back(r.Name); });
        return out;
    };
    const struct {
        const char* name;
        Lines stale, live;
    } steps[] = {
        {"live3.", {"old2."}, {"live1.", "live2.", "live3."}},
        {"live4.", {}, {"live1.", "live2.", "live3.", "live4."}},
        {"live5.", {}, {"live1.", "live3.", "live4.", "live5."}},  // live2. ends soonest
    };
    // live3. pushes out old1. and live4. pushes out old2. With nothing kept aside any more, live5.
    // takes the place of live2., which has 50 seconds left against 79 for live1.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        s.Add(step.name, rtype::A, 300, kAddr1);
        Lines stale;
        for (const char* n : {"old1.", "old2."})
            if (!s.StaleNames(n).empty()) stale.push_back(n);
        EXPECT_EQ(stale, step.stale);
        EXPECT_EQ(owners(), step.live);
        EXPECT_EQ(s.recs.CachedCount() + s.recs.StaleCount(), 4u);
    }
}

// ---------------------------------------------------------------- duplicates

TEST(RecordStoreAdd, DuplicateRefreshesButNeverShortens) {
    Store s;
    RecordPtr a = s.Add("host.", rtype::A, 300, kAddr1);
    RecordPtr b = s.Add("host.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.recs.size(), 1u);
    // The duplicate gives back the record already stored, so a caller gets a usable handle whether
    // or not anything was added.
    EXPECT_EQ(a, b);
    s.clock.Advance(200);
    EXPECT_EQ(s.TTLOf(a), 100);
    s.Add("host.", rtype::A, 600, kAddr1);  // raises the remaining time to 600
    EXPECT_EQ(s.recs.size(), 1u);
    // A cached record is handed out as the stored one, not a copy, so the refresh shows through
    // the first handle.
    EXPECT_EQ(s.TTLOf(a), 600);
    EXPECT_EQ(a->StoredTTL(), 600);
    s.Add("host.", rtype::A, 60, kAddr1);  // shorter: nothing changes
    EXPECT_EQ(s.TTLOf(a), 600);
    s.clock.Advance(100);
    s.Add("host.", rtype::A, 500, kAddr1);  // 500 remain, equal: nothing changes
    EXPECT_EQ(s.TTLOf(a), 500);
    // With 500 seconds left and 500 offered, the end is the same moment whether or not it is
    // written again.
    EXPECT_EQ(a->Expiry(), s.clock.now + std::chrono::seconds(500));
}

TEST(RecordStoreAdd, DuplicateKeepsPrefAndPermanence) {
    Store s;
    RecordPtr mx = s.Add("example.com.", rtype::MX, 300, "mail.example.com.", false, 10);
    // Name, type and data decide what is a duplicate. Pref and the permanent flag do not, so this
    // add only raises the time left from 300 to 900 and the record stays a cached one with
    // preference 10.
    s.Add("example.com.", rtype::MX, 900, "mail.example.com.", true, 20);
    EXPECT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(mx->Pref, 10);
    EXPECT_FALSE(mx->Permanent);
    EXPECT_EQ(s.TTLOf(mx), 900);
}

TEST(RecordStoreAdd, PermanentDuplicateNeverChanges) {
    Store s;
    RecordPtr p = s.Add("zone.", rtype::NS, 300, "ns.zone.", true, -1);
    // The longer TTL would refresh a cached record; being permanent rules that out.
    s.Add("zone.", rtype::NS, 86400, "ns.zone.", false);
    EXPECT_EQ(s.recs.size(), 1u);
    EXPECT_EQ(s.TTLOf(p), 300);
    EXPECT_TRUE(p->Permanent);
    EXPECT_EQ(p->Pref, -1);
}

TEST(RecordStoreAdd, ExpiredDuplicateIsRevived) {
    Store s;
    RecordPtr a = s.Add("host.", rtype::A, 10, kAddr1);
    s.clock.Advance(20);
    EXPECT_EQ(s.TTLOf(a), -10);
    // Until a Clean has run, an expired record still counts as the duplicate. It gets a new end
    // instead of a second entry beside it.
    s.Add("host.", rtype::A, 30, kAddr1);
    EXPECT_EQ(s.TTLOf(a), 30);
    // The old end must not be remembered anywhere, or this Clean would remove a record with 30
    // seconds left.
    EXPECT_EQ(s.Clean(), 0u);
    EXPECT_EQ(s.recs.size(), 1u);
}

TEST(RecordStoreAdd, SameNameOtherDataOrTypeIsANewRecord) {
    Store s;
    s.Add("host.", rtype::A, 300, kAddr1);
    s.Add("host.", rtype::A, 300, kAddr2);
    // Same name and same bytes as the first record; the type alone makes it another one.
    s.Add("host.", rtype::PTR, 300, kAddr1);
    s.Add("other.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.recs.size(), 4u);
}

TEST(RecordStoreAdd, NamesDifferingInCaseAreDifferentRecords) {
    Store s;
    s.Add("host.", rtype::A, 300, kAddr1);
    s.Add("HOST.", rtype::A, 300, kAddr1);
    // Spellings are told apart byte by byte, although DNS itself ignores case, so a caller who
    // wants them to meet has to bring names to one spelling first.
    s.Add("Host.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.recs.size(), 3u);
    EXPECT_EQ(s.recs.ByName("host.").size(), 1u);
    EXPECT_EQ(s.recs.ByName("HOST.").size(), 1u);
    // A marker for one spelling is not removed by a record of another.
    s.Add("x.", NoName, 300, "zone.");
    s.Add("X.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.recs.ByName("x.").size(), 1u);
}

TEST(RecordStoreAdd, DataComparedExactlyIncludingCase) {
    Store s;
    s.Add("a.", rtype::CNAME, 300, "b.");
    s.Add("a.", rtype::CNAME, 300, "B.");
    EXPECT_EQ(s.recs.size(), 2u);
}

// ----------------------------------------------------------------- the TTL

struct TTLCase {
    // The floor in seconds, the TTL handed to Add, and the TTL the record should then hold.
    int32_t minTTL;
    int32_t given;
    int32_t stored;
};

TEST(RecordStoreAdd, MinimumCacheTimeRaisesTTL) {
    // A given 0 stays 0 whatever the floor, while 1 is raised to 3600. A negative TTL is no zero
    // and is raised too: -5 becomes 0 under a floor of 0 and 100 under a floor of 100. The last
    // case is the largest int32_t, which must survive the sum with the clock and the way back.
    const TTLCase cases[] = {
        {3600, 300, 3600}, {3600, 7200, 7200}, {3600, 3600, 3600}, {3600, 3601, 3601}, {3600, 0, 0},
        {3600, 1, 3600},   {0, 300, 300},      {0, 0, 0},          {0, -5, 0},         {100, -5, 100},
        {3600, 2147483647, 2147483647},
    };
    for (const auto& c : cases) {
        Store s;
        s.minTTL = c.minTTL;
        RecordPtr r = s.Add("host.", rtype::A, c.given, kAddr1);
        EXPECT_EQ(r->StoredTTL(), c.stored) << c.minTTL << " " << c.given;
        EXPECT_EQ(s.TTLOf(r), c.stored) << c.minTTL << " " << c.given;
        // Permanent records are raised the same way.
        RecordPtr p = s.Add("perm.", rtype::A, c.given, kAddr1, true);
        EXPECT_EQ(s.TTLOf(p), c.stored) << c.minTTL << " " << c.given;
    }
}

TEST(RecordStoreAdd, TTLZeroExpiresAtOnceAndIsCleanedOncePast) {
    Store s;
    s.minTTL = 3600;
    RecordPtr z = s.Add("zero.", rtype::A, 0, kAddr1);
    s.Add("kept.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.TTLOf(z), 0);
    // With no time to live, the end is the very moment of adding.
    EXPECT_EQ(z->TimeOut(s.clock.now), s.clock.now);
    EXPECT_EQ(s.Clean(), 0u);  // reads 0, not below 0
    s.clock.Advance(1);
    EXPECT_EQ(s.TTLOf(z), -1);
    EXPECT_EQ(s.Clean(), 1u);
    EXPECT_EQ(s.Dump(), (Lines{"kept. 1 addr1"}));
}

TEST(RecordStoreAdd, TTLReadsRoundedSecondsLeft) {
    Store s;
    RecordPtr r = s.Add("host.", rtype::A, 10, kAddr1);
    // 7.6 seconds are left, which round up to 8.
    s.clock.Advance(2.4);
    EXPECT_EQ(s.TTLOf(r), 8);
    s.clock.Advance(0.2);  // 7.4 left
    EXPECT_EQ(s.TTLOf(r), 7);
    s.clock.Advance(7.8);  // 0.4 past
    EXPECT_EQ(s.TTLOf(r), 0);
    // 0.4 past the end rounds to 0, and cleaning goes by the rounded value, so a record lasts a
    // little beyond its end, by less than half a second.
    EXPECT_EQ(s.Clean(), 0u);
    s.clock.Advance(0.3);  // 0.7 past
    // -0.7 rounds to -1, the first reading below 0.
    EXPECT_EQ(s.TTLOf(r), -1);
    EXPECT_EQ(s.Clean(), 1u);
}

// --------------------------------------------------------------- permanent

TEST(RecordStorePermanent, TTLNeverCountsDownAndIsNeverCleaned) {
    Store s;
    RecordPtr zero = s.Add("p0.", rtype::A, 0, kAddr1, true, -1);
    RecordPtr day = s.Add("p1.", rtype::A, 86400, kAddr1, true);
    s.clock.Advance(1e7);
    EXPECT_EQ(s.TTLOf(zero), 0);
    EXPECT_EQ(s.TTLOf(day), 86400);
    // The end of a permanent record is counted from the time of asking, so it moves along with the
    // clock and is never reached.
    EXPECT_EQ(day->TimeOut(s.clock.now), s.clock.now + std::chrono::seconds(86400));
    EXPECT_EQ(zero->TimeOut(s.clock.now), s.clock.now);
    EXPECT_EQ(s.Clean(), 0u);
    EXPECT_EQ(s.recs.size(), 2u);
}

// ------------------------------------------------------------------ markers

TEST(RecordStoreMarkers, NoSuchNameRemovedByAnyRecordForTheName) {
    const int types[] = {rtype::A, rtype::NS, rtype::CNAME, rtype::SOA, rtype::PTR, rtype::MX, NoData + rtype::A,
                         NoData + rtype::MX};
    for (int t : types) {
        Store s;
        // The marker of another name stands first to show that the removal picks by name and not
        // by place.
        s.Add("y.", NoName, 300, "zone.");
        s.Add("x.", NoName, 300, "zone.");
        // No-data markers are among the types tried: they too say that the name exists. In the
        // expected text 131072 is NoName.
        s.Add("x.", t, 300, "xyz");
        EXPECT_EQ(s.Dump(), (Lines{"y. 131072 zone.", "x. " + std::to_string(t) + " xyz"})) << t;
    }
}

TEST(RecordStoreMarkers, NoDataRemovedOnlyByItsType) {
    Store s;
    s.Add("x.", NoData + rtype::A, 300, "zone.");
    s.Add("x.", NoData + rtype::MX, 300, "zone.");
    // Removes 65551, which is NoData + 15. The marker for A, 65537, says nothing about MX and
    // stays.
    s.Add("x.", rtype::MX, 300, "mail.x.", false, 10);
    EXPECT_EQ(s.Dump(), (Lines{"x. 65537 zone.", "x. 15 mail.x."}));
    s.Add("x.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.Dump(), (Lines{"x. 15 mail.x.", "x. 1 addr1"}));
}

TEST(RecordStoreMarkers, NoDataMarkersDoNotRemoveEachOther) {
    Store s;
    s.Add("x.", NoData + rtype::A, 300, "zone.");
    s.Add("x.", NoData + rtype::MX, 300, "zone.");
    s.Add("x.", NoData + rtype::ANY, 300, "zone.");
    // A marker is only replaced by a record of the type it denies, or refreshed by its own
    // duplicate, so markers for different types stand side by side. ANY gets no special treatment
    // and does not take in the others.
    EXPECT_EQ(s.recs.size(), 3u);
}

TEST(RecordStoreMarkers, NewNoDataMarkerRemovesNoSuchName) {
    Store s;
    s.Add("x.", NoName, 300, "zone.");
    s.Add("x.", NoData + rtype::A, 300, "zone.");
    EXPECT_EQ(s.Dump(), (Lines{"x. 65537 zone."}));
}

TEST(RecordStoreMarkers, TwoNoSuchNameMarkersNeverCoexist) {
    Store s;
    s.Add("x.", NoName, 300, "zone1.");
    // Other data makes this no duplicate of the first marker, so the first is removed like any
    // NoName and the new one is added.
    s.Add("x.", NoName, 300, "zone2.");
    EXPECT_EQ(s.Dump(), (Lines{"x. 131072 zone2."}));
    s.Add("x.", NoName, 300, "");
    EXPECT_EQ(s.Dump(), (Lines{"x. 131072 "}));
    s.Add("x.", NoName, 300, "zone1.");
    EXPECT_EQ(s.Dump(), (Lines{"x. 131072 zone1."}));
}

TEST(RecordStoreMarkers, SameZoneNoSuchNameIsRefreshed) {
    Store s;
    RecordPtr m = s.Add("x.", NoName, 300, "zone.");
    s.clock.Advance(250);
    RecordPtr again = s.Add("x.", NoName, 300, "zone.");
    EXPECT_EQ(m, again);
    EXPECT_EQ(s.recs.size(), 1u);
    // 50 seconds were left; the same zone makes it a duplicate, and the time goes back up to 300.
    EXPECT_EQ(s.TTLOf(m), 300);
}

TEST(RecordStoreMarkers, NoSuchNameDoesNotRemovePositiveRecords) {
    // Only the rules of the store apply: a new marker removes older markers
    // (NoName) but never positive records or no-data markers.
    Store s;
    s.Add("x.", rtype::A, 300, kAddr1);
    s.Add("x.", NoData + rtype::MX, 300, "zone.");
    s.Add("x.", NoName, 300, "zone.");
    EXPECT_EQ(s.Dump(), (Lines{"x. 1 addr1", "x. 65551 zone.", "x. 131072 zone."}));
}

TEST(RecordStoreMarkers, RemovalKeepsOrderOfTheOthers) {
    Store s;
    s.Add("x.", rtype::MX, 300, "m1.", false, 1);
    s.Add("x.", NoData + rtype::A, 300, "zone.");
    s.Add("y.", rtype::A, 300, kAddr2);
    s.Add("x.", rtype::MX, 300, "m2.", false, 2);
    // The marker goes from the middle of the list. The others close up without changing places,
    // and the new address goes to the end.
    s.Add("x.", rtype::A, 300, kAddr1);
    EXPECT_EQ(s.Dump(), (Lines{"x. 15 m1.", "y. 1 addr5", "x. 15 m2.", "x. 1 addr1"}));
    const auto& byName = s.recs.ByName("x.");
    ASSERT_EQ(byName.size(), 3u);
    EXPECT_EQ(byName[0]->Data, "m1.");
    EXPECT_EQ(byName[1]->Data, "m2.");
    EXPECT_EQ(byName[2]->Data, kAddr1);
}

TEST(RecordStoreMarkers, DuplicateEndsTheScan) {
    // A no-data marker added after the positive record stands beside it; a
    // duplicate of the positive record is found first and ends the scan, so
    // the marker stays.
    Store s;
    RecordPtr a = s.Add("x.", rtype::A, 100, kAddr1);
    s.Add("x.", NoData + rtype::A, 300, "zone.");
    EXPECT_EQ(s.Dump(), (Lines{"x. 1 addr1", "x. 65537 zone."}));
    RecordPtr again = s.Add("x.", rtype::A, 200, kAddr1);
    EXPECT_EQ(a, again);
    EXPECT_EQ(s.TTLOf(a), 200);
    EXPECT_EQ(s.Dump(), (Lines{"x. 1 addr1", "x. 65537 zone."}));
    // A record of another address for the name does reach the marker.
    s.Add("x.", rtype::A, 200, kAddr2);
    EXPECT_EQ(s.Dump(), (Lines{"x. 1 addr1", "x. 1 addr5"}));
}

TEST(RecordStoreMarkers, WhenTheLastRecordOfANameGoesTheNewOneIsStillAdded) {
    Store s;
    s.Add("x.", NoName, 300, "zone.");
    // The marker was the only record of x., so for a moment the name has none. The new record must
    // still be entered under it, which the look-up below checks.
    RecordPtr a = s.Add("x.", rtype::A, 300, kAddr1);
    ASSERT_TRUE(a);
    EXPECT_EQ(s.recs.ByName("x.").size(), 1u);
    EXPECT_EQ(s.recs.ByName("x.")[0], a);
}

// -------------------------------------------------------------- type texts

TEST(TypeFromText, TheTextsOfTheFiles) {
    const std::pair<const char*, int> cases[] = {
        {"A", 1},           {"NS", 2},          {"CNAME", 5},          {"SOA", 6},          {"PTR", 12},
        {"MX", 15},         {"TXT", 16},        {"AAAA", 28},          {"SRV", 33},         {"CAA", 257},
        {"HINFO", 13},      {"TYPE65280", 65280}, {"TYPE1", 1},        {"REA", NoData + 1}, {"RENS", NoData + 2},
        {"RECNAME", NoData + 5}, {"RESOA", NoData + 6}, {"REPTR", NoData + 12}, {"REMX", NoData + 15},
        {"RETXT", NoData + 16}, {"RETYPE65280", NoData + 65280}, {"NE", NoName},
        // Meta types are questions only, and a type word is exact.
        {"RE*", 0},         {"*", 0},           {"AXFR", 0},           {"OPT", 0},          {"TYPE252", 0},
        {"TYPE0", 0},       {"TYPE65536", 0},   {"TYPE01", 0},         {"TYPE", 0},         {"a", 0},
        {"mx", 0},          {"", 0},            {" A", 0},             {"A ", 0},           {"1", 0},
        {"RE", 0},
    };
    // RE before a type word adds NoData to its code, so REMX is 65536 + 15, and 0 means a text
    // that names no type to store. TYPE252 is well formed but is the number of AXFR, TYPE65536
    // does not fit in 16 bits, and TYPE01 has a leading zero.
    for (const auto& [text, code] : cases) EXPECT_EQ(modDNS::TypeFromText(text), code) << "\"" << text << "\"";
}

TEST(CacheAddOnServer, UnknownTypeTextAddsNothing) {
    TestServer t;
    // An unknown word gives a null record, so callers reading a file have to check before using
    // the result.
    EXPECT_EQ(t.srv.DNSRecords.CacheAdd("x.", "TXT1", 300, "text", 0, false), nullptr);
    EXPECT_EQ(t.srv.DNSRecords.CacheAdd("x.", "AXFR", 300, "text", 0, false), nullptr);
    EXPECT_EQ(t.srv.DNSRecords.CacheAdd("x.", "RE*", 300, "zone.", 0, false), nullptr);
    EXPECT_TRUE(t.srv.DNSRecords.empty());
    RecordPtr r = t.srv.DNSRecords.CacheAdd("x.", "REMX", 300, "zone.", 0, false);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->RecType, NoData + rtype::MX);
}

TEST(CacheAddOnServer, UsesTheServersClockAndCacheTTL) {
    TestServer t;
    t.srv.Options.CACHETTL = 3600;
    RecordPtr r = t.srv.DNSRecords.CacheAdd("host.", rtype::A, 300, kAddr1, 0, false);
    // A TTL of 0 is not raised to CACHETTL, so this record is gone at the first Clean below while
    // host. has one second left.
    RecordPtr z = t.srv.DNSRecords.CacheAdd("zero.", "A", 0, kAddr1, 0, false);
    EXPECT_EQ(r->TTL(t.clock.now), 3600);
    t.clock.Advance(3599);
    t.srv.DNSRecords.CleanCache();
    ASSERT_EQ(t.srv.DNSRecords.size(), 1u);
    EXPECT_EQ(t.srv.DNSRecords.ByName("host.").size(), 1u);
    EXPECT_EQ(r->TTL(t.srv.Now()), 1);
    // 3601 seconds after adding, one past the raised TTL.
    t.clock.Advance(2);
    t.srv.DNSRecords.CleanCache();
    EXPECT_TRUE(t.srv.DNSRecords.empty());
    (void)z;
}

// --------------------------------------------------------------- CleanCache

TEST(RecordStoreCleanCache, RemovesExactlyTheExpiredCachedRecords) {
    Store s;
    s.Add("p.", rtype::A, 1, kAddr1, true, -1);
    s.Add("a.", rtype::A, 10, kAddr1);
    s.Add("b.", rtype::A, 30, kAddr1);
    s.Add("c.", rtype::A, 5, kAddr1);
    s.Add("d.", NoName, 20, "zone.");
    s.Add("e.", rtype::A, 15, kAddr1);
    s.clock.Advance(15);
    // After 15 seconds a. is 5 past its end and c. is 10 past.
    EXPECT_EQ(s.Clean(), 2u);  // a. and c.; e. reads 0
    EXPECT_EQ(s.Dump(), (Lines{"p. 1 addr1", "b. 1 addr1", "d. 131072 zone.", "e. 1 addr1"}));
    EXPECT_EQ(s.Clean(), 0u);
    s.clock.Advance(10);
    // At second 25 it is d. and e., 5 and 10 past their ends. A marker expires like any other
    // cached record.
    EXPECT_EQ(s.Clean(), 2u);
    EXPECT_EQ(s.Dump(), (Lines{"p. 1 addr1", "b. 1 addr1"}));
    s.clock.Advance(1e6);
    // Only b. is left to expire. p. was added with a TTL of 1 but is permanent.
    EXPECT_EQ(s.Clean(), 1u);
    EXPECT_EQ(s.Dump(), (Lines{"p. 1 addr1"}));
    EXPECT_TRUE(s.recs.ByName("a.").empty());
}

TEST(RecordStoreCleanCache, FollowsRefreshedExpiry) {
    Store s;
    RecordPtr a = s.Add("a.", rtype::A, 10, kAddr1);
    s.Add("b.", rtype::A, 50, kAddr1);
    s.clock.Advance(5);
    s.Add("a.", rtype::A, 100, kAddr1);  // a. now outlives b.
    s.clock.Advance(60);
    // The clock is at 65. The refreshed a. ends at 105 and b. ended at 50; going by the first end
    // of a., which was 10, would remove both.
    EXPECT_EQ(s.Clean(), 1u);
    EXPECT_EQ(s.Dump(), (Lines{"a. 1 addr1"}));
    s.clock.Advance(50);
    // At second 115 the refreshed end has passed as well.
    EXPECT_EQ(s.Clean(), 1u);
    EXPECT_TRUE(s.recs.empty());
}

TEST(RecordStoreCleanCache, RecordsWithTheSameExpiry) {
    Store s;
    // All fifty end at the same moment. If the expiry alone identified a record, they would take
    // each other's place and the count below would fall short.
    for (int i = 0; i < 50; ++i) s.Add(std::string("n").append(std::to_string(i)) + ".", rtype::A, 60, kAddr1);
    s.Add("late.", rtype::A, 61, kAddr1);
    s.clock.Advance(61);
    // These read -1 while late., one second longer, reads 0.
    EXPECT_EQ(s.Clean(), 50u);
    EXPECT_EQ(s.Dump(), (Lines{"late. 1 addr1"}));
}

TEST(RecordStoreCleanCache, ManyRecordsOnlyTheExpiredGo) {
    Store s;
    for (int i = 0; i < 5000; ++i) s.Add(std::string("h").append(std::to_string(i)) + ".", rtype::A, i % 2 ? 100 : 10000, kAddr1);
    s.clock.Advance(200);
    EXPECT_EQ(s.Clean(), 2500u);
    EXPECT_EQ(s.recs.size(), 2500u);
    size_t i = 0;
    s.recs.ForEach([&](const clDNSRecord& r) {
        // The even numbers had the long TTL, so the survivors are h0, h2, h4 and so on, still in
        // the order they were added.
        EXPECT_EQ(r.Name, std::string("h").append(std::to_string(2 * i)) + ".");
        ++i;
    });
}

// The cache's names outlast their records until the dead outnumber the
// live, then the table is made anew: across waves of names coming and
// going, every name still finds exactly its own records, a permanent
// record of the same name included.
TEST(RecordStoreCleanCache, NamesOfGoneRecordsMakeWay) {
    Store s;
    // The same name is also added as a cached record in the first wave, with other data, so n0 has
    // one record of each kind.
    s.Add("n0.example.", rtype::A, 3600, kAddr2, true);
    auto name = [](int i) { return std::string("n").append(std::to_string(i)) + ".example."; };
    for (int wave = 0; wave < 3; ++wave) {
        const int base = wave * 20000;
        // One name in ten gets a TTL the three waves cannot use up; the other 18000 of each wave
        // expire in the 20 seconds that follow.
        for (int i = base; i < base + 20000; ++i) s.Add(name(i), rtype::A, i % 10 == 0 ? 100000 : 10, kAddr1);
        s.clock.Advance(20);
        EXPECT_EQ(s.Clean(), 18000u) << "wave " << wave;
        // Starts at 0 and not at base, so the names of earlier waves are looked up again after
        // each clean-up, both the gone and the surviving ones.
        for (int i = 0; i < base + 20000; ++i) {
            const std::string n = name(i);  // the range sees the name, so it must outlive it
            std::vector<std::string> got;
            for (const auto& r : s.recs.ByName(n)) got.push_back(r.Permanent ? "perm" : "cached");
            std::vector<std::string> want;
            // The permanent record was added before any cached one, so it is expected first.
            if (i == 0) want.push_back("perm");
            if (i % 10 == 0) want.push_back("cached");
            ASSERT_EQ(got, want) << n << " after wave " << wave;
        }
    }
    // An expired name's records come back as new ones.
    s.Add(name(1), rtype::A, 100, kAddr2);
    ASSERT_EQ(s.recs.ByName(name(1)).size(), 1u);
    EXPECT_EQ(s.recs.ByName(name(1)).front()->Data, kAddr2);
    s.recs.RemoveCached();
    // Every cached record of the three waves is gone and the permanent n0 is left.
    EXPECT_EQ(s.recs.size(), 1u);
    EXPECT_TRUE(s.recs.ByName(name(10)).empty());
    EXPECT_EQ(s.recs.ByName(name(0)).size(), 1u);
}

// ---------------------------------------------------------------- removals

TEST(RecordStoreRemove, CachedAndPermanent) {
    Store s;
    s.Add("root-servers.", rtype::NS, 86400, "a.root.", true, -1);      // root file
    s.Add("example.com.", rtype::SOA, 86400, "soa", true, 0);          // zone data
    s.Add("1.0.0.10.in-addr.arpa.", rtype::PTR, 86400, "h.", true, -1); // generated
    s.Add("hosts.", rtype::A, 3600, kAddr1, true, -1);                 // hosts file
    s.Add("cached.", rtype::A, 300, kAddr1);
    s.Add("gone.", NoName, 300, "");
    s.Add("mx.", rtype::MX, 300, "m.", false, 10);

    // The permanent flag alone decides. The records kept here differ in type, source and Pref, and
    // the markers go along with the cached addresses.
    s.recs.RemoveCached();
    EXPECT_EQ(s.Dump(), (Lines{"root-servers. 2 a.root.", "example.com. 6 soa", "1.0.0.10.in-addr.arpa. 12 h.",
                               "hosts. 1 addr1"}));
    // No trace of the removed records may be left waiting to expire, or it would be counted here.
    EXPECT_EQ(s.Clean(), 0u);

    s.Add("cached.", rtype::A, 300, kAddr1);
    s.recs.RemovePermanent();
    EXPECT_EQ(s.Dump(), (Lines{"cached. 1 addr1"}));
    EXPECT_TRUE(s.recs.ByName("hosts.").empty());
    s.clock.Advance(301);
    // The cached record was added between the two removals. RemovePermanent must leave its expiry
    // in place as well as the record.
    EXPECT_EQ(s.Clean(), 1u);
    EXPECT_TRUE(s.recs.empty());
}

TEST(RecordStoreRemove, OneRecord) {
    Store s;
    RecordPtr ns1 = s.Add("zone.", rtype::NS, 300, "ns1.zone.", true);
    RecordPtr ns2 = s.Add("zone.", rtype::NS, 300, "ns2.zone.");
    RecordPtr ns3 = s.Add("zone.", rtype::NS, 300, "ns3.zone.");
    s.recs.Remove(ns2);
    EXPECT_EQ(s.Dump(), (Lines{"zone. 2 ns1.zone.", "zone. 2 ns3.zone."}));
    s.recs.Remove(ns2);  // already gone: nothing happens
    // A null handle is accepted too, so the result of a failed add can be passed on without a
    // check.
    s.recs.Remove(nullptr);
    EXPECT_EQ(s.recs.size(), 2u);
    s.recs.Remove(ns1);
    EXPECT_EQ(s.Dump(), (Lines{"zone. 2 ns3.zone."}));
    s.clock.Advance(301);
    EXPECT_EQ(s.Clean(), 1u);  // the removed cached record is not cleaned twice
    EXPECT_TRUE(s.recs.empty());
    // A removed record can be added again as a new one.
    RecordPtr back = s.Add("zone.", rtype::NS, 300, "ns2.zone.");
    // Same name, type and data as before, yet a new object: the removed record is not brought
    // back, and the old handle stays apart from the store.
    EXPECT_NE(back, ns2);
    EXPECT_EQ(s.recs.size(), 1u);
}

TEST(RecordStoreRemove, RemovedRecordHeldByCallerStaysReadable) {
    Store s;
    RecordPtr r = s.Add("x.", rtype::A, 300, kAddr1);
    // The store gives up its share of the record, but the handle keeps it alive with its name and
    // its end intact.
    s.recs.RemoveCached();
    EXPECT_EQ(r->Name, "x.");
    EXPECT_EQ(s.TTLOf(r), 300);
}

TEST(RecordStoreRemove, ACopyRemovesOnlyTheRecordItCopies) {
    Store s;
    RecordPtr old = s.Add("a.", rtype::A, 300, kAddr1, true);
    s.recs.RemovePermanent();
    // The same place now holds another record: the old copy leaves it be.
    s.Add("b.", rtype::A, 300, kAddr2, true);
    // Nothing about the old copy may be taken on trust, such as the place it came from: the record
    // now stored there is b. and has to stay.
    s.recs.Remove(old);
    EXPECT_EQ(s.Dump(), (Lines{"b. 1 addr5"}));
    // A copy of a record still stored removes it, once.
    RecordPtr b = s.recs.ByName("b.").front();
    ASSERT_TRUE(b);
    s.Add("c.", rtype::A, 300, kAddr1, true);
    s.recs.Remove(b);
    // The second call finds no b. any more and must not take c. in its stead.
    s.recs.Remove(b);
    EXPECT_EQ(s.Dump(), (Lines{"c. 1 addr1"}));
    EXPECT_TRUE(s.recs.ByName("b.").empty());
}

TEST(RecordStoreRemove, PermanentFlagChangedAfterAddingIsSafe) {
    // Permanent is a public field. A cached record whose flag a caller sets
    // must still be removable and must not stall CleanCache; a permanent
    // record is handed out as a copy, whose flag changes nothing stored.
    Store s;
    RecordPtr made = s.Add("made.", rtype::A, 10, kAddr1);
    RecordPtr other = s.Add("other.", rtype::A, 20, kAddr1);
    RecordPtr perm = s.Add("perm.", rtype::A, 5, kAddr1, true);
    // This handle is the stored record, so the change reaches the store, which still has it down
    // to expire after 10 seconds. The handle of perm. is a copy.
    made->Permanent = true;
    perm->Permanent = false;
    s.clock.Advance(30);
    // Both made. and other. are past their ends. The flag is looked at when the end comes up, so
    // made. is passed over and the cleaning goes on to other.
    EXPECT_EQ(s.Clean(), 1u);  // other. only; made. is permanent now
    EXPECT_EQ(s.Dump(), (Lines{"made. 1 addr1", "perm. 1 addr1"}));
    s.recs.RemoveCached();  // made. is not cached any more
    EXPECT_EQ(s.Dump(), (Lines{"made. 1 addr1", "perm. 1 addr1"}));
    // made. goes with the permanent ones, by the flag it has now and not the one it was added
    // with.
    s.recs.RemovePermanent();
    EXPECT_TRUE(s.recs.empty());
    EXPECT_EQ(s.Clean(), 0u);
    (void)other;
}

// ------------------------------------------------------------------ by name

TEST(RecordStoreByName, KeepsStoreOrder) {
    Store s;
    s.Add("x.", rtype::A, 300, kAddr1);
    s.Add("y.", rtype::A, 300, kAddr1);
    s.Add("x.", rtype::MX, 300, "m.", false, 1);
    s.Add("x.", rtype::NS, 300, "ns.", true);
    s.Add("x.", rtype::A, 300, kAddr2);
    const auto& v = s.recs.ByName("x.");
    // Cached and permanent records of one name come as a single list in the order of adding, with
    // the permanent NS third and between two cached ones.
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[0]->RecType, rtype::A);
    EXPECT_EQ(v[1]->RecType, rtype::MX);
    EXPECT_EQ(v[2]->RecType, rtype::NS);
    EXPECT_EQ(v[3]->Data, kAddr2);
    EXPECT_TRUE(s.recs.ByName("z.").empty());
    EXPECT_TRUE(s.recs.ByName("X.").empty());
    EXPECT_TRUE(s.recs.ByName("x").empty());
}

TEST(RecordStoreIndexes, ZoneOwnersAndNSOwners) {
    Store s;
    EXPECT_FALSE(s.recs.HasPermanentZone("example.com."));
    EXPECT_FALSE(s.recs.HasNS("example.com."));
    RecordPtr soa = s.Add("example.com.", rtype::SOA, 86400, "soa", true);
    // One permanent SOA or NS record makes a zone. HasNS looks at NS records only, whether
    // permanent or cached.
    EXPECT_TRUE(s.recs.HasPermanentZone("example.com."));
    EXPECT_FALSE(s.recs.HasNS("example.com."));
    RecordPtr ns1 = s.Add("example.com.", rtype::NS, 86400, "ns1.example.com.", true);
    RecordPtr ns2 = s.Add("example.com.", rtype::NS, 86400, "ns2.example.com.", true);
    EXPECT_TRUE(s.recs.HasNS("example.com."));
    // Cached NS records count as NS owners but not as zones.
    s.Add("other.org.", rtype::NS, 300, "ns.other.org.");
    EXPECT_TRUE(s.recs.HasNS("other.org."));
    EXPECT_FALSE(s.recs.HasPermanentZone("other.org."));
    // A records, markers, and duplicates change nothing.
    s.Add("host.example.com.", rtype::A, 300, kAddr1, true);
    // This duplicate must not be counted: with three counted and two removed below, the name would
    // go on passing for an NS owner.
    s.Add("example.com.", rtype::NS, 86400, "ns1.example.com.", true);
    EXPECT_FALSE(s.recs.HasPermanentZone("host.example.com."));
    EXPECT_FALSE(s.recs.HasNS("host.example.com."));
    // Counted per record: the owner stays while one of its records does.
    s.recs.Remove(ns1);
    EXPECT_TRUE(s.recs.HasNS("example.com."));
    s.recs.Remove(ns2);
    EXPECT_FALSE(s.recs.HasNS("example.com."));
    // The SOA record alone still holds the zone.
    EXPECT_TRUE(s.recs.HasPermanentZone("example.com."));
    s.recs.RemovePermanent();
    EXPECT_FALSE(s.recs.HasPermanentZone("example.com."));
    EXPECT_TRUE(s.recs.HasNS("other.org."));
    s.clock.Advance(301);
    s.Clean();
    // Expiry has to lower the count just as an explicit removal does.
    EXPECT_FALSE(s.recs.HasNS("other.org."));
    (void)soa;
}

TEST(RecordStoreIndexes, FollowFlagChanges) {
    Store s;
    RecordPtr ns = s.Add("zone.", rtype::NS, 300, "ns.zone.", true);
    ns->Permanent = false;  // a copy: the stored record stays permanent
    // Were the flag of the copy to reach the store, this would remove the record and both checks
    // below would fail.
    s.recs.RemoveCached();
    EXPECT_TRUE(s.recs.HasNS("zone."));
    EXPECT_TRUE(s.recs.HasPermanentZone("zone."));
    s.recs.RemovePermanent();
    EXPECT_FALSE(s.recs.HasNS("zone."));
    EXPECT_FALSE(s.recs.HasPermanentZone("zone."));
    s.Add("zone.", rtype::NS, 300, "ns.zone.", true);
    // The counts went down to zero with the removal and must start again with the new record.
    EXPECT_TRUE(s.recs.HasPermanentZone("zone."));
    EXPECT_TRUE(s.recs.HasNS("zone."));
    // A cached NS record a caller marks permanent still counts until it goes.
    RecordPtr cached = s.Add("other.", rtype::NS, 300, "ns.other.");
    cached->Permanent = true;
    EXPECT_TRUE(s.recs.HasNS("other."));
    // The zone answer goes by how the record was added; setting the flag later makes no zone of
    // it.
    EXPECT_FALSE(s.recs.HasPermanentZone("other."));
    // Takes other. along, since its flag now says permanent, and its NS count has to go with it.
    s.recs.RemovePermanent();
    EXPECT_FALSE(s.recs.HasNS("other."));
    EXPECT_FALSE(s.recs.HasNS("zone."));
}

// IPv6 addresses of permanent records share their first halves; past the
// most first halves the store numbers, they are kept whole, and every one
// reads back as it went in, in store order.
TEST(RecordStorePermanent, AddressesOfManyNetworksReadBack) {
    Store s;
    // More networks than the store numbers, so addresses of both forms are present at the same
    // time.
    constexpr uint32_t kNetworks = 70000;
    // The network number goes into bytes 4 to 6, in the first half, and the host into the last
    // byte. 70000 needs more than two bytes: 69999 is 0x01116F and is written as 01 11 6F.
    auto address = [](uint32_t net, uint32_t host) {
        std::string a(16, '\0');
        a[0] = '\x20';
        a[1] = '\x01';
        a[4] = static_cast<char>(net >> 16);
        a[5] = static_cast<char>(net >> 8);
        a[6] = static_cast<char>(net);
        a[15] = static_cast<char>(host);
        return a;
    };
    for (uint32_t net = 0; net < kNetworks; ++net)
        s.Add("h" + std::to_string(net) + ".", rtype::AAAA, 300, address(net, 1), true);
    // A second host of the first network and of the last, after the table is full.
    s.Add("h0.", rtype::AAAA, 300, address(0, 2), true);
    // Shares its first half with an address that is kept whole, while the second address of h0.
    // shares one that has a number.
    s.Add("last.", rtype::AAAA, 300, address(kNetworks - 1, 2), true);
    // Equal data found again, in both forms: nothing new.
    s.Add("h5.", rtype::AAAA, 300, address(5, 1), true);
    s.Add("h69999.", rtype::AAAA, 300, address(kNetworks - 1, 1), true);
    // The two second hosts are new; the two repeated addresses add nothing.
    EXPECT_EQ(s.recs.size(), kNetworks + 2);
    uint32_t at = 0;
    s.recs.ForEach([&](const clDNSRecord& r) {
        // The two records after the last network do not follow the pattern and are checked by name
        // below.
        if (at < kNetworks) {
            EXPECT_EQ(r.Name, "h" + std::to_string(at) + ".");
            EXPECT_EQ(r.Data, address(at, 1)) << at;
        }
        ++at;
    });
    EXPECT_EQ(at, kNetworks + 2);
    Lines h0, last;
    for (const auto& r : s.recs.ByName("h0.")) h0.push_back(r.Data);
    for (const auto& r : s.recs.ByName("last.")) last.push_back(r.Data);
    EXPECT_EQ(h0, (Lines{address(0, 1), address(0, 2)}));
    EXPECT_EQ(last, (Lines{address(kNetworks - 1, 2)}));
    RecordPtr copy = s.recs.ByName("h69999.").front();
    // Here the record to remove is one whose address is kept whole, so finding it has to work for
    // that form too.
    s.recs.Remove(copy);
    EXPECT_TRUE(s.recs.ByName("h69999.").empty());
}

// The store's rules written out plainly, on a list searched from the front.
struct ModelRecord {
    // One record of the plain list. The stored TTL is all a permanent record goes by; for a cached
    // one the expiry decides.
    std::string name;
    int type;
    std::string data;
    bool permanent;
    int32_t stored;
    Timestamp expiry;
    int32_t TTL(Timestamp now) const {
        if (permanent) return stored;
        // The same rounding the store is held to, halves going away from zero, so that both lists
        // agree on which record reads below 0.
        return static_cast<int32_t>(std::round(std::chrono::duration<double>(expiry - now).count()));
    }
};

struct Model {
    std::vector<ModelRecord> list;
    void Add(const std::string& name, int type, int32_t ttl, const std::string& data, bool permanent, Timestamp now,
             int32_t minTTL) {
        // The larger of the two, except that 0 stays 0: with a floor of 20, a TTL of 5 gives 20,
        // 30 gives 30 and 0 gives 0.
        int32_t chosen = (ttl > minTTL || ttl == 0) ? ttl : minTTL;
        // The step forward is left to the branches, because after an erase the next record already
        // stands at i.
        for (size_t i = 0; i < list.size();) {
            ModelRecord& r = list[i];
            if (r.name != name) {
                ++i;
                continue;
            }
            // Has to come before the marker test. A NoName marker added again for the same zone
            // would otherwise be removed and added at the end, instead of being refreshed in its
            // place.
            if (r.data == data && r.type == type) {
                // Written when the time left is below the new TTL and the record is not permanent,
                // so a refresh can only lengthen.
                if (!(r.TTL(now) >= chosen || r.permanent)) {
                    r.stored = chosen;
                    r.expiry = now + std::chrono::seconds(chosen);
                }
                // Returning here leaves any marker further down the list alone, the case
                // DuplicateEndsTheScan shows.
                return;
            }
            // Adding type 1 removes 65537, the marker that denies it, and NoName. A new no-data
            // marker looks for 65537 + 65536, which is no stored type, so it removes NoName alone.
            if (r.type == type + NoData || r.type == NoName) {
                list.erase(list.begin() + static_cast<long>(i));
                continue;
            }
            ++i;
        }
        // Always at the end, even when a marker of the same name has just been removed further up.
        list.push_back({name, type, data, permanent, chosen, now + std::chrono::seconds(chosen)});
    }
    void Clean(Timestamp now) {
        for (size_t i = 0; i < list.size();)
            if (list[i].TTL(now) < 0)
                list.erase(list.begin() + static_cast<long>(i));
            else
                ++i;
    }
};

TEST(RecordStoreModel, RandomOperationsAgreeWithTheRules) {
    // With a fixed seed each run does the same steps, so the round and step printed on a failure
    // can be reached again.
    std::mt19937 rng(2024);
    // Names and data of every shape the store keeps apart: enclosing names,
    // the root, no final dot, empty labels; addresses, names and bytes.
    const std::string names[] = {"a.", "b.", "c.example.", "A.", "x.c.example.", "example.", ".", "", "a..b.", "bare"};
    const int types[] = {rtype::A,   rtype::NS, rtype::MX,  NoData + rtype::A, NoData + rtype::MX,
                         NoName,     rtype::SOA, rtype::AAAA, NoData + rtype::AAAA};
    // Data is drawn without regard to the type, so an A record may hold a name and an NS record an
    // address. The last one is an address short of a byte, which must not be taken for a whole
    // one.
    const std::string datas[] = {"1", "2", "zone.", "", kAddr1, kAddr2, ".", "c.example.", std::string("s\0o", 3),
                                 kNet1Host1, kNet1Host2, kNet2Host1, kNet1Host1.substr(0, 15)};
    for (int round = 0; round < 150; ++round) {
        Store s;
        Model m;
        // About one round in three has a floor, from 0 to 49 seconds, and keeps it for all its
        // steps.
        s.minTTL = (rng() % 3 == 0) ? static_cast<int32_t>(rng() % 50) : 0;
        for (int op = 0; op < 150; ++op) {
            // Of twenty draws, 14 add a record, 3 move the clock by up to 39.99 seconds, 2 clean,
            // and 1 removes either all cached or all permanent records.
            unsigned what = rng() % 20;
            if (what < 14) {
                std::string name = names[rng() % std::size(names)];
                int type = types[rng() % std::size(types)];
                std::string data = datas[rng() % std::size(datas)];
                // From -5 to 94, so zero and negative TTLs turn up as well.
                int32_t ttl = static_cast<int32_t>(rng() % 100) - 5;
                bool perm = rng() % 5 == 0;
                s.Add(name, type, ttl, data, perm);
                m.Add(name, type, ttl, data, perm, s.clock.now, s.minTTL);
            } else if (what < 17) {
                s.clock.Advance(static_cast<double>(rng() % 4000) / 100.0);
            } else if (what < 19) {
                s.Clean();
                m.Clean(s.clock.now);
            } else if (rng() % 2) {
                s.recs.RemoveCached();
                std::erase_if(m.list, [](const ModelRecord& r) { return !r.permanent; });
            } else {
                s.recs.RemovePermanent();
                std::erase_if(m.list, [](const ModelRecord& r) { return r.permanent; });
            }
            // Compared after every step, in order and with the time left, so a difference shows at
            // the step that made it.
            std::vector<std::string> got, want;
            s.recs.ForEach([&](const clDNSRecord& r) {
                got.push_back(r.Name + " " + std::to_string(r.RecType) + " " + r.Data + " " +
                              std::to_string(r.TTL(s.clock.now)));
            });
            for (const auto& r : m.list)
                want.push_back(r.name + " " + std::to_string(r.type) + " " + r.data + " " +
                               std::to_string(r.TTL(s.clock.now)));
            // Stops the test, since every step after a first difference would differ too.
            ASSERT_EQ(got, want) << "round " << round << " op " << op;
            for (const std::string& n : names) {
                std::vector<std::string> byName, inModel;
                for (const auto& r : s.recs.ByName(n)) byName.push_back(std::to_string(r.RecType) + " " + r.Data);
                for (const auto& r : m.list)
                    if (r.name == n) inModel.push_back(std::to_string(r.type) + " " + r.data);
                ASSERT_EQ(byName, inModel) << n;
                // Also asked for its size, which has to agree with what walking the range gives.
                ASSERT_EQ(s.recs.ByName(n).size(), inModel.size()) << n;
                // The zones above a name: the enclosing names owning a
                // permanent NS or SOA record, longest first.
                std::vector<std::string> zones, modelZones;
                s.recs.ForEachPermanentZone(n, [&](std::string_view z, bool hasSOA) {
                    zones.push_back(std::string(z) + (hasSOA ? " soa" : ""));
                    // False lets the walk go on to the next shorter zone, so that all of them are
                    // collected.
                    return false;
                });
                // The root is not asked for here, so it counts only when it is the name itself.
                modDNS::ForEachEnclosing(n, false, [&](const std::string& z) {
                    bool zone = false, soa = false;
                    for (const auto& r : m.list) {
                        if (r.name != z || !r.permanent) continue;
                        // Either type makes the name a zone, SOA alone sets the mark. Both are
                        // gathered over the whole list because a name may own several records.
                        zone |= r.type == rtype::NS || r.type == rtype::SOA;
                        soa |= r.type == rtype::SOA;
                    }
                    if (zone) modelZones.push_back(z + (soa ? " soa" : ""));
                });
                ASSERT_EQ(zones, modelZones) << n;
            }
        }
    }
}

// --------------------------------------------------------- enclosing names

std::vector<std::string> Enclosing(const std::string& name, bool withRoot) {
    // The callback returns nothing here, which means the walk runs to its end; TrueStopsTheWalk
    // uses one that returns a bool.
    std::vector<std::string> out;
    modDNS::ForEachEnclosing(name, withRoot, [&](const std::string& z) { out.push_back(z); });
    return out;
}

TEST(ForEachEnclosing, LongestFirst) {
    EXPECT_EQ(Enclosing("host.example.com.", false), (Lines{"host.example.com.", "example.com.", "com."}));
    EXPECT_EQ(Enclosing("host.example.com.", true), (Lines{"host.example.com.", "example.com.", "com.", "."}));
    EXPECT_EQ(Enclosing("com.", false), (Lines{"com."}));
    EXPECT_EQ(Enclosing("com.", true), (Lines{"com.", "."}));
    // The root given as the name is listed even when withRoot is false, and with withRoot it still
    // comes only once.
    EXPECT_EQ(Enclosing(".", false), (Lines{"."}));
    EXPECT_EQ(Enclosing(".", true), (Lines{"."}));
    EXPECT_EQ(Enclosing("", true), (Lines{"."}));
    EXPECT_EQ(Enclosing("", false), (Lines{}));
    // Without a final dot the last label ends with the text, so the last name is "b" and not "b.".
    EXPECT_EQ(Enclosing("a.b", false), (Lines{"a.b", "b"}));
    EXPECT_EQ(Enclosing("a.b", true), (Lines{"a.b", "b", "."}));
    // Every name given encloses the question (equal, or a parent at a dot).
    for (const auto& z : Enclosing("www.host.example.com.", true))
        EXPECT_TRUE(z == "." || modDNS::Encloses(z, "www.host.example.com.")) << z;
}

TEST(ForEachEnclosing, TrueStopsTheWalk) {
    std::vector<std::string> seen;
    // The root is asked for, yet neither c. nor the root is visited once the callback has returned
    // true.
    modDNS::ForEachEnclosing(std::string("a.b.c."), true, [&](const std::string& z) {
        seen.push_back(z);
        return z == "b.c.";
    });
    EXPECT_EQ(seen, (Lines{"a.b.c.", "b.c."}));
}

TEST(ForEachEnclosing, RootOnlyWhenAsked) {
    // A doubled dot must not sneak the root in when it was not asked for.
    for (const auto& z : Enclosing("a..", false)) EXPECT_NE(z, ".");
    Lines with = Enclosing("a..", true);
    // The doubled dot and withRoot both lead to the root here, but it may be listed only once.
    EXPECT_EQ(std::count(with.begin(), with.end(), std::string(".")), 1);
}

TEST(Encloses, EqualOrAParentAtADot) {
    struct Case {
        const char* zone;
        const char* name;
        bool encloses;
    };
    const Case cases[] = {
        {"example.com.", "example.com.", true},
        {"example.com.", "host.example.com.", true},
        {"example.com.", "a.b.example.com.", true},
        {"example.com.", "hostexample.com.", false},
        {"example.com.", "com.", false},
        {"com.", "example.com.", true},
        {".", ".", true},
        {".", "com.", false},  // the root encloses only itself under this test
        {"example.com.", "EXAMPLE.com.", false},
        {"example.com.", "example.com", false},
        {"b", "a.b", true},
    };
    // Matching the end of the text is not enough, as a dot must stand just before the match:
    // hostexample.com. ends in example.com. after a "t". For the same reason the root does not
    // enclose com., where an "m" comes before the final dot. Case and the final dot have to agree
    // as well.
    for (const auto& c : cases) EXPECT_EQ(modDNS::Encloses(c.zone, c.name), c.encloses) << c.zone << " " << c.name;
}

}  // namespace
