// The wire and store layer without a server: the loaders into a bare store,
// reporting to a sink, and the clock and least TTL the store goes by. This
// binary links the dns layer alone, so a loader that reaches for the server
// does not build.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dns/hosts_file.h"
#include "dns/master_file.h"
#include "dns/record_store.h"

namespace {

using Lines = std::vector<std::string>;

// Time stands still until a test assigns `now`, so a TTL can be compared with an exact number
// rather than a range.
class StepClock : public Clock {
public:
    Timestamp now = Timestamp(std::chrono::seconds(1773489600));
    Timestamp Now() const override { return now; }
};

// Keeps what a loader reports, as text.
class RecordingSink : public modDNS::LoadSink {
public:
    Lines lines, scopes, errors;
    std::vector<int> meter;
    void Line(std::string_view text) override { lines.emplace_back(text); }
    void Meter(int percent) override { meter.push_back(percent); }
    // A scope is flattened to one line of text, and the suffix appears only when `editable` is
    // true, so an expected line without it checks that the flag was false.
    void Scope(const modDNS::ScopeLine& s, bool editable) override {
        scopes.push_back(s.Domain + " " + s.From + " " + s.To + " " + s.Mask + " " + s.Gateway + " " +
                         std::to_string(s.TTL) + (editable ? " editable" : ""));
    }
    void Error(std::string_view label) override { errors.emplace_back(label); }
    void Error(std::string_view label, const Failure& f) override {
        errors.push_back(std::string(label) + " " + std::to_string(f.Number));
    }
};

// The clock and `minTTL` are declared before the store that goes by them, so they are built first
// and destroyed last. Keep that order when adding members.
struct Bare {
    StepClock clock;
    int32_t minTTL = 0;
    RecordStore store;
    RecordingSink sink;
    std::string dir;
    Bare() {
        // The store is told once what to go by. Tests change `clock.now` and `minTTL` after this
        // and expect the store's next call to follow.
        store.GoBy(clock, minTTL);
        // mkdtemp needs the six X at the end and replaces them in place, so the template has to be
        // a writable string.
        std::string tmpl = (std::filesystem::temp_directory_path() / "orvanel-store-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) std::abort();
        dir = tmpl;
    }
    ~Bare() { std::filesystem::remove_all(dir); }
    // Binary mode keeps "\r\n" and "\n" as the test wrote them. The stream is a temporary, closed
    // at the end of its statement, so the file is complete before a loader opens the returned
    // path.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // The clock `age` seconds after the file was written.
    void AtFile(const std::string& path, int age = 0) {
        // The file must already exist, so call Write first. The time is taken from the file
        // itself, since the fixed start of the clock has no relation to when the test runs.
        struct stat st {};
        if (stat(path.c_str(), &st) != 0) std::abort();
        clock.now = std::chrono::system_clock::from_time_t(st.st_mtime) + std::chrono::seconds(age);
    }
    // Gives "name type-number" in the order of ForEach, so an A record of a.example. reads
    // "a.example. 1".
    Lines Names() const {
        Lines out;
        store.ForEach([&](const clDNSRecord& r) { out.push_back(r.Name + " " + std::to_string(r.RecType)); });
        return out;
    }
};

// One text is loaded under three pairs of flags. Just the permanent file that is not the root
// yields an editable scope; the root file and the cached file report the same scope without the
// suffix.
TEST(LoadFileAlone, ScopeLinesGoToTheSinkEditableOnlyFromTheZoneFile) {
    const std::string text =
        "lan.example. 3600 DHCP 192.168.1.10 192.168.1.20 255.255.255.0 192.168.1.1\r\n"
        "host.lan.example. 600 A 192.168.1.5\r\n";
    const struct Case {
        bool permanent, root;
        Lines scopes;
    } cases[] = {
        {true, false, {"lan.example. 192.168.1.10 192.168.1.20 255.255.255.0 192.168.1.1 3600 editable"}},
        {true, true, {"lan.example. 192.168.1.10 192.168.1.20 255.255.255.0 192.168.1.1 3600"}},
        {false, false, {"lan.example. 192.168.1.10 192.168.1.20 255.255.255.0 192.168.1.1 3600"}},
    };
    for (const auto& c : cases) {
        Bare b;
        const std::string path = b.Write("zone", text);
        // An age of zero keeps the cached case comparable: time passed since the file was written
        // would be taken off its TTLs, and the host record could be dropped.
        b.AtFile(path);
        EXPECT_TRUE(modDNS::LoadFile(b.store, b.sink, path, c.permanent, c.root));
        EXPECT_EQ(b.sink.scopes, c.scopes) << c.permanent << c.root;
        EXPECT_TRUE(b.sink.errors.empty());
        EXPECT_EQ(b.store.ByName("host.lan.example.").size(), 1u);
    }
}

TEST(LoadFileAlone, TheMeterRunsForALargeFileAndIsHiddenAtTheEnd) {
    Bare b;
    std::string text;
    // Distinct names keep the lines from being duplicates. The loop ends at 671 lines and 20020
    // bytes, the first size not below 20000.
    for (int i = 0; text.size() < 20000; ++i) text += std::string("h").append(std::to_string(i)) + ".example. 600 A 10.0.0.1\r\n";
    ASSERT_TRUE(modDNS::LoadFile(b.store, b.sink, b.Write("big", text), true, false));
    // Two entries are needed before the last and the one before it can be read: 100 for the
    // finished load, then -1 to hide the meter.
    ASSERT_GE(b.sink.meter.size(), 2u);
    EXPECT_EQ(b.sink.meter.back(), -1);
    EXPECT_EQ(b.sink.meter[b.sink.meter.size() - 2], 100);
    Bare small;
    ASSERT_TRUE(modDNS::LoadFile(small.store, small.sink, small.Write("small", "a. 600 A 10.0.0.1\r\n"), true, false));
    EXPECT_TRUE(small.sink.meter.empty());
}

TEST(LoadFileAlone, ACachedFileLosesItsAgeByTheStoresClock) {
    Bare b;
    const std::string path = b.Write("named.cache", "old.example. 600 A 10.0.0.1\r\ngone.example. 100 A 10.0.0.2\r\n");
    // At 200 seconds of age, 600 leaves 400 and the record stays, while 100 is used up and
    // gone.example. is not loaded.
    b.AtFile(path, 200);
    ASSERT_TRUE(modDNS::LoadFile(b.store, b.sink, path, false, false));
    EXPECT_EQ(b.Names(), Lines{"old.example. 1"});
    EXPECT_EQ(b.store.ByName("old.example.").front()->TTL(b.clock.now), 400);
}

TEST(HostsAndLegacyAlone, LinesGoToTheSink) {
    Bare b;
    modDNS::LoadHosts(b.store, b.sink, b.Write("hosts", "10.0.0.1 pc1 alias\n"), 900);
    EXPECT_EQ(b.sink.lines, Lines{"Loading hosts file '" + b.dir + "/hosts'..."});
    // The name in the file has no final dot but is held as "pc1.". The full 900 is left because
    // the TTL passed in counts from the store's clock, not from the file's time.
    EXPECT_EQ(b.store.ByName("pc1.").front()->TTL(b.clock.now), 900);
    modDNS::LoadHosts(b.store, b.sink, b.dir + "/absent", 900);
    EXPECT_EQ(b.sink.lines.back(), "-> File not found!");
    modDNS::LoadHosts(b.store, b.sink, "", 900);
    // Three lines fit one from the first load and two from the absent file, which leaves none for
    // the empty path.
    EXPECT_EQ(b.sink.lines.size(), 3u);

    Bare old;
    // The SOA line of this older format names just the zone, so the primary server in the record
    // comes from the last argument.
    modDNS::LoadPermOld(old.store, old.sink, old.Write("perm.dat", "A: www.example.com=10.0.0.2\r\nSOA: example.com\r\n"),
                        "ns.example.com");
    EXPECT_EQ(old.sink.lines, Lines{"-> Cached A-record: www.example.com. = 10.0.0.2"});
    RecordPtr soa = old.store.ByName("example.com.").front();
    ASSERT_TRUE(soa);
    // The name is stored with its ending zero: 14 characters and one more byte. The explicit
    // length matters, as a plain literal would stop at the zero and compare 14.
    EXPECT_EQ(soa->Data.substr(0, 15), std::string("ns.example.com\0", 15));
    EXPECT_TRUE(old.sink.errors.empty());
}

TEST(SaveCacheAlone, AFailureGoesToTheSinkAndTheTextFollowsTheClock) {
    Bare b;
    b.store.CacheAdd("www.other.org.", rtype::A, 300, std::string("\x0a\x01\x02\x03", 4), 0, false);
    // The parent folder does not exist, so the file cannot be opened. The call returns normally
    // and the sink is where the failure shows.
    modDNS::saveCache(b.store, b.sink, b.dir + "/no/such/folder/named.cache");
    ASSERT_EQ(b.sink.errors.size(), 1u);
    // rfind with position 0 tests for a prefix. The failure number that follows is left out of the
    // comparison.
    EXPECT_EQ(b.sink.errors[0].rfind("modDNS saveCache ", 0), 0u) << b.sink.errors[0];
    EXPECT_NE(modDNS::CacheText(b.store).find("www.other.org. 300 A 10.1.2.3\r\n"), std::string::npos);
    // 300 less 100 gives 200: the text carries the time left at the moment it is made, not the TTL
    // first given.
    b.clock.now += std::chrono::seconds(100);
    EXPECT_NE(modDNS::CacheText(b.store).find("www.other.org. 200 A 10.1.2.3\r\n"), std::string::npos);
}

TEST(StoreGoesBy, TheClockAndTheLeastTTLAtEachCall) {
    Bare b;
    b.minTTL = 600;
    // The least TTL is applied when a record is added: 60 is raised to 600 here and stays so after
    // `minTTL` returns to 0, while the next record keeps its 60.
    RecordPtr raised = b.store.CacheAdd("a.example.", rtype::A, 60, "\1\2\3\4", 0, false);
    b.minTTL = 0;
    RecordPtr kept = b.store.CacheAdd("b.example.", "A", 60, "\1\2\3\4", 0, false);
    EXPECT_EQ(raised->TTL(b.clock.now), 600);
    EXPECT_EQ(kept->TTL(b.clock.now), 60);
    EXPECT_EQ(b.store.CacheAdd("c.example.", "AXFR", 60, "x", 0, false), nullptr);  // no type to hold
    // One second past the 60 of b.example., with 539 still left for a.example., so CleanCache
    // removes and counts one record.
    b.clock.now += std::chrono::seconds(61);
    EXPECT_EQ(b.store.CleanCache(), 1u);
    EXPECT_EQ(b.Names(), Lines{"a.example. 1"});
    // The new record starts from the moved clock, so its whole 30 seconds remain.
    b.store.CachePut("d.example.", rtype::A, 30, "\1\2\3\4", 0, false);
    EXPECT_EQ(b.store.ByName("d.example.").front()->TTL(b.clock.now), 30);
}

TEST(StoreGoesBy, AnAssignedStoreKeepsItsOwnClock) {
    Bare b;
    StepClock other;
    // By this clock the record expires 60 seconds after a time one hour back, which is 3540
    // seconds before `b.clock.now`.
    other.now = b.clock.now - std::chrono::hours(1);
    RecordStore elsewhere;
    int32_t none = 0;
    elsewhere.GoBy(other, none);
    elsewhere.CacheAdd("x.example.", rtype::A, 60, "\1\2\3\4", 0, false);
    // The move brings the records over but leaves the target's clock in place. Had the clock come
    // along, the record would still be live and CleanCache would remove nothing.
    b.store = std::move(elsewhere);
    EXPECT_EQ(b.store.Now(), b.clock.now);
    EXPECT_EQ(b.store.CleanCache(), 1u);  // an hour gone by the store's own clock
    const RecordStore fresh;  // the system clock until told
    // The exact reading cannot be known, so it is bracketed between two readings of the system
    // clock.
    const auto before = std::chrono::system_clock::now();
    const Timestamp now = fresh.Now();
    EXPECT_GE(now, before);
    EXPECT_LE(now, std::chrono::system_clock::now());
}

}  // namespace
