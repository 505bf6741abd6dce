/*
 * Files a reply under a single statistics source. The tests run in a fixed order and the first
 * that matches decides, so moving one changes the counts. Records are looked at only when neither
 * the RCODE, staleness nor an upstream query has settled the matter.
 */
#include "resolver/counting.h"

#include "resolver/request.h"

namespace modDNS {

namespace {
stats::Source OfRecord(const clDNSRecord& r) {
    switch (r.Source) {
        case RecordSource::ZoneFile:
        case RecordSource::Reverse:
        case RecordSource::RootFile:
        case RecordSource::LegacyFile:
        case RecordSource::Transfer: return stats::Source::Zone;
        case RecordSource::HostsFile: return stats::Source::Hosts;
        case RecordSource::Lease: return stats::Source::Lease;
        case RecordSource::Reply:
        case RecordSource::CacheFile: return stats::Source::Cache;
        case RecordSource::Unknown: break;
    }
    return r.Permanent ? stats::Source::Zone : stats::Source::Cache;
}
}  // namespace

stats::Source AnswerSource(const clDNSRequest& req) {
    switch (req.RCode()) {
        case 2: return stats::Source::Failure;
        case 4: return stats::Source::NotImp;
        case 5: return stats::Source::Refused;
        // Other codes, such as 3 for a name that does not exist, are counted by where the reply
        // came from.
        default: break;
    }
    // Tested before the upstream check, so a stale reply counts as stale even if a server was
    // asked.
    if (req.Stale()) return stats::Source::Stale;
    if (!req.LastQIP.empty()) return stats::Source::Upstream;
    for (Section sec : {Section::Answer, Section::Authority})
        if (!req.Section(sec).empty()) {
            // An authoritative empty answer carries the zone's SOA; a
            // negative one from the cache carries the learned SOA.
            if (sec == Section::Authority && req.NegativeMarker()) return stats::Source::Cache;
            // The front record speaks for the whole reply, even when later ones have another
            // source.
            return OfRecord(*req.Section(sec).front());
        }
    if (req.NegativeMarker()) return stats::Source::Cache;
    return req.Authoritative() ? stats::Source::Zone : stats::Source::Other;
}

}  // namespace modDNS
