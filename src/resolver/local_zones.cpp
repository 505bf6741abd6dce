/*
 * Answers queries for local-only names from fixed data, without the record store or another
 * server. The request's current name is matched against the zone list; a match always settles the
 * request, either with built-in loopback records or with a negative answer carrying a made-up SOA.
 * Without a match the request is left untouched.
 */
#include "resolver/local_zones.h"

#include <string>

#include "base/ip.h"
#include "dns/record_type.h"
#include "resolver/request.h"
#include "server/server.h"

namespace modDNS {

const std::vector<std::string_view>& LocalOnlyZones() {
    static const std::vector<std::string_view> zones = {
        "localhost.",
        "127.in-addr.arpa.",
        "0.in-addr.arpa.",
        "255.in-addr.arpa.",
        "10.in-addr.arpa.",
        "16.172.in-addr.arpa.", "17.172.in-addr.arpa.", "18.172.in-addr.arpa.", "19.172.in-addr.arpa.",
        "20.172.in-addr.arpa.", "21.172.in-addr.arpa.", "22.172.in-addr.arpa.", "23.172.in-addr.arpa.",
        "24.172.in-addr.arpa.", "25.172.in-addr.arpa.", "26.172.in-addr.arpa.", "27.172.in-addr.arpa.",
        "28.172.in-addr.arpa.", "29.172.in-addr.arpa.", "30.172.in-addr.arpa.", "31.172.in-addr.arpa.",
        "168.192.in-addr.arpa.",
        "254.169.in-addr.arpa.",
    };
    return zones;
}

// The view returned points into the literals of the list, not into the name, so it outlives the
// argument.
std::string_view LocalOnlyZoneOf(std::string_view name) {
    for (std::string_view zone : LocalOnlyZones()) {
        if (name.size() < zone.size() || name.substr(name.size() - zone.size()) != zone) continue;
        // The suffix must start at a label boundary: "110.in-addr.arpa." ends in
        // "10.in-addr.arpa.", but the character before that is "1", not a dot, so it does not
        // match.
        if (name.size() == zone.size() || name[name.size() - zone.size() - 1] == '.') return zone;
    }
    return {};
}

}  // namespace modDNS

namespace {
// As the zones' SOA of the usual local set-up: serial 1, a three-hour
// negative answer.
constexpr int32_t kLocalTTL = 10800;
}  // namespace

bool clDNSRequest::AnswerLocalOnly() {
    const std::string zone(modDNS::LocalOnlyZoneOf(curName_));
    if (zone.empty()) return false;
    auto add = [&](int type, std::string_view text) {
        if (auto data = modDNS::DataFromText(type, text)) {
            SectionAdd(::Section::Answer, MakeRecord(curName_, type, std::move(data->Data), kLocalTTL));
        }
    };
    authoritative_ = true;
    const size_t aliases = sections_[::Section::Answer].size();  // those followed to here
    const bool localhost = zone == "localhost.";
    const bool any = RecType == rtype::ANY;
    // Below a reverse zone just the loopback address's own name exists; under localhost every name
    // does.
    bool exists = curName_ == zone;
    if (localhost) {
        exists = true;
        if (RecType == rtype::A || any) add(rtype::A, "127.0.0.1");
        if (RecType == rtype::AAAA || any) add(rtype::AAAA, "::1");
    } else if (curName_ == "1.0.0.127.in-addr.arpa.") {
        exists = true;
        if (RecType == rtype::PTR || any) add(rtype::PTR, "localhost.");
    }
    // Compared with the earlier count, because aliases already in the section would make a plain
    // emptiness test pass with nothing added.
    if (sections_[::Section::Answer].size() > aliases) return true;
    // A name that exists but lacks the type asked for, such as MX at localhost, keeps its code and
    // gets just the SOA.
    if (!exists) rcode_ = 3;
    if (auto soa = modDNS::DataFromText(rtype::SOA, zone + " nobody.invalid. 1 3600 1200 604800 10800")) {
        RecordPtr r = MakeRecord(zone, rtype::SOA, std::move(soa->Data), kLocalTTL);
        // The SOA is the answer itself when asked for at the zone's own name; otherwise it goes to
        // the authority section to back the negative reply.
        SectionAdd(curName_ == zone && (RecType == rtype::SOA || any) ? ::Section::Answer : ::Section::Authority, r);
    }
    return true;
}
