// A zone as a transfer carries it: the records of the store that belong to
// it, SOA first, and the messages that carry them to a secondary.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "dns/record.h"

class RecordStore;

namespace modDNS {

namespace xfrtype {
constexpr int IXFR = 251, AXFR = 252;
}

// True when `name` is `apex` or lies below it (both lower case, ending in ".").
[[nodiscard]] bool InZone(std::string_view name, std::string_view apex);

// What a message of a transfer may hold; also below the reach of a
// compression pointer.
constexpr size_t kTransferMessageMax = 16384;

// The zone `apex` (lower case, ending in ".") as a transfer sends it: its
// permanent SOA first, then every permanent record of the zone in store
// order down to its cuts: at a delegation (a name below the apex owning NS
// or SOA records of its own) only the NS records, below it only the glue
// (address records of those name servers). Records outside the zone data
// (root file, hosts file, generated ones) are not part of it. Empty when
// the store holds no permanent SOA at `apex`.
[[nodiscard]] std::vector<RecordPtr> ZoneRecords(const RecordStore& store, std::string_view apex);

// The addresses of the zone's own name servers: the A (dotted text) and
// AAAA (RFC 5952 text) records in the store of the targets of the NS
// records at its apex, but those of the server named `except`.
[[nodiscard]] std::vector<std::string> ZoneServerAddresses(const RecordStore& store, std::string_view apex,
                                                           std::string_view except = {});

// The messages of a transfer answering query `id` for `apex` and `qtype`,
// made one at a time: `zone` as ZoneRecords gives it, with its SOA sent
// again at the end; the question in the first message; each message as
// full as `max` allows (a record alone larger than that goes alone).
class TransferStream {
public:
    TransferStream(int id, std::string apex, int qtype, std::vector<RecordPtr> zone,
                   size_t max = kTransferMessageMax);
    // Writes the next message into `msg` (emptied first); false when all
    // have been made.
    bool Next(std::string& msg);
    [[nodiscard]] size_t Records() const { return zone_.empty() ? 0 : zone_.size() + 1; }
    [[nodiscard]] size_t Messages() const { return messages_; }

private:
    [[nodiscard]] const clDNSRecord& At(size_t i) const { return *zone_[i < zone_.size() ? i : 0]; }
    int id_, qtype_;
    std::string apex_;
    std::vector<RecordPtr> zone_;
    size_t max_;
    size_t at_ = 0;  // the next record, counting the closing SOA as the last
    size_t messages_ = 0;
};

// All the messages of TransferStream at once.
[[nodiscard]] std::vector<std::string> TransferMessages(int id, std::string_view apex, int qtype,
                                                        const std::vector<RecordPtr>& zone,
                                                        size_t max = kTransferMessageMax);

}  // namespace modDNS
