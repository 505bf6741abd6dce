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

// The addresses (dotted text) of the zone's own name servers: the address
// records in the store of the targets of the NS records at its apex, but
// those of the server named `except`.
[[nodiscard]] std::vector<std::string> ZoneServerAddresses(const RecordStore& store, std::string_view apex,
                                                           std::string_view except = {});

// The messages of a transfer answering query `id` for `apex` and `qtype`:
// `zone` as ZoneRecords gives it, with its SOA sent again at the end; the
// question in the first message; each message as full as `max` allows.
[[nodiscard]] std::vector<std::string> TransferMessages(int id, std::string_view apex, int qtype,
                                                        const std::vector<RecordPtr>& zone,
                                                        size_t max = kTransferMessageMax);

}  // namespace modDNS
