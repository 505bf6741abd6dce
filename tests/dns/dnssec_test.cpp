// The shape checks of DNSSEC records, how long a signature may be served,
// and the negative marker's data with the owners of its proofs.
#include "dns/dnssec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_text.h"

namespace {

using dnstext::Wire;
using namespace std::string_literals;

// A fixed clock for these tests: inception and expiration are offsets from it, so no result
// depends on the day the tests run.
constexpr uint32_t kNow = 1773489600;

// Builds RRSIG data in wire order. The numbers take 2+1+1+4+4+4+2 = 18 bytes, the default signer
// 12 and the default signature 3, 33 in all. The shape cases cut at these offsets: 17 bytes leave
// the numbers one short, 22 end four bytes into the signer, and 18 let a compression pointer take
// the signer's place.
std::string Rrsig(int covered, uint32_t originalTTL, uint32_t expiration, std::string_view signer = "signed.lab.",
                  std::string_view signature = "\x01\x02\x03") {
    return Wire().U16(covered).U8(13).U8(3).U32(originalTTL).U32(expiration).U32(kNow - 3600).U16(4711)
        .Name(signer).Bytes(signature).b;
}

TEST(DnssecShape, EachTypeHoldsItsFieldsWithinItsData) {
    // The s suffix keeps the leading zero byte, which would end a plain C string at once. The
    // bytes are window number, bitmap length 2, then two octets whose bits count from the top:
    // 0x40 is type 1, 0x01 in the second octet is type 15.
    const std::string bitmap = "\x00\x02\x40\x01"s;  // A, NS... window 0
    const std::string full = Rrsig(1, 300, kNow + 100);
    struct Case {
        const char* what;
        int type;
        std::string rdata;
        bool ok;
    };
    // A missing bitmap is accepted, a window of length 0 is not. In NSEC3 data a salt of length 0
    // is fine but a hash of length 0 is refused. Type A passes because only the DNSSEC types have
    // their shape checked.
    const Case cases[] = {
        {"RRSIG", modDNS::dnssec::RRSIG, full, true},
        {"RRSIG without signature", modDNS::dnssec::RRSIG, Rrsig(1, 300, kNow + 100, "signed.lab.", ""), false},
        {"RRSIG whose signer runs past its data", modDNS::dnssec::RRSIG, full.substr(0, 22), false},
        {"RRSIG shorter than its numbers", modDNS::dnssec::RRSIG, full.substr(0, 17), false},
        {"RRSIG signer with a pointer", modDNS::dnssec::RRSIG, full.substr(0, 18) + "\xc0\x0c\x01"s, false},
        {"NSEC", modDNS::dnssec::NSEC, Wire().Name("b.signed.lab.").b + bitmap, true},
        {"NSEC without bitmap", modDNS::dnssec::NSEC, Wire().Name("b.signed.lab.").b, true},
        {"NSEC window past its data", modDNS::dnssec::NSEC, Wire().Name("b.").b + "\x00\x05\x40"s, false},
        {"NSEC empty window", modDNS::dnssec::NSEC, Wire().Name("b.").b + "\x00\x00"s, false},
        {"NSEC3", modDNS::dnssec::NSEC3, "\x01\x00\x00\x0a\x02\xab\xcd\x03\x11\x22\x33"s + bitmap, true},
        {"NSEC3 without salt", modDNS::dnssec::NSEC3, "\x01\x00\x00\x00\x00\x01\x11"s, true},
        {"NSEC3 hash past its data", modDNS::dnssec::NSEC3, "\x01\x00\x00\x0a\x00\xff\x11\x22"s, false},
        {"NSEC3 of no hash", modDNS::dnssec::NSEC3, "\x01\x00\x00\x0a\x00\x00"s, false},
        {"NSEC3 salt past its data", modDNS::dnssec::NSEC3, "\x01\x00\x00\x0a\x09\xab"s, false},
        {"another type", rtype::A, "\x01"s, true},
    };
    for (const auto& c : cases) EXPECT_EQ(modDNS::DnssecWellFormed(c.type, c.rdata), c.ok) << c.what;
    EXPECT_EQ(modDNS::SignatureCovers(full), 1);
}

TEST(DnssecShape, ASignatureLivesNoLongerThanItsTTLsAndItsExpiration) {
    struct Case {
        int32_t ttl;
        uint32_t original;
        uint32_t expiration;
        int32_t served;
    };
    // The result is the smallest of the record's TTL, the original TTL and the seconds left, or -1
    // once none are left. The last row expires 2^31 - 1 seconds ahead, the farthest a 32-bit
    // serial comparison still takes for the future.
    const Case cases[] = {
        {300, 3600, kNow + 86400, 300},   // its own TTL
        {3600, 600, kNow + 86400, 600},   // the original TTL
        {3600, 3600, kNow + 120, 120},    // the expiration
        {3600, 3600, kNow, -1},           // expiring now
        {3600, 3600, kNow - 10, -1},      // expired
        {3600, 3600, kNow + 0x7fffffffu, 3600},  // far ahead, by serial arithmetic
    };
    for (const auto& c : cases)
        EXPECT_EQ(modDNS::SignatureTTL(Rrsig(1, c.original, c.expiration), c.ttl, kNow), c.served)
            << c.ttl << " " << c.original << " " << c.expiration;
}

TEST(DnssecMarker, TheZoneThenTheOwnersOfItsProofs) {
    // Zero bytes separate the parts, with none at the end, so a zone without proofs stays equal to
    // its plain name.
    const std::string d = modDNS::MarkerData("signed.lab.", {"a.signed.lab.", "signed.lab."});
    EXPECT_EQ(d, "signed.lab.\0a.signed.lab.\0signed.lab."s);
    EXPECT_EQ(modDNS::MarkerZone(d), "signed.lab.");
    // The proofs come back as string views, so the marker data is held in a named string that
    // outlives them.
    EXPECT_EQ(modDNS::MarkerProofs(d), (std::vector<std::string_view>{"a.signed.lab.", "signed.lab."}));
    // Without proofs the data is the zone alone, as it always was.
    EXPECT_EQ(modDNS::MarkerData("signed.lab.", {}), "signed.lab.");
    EXPECT_TRUE(modDNS::MarkerProofs("signed.lab.").empty());
    // No zone, or one that could not be told apart again: no proofs.
    EXPECT_EQ(modDNS::MarkerData("", {"a."}), "");
    // A zone with a zero byte inside would read back as zone "a" with proof "b.", so the owners
    // are left off. In the next check only the owner with such a byte is dropped and "c." stays.
    EXPECT_EQ(modDNS::MarkerData("a\0b."s, {"a."}), "a\0b."s);
    EXPECT_EQ(modDNS::MarkerData("z.", {"a\0b."s, "c."}), "z.\0c."s);
}

}  // namespace
